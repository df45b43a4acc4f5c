/*
 * Runs a local mailbox. A receiver binds a Unix datagram socket named after the mailbox in the
 * user's runtime folder, and an exclusive flock on a companion ".lock" file decides which live
 * receiver owns the name. A TCheckThread polls the socket and, through its owner-call helper, has
 * the owner read each datagram and pass the text to OnNewMessage. Send builds a "Message", user,
 * computer, text-lines datagram and delivers it to the same path after checking the folder chain.
 * The receiver names the sender by the kernel-supplied uid, not by the message's own lines, and
 * wipes every buffer with OPENSSL_cleanse.
 */
#include "core/ALMailSlot.h"

#include "core/MessageBoxes.h"
#include "platform/FolderOwner.h"
#include "platform/SystemRoot.h"

#include <QMetaObject>
#include <QString>

#include <openssl/crypto.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace vmq {

namespace {

// Default clock: NowMs is monotonic, and SleepMs waits up to ms on the condition variable but
// returns early once it is woken with stop set.
class SteadyClock : public TMailSlotClock {
public:
    int64_t NowMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void SleepMs(int ms, const std::atomic<bool>& stop, std::mutex& lock, std::condition_variable& wake) override
    {
        std::unique_lock<std::mutex> guard(lock);
        wake.wait_for(guard, std::chrono::milliseconds(ms), [&] { return stop.load(); });
    }
};

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "äb" is 3 bytes but 2
// characters.
size_t CharacterCount(const std::string& utf8)
{
    size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

// A mailbox name becomes a file name beside its lock file.
bool UsableName(const std::string& name)
{
    // Rejects names that would leave the folder or cut the C path short.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos
        || name.find('\0') != std::string::npos)
        return false;
    // A name ending in ".lock" would clash with another mailbox's lock file.
    return name.size() < 5 || name.compare(name.size() - 5, 5, ".lock") != 0;
}

bool SocketAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path must leave room for a terminator; the memset above supplies it.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

std::string NameOfUid(uid_t uid)
{
    // Falls back to the numeric uid when the account has no name.
    if (const passwd* pw = ::getpwuid(uid))
        if (pw->pw_name && *pw->pw_name)
            return pw->pw_name;
    return std::to_string(uid);
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b)
{
    // Compares through QString, so case is folded beyond ASCII too.
    return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

std::string MailSlotFolder() { return SystemRoot::userRuntimeFolder() + "/mailslot"; }

} // namespace

std::string BuildMailSlotMessage(const std::string& userName, const std::string& computer, const std::string& text)
{
    std::string message = "Message\r\n" + userName + "\r\n" + computer + "\r\n";
    for (const std::string& line : SplitMailSlotLines(text))
        message += line + "\r\n";
    return message;
}

std::vector<std::string> SplitMailSlotLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return lines;
}

// ---------------------------------------------------------------------------------------------

TALMailSlot::TALMailSlot(QObject* parent)
    : QObject(parent)
    , FComputerName(ComputerName())
    , FUserName(SystemRoot::userName())
{
}

TALMailSlot::~TALMailSlot() { Deactivate(); }

