/*
 * Closes drives for the main window: either the selected slot, or every slot that has a letter.
 * Each close first removes the drive's redirection and access rules through the optional filter
 * engine. It then unmounts through OpenCloseEngine, retrying once after a pause when files are
 * open. Results reach the window through the slot service and DriveNotices signals; a refused
 * close reports which rules were removed through closeRefused. ProgramRun decides whether messages
 * appear and whether slots are freed, because at exit or session end the slots are left as they
 * are.
 */
#include "mainwindow/drives/DriveCloser.h"

#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/common/MessageDialogs.h"
#include "core/EngineResults.h"
#include "core/VMQEngine.h"
#include "core/VMQFilterEngine.h"
#include "mainwindow/drives/DriveNotices.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotService.h"

#include <chrono>
#include <thread>

namespace vmq {

namespace {
// Default pause when none is injected; it blocks the calling thread.
void sleepFor(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
} // namespace

// filter may be empty, in which case no rules are removed. An empty pause falls back to sleepFor.
DriveCloser::DriveCloser(OpenCloseEngine& engine, SlotService& slotService, const ProgramRun& run,
    const ProgramOptions& options, MessageDialogs& messages, DriveNotices& notices, Filter filter, Pause pause)
    : m_engine(engine)
    , m_slots(slotService)
    , m_run(run)
    , m_options(options)
    , m_messages(messages)
    , m_notices(notices)
    , m_filter(std::move(filter))
    , m_pause(pause ? std::move(pause) : Pause(sleepFor))
{
}

void DriveCloser::playCloseSound()
{
    // Only a notice is emitted, and nothing at all when the WaveClose option is off.
    if (m_options.WaveClose)
        emit m_notices.beep();
}

std::string DriveCloser::CloseAllErrorText()
{
    return "Es ist ein Fehler aufgetreten!\r\n\r\n"
           "Laufwerk(e) konnte(n) nicht ordnungsgemäß entfernt werden. Achten Sie darauf, dass keine Anwendung "
           "Dateien geöffnet hat, die sich auf einem Laufwerk befinden.\r\n";
}

int32_t DriveCloser::GoneCountsAsClosed(int32_t result)
{
    // The drive was closed by another program or a restarted engine: its slot is free all the same.
    return result == EngineCode::NotFound ? EngineCode::Ok : result;
}

int32_t DriveCloser::DismountLetter(int slot, const std::string& letter, bool forced, TakenRules* taken)
{
    // The filter takes the letter as a UTF-16 unit: the first byte zero-extended, or 0 for an
    // empty letter.
    const char16_t wide = letter.empty() ? u'\0' : static_cast<char16_t>(static_cast<unsigned char>(letter[0]));
    TakenRules removed;
    if (TVMQFilterEngine* filter = m_filter ? m_filter() : nullptr) {
        // The slot's flags are read before removal, so TakenRules records a rule only when it was
        // active and its removal answered 0.
        const bool redirection = m_slots[slot].RedirectionActive;
        const bool access = m_slots[slot].AccessControlActive;
        if (filter->RemoveReparseDataForDrive(wide) == 0) {
            removed.redirection = redirection;
            // During close-all the slot markers stay, matching the slots that are left untouched.
            if (!m_run.ClosingAll)
                m_slots.MarkRedirectionActive(slot, false);
        }
        if (filter->RemoveAccessFlagsForDrive(wide) == 0) {
            removed.access = access;
            if (!m_run.ClosingAll)
                m_slots.MarkAccessControl(slot, false);
        }
    }
    if (taken)
        *taken = removed;
    emit m_notices.driveGoing(letter);
    int32_t force = forced ? 1 : 0;
    int32_t result = m_engine.UnMount(letter, force);
    // Open files get one retry after 20 pauses of 50 ms, one second in all, with a second
    // driveGoing notice. Any other result is returned at once.
    if (result == EngineCode::FilesOpen) {
        for (int i = 0; i < 20; ++i)
            m_pause(50);
        emit m_notices.driveGoing(letter);
        // force is set again because UnMount receives it by reference and may have changed it.
        force = forced ? 1 : 0;
        result = m_engine.UnMount(letter, force);
    }
    return result;
}

bool DriveCloser::UnmountDrive(bool forced)
{
    emit m_notices.closeStarted();
    // Emits closeFinished whenever the function returns, including the early return for an invalid
    // selection.
    struct FinishAtEnd {
        DriveNotices& notices;
        ~FinishAtEnd() { emit notices.closeFinished(); }
    } finishAtEnd{m_notices};

    const int slot = m_slots.SelectedSlot();
    // Without a valid selected slot nothing is closed and false is returned.
    if (slot < 0 || slot >= kSlotCount)
        return false;
    const std::string letter = m_slots[slot].Letter;
    const std::string path = m_slots[slot].Path;
    TakenRules taken;
    const int32_t result = GoneCountsAsClosed(DismountLetter(slot, letter, forced, &taken));
    bool closed = false;
    if (result != 0) {
        if (!m_run.SilentClose)
            m_messages.ShowErrorMessage(
                q("Es ist der folgende Fehler aufgetreten:\r\n\r\n" + TVMQEngine::EngineErrorText(result)));
        // The filter entries were removed before the close; the drive stays, so do its rules.
        emit m_notices.closeRefused(letter, slot, taken.redirection, taken.access);
        emit m_notices.beep();
    } else {
        // On success the order is: notify, free the slot, clear the selection, refresh the free
        // letters, hide the drive tools and lower the open count, then play the sound and emit
        // slotFreed.
        emit m_notices.driveClosed(slot);
        m_slots.FreeSlot(slot, false);
        m_slots.SetSelectedSlot(-1);
        m_slots.FillFreeDriveLetters();
        emit m_notices.driveToolsHidden();
        m_slots.SetOpenDriveCount(m_slots.OpenDriveCount() - 1);
        playCloseSound();
        emit m_notices.slotFreed(letter, path);
        closed = true;
    }
    // A silent close says nothing, but the tray and the arrows show what is open.
    emit m_notices.openDrivesChanged();
    emit m_notices.freeSlotsChanged();
    return closed;
}

bool DriveCloser::UnmountAllDrives(bool forced)
{
    // closeAllStarted is skipped at exit, but the selection is cleared in both cases.
    if (!m_run.ClosingAll)
        emit m_notices.closeAllStarted();
    m_slots.SetSelectedSlot(-1);

    bool allClosed = true;
    std::string errorText;
    std::string affected;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const std::string letter = m_slots[slot].Letter;
        // Slots without a drive hold an empty letter or "0" and are skipped.
        if (letter == "0" || letter.empty())
            continue;
        const std::string path = m_slots[slot].Path;
        TakenRules taken;
        const int32_t result = GoneCountsAsClosed(DismountLetter(slot, letter, forced, &taken));
        if (result == EngineCode::Ok) {
            // The open count drops for every closed drive, also at exit or session end.
            m_slots.SetOpenDriveCount(m_slots.OpenDriveCount() - 1);
            emit m_notices.driveClosed(slot);
        } else {
            // A drive left open is a failure also at exit; the window then stays open, and the
            // drive keeps the rules its dismount removed.
            allClosed = false;
            emit m_notices.closeRefused(letter, slot, taken.redirection, taken.access);
        }
        // At exit or session end nothing more happens for the slot: it is not freed and no message
        // is collected.
        if (m_run.ClosingAll || m_run.SessionEnding)
            continue;
        if (result != 0) {
            if (!m_run.SilentClose) {
                errorText = CloseAllErrorText();
                // Letters build up into one line; E and then F give "Betroffen: Laufwerk E und F".
                // The error text itself is the same whatever the number of failures.
                affected += affected.empty() ? "Betroffen: Laufwerk " + letter : " und " + letter;
            }
            emit m_notices.beep();
        } else {
            m_slots.FreeSlot(slot, true);
            playCloseSound();
            emit m_notices.slotFreed(letter, path);
        }
    }
    if (!m_run.ClosingAll && !m_run.SessionEnding) {
        emit m_notices.driveToolsHidden();
        emit m_notices.freeSlotsChanged();
    }
    // At exit or session end the free-letter refresh, the error message and openDrivesChanged are
    // skipped; only the overall result is returned.
    if (m_run.ClosingAll || m_run.SessionEnding)
        return allClosed;
    m_slots.FillFreeDriveLetters();
    // One message covers all failures and is shown after the loop.
    if (!errorText.empty())
        m_messages.ShowErrorMessage(q(errorText + affected));
    emit m_notices.openDrivesChanged();
    return allClosed;
}

} // namespace vmq
