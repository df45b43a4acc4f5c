// The window as the remote-control host: the operations a remote client reaches (lists, open,
// close, find) and the "Commander" tab that carries the two servers.

#include "mainwindow/frame/Tfmmain.h"

#include "core/EngineKeyText.h"
#include "core/TextHelpers.h"
#include "mainwindow/remote/CommanderPanel.h"
#include "mainwindow/drives/DriveOpenTexts.h"
#include "mainwindow/drives/DriveOpener.h"
#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/favourites/FavouriteList.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/remote/DriveFiles.h"
#include "mainwindow/remote/RemoteOperations.h"
#include "platform/DriveLetters.h"

#include <QLayout>

#include <cctype>

using vmq::kLetterTaken;
using vmq::kNoDrive;
using vmq::kNoLetter;
using vmq::kNoFreeSlotText;

namespace {

const char* const kFileMissing = "Datei nicht gefunden";
const char* const kOpenedByWriter = "Das Laufwerk ist durch einen Nutzer bereits im Schreib- /Lesemodus geöffnet. "
                                    "Sie können das Laufwerk im Nur-Lesemodus öffnen!";

std::string joinedFields(const std::vector<std::string>& fields)
{
    std::string text;
    for (size_t i = 0; i < fields.size(); ++i)
        text += (i ? "^^^" : "") + fields[i];
    return text.empty() ? "empty" : text;
}

// Sets a flag for the length of one remote action and restores what it was.
class FlagForAWhile {
public:
    FlagForAWhile(bool& flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~FlagForAWhile() { m_flag = m_old; }

private:
    bool& m_flag;
    bool m_old;
};

} // namespace

class Tfmmain::CommanderHost : public vmq::RemoteOperations {
public:
    explicit CommanderHost(Tfmmain& window) : w(window) { }

