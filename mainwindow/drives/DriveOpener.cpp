/*
 * Opens one drive for the window. MountDrive takes an OpenAttempt through its steps in order: the
 * file checks, a free slot, the read-only and cache flags, the key, the letter and the engine's
 * mount. It stops at the first step that fails, after that step's message is shown. The key lives
 * in KeyMaterial: callEngine unscrambles it only for the engine call and clears it afterwards, and
 * a guard in MountDrive clears it again however the open ends. A wrong key leads to one more
 * attempt with a newly asked key, and a write conflict offers to send the writer a message.
 */
#include "mainwindow/drives/DriveOpener.h"

#include "core/EngineKeyText.h"
#include "core/EngineResults.h"
#include "core/FileHelpers.h"
#include "core/TextHelpers.h"
#include "mainwindow/common/HtmlText.h"
#include "mainwindow/keys/AutoKeyFile.h"
#include "mainwindow/drives/DriveOpenSteps.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/common/UncPath.h"
#include "mainwindow/drives/DriveNotices.h"
#include "mainwindow/drives/VolumeProbe.h"
#include "mainwindow/drives/WriteConflictCheck.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotService.h"
#include "core/DiskInfo.h"
#include "core/VMQEngine.h"
#include "platform/DriveLetters.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

namespace vmq {

namespace {

const char* const kWrongKey = "Der Zugangscode für dieses Laufwerk ist fehlerhaft";
const char* const kAutoKeyFileWrong
    = "Sie haben in den Einstellungen einen Pfad festgelegt, in dem automatisch nach passenden Schlüsseldateien "
      "gesucht werden soll. Eine namentlich stimmige Schlüsseldatei %s wurde gefunden, der Schlüssel passt jedoch "
      "nicht zum Laufwerk %s!";
const char* const kOpenForWriting
    = "Das Laufwerk ist durch einen Nutzer bereits im Schreib- /Lesemodus geöffnet. Sie können das Laufwerk im "
      "Nur-Lesemodus öffnen, oder dem Nutzer eine Nachricht senden!\r\nMöchten Sie eine kurze Nachricht senden?";
const char* const kGrowthWarning
    = "<b>ACHTUNG!!</b> <B><FONT bgcolor=\"#FF0000\">**Drohender Datenverlust**</FONT></B><br><br>Der freie "
      "Speicherplatz auf dem Datenträger kann die Daten bei Ausnutzung der Maximalkapazität Ihres Wachsenden "
      "Velmorande Quor Laufwerks nicht aufnehmen. <br><br>Ihr Velmorande Laufwerk kann theoretisch noch <B><FONT "
      "color=\"#000080\">%s</FONT></B> Daten aufnehmen.<br>Auf dem Datenträger stehen nur noch <B><FONT "
      "color=\"#000080\">%s</FONT></B> zur Verfügung. Es fehlen <B><FONT bgcolor=\"#FF0000\" "
      "color=\"#FFFF00\">%s</FONT></B> <br><br>Geben Sie ggf. Speicherplatz auf den Datenträger frei, um das "
      "wachsende Laufwerk sicher nutzen zu können!";
const char* const kRemovablePartition = "Die Partition liegt auf einem Wechselmedium.\r\n"
                                        "Entnehmen Sie keinesfalls den Datenträger während das Velmorande Quor "
                                        "Laufwerk noch geladen ist!";
const char* const kNetworkDrive = "Das Laufwerk %s ist anscheinend auf einer Netzwerkressource abgelegt.\r\n"
                                  "Bitte trennen Sie die Verbindung auf keinen Fall während der Arbeit mit dem "
                                  "Laufwerk.";
const char* const kRemovableDrive = "Das Laufwerk %s ist anscheinend ein Wechsellaufwerk.\r\n"
                                    "Bitte entnehmen Sie auf keinen Fall den Datenträger";

// Fills the "%s" placeholders of a message in order.
std::string formatS(std::string text, std::initializer_list<std::string> values)
{
    // from moves past each inserted value, so a value that itself contains "%s" is never filled.
    // For example, "a %s b %s" with {"x","y"} gives "a x b y". Extra values are ignored, and
    // placeholders without a value stay as they are.
    size_t from = 0;
    for (const std::string& v : values) {
        const size_t at = text.find("%s", from);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, v);
        from = at + v.size();
    }
    return text;
}

} // namespace