std::string TALMailSlot::ComputerName()
{
    char name[256] = {};
    // Passing one byte less keeps a zero at the end even if gethostname truncates without one.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

std::string TALMailSlot::PathOf(const std::string& mailBox) { return MailSlotFolder() + "/" + mailBox; }

void TALMailSlot::SetMailBox(const std::string& name)
{
    // The limit counts characters, not bytes; a too-long name leaves the current mailbox
    // unchanged.
    if (CharacterCount(name) > kMaxMailBoxLength) {
        MessageBoxOk(QStringLiteral("MailBox name cannot be greater than 8 characters long."), mtWarning);
        return;
    }
    if (name == FMailBox)
        return;
    // Renaming an active slot closes the old socket and lock and reopens under the new name; if
    // that fails, FActive ends false.
    const bool wasActive = FActive;
    if (wasActive)
        Deactivate();
    FMailBox = name;
    if (wasActive)
        FActive = Activate();
}

void TALMailSlot::SetActive(bool active)
{
    if (active == FActive)
        return;
    // Activate's result becomes FActive, so a failed activation leaves the slot inactive.
    if (active)
        FActive = Activate();
    else
        Deactivate();
}

void TALMailSlot::SetCheckInterval(int ms) { FCheckInterval = ms; }

void TALMailSlot::SetThreadPriority(QThread::Priority priority)
{
    FThreadPriority = priority;
    // Only a running thread takes the priority now; otherwise Activate uses it at the next start.
    if (FThread && FThread->isRunning())
        FThread->setPriority(priority);
}

bool TALMailSlot::Activate()
{
    if (!UsableName(FMailBox))
        return false;
    const std::string folder = MailSlotFolder();
    if (!FolderOwner::ensurePrivateFolder(folder))
        return false;
    gid_t ownerGid = 0;
    // The folder's owner uid is kept for SenderAccepted and AcceptsUser.
    if (!FolderOwner::of(folder, FFolderOwner, ownerGid))
        return false;

    // The lock decides who owns the name: a live receiver holds it, a dead one has lost it.
    const std::string lockPath = PathOf(FMailBox) + ".lock";
    // O_NOFOLLOW refuses a symbolic link standing in place of the lock file.
    int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0)
        return false;
    FolderOwner::adopt(lock, folder);
    // LOCK_NB makes a second receiver for the same name fail at once instead of waiting.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        return false;
    }

    const std::string path = PathOf(FMailBox);
    sockaddr_un address {};
    int sock = -1;
    // Only the lock holder gets here, so a socket file left by a dead receiver can be removed;
    // bind would fail on an existing path.
    if (SocketAddress(path, address) && (::unlink(path.c_str()) == 0 || errno == ENOENT))
        sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // SO_PASSCRED makes the kernel attach each sender's credentials, which ReadOneMessage
    // requires; mode 0600 limits who may send.
    if (sock < 0 || ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::setsockopt(sock, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0
        || ::fchmodat(AT_FDCWD, path.c_str(), 0600, 0) != 0) {
        if (sock >= 0) {
            ::close(sock);
            ::unlink(path.c_str());
        }
        ::close(lock);
        return false;
    }
    FolderOwner::adoptPath(path, folder);

    FSocket = sock;
    FLock = lock;
    // An injected FClock replaces the steady clock; the thread gets its own copy of the socket and
    // interval.
    FThread = new TCheckThread(this, FSocket, FCheckInterval, FClock ? FClock : std::make_shared<SteadyClock>());
    FThread->start(FThreadPriority);
    return true;
}

void TALMailSlot::Deactivate()
{
    // The thread is stopped first, so it never reads from a closed or reused descriptor.
    if (FThread) {
        FThread->Stop();
        delete FThread;
        FThread = nullptr;
    }
    // The socket path is unlinked while the lock is still held, before another receiver can bind
    // it.
    if (FSocket >= 0) {
        ::close(FSocket);
        FSocket = -1;
        ::unlink(PathOf(FMailBox).c_str());
    }
    if (FLock >= 0) {
        ::close(FLock);
        FLock = -1;
    }
    FActive = false;
}

bool TALMailSlot::SenderAccepted(uid_t uid) const
{
    // Root can reach every user's files anyway; any other user only through the kernel's uid.
    return uid == ::geteuid() || uid == FFolderOwner || uid == 0;
}

bool TALMailSlot::AcceptsUser(const std::string& userName) const
{
    return userName == FUserName || userName == NameOfUid(::geteuid())
        || (FActive && userName == NameOfUid(FFolderOwner)) || userName == NameOfUid(0);
}

void TALMailSlot::ReadOneMessage()
{
    if (FSocket < 0)
        return;
    char probe = 0;
    // Peeking with MSG_TRUNC gives the datagram's full length without consuming it, so the buffer
    // can be sized exactly.
    const ssize_t size = ::recv(FSocket, &probe, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (size < 0)
        return;
    std::string data(static_cast<size_t>(size) + 1, '\0');
    iovec part { data.data(), data.size() };
    // Room for the credentials and for descriptors a sender may push along (they are closed).
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int) * 32)];
    msghdr header {};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(FSocket, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got < 0)
        return;
    data.resize(static_cast<size_t>(got));

    bool haveSender = false;
    ucred sender {};
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level != SOL_SOCKET)
            continue;
        if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            std::memcpy(&sender, CMSG_DATA(c), sizeof sender);
            haveSender = true;
        } else if (c->cmsg_type == SCM_RIGHTS) {
            // The descriptor count is the payload length divided by sizeof(int).
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                if (fd >= 0)
                    ::close(fd);
            }
        }
    }

    // Datagrams without credentials or from an unaccepted uid are still consumed and wiped, then
    // dropped.
    if (haveSender && SenderAccepted(sender.uid) && OnNewMessage) {
        std::vector<std::string> lines = SplitMailSlotLines(data);
        if (!lines.empty() && lines[0] == "Message") {
            // Lines 2 and 3 say who sent it; the kernel's uid says so truly.
            std::string text;
            // The text starts at the fourth line: "Message\r\nann\r\nhost\r\nhi\r\n" yields
            // "hi\r\n".
            for (size_t i = 3; i < lines.size(); ++i)
                text += lines[i] + "\r\n";
            for (std::string& line : lines)
                OPENSSL_cleanse(line.data(), line.size());
            OPENSSL_cleanse(data.data(), data.size());
            const TNewMessage handler = OnNewMessage;
            const std::string computer = FComputerName;
            handler(this, computer, NameOfUid(sender.uid), text);
            OPENSSL_cleanse(text.data(), text.size());
            return;
        }
        for (std::string& line : lines)
            OPENSSL_cleanse(line.data(), line.size());
    }
    OPENSSL_cleanse(data.data(), data.size());
}

