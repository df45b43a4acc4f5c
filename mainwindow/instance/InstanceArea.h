#pragma once

#include "mainwindow/services/Desktop.h"
#include "mainwindow/services/ProgramRun.h"

// The window's part in running as one instance: the "ZIVADUR" mailslot receiver and its
// messages, the command line (of the own start or handed over by a second start) and the notice
// a companion program gets before a drive closes. Drives open through the road it is handed and
// the rest is told by signals, so the rules run over any road.

#include "core/ALMailSlot.h"
#include "core/SecureString.h"
#include "core/TextHelpers.h"
#include "mainwindow/common/StartupFiles.h"
#include "mainwindow/drives/DriveRoad.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vmq {

class ApplicationLockCheck;
class KeyMaterial;
class MessageDialogs;
class NamedMutex;
class SlotService;

// What the instance area needs from the window: its road to open a drive, and whether its closes
// are silent.
class InstanceArea : public QObject, public Elevation {
    Q_OBJECT
public:
    static constexpr const char* kMutex = "VMQuor";
    static constexpr const char* kMailBox = "ZIVADUR";
    static constexpr const char* kCompanionMutex = "Kelvarin1";
    static constexpr const char* kCompanionMailBox = "VMCPSEC";

    // A message is handled only through `lock`; its keys go into `keys`. `mutex` is the instance's
    // "VMQuor", released for an elevated restart and taken again when the restart is refused.
    // A forwarded close is told silent through `run`.
    InstanceArea(DriveRoad& road, ProgramRun& run, ApplicationLockCheck& lock, KeyMaterial& keys, const Desktop& desktop,
        NamedMutex& mutex, MessageDialogs& messages, const SlotService& slotService, QObject* parent = nullptr);
    ~InstanceArea() override;

    // The key of the messages ("Settings"/"InstanceKey").
    void SetMessageKey(std::string key) { m_key = std::move(key); }
    // Starts the receiver; false when another receiver holds the name.
    bool ActivateReceiver();
    void DeactivateReceiver();
    bool ReceiverActive() const;
    // The mailslot receiver's event: the sender must be this computer and an accepted user.
    void receiverNewMessage(const std::string& computer, const std::string& text, const std::string& user);
    // Acts on the stored command line; true when a drive was opened or closed.
    bool ProcessCommandLine(bool fromOtherInstance);
    // Before a drive goes: a running companion hears of it and gets the pause to let go.
    void NotifyCompanionBeforeUnmount(const std::string& letter, const std::function<void(int)>& pause);

    // Without administrator rights: offers the restart that has them. True when the program restarted.
    bool OfferElevatedRestart(const QString& action) override;
    // Saves, releases the single-instance name and the receiver and starts the program again with
    // " -elev=" + the action; true when the new process took over (the window then closes).
    bool RestartElevated(const QString& action, bool alreadyElevated) override;
    // The action the elevated restart was started for; an unknown one does nothing.
    void RunElevatedAction(const QString& action);

signals:
    // ---- to the window ----
    void bringToFrontRequested();
    void startHiddenRequested(); // on the own start: the window is not shown
    // The program ends after the action (during the start: it never shows its window).
    void endProgramRequested();
    // Everything the new process reads at its start is saved; a failed save was told.
    void saveAllRequested();
    // The new process took the drives over: the window closes without a question, closing nothing.
    void closeForHandOverRequested();

    // ---- to the drives: forced closes, quiet and silent meanwhile ----
    void closeSlotRequested(int slot, bool forced);
    void closeAllRequested(bool forced);

    // ---- what the restarted program does with the rights it asked for, in the other areas ----
    void createWizardRequested();
    void partitionWizardRequested(bool fat);
    void partitionToolsRequested();
    void settingsPageRequested();
    void overwriteNTInversionRequested();
    void filterModuleSwitchRequested(bool activate);
    void updateRequested();
    void aesNiSwitchRequested();

private:
    void HandleMessage(const std::array<SecureString, 4>& fields);
    void AskForHandedOverPassword(std::string_view password, const std::string* keyFile);
    void OpenFromMessage(const std::string& file, const std::string& letter, bool readOnly);
    bool OpenFromCommandLine(const std::string& file, const std::string& letter, bool readOnly, bool fixed);

    DriveRoad& m_road;
    ProgramRun& m_run;
    ApplicationLockCheck& m_lock;
    KeyMaterial& m_keys;
    const Desktop& m_desktop;
    NamedMutex& m_mutex;
    MessageDialogs& m_messages;
    const SlotService& m_slots; // the open drives and the free letters
    std::unique_ptr<TALMailSlot> m_receiver;
    std::string m_key;
};

// A second start hands its command line to the receiver of the running instance; true when
// the receiver took it.
bool SendToRunningInstance(const std::string& ownCommandLine, int paramCount, std::string_view key);

// How long a second start keeps offering its line: the running start binds its receiver only
// after its driver check, which may pause after every one of its tries.
inline constexpr int kHandOverWaitMs = kDriverCheckTries * kDriverCheckPauseMs + 4000;
inline constexpr int kHandOverRetryMs = 100;

// The single-instance test of a start. First: this is the first instance (`mutex` then holds
// the name). HandedOver: the command line went to the running one. NotHandedOver: an argument
// holds a double quote, which the hand-over's line cannot carry, so nothing was sent
// (`refusedArgument` names it). NotTaken: the running instance did not take the line within
// kHandOverWaitMs (`pause(ms)` waits between the tries; empty: the real time). After any but
// the first the caller ends. The message key is read only when it is needed.
enum class SecondStart { First, HandedOver, NotHandedOver, NotTaken };
[[nodiscard]] SecondStart ForwardToRunningInstance(NamedMutex& mutex, const StringList& ownArguments,
    const std::function<std::string()>& messageKey, std::string* refusedArgument = nullptr,
    const std::function<void(int)>& pause = {});

} // namespace vmq
