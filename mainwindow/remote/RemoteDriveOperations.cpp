#include "mainwindow/remote/RemoteDriveOperations.h"
#include "mainwindow/common/MessageDialogs.h"
#include "platform/FailureLog.h"

#include "contracts/EngineResultCodes.h"
#include "core/EngineKeyText.h"
#include "core/TextHelpers.h"
#include "core/VMQEngine.h"
#include "mainwindow/drives/DriveOpenSteps.h"
#include "mainwindow/drives/RemoteRoad.h"
#include "mainwindow/remote/DriveFiles.h"
#include "mainwindow/services/ProgramRun.h"
#include "mainwindow/services/SlotService.h"
#include "platform/DriveLetters.h"

#include <cctype>

namespace vmq {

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

std::string upperFirst(const std::string& letter)
{
    std::string upper = letter.substr(0, 1);
    if (!upper.empty())
        upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
    return upper;
}

// A remote action shows no dialog: the quiet flags are set for its length and restored.
class QuietForAWhile {
public:
    QuietForAWhile(MessageDialogs& messages, ProgramRun& run, bool silentClose)
        : m_messages(messages), m_run(run), m_quiet(messages.Quiet()), m_silent(run.SilentClose), m_silentClose(silentClose)
    {
        m_messages.SetQuiet(true);
        if (m_silentClose)
            m_run.SilentClose = true;
    }
    ~QuietForAWhile()
    {
        m_messages.SetQuiet(m_quiet);
        if (m_silentClose)
            m_run.SilentClose = m_silent;
    }

private:
    MessageDialogs& m_messages;
    ProgramRun& m_run;
    bool m_quiet, m_silent, m_silentClose;
};

// The slots' letters as the open's letter step asks for them.
class SlotLetters : public FreeLetters {
public:
    explicit SlotLetters(SlotService& slotService) : m_slots(slotService) { }
    void FillFreeDriveLetters() override { m_slots.FillFreeDriveLetters(); }
    bool IsLetterFree(char upperLetter) override { return m_slots.IsLetterFree(upperLetter); }

private:
    SlotService& m_slots;
};

} // namespace

RemoteDriveOperations::RemoteDriveOperations(RemoteRoad& host, const FavouritePlaces& favourites, ProgramRun& run,
    MessageDialogs& messages, SlotService& slotService, std::function<void(const std::string&)> log)
    : m_host(host), m_favourites(favourites), m_run(run), m_messages(messages), m_slots(slotService), m_log(std::move(log))
{
}

std::string RemoteDriveOperations::ListFavouritesText()
{
    std::vector<std::string> fields;
    for (const TFastAccessInfo& f : m_favourites)
        if (f.letter != "0") {
            fields.push_back(f.caption);
            fields.push_back(f.path);
        }
    return joinedFields(fields);
}

std::string RemoteDriveOperations::ListOpenDrivesText()
{
    std::vector<std::string> fields;
    const SlotTable& table = m_slots.Table();
    for (int i = 0; i < SlotTable::Count; ++i)
        if (table[i].Letter != "0") {
            fields.push_back(table[i].Letter);
            fields.push_back(table[i].Path);
        }
    return joinedFields(fields);
}

bool RemoteDriveOperations::RemoteCloseDrive(const std::string& letter, bool forced, std::string& text)
{
    QuietForAWhile quiet(m_messages, m_run, true);
    if (letter != "0") {
        const int slot = m_slots.Table().SlotIndexOfLetter(upperFirst(letter));
        if (slot < 0) {
            text = "Fehler Laufwerk mit diesem Laufwerksbuchstaben wurde nicht gefunden!";
            return false;
        }
        if (m_host.CloseSlot(slot, forced)) {
            emit drivesChanged();
            text = "Laufwerk erfolgreich geschlossen";
            return true;
        }
        text = "Fehler beim Versuch Laufwerk zu schließen";
        return false;
    }
    bool closed = false;
    try {
        closed = m_host.CloseAll(forced);
    } catch (...) {
        vmq::LogCaughtException("closing every drive for the remote control");
        closed = false;
    }
    emit drivesChanged();
    if (!closed) {
        text = "Fehler beim Versuch alle Laufwerke zu schließen!";
        return false;
    }
    text = "Alle Laufwerke erfolgreich geschlossen";
    emit allDrivesClosed();
    return true;
}

bool RemoteDriveOperations::RemoteOpenDrive(const std::string& path, const SecureString& password, bool readOnly,
    const std::string& letterWanted, std::string& text)
{
    QuietForAWhile quiet(m_messages, m_run, false);
    // The remote road's own texts stand where a step's text is not the client's answer.
    const auto stops = [&text](const OpenStep& step) {
        if (!step.ok)
            text = step.text;
        return !step.ok;
    };
    DriveOpenSteps steps = m_host.OpenSteps();
    const std::string file = DriveLetters::nativePath(path);
    if (file.empty() || !steps.FilePresent(file).ok) {
        text = kFileMissing;
        return false;
    }
    int64_t offset = -1;
    int32_t version = 0;
    if (stops(steps.NotCompressed(file)) || stops(steps.HoldsDrive(file, version, offset)))
        return false;
    const int slot = m_slots.Table().FirstFreeSlot();
    if (stops(steps.SlotFree(slot)))
        return false;
    std::string letter = TrimText(letterWanted);
    if (letter.empty() || letter == "0" || letter == "-")
        letter = m_slots.ChosenLetter().toStdString();
    SlotLetters letters(m_slots);
    if (stops(DriveOpenSteps::LetterFree(letter, letters)))
        return false;
    int32_t result = 0;
    {
        // As a fixed disk, with cache mode 0.
        const SecureString keyText = EngineKeyText(password);
        int32_t cacheFlag = 0;
        int32_t readOnlyFlag = readOnly ? 1 : 0;
        result = steps.Mount(true, offset, letter, file, cacheFlag, readOnlyFlag, keyText.c_str());
    }
    emit drivesChanged();
    if (result == 0) {
        m_host.AfterMount(letter, file, slot);
        text = "Laufwerk erfolgreich geladen";
        return true;
    }
    const bool heldByWriter = result == vmqc::rc::OpenedByWriter || result == vmqc::rc::ExclusiveAccess;
    text = heldByWriter && !readOnly ? kOpenedByWriter : DriveOpenSteps::MountFailureText(result);
    return false;
}

std::vector<std::string> RemoteDriveOperations::FindFiles(const std::string& letter, const std::string& folder,
    const std::string& masks, bool recursive)
{
    const char l = letter.empty() ? 0 : DriveLetters::normalisedLetter(letter[0]);
    return FindFilesOnDrive(OpenDriveRoot(l), l, folder, masks, recursive);
}

std::string RemoteDriveOperations::OpenDriveRoot(char letter)
{
    const char l = DriveLetters::normalisedLetter(letter);
    if (!l || m_slots.Table().SlotIndexOfLetter(std::string(1, l)) < 0)
        return std::string();
    return DriveLetters::mountPoint(l);
}

void RemoteDriveOperations::LogToMemo(const std::string& text)
{
    if (m_log)
        m_log(text);
}

} // namespace vmq