// One open's state, as its steps fill it in.
struct DriveOpener::OpenAttempt {
    std::string file;
    // Stays -1 until HoldsDrive writes the volume's offset.
    int64_t offset = -1;
    int32_t version = 0;
    // Comes from the slot table's first free slot; SlotFree decides whether it is usable.
    int slot = -1;
    int32_t readOnlyFlag = 0;
    int32_t cacheFlag = 0;
    std::string displayName;
    std::string prompt;
    // True only when the cache flag is set and a cached password exists; the key step is then
    // skipped.
    bool useCache = false;
    // Where the key came from: typed (or read) for this open, an automatic key file, a card or token.
    bool typedNow = false;
    bool fromAutoKeyFile = false;
    bool fromCardOrToken = false;
    std::string autoKeyFile;
    std::string letter;
    bool fixed = false;
};

DriveOpener::Disks DriveOpener::Disks::Real()
{
    Disks disks;
    // -1 when the disk space of the path cannot be read; the growth warning treats that as
    // unknown.
    disks.freeBytes = [](const std::string& path) -> int64_t {
        int64_t total = 0, free = 0;
        return DriveLetters::diskSpaceOfPath(path, &total, &free) ? free : -1;
    };
    disks.driveRoot = [](const std::string& path) {
        const char letter = DriveLetters::letterOfPath(path);
        // Takes the letter the path lies on, else the path's first character, so "abc" gives
        // "a:\".
        return letter ? std::string(1, letter) + ":\\" : path.substr(0, 1) + ":\\";
    };
    disks.fixedOrRemote = [](const std::string& path) {
        // Looks at the type of the folder holding the file, not the file itself.
        const TDriveType type = DriveTypeOfFolder(QFileInfo(q(path)).absolutePath().toStdString());
        return type == dtFixed || type == dtNetwork;
    };
    return disks;
}

namespace {

// The slots' letters as an open's letter step tests them.
class SlotLetters : public FreeLetters {
public:
    explicit SlotLetters(SlotService& slotService) : m_slots(slotService) { }
    void FillFreeDriveLetters() override { m_slots.FillFreeDriveLetters(); }
    bool IsLetterFree(char letter) override { return m_slots.IsLetterFree(letter); }

private:
    SlotService& m_slots;
};

} // namespace

DriveOpener::DriveOpener(OpenCloseEngine& engine, KeyMaterial& keys, VolumeProbe& probe, SlotService& slotService,
    const ProgramOptions& options, MessageDialogs& messages, DriveNotices& notices, KeyRequest getPassword,
    WriteConflictCheck* workgroup, Disks disks)
    : m_engine(engine)
    , m_keys(keys)
    , m_slots(slotService)
    , m_options(options)
    , m_messages(messages)
    , m_notices(notices)
    , m_getPassword(std::move(getPassword))
    , m_workgroup(workgroup)
    , m_disks(std::move(disks))
    , m_steps(engine, probe)
{
}

bool DriveOpener::IsFileOrDevicePresent(const std::string& path)
{
    return m_steps.IsFileOrDevicePresent(path);
}

bool DriveOpener::tell(const OpenStep& step)
{
    if (!step.ok)
        m_messages.ShowErrorMessage(q(step.text));
    return step.ok;
}

std::string DriveOpener::DisplayName(const MountRequest& request, const std::string& file)
{
    // For kind 3 without partition details the file path itself is the name.
    if (request.kind == 3) {
        if (!request.partition)
            return file;
        // The description texts when they say something, else the device path.
        const std::string joined = request.partition->description1 + " " + request.partition->description2;
        // If both descriptions are empty, the joined text is a single space, which trims to empty,
        // and the device path is used instead.
        return TrimText(joined).empty() ? request.partition->devicePath : joined;
    }
    return FileNameOfPath(file);
}

std::string DriveOpener::PasswordPrompt(const std::string& displayName)
{
    return "Passwort eingeben für Laufwerk >>" + displayName + " <<";
}

int32_t DriveOpener::callEngine(OpenAttempt& open)
{
    // Read before the call, because the retry with the earlier key-file text applies only to keys
    // that came from a key file.
    const bool fromKeyFile = m_keys.keyFromKeyFile;
    const int32_t result = m_keys.withUnscrambledKey([&](const SecureString& key) {
        const SecureString keyText = EngineKeyText(key);
        int32_t answer = m_steps.Mount(open.fixed, open.offset, open.letter, open.file, open.cacheFlag,
            open.readOnlyFlag, keyText.c_str());
        // A drive protected with a password key file before such files gave their text.
        if (answer == EngineCode::WrongPassword && fromKeyFile) {
            const SecureString earlier = EarlierKeyFileText(key);
            if (!earlier.empty())
                answer = m_steps.Mount(open.fixed, open.offset, open.letter, open.file, open.cacheFlag,
                    open.readOnlyFlag, earlier.c_str());
        }
        return answer;
    });
    // The key goes into the cache only after a successful open that asked for caching, so a wrong
    // key is never cached.
    if (result == EngineCode::Ok && open.cacheFlag == 1)
        m_keys.cacheCurrentKey();
    m_keys.ClearCurrentKey();
    return result;
}