bool TALMailSlot::Send(const std::string& computer, const std::string& text)
{
    // Delivery is local only: "." or this machine's own name, in any case.
    if (computer != "." && !SameTextIgnoringCase(computer, FComputerName))
        return false;
    if (!UsableName(FMailBox))
        return false;
    sockaddr_un address {};
    if (!SocketAddress(PathOf(FMailBox), address))
        return false;
    // No folder yet: no receiver has ever started, nothing to tell.
    struct stat folder {};
    if (::lstat(MailSlotFolder().c_str(), &folder) != 0 && errno == ENOENT)
        return false;
    // A line may carry a password: never into a folder that another user could have changed.
    if (const std::string problem = FolderOwner::chainProblem(MailSlotFolder()); !problem.empty()) {
        std::fprintf(stderr, "vmquor: no message sent to %s: %s\n", MailSlotFolder().c_str(), problem.c_str());
        return false;
    }
    std::string message = BuildMailSlotMessage(FUserName, FComputerName, text);
    bool delivered = false;
    int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock >= 0) {
        // A receiver that does not read must not hold the sender for long.
        const timeval limit { 1, 0 };
        (void)::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        ssize_t sent = -1;
        do
            sent = ::sendto(sock, message.data(), message.size(), MSG_NOSIGNAL,
                reinterpret_cast<const sockaddr*>(&address), sizeof address);
        while (sent < 0 && errno == EINTR);
        // A partial or timed-out send counts as not delivered.
        delivered = sent == static_cast<ssize_t>(message.size());
        ::close(sock);
    }
    OPENSSL_cleanse(message.data(), message.size());
    return delivered;
}

// ---------------------------------------------------------------------------------------------

TCheckThread::TCheckThread(TALMailSlot* owner, int socket, int checkInterval, std::shared_ptr<TMailSlotClock> clock)
    : FOwner(owner)
    , FSocket(socket)
    , FCheckInterval(checkInterval)
    , FClock(std::move(clock))
    , FOwnerCall(owner)
{
}

TCheckThread::~TCheckThread() { Stop(); }

void TCheckThread::Stop()
{
    // Cancelling first lets run leave its loop and wakes any sleep, so wait returns promptly.
    FOwnerCall.Cancel();
    wait();
}

bool TCheckThread::Readable() const
{
    pollfd p { FSocket, POLLIN, 0 };
    int n = 0;
    do
        n = ::poll(&p, 1, 0);
    while (n < 0 && errno == EINTR);
    // A zero timeout makes this a non-blocking check for waiting datagrams.
    return n > 0 && (p.revents & POLLIN) != 0;
}

void TCheckThread::Look()
{
    TALMailSlot* owner = FOwner;
    // Drains every waiting datagram; a false Run means the owner call was cancelled, so looking
    // stops.
    while (!FOwnerCall.Cancelled() && Readable())
        if (!FOwnerCall.Run([owner] { owner->ReadOneMessage(); }))
            return;
}

void TCheckThread::Sleep(int ms)
{
    TOwnerThreadCall::State& state = FOwnerCall.state();
    // The cancel flag is handed over as the sleep's stop condition, so Stop cuts the sleep short.
    if (!state.cancelled)
        FClock->SleepMs(ms, state.cancelled, state.lock, state.wake);
}

void TCheckThread::run()
{
    // The step is clamped to 1..1000 ms: an interval of 250 looks every 250 ms, and 0 or a
    // negative value looks every 1 ms.
    const int step = std::max(1, std::min(FCheckInterval, 1000));
    if (step < 1000) {
        while (!FOwnerCall.Cancelled()) {
            Look();
            Sleep(step);
        }
        return;
    }
    // Longer intervals wake every second to notice Stop but look only when FCheckInterval has
    // passed: 5000 looks at once, then about every 5 s.
    int64_t lastLook = 0;
    bool first = true;
    while (!FOwnerCall.Cancelled()) {
        const int64_t now = FClock->NowMs();
        if (first || now - lastLook >= FCheckInterval) {
            first = false;
            lastLook = now;
            Look();
        }
        Sleep(1000);
    }
}

} // namespace vmq
