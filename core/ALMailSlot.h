#pragma once

// TALMailSlot: short text messages between programs of one user on this computer.
//   TALMailSlot receiver;  receiver.SetMailBox("ZIVADUR");  receiver.SetCheckInterval(500);
//   receiver.OnNewMessage = [](TALMailSlot*, const std::string& computer, const std::string& user,
//                              const std::string& text) { ... };
//   receiver.SetActive(true);                       // false again when the name is taken
//   TALMailSlot().Send(".", "text");                // to the receiver of the same MailBox
// A mailslot is a Unix datagram socket <user runtime>/mailslot/<MailBox> in a 0700 folder; the
// lock file <MailBox>.lock tells a live receiver from a socket that a dead one left behind. The
// sender's user is the uid the kernel attaches to each datagram, never what the message says.

#include "core/OwnerThreadCall.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vmq {

class TALMailSlot;

// Sender, Computer, UserName, Text.
using TNewMessage = std::function<void(TALMailSlot* sender, const std::string& computer,
    const std::string& userName, const std::string& text)>;

// The polling thread's time: a test steps it by hand. `SleepMs` returns early when `stop` is set.
class TMailSlotClock {
public:
    virtual ~TMailSlotClock() = default;
    virtual int64_t NowMs() = 0;
    virtual void SleepMs(int ms, const std::atomic<bool>& stop, std::mutex& lock, std::condition_variable& wake) = 0;
};

// The lines of a MailSlotMessage: "Message", user, computer, then the text, each ended by CR LF.
std::string BuildMailSlotMessage(const std::string& userName, const std::string& computer, const std::string& text);
// Lines as a string list sees them: ended by CR LF, LF or CR; no empty last line for a final break.
std::vector<std::string> SplitMailSlotLines(const std::string& text);

class TCheckThread;

class TALMailSlot : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxMailBoxLength = 8;

    explicit TALMailSlot(QObject* parent = nullptr);
    ~TALMailSlot() override;

    const std::string& MailBox() const { return FMailBox; }
    // A name of more than eight characters is refused with a warning; the old name stays.
    void SetMailBox(const std::string& name);
    bool Active() const { return FActive; }
    void SetActive(bool active);
    int CheckInterval() const { return FCheckInterval; }
    void SetCheckInterval(int ms);
    QThread::Priority ThreadPriority() const { return FThreadPriority; }
    void SetThreadPriority(QThread::Priority priority);
    TNewMessage OnNewMessage;

    // One datagram to the receiver of MailBox on `computer` ("." or this computer's name); any
    // other computer, a missing receiver or a queue that stays full for about a second: nothing
    // is sent. True when the receiver's socket took the whole message.
    bool Send(const std::string& computer, const std::string& text);

    // Whether a user name is one whose messages this receiver takes: its own user's, or the
    // owner's of the mailslot folder (the user whose session an elevated instance serves).
    bool AcceptsUser(const std::string& userName) const;

    // The socket's path for a name.
    static std::string PathOf(const std::string& mailBox);
    static std::string ComputerName();

    // Tests step the polling thread's time; nullptr is the real clock. Set before activating.
    void SetClock(std::shared_ptr<TMailSlotClock> clock) { FClock = std::move(clock); }

private:
    friend class TCheckThread;
    [[nodiscard]] bool Activate();
    void Deactivate();
    // On the user-interface thread, while the polling thread waits: one waiting datagram.
    void ReadOneMessage();
    bool SenderAccepted(uid_t uid) const;

    std::string FMailBox = "MailBox";
    bool FActive = false;
    int FCheckInterval = 1000;
    QThread::Priority FThreadPriority = QThread::NormalPriority;

    std::string FComputerName;
    std::string FUserName;
    int FSocket = -1;
    int FLock = -1;
    uid_t FFolderOwner = 0;
    TCheckThread* FThread = nullptr;
    std::shared_ptr<TMailSlotClock> FClock;
};

// Polls the socket for readiness only; each waiting datagram is read by the component on the
// user-interface thread, and the thread waits for that read (or for being stopped).
class TCheckThread : public QThread {
    Q_OBJECT
public:
    TCheckThread(TALMailSlot* owner, int socket, int checkInterval, std::shared_ptr<TMailSlotClock> clock);
    ~TCheckThread() override;
    // Asks the thread to end and waits for it; a read queued to the user-interface thread is
    // abandoned, so this never waits on a thread that waits on us.
    void Stop();

protected:
    void run() override;

private:
    bool Readable() const;
    void Look();
    void Sleep(int ms);

    TALMailSlot* FOwner;
    int FSocket;
    int FCheckInterval;
    std::shared_ptr<TMailSlotClock> FClock;
    TOwnerThreadCall FOwnerCall;
};

} // namespace vmq