void DriveOpener::warnWhenGrowthDoesNotFit(const std::string& file)
{
    // Network paths and anything that is not a regular file, such as devices, are not checked for
    // growth.
    if (IsUncPath(file))
        return;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const int64_t onDisk = FileSizeOnDisk(file);
    const int64_t nominal = static_cast<int64_t>(st.st_size);
    // A file that takes less space on disk than its nominal size is growing; otherwise there is
    // nothing to warn about.
    if (onDisk <= 0 || onDisk >= nominal)
        return;
    // For example, a nominal size of 10 GB, 2 GB on disk and 5 GB free gives a growth of 8 GB.
    // That exceeds the free space, so the warning shows 8 GB, 5 GB and a 3 GB shortfall.
    const int64_t growth = nominal - onDisk;
    const int64_t free = m_disks.freeBytes(file);
    // An unknown free space (-1) is no reason to warn.
    if (free < 0 || growth <= free)
        return;
    auto words = [](int64_t bytes) { return ByteCountToText(0, false, bytes); };
    m_messages.ShowWarningMessage(q(formatS(kGrowthWarning, { words(growth), words(free), words(growth - free) })));
}

void DriveOpener::hintsAfterOpen(const MountRequest& request, const std::string& file)
{
    // A partition request only ever gets the removable-medium hint.
    if (request.partition) {
        if (request.partition->removable)
            m_messages.InformWithDontShowAgain(q(kRemovablePartition), 0);
        return;
    }
    // A device opened by path gets no hint.
    if (m_engine.IsDevicePresent(file))
        return;
    if (IsUncPath(file)) {
        m_messages.InformWithDontShowAgain(q(formatS(kNetworkDrive, { file.substr(0, 1) + ":\\" })), 5);
        return;
    }
    // Anything not on a fixed or network drive is taken to be removable.
    if (!m_disks.fixedOrRemote(file))
        m_messages.InformWithDontShowAgain(q(formatS(kRemovableDrive, { HtmlText(m_disks.driveRoot(file)) })), 1);
}

bool DriveOpener::MountDrive(const MountRequest& request)
{
    // The key never outlives one open, however it ends.
    struct ClearKeyAtEnd {
        // The guard is declared first, so its destructor runs on every return path of MountDrive.
        KeyMaterial& keys;
        ~ClearKeyAtEnd() { keys.ClearCurrentKey(); }
    } clearKeyAtEnd{m_keys};

    OpenAttempt open;
    open.file = request.useArguments ? request.file : m_fileToOpen;
    if (!checkDriveFile(open))
        return false;
    // The slot is taken before the key is asked, so a full slot table stops the open without any
    // prompt.
    open.slot = m_slots.Table().FirstFreeSlot();
    if (!tell(m_steps.SlotFree(open.slot)))
        return false;
    // The flags must come after checkDriveFile, since the read-only rule reads the drive's
    // version. They must also come before obtainKey, which depends on useCache and the prompt set
    // here.
    chooseFlags(request, open);
    if (!obtainKey(open) || !chooseLetter(request, open))
        return false;
    if (open.useCache)
        m_keys.currentKeyFromCache();
    open.fixed = m_options.MountAsFixedDisk || request.forceFixed;

    const OpenEnd end = openAndTell(open);
    // An abandoned open returns without the openDrivesChanged notice; a failed open still sends
    // it.
    if (end == OpenEnd::Abandoned)
        return false;
    if (end == OpenEnd::Opened)
        hintsAfterOpen(request, open.file);
    emit m_notices.openDrivesChanged();
    return end == OpenEnd::Opened;
}

bool DriveOpener::checkDriveFile(OpenAttempt& open)
{
    if (!tell(m_steps.FilePresent(open.file)) || !tell(m_steps.NotCompressed(open.file))
        || !tell(m_steps.HoldsDrive(open.file, open.version, open.offset)))
        return false;
    // The warning does not stop the open; it only informs.
    warnWhenGrowthDoesNotFit(open.file);
    return true;
}