    std::string ListFavouritesText() override { return w.ListFavouritesText(); }
    std::string ListOpenDrivesText() override { return w.ListOpenDrivesText(); }
    bool RemoteCloseDrive(const std::string& letter, bool forced, std::string& text) override
    {
        return w.RemoteCloseDrive(letter, forced, text);
    }
    bool RemoteOpenDrive(const std::string& path, const vmq::SecureString& password, bool readOnly,
        const std::string& letter, std::string& text) override
    {
        return w.RemoteOpenDrive(path, password, readOnly, letter, text);
    }
    std::vector<std::string> FindFiles(const std::string& letter, const std::string& folder, const std::string& masks,
        bool recursive) override
    {
        return w.FindFilesOnDrive(letter, folder, masks, recursive);
    }
    std::string OpenDriveRoot(char letter) override { return w.OpenDriveRoot(letter); }
    void LogToMemo(const std::string& text) override { w.m_commander->LogToMemo(text); }

private:
    Tfmmain& w;
};

void Tfmmain::buildCommander()
{
    m_commanderHost = std::make_unique<CommanderHost>(*this);
    QWidget* page = m_options->findChild<QWidget*>("pnlCommander");
    m_commander = new vmq::CommanderPanel(*m_commanderHost, page);
    page->layout()->addWidget(m_commander);
}

void Tfmmain::LoadCommanderSettings() { m_commander->LoadSettings(FSettings.get()); }

void Tfmmain::WriteCommanderSettings() { m_commander->WriteSettings(FSettings.get()); }

void Tfmmain::StopRemoteControlServers()
{
    m_commander->StopRemoteControlServers();
}

std::string Tfmmain::ListFavouritesText() const
{
    std::vector<std::string> fields;
    for (const vmq::TFastAccessInfo& f : Favourites().places)
        if (f.letter != "0") {
            fields.push_back(f.caption);
            fields.push_back(f.path);
        }
    return joinedFields(fields);
}

std::string Tfmmain::ListOpenDrivesText() const
{
    std::vector<std::string> fields;
    for (int i = 0; i < vmq::SlotTable::Count; ++i)
        if (m_slots->Slots()[i].Letter != "0") {
            fields.push_back(m_slots->Slots()[i].Letter);
            fields.push_back(m_slots->Slots()[i].Path);
        }
    return joinedFields(fields);
}

bool Tfmmain::RemoteCloseDrive(const std::string& letter, bool forced, std::string& text)
{
    FlagForAWhile quiet(FQuiet), silent(FSilentClose);
    if (letter != "0") {
        std::string upper = letter.substr(0, 1);
        upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
        const int slot = m_slots->Slots().SlotIndexOfLetter(upper);
        if (slot < 0) {
            text = "Fehler Laufwerk mit diesem Laufwerksbuchstaben wurde nicht gefunden!";
            return false;
        }
        m_slots->SetSelectedSlot(slot);
        if (UnmountDrive(forced)) {
            UpdateTrayIcon();
            text = "Laufwerk erfolgreich geschlossen";
            return true;
        }
        text = "Fehler beim Versuch Laufwerk zu schließen";
        return false;
    }
    bool closed = false;
    try {
        closed = UnmountAllDrives(forced);
    } catch (...) {
        closed = false;
    }
    UpdateTrayIcon();
    if (!closed) {
        text = "Fehler beim Versuch alle Laufwerke zu schließen!";
        return false;
    }
    text = "Alle Laufwerke erfolgreich geschlossen";
    UnregisterAllMarkers();
    return true;
}

bool Tfmmain::RemoteOpenDrive(const std::string& path, const vmq::SecureString& password, bool readOnly,
    const std::string& letterWanted, std::string& text)
{
    FlagForAWhile quiet(FQuiet);
    const std::string file = vmq::DriveLetters::nativePath(path);
    if (file.empty() || !IsFileOrDevicePresent(file)) {
        text = kFileMissing;
        return false;
    }
    if (vmq::IsNtfsCompressed(file)) {
        text = vmq::TVMQEngine::EngineErrorText(9);
        return false;
    }
    int64_t offset = -1;
    if (ProbeVolume(file, offset) <= 0) {
        text = kNoDrive;
        return false;
    }
    const int slot = m_slots->Slots().FirstFreeSlot();
    if (slot < 0) {
        text = kNoFreeSlotText;
        return false;
    }
    std::string letter = vmq::TrimText(letterWanted);
    if (letter.empty() || letter == "0" || letter == "-")
        letter = vmq::TrimText(m_slots->ChosenLetter().toStdString());
    if (letter.empty()) {
        text = kNoLetter;
        return false;
    }
    letter = letter.substr(0, 1);
    letter[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
    m_slots->FillFreeDriveLetters();
    if (!m_slots->IsLetterFree(letter[0])) {
        text = vmq::FormatPlaceholders(QString::fromUtf8(kLetterTaken).replace("%s", "%1"), QString::fromStdString(letter))
                   .toStdString();
        return false;
    }
    int32_t cacheFlag = 0;
    int32_t readOnlyFlag = readOnly ? 1 : 0;
    int32_t result = 0;
    {
        const vmq::SecureString keyText = vmq::EngineKeyText(password);
        result = OpenCloseEngine().Mount(true, offset, letter, file, cacheFlag, readOnlyFlag, keyText.c_str());
    }
    UpdateTrayIcon();
    if (result == 0) {
        AfterMount(letter, file, slot);
        text = "Laufwerk erfolgreich geladen";
        return true;
    }
    text = (result == 20 || result == 35) && !readOnly ? kOpenedByWriter : vmq::TVMQEngine::EngineErrorText(result);
    return false;
}

std::string Tfmmain::OpenDriveRoot(char letter) const
{
    const char l = vmq::DriveLetters::normalisedLetter(letter);
    if (!l || m_slots->Slots().SlotIndexOfLetter(std::string(1, l)) < 0)
        return std::string();
    return vmq::DriveLetters::mountPoint(l);
}

std::vector<std::string> Tfmmain::FindFilesOnDrive(const std::string& letter, const std::string& folder,
    const std::string& masks, bool recursive)
{
    const char l = letter.empty() ? 0 : vmq::DriveLetters::normalisedLetter(letter[0]);
    return vmq::FindFilesOnDrive(OpenDriveRoot(l), l, folder, masks, recursive);
}
