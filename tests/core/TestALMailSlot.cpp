/*
 * Tests TALMailSlot, a component that binds a datagram socket named after its mailbox, hands each
 * "Message" datagram to OnNewMessage, and sends such datagrams with Send. Inbox records the
 * events. sendRaw and sendAs put chosen bytes straight on the socket, sendAs from a child that has
 * taken another uid. Each case gets a fresh TempSystemRoot. The cases cover: defaults and the
 * message layout; the sender's user coming from the kernel rather than the text; dropping other
 * datagrams; name rules; taking over a dead receiver's socket; stopping; the check interval under
 * a virtual clock; and ownership when root serves another user's folder.
 */
#include "support/MachineNeeds.h"
#include "core/ALMailSlot.h"

#include "platform/DialogSeam.h"
#include "platform/NamedMutex.h"
#include "platform/SystemRoot.h"
#include "support/OtherUser.h"
#include "support/TempSystemRoot.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <pwd.h>

using vmq::TALMailSlot;

namespace {

// One OnNewMessage call as recorded: the component that fired and the computer, user and text it
// reported.
struct Received {
    TALMailSlot* sender = nullptr;
    std::string computer;
    std::string user;
    std::string text;
};

// Collects the events of a receiver.
struct Inbox {
    std::vector<Received> messages;
    // Replaces any handler the slot already had. The lambda keeps `this`, so the Inbox must
    // outlive the slot's activity.
    void attach(TALMailSlot& slot)
    {
        slot.OnNewMessage = [this](TALMailSlot* s, const std::string& c, const std::string& u, const std::string& t) {
            messages.push_back({s, c, u, t});
        };
    }
    bool waitFor(size_t count, int timeoutMs = 5000)
    {
        // True once at least `count` messages are in, false after the timeout; `count` larger than
        // anything expected turns this into a plain wait, which settle uses.
        return vmqtest::waitUntil([&] { return messages.size() >= count; }, std::chrono::milliseconds(timeoutMs));
    }
    // Gives the poller time to deliver anything further.
    void settle(int ms = 300) { waitFor(messages.size() + 1000, ms); }
};

// One datagram from a fresh unbound socket; returns sendto's result, the byte count or -1. An
// empty string sends a zero-length datagram and returns 0, which the consumed-silently case
// checks.
int sendRaw(const std::string& path, const std::string& bytes)
{
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    // A path longer than sun_path less one is cut short, and the zeroed struct keeps it
    // terminated.
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    int r = static_cast<int>(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ::close(fd);
    return r;
}

// Sends `bytes` from a child that has dropped to `uid`; returns whether the send went out.
bool sendAs(uid_t uid, const std::string& path, const std::string& bytes)
{
    // The child exits 2 if it cannot take the uid and 1 if the send came up short, so the parent's
    // true means only a full send as `uid`.
    pid_t child = ::fork();
    if (child == 0) {
        // Groups first: once the uid is no longer root, the child could not change its groups any
        // more.
        if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(2);
        ::_exit(sendRaw(path, bytes) == static_cast<int>(bytes.size()) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal also counts as not sent.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

uid_t ownerOf(const std::string& path)
{
    struct stat st {};
    // lstat reports a symlink's own owner. A missing path gives uid_t(-1), which matches no user
    // passed here.
    return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

std::string nameOf(uid_t uid)
{
    const passwd* pw = ::getpwuid(uid);
    // No passwd entry yields the number as text, so a uid without an account still compares as a
    // name.
    return pw ? pw->pw_name : std::to_string(uid);
}

// Each case in a system root of its own: a case that changes the root's folders (their owner,
// their mode) leaves nothing for the next.
class ALMailSlot : public ::testing::Test {
protected:
    // gtest builds a new fixture for every case, so each case gets a root that it alone has
    // touched.
    vmqtest::TempSystemRoot ownRoot;
};

} // namespace

TEST_F(ALMailSlot, NewComponentDefaultsAndMessageLayout)
{
    TALMailSlot slot;
    EXPECT_EQ(slot.MailBox(), "MailBox");
    EXPECT_FALSE(slot.Active());
    EXPECT_EQ(slot.CheckInterval(), 1000);
    EXPECT_EQ(slot.ThreadPriority(), QThread::NormalPriority);
    EXPECT_FALSE(slot.OnNewMessage);

    // Layout: "Message", then user, computer and text, each ended by CRLF. A trailing "\n" becomes
    // "\r\n", for example "eins\n" gives "eins\r\n". Empty text adds no line.
    EXPECT_EQ(vmq::BuildMailSlotMessage("alice", "box", "eins\r\nzwei"), "Message\r\nalice\r\nbox\r\neins\r\nzwei\r\n");
    EXPECT_EQ(vmq::BuildMailSlotMessage("alice", "box", "eins\n"), "Message\r\nalice\r\nbox\r\neins\r\n");
    EXPECT_EQ(vmq::BuildMailSlotMessage("alice", "box", ""), "Message\r\nalice\r\nbox\r\n");
}

TEST_F(ALMailSlot, DeliversTextWithTheKernelsSenderAndThisComputer)
{
    TALMailSlot receiver;
    Inbox inbox;
    inbox.attach(receiver);
    receiver.SetMailBox("ZIVADUR");
    receiver.SetCheckInterval(50);
    receiver.SetActive(true);
    ASSERT_TRUE(receiver.Active());

    struct stat st {};
    // PathOf gives the socket's place from the name alone, so tests can look at it or send to it
    // without a component.
    const std::string path = TALMailSlot::PathOf("ZIVADUR");
    ASSERT_EQ(0, ::lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    ASSERT_EQ(0, ::stat(path.substr(0, path.rfind('/')).c_str(), &st));
    // The folder around the socket is for its owner only.
    EXPECT_EQ(0700u, st.st_mode & 0777);

    TALMailSlot sender;
    sender.SetMailBox("ZIVADUR");
    // "." and ComputerName() both mean this computer; the third send names another computer and
    // fails without sending.
    EXPECT_TRUE(sender.Send(".", "Hallo\r\nWelt"));
    EXPECT_TRUE(sender.Send(TALMailSlot::ComputerName(), "zwei"));
    EXPECT_FALSE(sender.Send("anderer-rechner", "nie"));
    // The lines that name the sender are written, not believed.
    ASSERT_GT(sendRaw(path, "Message\r\nmallory\r\nevil-host\r\ndrei\r\n"), 0);
    ASSERT_TRUE(inbox.waitFor(3));
    inbox.settle();
    // Exactly three: the refused send to another computer delivered nothing.
    ASSERT_EQ(inbox.messages.size(), 3u);
    for (const Received& m : inbox.messages) {
        EXPECT_EQ(m.sender, &receiver);
        EXPECT_EQ(m.computer, TALMailSlot::ComputerName());
        // Every sender here is this process, so the user the kernel reports is the test's own
        // effective uid.
        EXPECT_EQ(m.user, nameOf(::geteuid()));
    }
    // The sender's layout appends the final CRLF to the text.
    EXPECT_EQ(inbox.messages[0].text, "Hallo\r\nWelt\r\n");
    EXPECT_EQ(inbox.messages[1].text, "zwei\r\n");
    EXPECT_EQ(inbox.messages[2].text, "drei\r\n");

    // Close-on-exec: a program the window starts inherits neither the socket nor the lock.
    DIR* fds = ::opendir("/proc/self/fd");
    ASSERT_NE(fds, nullptr);
    // Counts descriptors open on the lock file: the receiver holds exactly one, and it must carry
    // FD_CLOEXEC.
    int lockFds = 0;
    while (const dirent* e = ::readdir(fds)) {
        char target[512] = {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        // readlink writes no terminator; the zeroed buffer and the size less one keep target a C
        // string.
        if (::readlink(link.c_str(), target, sizeof target - 1) > 0 && path + ".lock" == target) {
            ++lockFds;
            EXPECT_TRUE(::fcntl(std::atoi(e->d_name), F_GETFD) & FD_CLOEXEC);
        }
    }
    ::closedir(fds);
    EXPECT_EQ(lockFds, 1);

    receiver.SetActive(false);
    // Deactivating removes the socket file itself, which is why the later Send fails instead of
    // queuing.
    EXPECT_NE(0, ::lstat(path.c_str(), &st));
    // Nobody receives: nothing was sent, and the sender can tell.
    EXPECT_FALSE(sender.Send(".", "niemand"));
}

TEST_F(ALMailSlot, OtherDatagramsAreConsumedSilently)
{
    TALMailSlot receiver;
    Inbox inbox;
    inbox.attach(receiver);
    receiver.SetMailBox("VMCPSEC");
    receiver.SetCheckInterval(20);
    receiver.SetActive(true);
    ASSERT_TRUE(receiver.Active());
    const std::string path = TALMailSlot::PathOf("VMCPSEC");
    // A different first word and an empty datagram each come before the real one; only the
    // "Message" datagram becomes an event.
    ASSERT_GT(sendRaw(path, "Nachricht\r\nx\r\ny\r\nDOWN###G###\r\n"), 0);
    ASSERT_EQ(sendRaw(path, ""), 0);
    ASSERT_GT(sendRaw(path, "Message\r\nx\r\ny\r\nDOWN###G###\r\n"), 0);
    ASSERT_TRUE(inbox.waitFor(1));
    inbox.settle();
    ASSERT_EQ(inbox.messages.size(), 1u);
    EXPECT_EQ(inbox.messages[0].text, "DOWN###G###\r\n");
}

TEST_F(ALMailSlot, NameOfEightCharactersIsTakenNineAreRefused)
{
    // The length warning is caught by dialogs and read back from its messages().
    vmq::ScriptedDialogs dialogs;
    TALMailSlot slot;
    Inbox inbox;
    inbox.attach(slot);
    slot.SetMailBox("ACHTZEIC");
    EXPECT_EQ(slot.MailBox(), "ACHTZEIC");
    EXPECT_TRUE(dialogs.messages().empty());
    slot.SetMailBox("NEUNZEICH");
    // A refused name leaves the previous name in place.
    EXPECT_EQ(slot.MailBox(), "ACHTZEIC");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "MailBox name cannot be greater than 8 characters long.");
    EXPECT_EQ(dialogs.messages()[0].kind, vmq::MessageKind::Warning);
    slot.SetMailBox("Größe"); // five characters, seven bytes
    EXPECT_EQ(slot.MailBox(), "Größe");

    // A new name on an active component moves the mailslot.
    slot.SetMailBox("ALT");
    slot.SetActive(true);
    ASSERT_TRUE(slot.Active());
    slot.SetMailBox("NEU");
    EXPECT_TRUE(slot.Active());
    struct stat st {};
    EXPECT_NE(0, ::lstat(TALMailSlot::PathOf("ALT").c_str(), &st));
    EXPECT_EQ(0, ::lstat(TALMailSlot::PathOf("NEU").c_str(), &st));

    // Names that would leave the folder or hit a lock file never become a mailslot.
    TALMailSlot bad;
    // Each name is stored on an inactive component, and activating it must fail.
    for (const char* name : {"../x", "", "..", "a.lock"}) {
        bad.SetMailBox(name);
        bad.SetActive(true);
        EXPECT_FALSE(bad.Active()) << name;
    }
}

TEST_F(ALMailSlot, LiveNameIsRefusedDeadOnesSocketIsTakenOver)
{
    TALMailSlot first;
    first.SetMailBox("ZIVADUR");
    first.SetActive(true);
    ASSERT_TRUE(first.Active());
    TALMailSlot second;
    second.SetMailBox("ZIVADUR");
    second.SetActive(true);
    // The name is held by an active receiver, so a second one in the same process is refused.
    EXPECT_FALSE(second.Active());
    first.SetActive(false);

    // A receiver that died left its socket and its (now unlocked) lock file.
    const std::string path = TALMailSlot::PathOf("ZIVADUR");
    // Recreates what a crashed receiver leaves: a bound socket file nobody reads from, and a lock
    // file nobody holds.
    int stale = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(0, ::bind(stale, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ::close(stale);
    ::close(::open((path + ".lock").c_str(), O_CREAT | O_WRONLY, 0600));

    Inbox inbox;
    inbox.attach(second);
    second.SetCheckInterval(20);
    second.SetActive(true);
    // Activation succeeds over the stale socket, and the send below reaches the new receiver.
    ASSERT_TRUE(second.Active());
    TALMailSlot sender;
    sender.SetMailBox("ZIVADUR");
    sender.Send(".", "da");
    ASSERT_TRUE(inbox.waitFor(1));
    EXPECT_EQ(inbox.messages[0].text, "da\r\n");
}

TEST_F(ALMailSlot, StoppingWhileAReadIsQueuedNeverWaitsForever)
{
    // The poller waits for the window's thread; stopping from that thread must not wait for it.
    for (int round = 0; round < 20; ++round) {
        TALMailSlot receiver;
        int calls = 0;
        receiver.OnNewMessage = [&](TALMailSlot*, const std::string&, const std::string&, const std::string&) { ++calls; };
        receiver.SetMailBox("STOP");
        // An interval of 1 ms lets the poller reach the datagram almost at once, so the stop races
        // a queued read.
        receiver.SetCheckInterval(1);
        receiver.SetActive(true);
        ASSERT_TRUE(receiver.Active());
        TALMailSlot sender;
        sender.SetMailBox("STOP");
        sender.Send(".", "x");
        // Waits 0 to 4 ms in turn, so across the rounds the stop lands at different points of the
        // poller's work.
        QThread::msleep(round % 5);
        receiver.SetActive(false); // no event loop ran: the queued read is abandoned
        // Runs anything still queued after the stop; calls staying 0 shows that the abandoned read
        // never reaches the handler.
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 0);
    }
    // Deactivating from inside the event itself.
    TALMailSlot receiver;
    int calls = 0;
    receiver.OnNewMessage = [&](TALMailSlot* s, const std::string&, const std::string&, const std::string&) {
        ++calls;
        // Stopping inside the handler must keep "b", already sent, from being delivered.
        s->SetActive(false);
    };
    receiver.SetMailBox("STOP");
    receiver.SetCheckInterval(1);
    receiver.SetActive(true);
    TALMailSlot sender;
    sender.SetMailBox("STOP");
    sender.Send(".", "a");
    sender.Send(".", "b");
    vmqtest::waitUntil([&] { return calls > 0; });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(receiver.Active());
}

namespace {

// Virtual time: every sleep passes at once; `onTime` runs on the poller when a moment is passed.
class SteppedClock : public vmq::TMailSlotClock {
public:
    // Atomic because the poller advances it while the test's handler reads it.
    std::atomic<int64_t> now { 0 };
    // -1 means no send is scheduled.
    int64_t sendAt = -1;
    std::function<void()> onTime;
    int64_t NowMs() override { return now; }
    // Nothing really waits, so the mutex and condition variable go unused. When `stop` is set it
    // returns without advancing time.
    void SleepMs(int ms, const std::atomic<bool>& stop, std::mutex&, std::condition_variable&) override
    {
        if (stop)
            return;
        const int64_t before = now;
        now += ms;
        // Fires only on the step that crosses sendAt, so the message is there before the poller's
        // next look, at the new `now`.
        if (sendAt >= 0 && before < sendAt && now >= sendAt && onTime)
            onTime();
        // A short real pause so the other thread gets to run between virtual steps.
        QThread::usleep(200);
    }
};

} // namespace

TEST_F(ALMailSlot, LooksAtTheMailslotEveryCheckInterval)
{
    struct Case {
        int interval;
        int64_t sentAt;
        int64_t readAt;
    };
    // With one interval slept between looks: 250 steps 2500→2750 across 2600, so the read is at
    // 2750; 5000 reads at 5000 a send made at 2500; 1000 reads at 2000 for 1500; 3000 reads at
    // 3000 for 100.
    for (const Case c : {Case{250, 2600, 2750}, Case{5000, 2500, 5000}, Case{1000, 1500, 2000}, Case{3000, 100, 3000}}) {
        auto clock = std::make_shared<SteppedClock>();
        TALMailSlot sender;
        sender.SetMailBox("UHR");
        clock->sendAt = c.sentAt;
        // Runs on the poller's thread, from inside SleepMs.
        clock->onTime = [&] { sender.Send(".", "spät"); };
        TALMailSlot receiver;
        std::vector<int64_t> readAt;
        receiver.OnNewMessage = [&](TALMailSlot*, const std::string&, const std::string&, const std::string&) {
            readAt.push_back(clock->now);
        };
        receiver.SetMailBox("UHR");
        receiver.SetCheckInterval(c.interval);
        // Set before activation so the poller uses virtual time from its first look.
        receiver.SetClock(clock);
        receiver.SetActive(true);
        ASSERT_TRUE(receiver.Active());
        vmqtest::waitUntil([&] { return !readAt.empty(); });
        ASSERT_EQ(readAt.size(), 1u) << c.interval;
        EXPECT_EQ(readAt[0], c.readAt) << c.interval;
        receiver.SetActive(false);
    }
}

TEST_F(ALMailSlot, RootReceiverInAUsersFolderBelongsToHimAndTrustsOnlyTheKernelsUid)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::OtherUid);
    const uid_t user = 65534;
    // The runtime folder of the user whose session an elevated instance serves.
    const std::string root = vmq::SystemRoot::root();
    // The root and /run/user must be passable by others so the user can reach his runtime folder.
    ASSERT_EQ(0, ::chmod(root.c_str(), 0755));
    ASSERT_TRUE(vmq::SystemRoot::ensureFolder(root + "/run/user", 0755));
    const std::string runtime = vmq::SystemRoot::userRuntimeFolder();
    ASSERT_TRUE(vmq::SystemRoot::ensureFolder(runtime, 0700));
    // Handing the runtime folder to the user is what makes the root receiver below create its
    // mailslot folder, socket and lock file as his.
    ASSERT_EQ(0, ::chown(runtime.c_str(), user, user));

    TALMailSlot receiver;
    Inbox inbox;
    inbox.attach(receiver);
    receiver.SetMailBox("ZIVADUR");
    receiver.SetCheckInterval(20);
    receiver.SetActive(true);
    ASSERT_TRUE(receiver.Active());
    const std::string path = TALMailSlot::PathOf("ZIVADUR");
    EXPECT_EQ(ownerOf(runtime + "/mailslot"), user);
    EXPECT_EQ(ownerOf(path), user);
    EXPECT_EQ(ownerOf(path + ".lock"), user);
    vmq::NamedMutex mutex;
    ASSERT_TRUE(mutex.create("VMQuor"));
    EXPECT_EQ(ownerOf(runtime + "/mutex"), user);
    EXPECT_EQ(ownerOf(vmq::NamedMutex::pathOf("VMQuor")), user);
    // Only the name of the user who owns the folder is accepted.
    EXPECT_TRUE(receiver.AcceptsUser(nameOf(user)));
    EXPECT_FALSE(receiver.AcceptsUser("Nobody-Else"));

    // A third user who reaches the socket (a folder opened up by hand) is still not heard.
    ASSERT_EQ(0, ::chmod(runtime.c_str(), 0755));
    ASSERT_EQ(0, ::chmod((runtime + "/mailslot").c_str(), 0755));
    ASSERT_EQ(0, ::chmod(path.c_str(), 0666));
    // The third uid claims to be the user on this computer; the receiver goes by the kernel's uid
    // and drops it.
    ASSERT_TRUE(sendAs(65533, path, vmq::BuildMailSlotMessage(nameOf(user), TALMailSlot::ComputerName(), "fremd")));
    // The user claims to be root on another host; it is delivered, but with his real name and this
    // computer.
    ASSERT_TRUE(sendAs(user, path, vmq::BuildMailSlotMessage("root", "other-host", "eigen")));
    ASSERT_TRUE(inbox.waitFor(1));
    inbox.settle();
    ASSERT_EQ(inbox.messages.size(), 1u);
    EXPECT_EQ(inbox.messages[0].user, nameOf(user));
    EXPECT_EQ(inbox.messages[0].computer, TALMailSlot::ComputerName());
    EXPECT_EQ(inbox.messages[0].text, "eigen\r\n");
}

// Without a session another user made the runtime folder first and bound his own socket where
// the mailslot would be: a second start sends him nothing (its line may carry a password).
TEST_F(ALMailSlot, SendsNothingIntoAFolderAnotherUserCouldChange)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::OtherUid);
    const std::string root = vmq::SystemRoot::root();
    ASSERT_EQ(0, ::chmod(root.c_str(), 0755));
    // Searching from above `stranger` gives two different unused uids.
    const uid_t stranger = vmqtest::unusedUid();
    const uid_t user = vmqtest::unusedUid(stranger + 1);
    const std::string planted = root + "/shared";
    // mkdir's mode passes through the umask; the chmod after it makes the folder writable by all
    // for certain.
    ASSERT_EQ(0, ::mkdir(planted.c_str(), 0777));
    ASSERT_EQ(0, ::chmod(planted.c_str(), 0777));
    ASSERT_EQ(0, ::chown(planted.c_str(), stranger, stranger));
    for (const char* sub : {"/vmquor", "/vmquor/mailslot"}) {
        ASSERT_EQ(0, ::mkdir((planted + sub).c_str(), 0777));
        ASSERT_EQ(0, ::chmod((planted + sub).c_str(), 0777));
    }
    // The place where the sender looks for the mailslot once XDG_RUNTIME_DIR points at `planted`.
    const std::string path = planted + "/vmquor/mailslot/ZIVADUR";
    const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a));
    // Mode 0666 on the socket, so permissions alone would not stop the user's send.
    ASSERT_EQ(0, ::chmod(path.c_str(), 0666));

    // As `user`, with the system root override removed, the sender finds its runtime folder
    // through XDG_RUNTIME_DIR, which is the stranger's folder.
    const int result = vmqtest::runAs(user, [&] {
        ::unsetenv("VMQ_SYSTEM_ROOT");
        ::setenv("XDG_RUNTIME_DIR", planted.c_str(), 1);
        TALMailSlot sender;
        sender.SetMailBox("ZIVADUR");
        sender.Send(".", "/p=geheim");
        return 0;
    });
    EXPECT_EQ(result, 0);
    char buffer[512];
    // MSG_DONTWAIT makes recv return -1 at once on an empty queue; a negative result means nothing
    // arrived.
    EXPECT_LT(::recv(listener, buffer, sizeof buffer, MSG_DONTWAIT), 0) << "the stranger received the line";
    ::close(listener);
}
