#include "mainwindow/drives/DriveCloser.h"

#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/common/MessageDialogs.h"
#include "core/EngineResults.h"

#include <chrono>
#include <thread>

namespace vmq {

namespace {
void sleepFor(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
} // namespace

DriveCloser::DriveCloser(OpenCloseEngine& engine, DriveCloseHost& host, MessageDialogs& messages, Pause pause)
    : m_engine(engine)
    , m_host(host)
    , m_messages(messages)
    , m_pause(pause ? std::move(pause) : Pause(sleepFor))
{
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
    const char16_t wide = letter.empty() ? u'\0' : static_cast<char16_t>(static_cast<unsigned char>(letter[0]));
    TakenRules removed;
    if (m_host.FilterLoaded()) {
        const bool redirection = m_host.SlotRedirectionActive(slot);
        const bool access = m_host.SlotAccessControlActive(slot);
        if (m_host.RemoveReparseDataForDrive(wide) == 0) {
            removed.redirection = redirection;
            if (!m_host.ClosingAll())
                m_host.SetSlotRedirectionActive(slot, false);
        }
        if (m_host.RemoveAccessFlagsForDrive(wide) == 0) {
            removed.access = access;
            if (!m_host.ClosingAll())
                m_host.SetSlotAccessControlActive(slot, false);
        }
    }
    if (taken)
        *taken = removed;
    m_host.NotifyCompanionDriveGoes(letter);
    int32_t force = forced ? 1 : 0;
    int32_t result = m_engine.UnMount(letter, force);
    if (result == EngineCode::FilesOpen) {
        for (int i = 0; i < 20; ++i)
            m_pause(50);
        m_host.NotifyCompanionDriveGoes(letter);
        force = forced ? 1 : 0;
        result = m_engine.UnMount(letter, force);
    }
    return result;
}

bool DriveCloser::UnmountDrive(bool forced)
{
    m_host.StopWorkgroupTimers();
    struct RestoreAtEnd {
        DriveCloseHost& host;
        ~RestoreAtEnd() { host.RestoreWorkgroupControls(); }
    } restoreAtEnd{m_host};

    const int slot = m_host.SelectedSlot();
    if (slot < 0 || slot >= kSlotCount)
        return false;
    const std::string letter = m_host.SlotLetter(slot);
    const std::string path = m_host.SlotPath(slot);
    TakenRules taken;
    const int32_t result = GoneCountsAsClosed(DismountLetter(slot, letter, forced, &taken));
    bool closed = false;
    if (result != 0) {
        if (!m_host.SilentClose())
            m_messages.ShowErrorMessage(q("Es ist der folgende Fehler aufgetreten:\r\n\r\n" + m_host.EngineErrorText(result)));
        // The filter entries were removed before the close; the drive stays, so do its rules.
        m_host.ReapplyDriveRules(letter, slot, taken.redirection, taken.access);
        m_host.Beep();
    } else {
        m_host.RemoveFromWorkgroupMarker(slot);
        m_host.FreeSlot(slot, false);
        if (!m_host.ClosingAll() && !m_host.SessionEnding())
            m_host.RepaintSlotButton(slot);
        m_host.SetSelectedSlot(-1);
        m_host.FillFreeDriveLetters();
        m_host.HideAdditionalDriveTools();
        m_host.ClosePopupSlot();
        m_host.SetOpenDriveCount(m_host.OpenDriveCount() - 1);
        m_host.UpdateCloseAllButton();
        m_host.PlayCloseSound();
        m_host.UpdateFavouritesClosed(path);
        closed = true;
    }
    // A silent close says nothing, but the tray and the arrows show what is open.
    m_host.UpdateTrayIcon();
    m_host.UpdateHistoryArrows();
    return closed;
}

bool DriveCloser::UnmountAllDrives(bool forced)
{
    if (!m_host.ClosingAll())
        m_host.ClosePopupSlot();
    m_host.SetSelectedSlot(-1);

    bool allClosed = true;
    std::string errorText;
    std::string affected;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const std::string letter = m_host.SlotLetter(slot);
        if (letter == "0" || letter.empty())
            continue;
        const std::string path = m_host.SlotPath(slot);
        TakenRules taken;
        const int32_t result = GoneCountsAsClosed(DismountLetter(slot, letter, forced, &taken));
        if (result == EngineCode::Ok) {
            m_host.SetOpenDriveCount(m_host.OpenDriveCount() - 1);
            m_host.RemoveFromWorkgroupMarker(slot);
        } else {
            // A drive left open is a failure also at exit; the window then stays open, and the
            // drive keeps the rules its dismount removed.
            allClosed = false;
            m_host.ReapplyDriveRules(letter, slot, taken.redirection, taken.access);
        }
        if (m_host.ClosingAll() || m_host.SessionEnding())
            continue;
        if (result != 0) {
            if (!m_host.SilentClose()) {
                errorText = CloseAllErrorText();
                affected += affected.empty() ? "Betroffen: Laufwerk " + letter : " und " + letter;
            }
            m_host.Beep();
        } else {
            m_host.FreeSlot(slot, true);
            m_host.RepaintSlotButton(slot);
            m_host.UpdateCloseAllButton();
            m_host.PlayCloseSound();
            m_host.UpdateFavouritesClosed(path);
        }
    }
    if (!m_host.ClosingAll() && !m_host.SessionEnding()) {
        m_host.HideAdditionalDriveTools();
        m_host.UpdateHistoryArrows();
    }
    if (m_host.ClosingAll() || m_host.SessionEnding())
        return allClosed;
    m_host.FillFreeDriveLetters();
    if (!errorText.empty())
        m_messages.ShowErrorMessage(q(errorText + affected));
    m_host.UpdateTrayIcon();
    return allClosed;
}

} // namespace vmq