void DriveOpener::chooseFlags(const MountRequest& request, OpenAttempt& open)
{
    const bool readOnly = request.useArguments ? request.readOnly : m_slots.ReadOnlyChosen();
    open.readOnlyFlag = readOnly ? 1 : 0;
    open.cacheFlag = request.useArguments && request.sameKeyForAll ? 1 : 0;
    // Drives with a version below 5 are forced to read-only when the option for old volumes is
    // set, whatever was chosen.
    if (open.version < 5 && m_options.OldReadOnly)
        open.readOnlyFlag = 1;
    open.displayName = DisplayName(request, open.file);
    open.prompt = PasswordPrompt(open.displayName);
    open.useCache = open.cacheFlag == 1 && m_keys.hasCachedPassword();
}

bool DriveOpener::obtainKey(OpenAttempt& open)
{
    if (open.useCache)
        return true;
    const std::string folder = m_options.KeyDiskPath.trimmed().toStdString();
    // The automatic key file is searched only when a folder is set and no key is held yet; a key
    // found there counts as supplied for this open.
    if (!folder.empty() && !m_keys.hasKey()) {
        open.autoKeyFile = AutoKeyFilePath(folder, open.displayName);
        if (ReadKeyFileForDrive(m_keys, open.autoKeyFile)) {
            open.typedNow = true;
            open.fromAutoKeyFile = true;
        }
    }
    if (!m_keys.hasKey()) {
        // A missing password callback counts as a cancel.
        if (!m_getPassword || !m_getPassword(1, false, open.prompt))
            return false;
        open.typedNow = true;
        open.fromCardOrToken = m_keys.keyFromCardOrToken;
    }
    return true;
}

bool DriveOpener::chooseLetter(const MountRequest& request, OpenAttempt& open)
{
    std::string letter = request.useArguments ? request.letter : m_slots.LastFreeLetter().toStdString();
    // A blank request letter falls back to the last free letter.
    if (TrimText(letter).empty())
        letter = m_slots.LastFreeLetter().toStdString();
    SlotLetters letters(m_slots);
    if (!tell(DriveOpenSteps::LetterFree(letter, letters)))
        return false;
    open.letter = letter;
    return true;
}

DriveOpener::OpenEnd DriveOpener::openAndTell(OpenAttempt& open)
{
    const bool fromKeyFile = m_keys.keyFromKeyFile;
    const int32_t result = callEngine(open);
    if (result == EngineCode::Ok) {
        emit m_notices.mounted(open.letter, open.file, open.slot);
        return OpenEnd::Opened;
    }
    if (result == EngineCode::WrongPassword)
        return retryAfterWrongKey(open, fromKeyFile);
    // A write conflict is offered only to a read-write open. A read-only open that gets these
    // codes falls through to the plain engine error.
    if ((result == EngineCode::OpenedByWriter || result == EngineCode::ExclusiveAccess) && open.readOnlyFlag == 0) {
        if (m_messages.AskQuestion(q(kOpenForWriting)) == 6) {
            QString text = "Bitte das Laufwerk freigeben!";
            // The message is sent only when it was confirmed and a workgroup check was given.
            if (m_messages.InputQuery("Nachricht an Schreiber", "Kurznachricht", text) && m_workgroup)
                m_workgroup->LeaveMessageForWriter(open.file, text);
        }
        return OpenEnd::Failed;
    }
    m_messages.ShowErrorMessage(q(TVMQEngine::EngineErrorText(result)));
    return OpenEnd::Failed;
}

DriveOpener::OpenEnd DriveOpener::retryAfterWrongKey(OpenAttempt& open, bool fromKeyFile)
{
    // The cached password is wiped first, so a wrong cached key is not used again.
    m_keys.wipeCachedPassword();
    // A key typed for this open is not asked again; one that came by itself is.
    if (open.typedNow && !open.fromCardOrToken && !open.fromAutoKeyFile) {
        m_messages.ShowErrorMessage(q(std::string(kWrongKey) + " " + HtmlText(open.displayName)));
        return OpenEnd::Abandoned;
    }
    if (open.fromAutoKeyFile)
        m_messages.ShowWarningMessage(
            q(formatS(kAutoKeyFileWrong, { HtmlText(open.autoKeyFile), HtmlText(open.displayName) })));
    if (!m_getPassword || !m_getPassword(1, fromKeyFile || open.fromCardOrToken, open.prompt))
        return OpenEnd::Abandoned;
    // This is the only retry; a second wrong key ends the open as failed.
    const int32_t result = callEngine(open);
    if (result == EngineCode::Ok) {
        emit m_notices.mounted(open.letter, open.file, open.slot);
        return OpenEnd::Opened;
    }
    if (result == EngineCode::WrongPassword)
        m_messages.ShowErrorMessage(q(kWrongKey));
    else // the second attempt's failure is told as any other engine failure
        m_messages.ShowErrorMessage(q(TVMQEngine::EngineErrorText(result)));
    return OpenEnd::Failed;
}

} // namespace vmq
