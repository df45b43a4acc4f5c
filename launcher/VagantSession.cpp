/*
 * Runs one launcher session. Start decides, from the command line, the embedded engine store and
 * the driver state, whether the window is shown, the program ends, it restarts elevated, or it
 * hands over to a temporary copy of itself. OpenDrive then takes a drive file through checks, key,
 * letter and mount into a free slot among the first eight, and CloseAllDrives, CloseAndExit and
 * CloseOnSuspend unmount again. The cached password is kept scrambled with a random 100-character
 * pad through XorScrambleString, which is applied twice to restore it. Start must run first, as it
 * binds the engine and draws the pad.
 */
#include "launcher/VagantSession.h"
#include "platform/ProgramLookup.h"

#include "contracts/EngineResultCodes.h"
#include "core/ElevatedRestart.h"
#include "core/EngineKeyText.h"
#include "core/Encoding.h"
#include "core/FileHelpers.h"
#include "core/FileManagerTexts.h"
#include "core/Privileges.h"
#include "core/SystemPaths.h"
#include "core/TextHelpers.h"
#include "core/WindowsVersion.h"
#include "core/WipeHelpers.h"
#include "installer/TmxStoredItem.h"
#include "core/DriveFileChecks.h"
#include "core/DriveOpenChecks.h"
#include "launcher/LauncherEngineErrorText.h"
#include "launcher/LauncherKeyText.h"
#include "launcher/LauncherMessage.h"
#include "launcher/LauncherPasswordDlg.h"
#include "launcher/LauncherStrings.h"
#include "launcher/TfmDriveSelection.h"
#include "platform/DialogSeam.h"
#include "platform/DriveLetters.h"
#include "platform/SystemRoot.h"
#include "platform/WatchedStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vmq {

namespace {

// Overwrites the cached password in WipeCachedPassword and is what WipedPasswordFiller hands out.
const char* const FillerText =
    "############qfdkz#############################vlfc###################################################";

std::string selfExecutable()
{
    std::error_code ec;
    // /proc/self/exe names the running program's file; on failure the result is empty, and
    // folderOf then gives "./".
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

std::string folderOf(const std::string& path)
{
    // Keeps the trailing slash, e.g. "/media/s/vagant" gives "/media/s/", the form Parse joins
    // relative drive names to.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// "VMQM19.dll" -> "VMQM19c.dll": the temporary copy's own library name.
std::string withCopyMark(const std::string& fileName)
{
    // Marks before the last dot, or appends "c" when there is none.
    const size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName + "c" : fileName.substr(0, dot) + "c" + fileName.substr(dot);
}

// RunProcess's text for a start that failed.
QString CreateProcessErrorText(int error)
{
    // The number comes first, then the system's text for it, e.g. ENOENT gives its number and
    // strerror's words.
    return QString::fromUtf8("Create Process Error #") + QString::number(error) + ": "
        + QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

VagantSession::VagantSession() : VagantSession(Environment {}) { }

VagantSession::VagantSession(Environment environment) : m_env(std::move(environment))
{
    // Each callback left empty gets its real default, so a caller may replace any one of them
    // alone.
    if (!m_env.isAdministrator)
        m_env.isAdministrator = [] { return UserIsAdministrator(); };
    if (!m_env.startProcess)
        m_env.startProcess = [](const std::string& program, const std::vector<std::string>& arguments) {
            QStringList list;
            for (const std::string& a : arguments)
                list << QString::fromStdString(a);
            return StartProgramDetached(QString::fromStdString(program), list);
        };
    if (!m_env.startElevated)
        m_env.startElevated = [](const std::string& program, int& error) {
            // pkexec clears the environment: the shared restart hands the display, the user's
            // folders and the system root on, with a fixed argument list.
            errno = 0;
            // errno is cleared first, so a failure that sets none is told as EIO rather than as a
            // stale value; a missing pkexec is told as ENOENT.
            const qint64 pid = ElevatedRestart::Start(QString::fromStdString(program), QString(), true);
            if (pid <= 0) {
                error = FindProgram(QStringLiteral("pkexec")).isEmpty() ? ENOENT
                    : errno != 0                                                         ? errno
                                                                                         : EIO;
                return false;
            }
            error = 0;
            // processEvents is the wait's callback, so Qt events keep being handled while the
            // elevated instance takes over.
            return ElevatedRestart::WaitForHandOver(pid, QStringLiteral("pkexec"), 300000,
                                                    [] { QCoreApplication::processEvents(); });
        };
    if (!m_env.openPath)
        m_env.openPath = [](const std::string& path, std::function<void()> whenFailed) {
            return StartWatched(QStringLiteral("xdg-open"), { QString::fromStdString(path) }, std::move(whenFailed));
        };
    // A given ownExecutable takes precedence over the path read from /proc.
    m_ownExecutable = m_env.ownExecutable.empty() ? selfExecutable() : m_env.ownExecutable;
}

VagantSession::~VagantSession()
{
    // Every way out closes the drive and the driver of this session; the folder goes with
    // m_extraction.
    CloseAllDrives();
    // Runs even after Start has cleaned up: CloseAllDrives returns at once without an engine, and
    // resetting an empty pointer does nothing.
    releaseEngine();
    WipeCachedPassword();
}

const char* VagantSession::WipedPasswordFiller() { return FillerText; }

void VagantSession::setMode(MainButtonMode mode)
{
    // Mode and caption change together; the window learns of it through onMainButtonCaption when
    // that callback is set.
    m_mode = mode;
    m_caption = mode == MainButtonMode::Load ? QStringLiteral("Laufwerk laden") : QStringLiteral("Laufwerk schließen");
    if (m_env.onMainButtonCaption)
        m_env.onMainButtonCaption(m_caption);
}

VagantStart VagantSession::Start(const std::vector<std::string>& arguments)
{
    VagantStart result = startUp(arguments);
    // Any result but ShowWindow ends this instance here: drives are closed unless they were handed
    // to the copy, then the engine, the extraction folder and both mutexes go.
    if (result != VagantStart::ShowWindow) {
        m_ending = true;
        if (result != VagantStart::HandedOver)
            CloseAllDrives();
        releaseEngine();
        m_extraction.remove();
        m_instanceMutex.release();
        m_selfGlueMutex.release(); // last: a copy that was handed the drive waits for it
    }
    return result;
}

VagantStart VagantSession::startUp(const std::vector<std::string>& arguments)
{
    // An instance that restarts itself or hands over to its copy ends right after: wait for it.
    if (NamedMutex::exists(ElevationMutex) && !NamedMutex::waitUntilFree(ElevationMutex, 5000))
        return VagantStart::EndSilently;

    m_payloadSet = DetectedWindowsVersion().product == 20 ? "Engine10" : "Engine_GE";
    // Drawn before any password can be cached, as every scramble and unscramble uses it.
    m_pad = RandomAlphanumeric(100);
    m_programFolder = folderOf(m_ownExecutable);
    m_tempFolder = TempFolder();

    // A launcher still holding a handed-over drive keeps SelfGlueMutex; this start waits for it to
    // be freed and ends silently if it stays held.
    if (NamedMutex::exists(SelfGlueMutex) && !NamedMutex::waitUntilFree(SelfGlueMutex, 5000))
        return VagantStart::EndSilently;
    if (!m_instanceMutex.create(InstanceMutex))
        return VagantStart::EndSilently; // a second instance: the first keeps its files

    // Parse needs m_programFolder for relative drive names, so it follows folderOf.
    m_switches = LauncherSwitches::Parse(arguments, m_programFolder);
    // Without -i, m_large is set when the executable exceeds LargeExecutableSize; a large launcher
    // later has the driver loaded without a question for an administrator.
    if (!m_switches.skipSizeTest) {
        struct stat st {};
        m_large = ::stat(m_ownExecutable.c_str(), &st) == 0 && st.st_size > LargeExecutableSize;
    }

    std::string error;
    // Without the engine payload nothing can run, so the start ends without a message.
    if (!m_engineStore.LoadFromEmbedded(m_payloadSet, &error))
        return VagantStart::EndSilently;
    // Without its notes the launcher still opens drives; the help link then says it cannot show them.
    (void)m_infoStore.LoadFromEmbedded("InfoStorage_GE", &error);
    if (m_tempFolder.empty())
        return VagantStart::EndSilently;
    // Leftover folders of earlier runs are removed before this run's own folder is created.
    ExtractionFolder::removeLeftOvers(m_tempFolder);
    if (!m_extraction.create(m_tempFolder, &error))
        return VagantStart::EndSilently;

    TmxStoredItem* library = m_engineStore.FindStoredItem("Library");
    if (!library)
        return VagantStart::EndSilently;
    std::string libraryName = library->FileName();
    // A temporary copy extracts the library under a marked name, e.g. "VMQM19.dll" becomes
    // "VMQM19c.dll".
    if (m_switches.temporaryCopy)
        libraryName = withCopyMark(libraryName);
    if (!extractItem(m_engineStore, "Library", libraryName, m_libraryPath))
        return VagantStart::EndSilently;
    m_slots.fill(TSlotInfo {});

    // Create throws when an export is missing; that is caught and handled like a library that did
    // not load.
    try {
        m_engine = launcher::TVMQEngine::Create(m_libraryPath);
        // A driver status of 0 counts as ready without loading a driver here.
        m_driverReady = m_engine->IsLoaded() && m_engine->GetDriverStatus() == 0;
    } catch (const std::exception&) {
        m_engine.reset();
        m_driverReady = false;
    }
    if (!m_engine || !m_engine->IsLoaded()) {
        LauncherMessage(QString::fromUtf8("Die Engine-Bibliothek %1 konnte nicht geladen werden.")
                            .arg(QString::fromStdString(m_libraryPath)),
                        MessageKind::Error);
        return VagantStart::EndAfterMessage;
    }

    // Remembered before any loading: the automatic mount below depends on whether the driver was
    // ready from the start.
    const bool readyFromStart = m_driverReady;
    if (!m_driverReady) {
        if (VistaAsInvokerOsId() >= 7) {
            LauncherMessage(QString::fromUtf8("Velmorande Quor Vagant unterstützt dieses Betriebssystem nicht!"),
                            MessageKind::Error);
            return VagantStart::EndAfterMessage;
        }
        const bool admin = m_env.isAdministrator();
        // An administrator who started with -s or -ts, or a large launcher, gets the driver loaded
        // for this session without a question and mounts automatically.
        if (admin && (m_switches.autoStart || m_switches.lastLetter || m_large)) {
            if (!loadTemporaryDriver())
                return VagantStart::EndAfterMessage;
            m_autoMount = true;
        } else if (admin) {
            // Without the engine-setup program there is nothing to install permanently: the
            // question is not asked and the driver is loaded for this session.
            int answer = mrNo;
            if (EngineSetupAvailable())
                answer = LauncherMessage(
                    QString::fromUtf8("Möchten Sie die Velmorande Vagant Engine dauerhaft installieren?\r\n\r\n"
                                      "Bei einer dauerhaften Installation können alle Nutzer des Computers "
                                      "Velmorande Vagant Laufwerke laden!"),
                    MessageKind::Confirmation, mbYes | mbNo | mbCancel);
            if (answer == mrYes) {
                if (!RunEngineInstaller())
                    LauncherMessage(QString::fromUtf8("Das Installationsprogramm wurde nicht gefunden!"),
                                    MessageKind::Information);
                // After a Yes the program ends, whether or not the installer started.
                return VagantStart::EndAfterMessage;
            }
            // Cancel ends; No falls through to loading the driver for this session, mounting
            // automatically only when a drive file was named.
            if (answer != mrNo)
                return VagantStart::EndAfterMessage;
            if (!loadTemporaryDriver())
                return VagantStart::EndAfterMessage;
            m_autoMount = !m_switches.driveFile.empty();
        } else {
            const int answer = LauncherMessage(
                QString::fromUtf8(
                    "Eine Komponente von Velmorande Quor Vagant muss einmalig mit Administratorrechten installiert "
                    "werden.\r\n\r\nAlternativ kann Velmorande Quor Vagant mit Administratorrechten ausgeführt "
                    "werden und Laufwerke ohne dauerhafte Installation laden.\r\n\r\nMöchten Sie Velmorande Quor "
                    "Vagant jetzt mit Administratorrechten neu starten?"),
                MessageKind::Confirmation, mbYes | mbNo);
            // Declined: the launcher ends rather than run without a driver.
            if (answer != mrYes)
                return VagantStart::EndAfterMessage;
            // Not restarted: the launcher stays, without an engine.
            return restartElevated() ? VagantStart::RestartedElevated : VagantStart::ShowWindow;
        }
    }
    // A copy started with -y takes over the driver its original loaded, so its CloseAllDrives
    // closes that driver.
    if (m_switches.driverHandedOver)
        m_temporaryDriver = true;
    // A driver ready from the start mounts automatically on -s, -ts or a named drive file; when
    // the driver was loaded above, m_autoMount is already set.
    if (readyFromStart)
        m_autoMount = m_switches.autoStart || m_switches.lastLetter || !m_switches.driveFile.empty();
    return lookForGluedDrive();
}

bool VagantSession::extractItem(TmxStorage& store, const char* itemName, const std::string& fileName,
                                std::string& path)
{
    TmxStoredItem* item = store.FindStoredItem(itemName);
    std::string error;
    // False when the item is missing or cannot be written; `path` receives where it was written.
    return item && m_extraction.writeItem(*item, fileName, &path, &error);
}

bool VagantSession::loadTemporaryDriver()
{
    // The Wow64 check picks the 64-bit driver item.
    const char* itemName = IsWow64Cached() ? "Driver64" : "Driver";
    TmxStoredItem* item = m_engineStore.FindStoredItem(itemName);
    if (!item || !extractItem(m_engineStore, itemName, item->FileName(), m_driverPath)) {
        LauncherMessage(QString::fromUtf8("Die Treiberdatei konnte nicht in den temporären Ordner geschrieben werden."),
                        MessageKind::Error);
        return false;
    }
    const int32_t result = m_engine->VMQOpenDriver(m_driverPath.c_str());
    // Any nonzero result is told with its number appended, and m_temporaryDriver stays false, so
    // CloseAllDrives will not close a driver that never opened.
    if (result != 0) {
        LauncherMessage(QString::fromUtf8("Fehler beim Versuch, die Echtzeitverschlüsselungsengine zu initialisieren!")
                            + QString::number(result),
                        MessageKind::Error);
        return false;
    }
    m_temporaryDriver = true;
    m_driverReady = true;
    return true;
}

VagantStart VagantSession::lookForGluedDrive()
{
    int64_t offset = 0;
    int32_t version = 0;
    // An error or an offset of 0 or less means no drive is glued to this launcher, and the window
    // is shown as usual.
    if (m_engine->VMQTryFindVolumeOffset(m_ownExecutable.c_str(), &offset, &version) != 0 || offset <= 0)
        return VagantStart::ShowWindow;
    m_glued = true;
    // Without it the copy does not wait for this instance to end, which it does at once anyway.
    (void)m_selfGlueMutex.create(SelfGlueMutex);

    // The bare launcher, without the drive behind it, into the private folder.
    std::string copyPath;
    {
        std::ifstream in(m_ownExecutable, std::ios::binary);
        std::vector<char> bytes(static_cast<size_t>(offset));
        // The first offset bytes are the bare launcher, e.g. an offset of 2 MiB copies exactly the
        // first 2 MiB; a short read skips the write and leaves copyPath empty.
        in.read(bytes.data(), offset);
        std::string error;
        // A copy that cannot be written is seen below: this instance then opens the drive itself.
        if (in.gcount() == offset)
            (void)m_extraction.writeBytes(RandomAlnumString(8), bytes.data(), bytes.size(), &copyPath, &error);
    }
    if (!IsRegularFile(copyPath)) {
        m_autoMount = true; // this instance opens the drive from its own executable, read-only
        return VagantStart::ShowWindow;
    }
    // sizeTested is true unless -i was given, so the copy skips the size test; temporaryDriver
    // adds -y when this instance loaded the driver.
    const auto arguments =
        CopyArguments(m_switches, CopyHandOver { !m_switches.skipSizeTest, m_temporaryDriver }, m_ownExecutable);
    // This instance lets go of the driver and the library before starting the copy, which with -y
    // treats the driver as its own.
    if (m_temporaryDriver) {
        int32_t mode = 1;
        m_engine->VMQCloseDriver(&mode);
    }
    releaseEngine();
    if (!m_env.startProcess(copyPath, arguments)) {
        // errno is read at once, before the rebinding below can change it.
        const int error = errno;
        // Nobody took the driver over: it is closed again (in Start) through a new binding.
        if (m_temporaryDriver) {
            try {
                m_engine = launcher::TVMQEngine::Create(m_libraryPath);
            } catch (const std::exception&) {
                LauncherMessage(QString::fromUtf8("Die Engine-Bibliothek %1 konnte nicht geladen werden.")
                                    .arg(QString::fromStdString(m_libraryPath)),
                                MessageKind::Error);
            }
        }
        LauncherMessage(CreateProcessErrorText(error), MessageKind::Error);
        return VagantStart::EndAfterMessage;
    }
    // The copy is running from its file; this folder goes when this instance ends.
    m_temporaryDriver = false;
    // HandedOver makes Start skip CloseAllDrives, leaving the drive to the copy.
    return VagantStart::HandedOver;
}

bool VagantSession::restartElevated()
{
    // Without the mutex the new instance does not wait for this one, which ends at once anyway.
    (void)m_elevationMutex.create(ElevationMutex);
    // Freed so the elevated instance is not refused as a second start by InstanceMutex.
    m_instanceMutex.release();
    int error = 0;
    // Drives close first; when one will not close, startElevated is not tried and error stays 0,
    // so no process error is shown.
    if (CloseAllDrives() && m_env.startElevated(m_ownExecutable, error))
        return true;
    m_elevationMutex.release();
    // Not taken again: a second start would then not be seen as one, nothing worse.
    (void)m_instanceMutex.create(InstanceMutex);
    if (error != 0)
        LauncherMessage(CreateProcessErrorText(error), MessageKind::Error);
    return false;
}

// True exactly when the engine store holds a FullEngine item.
bool VagantSession::EngineSetupAvailable() const { return m_engineStore.FindStoredItem("FullEngine") != nullptr; }

bool VagantSession::RunEngineInstaller()
{
    TmxStoredItem* item = m_engineStore.FindStoredItem("FullEngine");
    std::string path;
    if (!item || !extractItem(m_engineStore, "FullEngine", item->FileName(), path))
        return false;
    // Started with no arguments; only whether the start succeeded is returned, and the installer
    // is not awaited.
    return m_env.startProcess(path, {});
}

bool VagantSession::ShowHelpDocument()
{
    // The first notes item is extracted afresh on each call; m_notesPath keeps the path of the
    // last write.
    TmxStoredItem* item = m_infoStore.StoredItemAt(0);
    std::string error;
    const bool written = item && m_extraction.isCreated()
        && m_extraction.writeItem(*item, item->FileName(), &m_notesPath, &error);
    // The message names the notes file, or the extraction folder when nothing was written yet;
    // openPath gets it for a failure seen later, and it is called directly when opening fails at
    // once.
    auto notShown = [path = m_notesPath.empty() ? m_extraction.path() : m_notesPath] {
        LauncherMessage(QString::fromUtf8("Die Datei %1 konnte nicht angezeigt werden").arg(QString::fromStdString(path)),
                        MessageKind::Error);
    };
    const bool shown = written && m_env.openPath(m_notesPath, notShown);
    if (!shown)
        notShown();
    return shown;
}

int VagantSession::FindFreeSlot() const
{
    // A Letter of "0" marks a free slot, as CloseAllDrives also reads it; only slots 0 to 7 are
    // searched, and -1 means none is free.
    for (int i = 0; i < 8; ++i)
        if (m_slots[static_cast<size_t>(i)].Letter == "0")
            return i;
    return -1;
}

int VagantSession::FirstUsedSlot() const
{
    for (int i = 0; i < 8; ++i)
        if (m_slots[static_cast<size_t>(i)].Letter != "0")
            return i;
    return -1;
}

int VagantSession::FindSlotByContainer(const std::string& path) const
{
    // Matches by exact path text; -1 when no slot holds the file.
    for (int i = 0; i < 8; ++i)
        if (m_slots[static_cast<size_t>(i)].Path == path)
            return i;
    return -1;
}

std::string VagantSession::FreeDriveLetters()
{
    std::string letters;
    // G to Z in order, skipping letters DriveLetters reports used; -ts relies on this order when
    // it takes the last letter.
    for (char l = 'G'; l <= 'Z'; ++l)
        if (!DriveLetters::isUsed(l))
            letters += l;
    return letters;
}

void VagantSession::WipeCachedPassword()
{
    // The scrambled cache is wiped, then filled with FillerText; m_cacheWiped records that no
    // password is held.
    WipeStringWithMarker(m_cachedPassword);
    m_cachedPassword.assign(FillerText);
    m_keyFileMark = false;
    m_cacheWiped = true;
}

void VagantSession::SetKeyFromKeyFile(const SecureString& key, const std::string& keyFileName)
{
    // The mark tells AskDrivePassword and Mount that the cache holds a key-file key, not a typed
    // password.
    m_keyFileMark = true;
    m_cachedPassword = key.clone();
    XorScrambleString(m_cachedPassword, m_pad.view());
    m_cacheWiped = false;
    m_keyFileName = keyFileName;
}

bool VagantSession::AskDrivePassword(const QString& prompt)
{
    // The current cache is saved, then cleared so the dialog's key-file button can fill it; it
    // comes back when the dialog is cancelled or gives nothing usable.
    SecureString kept = m_cachedPassword.clone();
    const bool keptMark = m_keyFileMark;
    const bool keptWiped = m_cacheWiped;
    WipeCachedPassword();
    SecureString typed;
    bool result = false;
    if (RunLauncherPasswordDialog(*this, m_env.dialogParent, prompt, typed)) {
        // SetKeyFromKeyFile ran during the dialog: the key is checked unscrambled on a copy, so
        // the cache stays scrambled; an empty key or one that begins with "###" is refused.
        if (m_keyFileMark) {
            SecureString key = m_cachedPassword.clone();
            XorScrambleString(key, m_pad.view());
            result = !key.empty() && key.view().substr(0, 3) != "###";
        } else {
            // A typed password is cut to its first 100 characters, the pad's length, e.g. 120
            // typed keep 100.
            m_cachedPassword = SecureString(typed.view().substr(0, 100));
            XorScrambleString(m_cachedPassword, m_pad.view());
            m_cacheWiped = false;
            result = !typed.empty();
        }
    }
    if (!result) {
        m_cachedPassword = std::move(kept);
        m_keyFileMark = keptMark;
        m_cacheWiped = keptWiped;
    }
    // The saved copy is wiped in every case, whether it was restored or not.
    kept.wipe();
    return result;
}

std::string VagantSession::chooseDriveFile()
{
    std::vector<std::string> found;
    int count = 0;
    // The program's file-system root is searched for *.vmq and *.vmqy first; the first find is
    // taken without asking, and the dialog opens only when none exists.
    const std::string root = FileSystemRootOf(m_programFolder);
    FindFilesByMasks(AddTrailingBackslash(root), "*.vmq;*.vmqy", count, false, found);
    if (!found.empty())
        return found.front();
    QFileDialog dialog(m_env.dialogParent, QString::fromUtf8("Velmorande Quor Vagant Laufwerk auswählen"));
    dialog.setNameFilters({ QString::fromUtf8("Velmorande Quor Dateien (*.vmqy *.vmq)"),
                            QString::fromUtf8("Alle Dateien (*)") });
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The drive usually lies beside the launcher on its stick, not where the launcher was started from.
    const QString folder = QString::fromStdString(m_programFolder);
    dialog.setDirectory(QDir(folder).exists() ? folder : QDir::homePath());
    // Cancel or no selection gives an empty name.
    if (execDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::string();
    return dialog.selectedFiles().front().toStdString();
}

std::string VagantSession::chooseLetter()
{
    const std::string free = FreeDriveLetters();
    // Only the first character of -d counts and only when it is free, e.g. "-d=K:" asks for K.
    if (!m_switches.wantedLetter.empty()) {
        const char wanted = m_switches.wantedLetter[0];
        if (free.find(wanted) != std::string::npos)
            return std::string(1, wanted);
    }
    // -ts takes the last free letter, e.g. Z while Z is free; the dialog asks only without -ts,
    // and an empty result means no letter, so OpenDrive stops.
    if (m_switches.lastLetter)
        return free.empty() ? std::string() : std::string(1, free.back());
    TfmDriveSelection dialog(m_env.dialogParent);
    if (execDialog(dialog) != QDialog::Accepted)
        return std::string();
    return dialog.SelectedLetter().toStdString();
}

bool VagantSession::obtainKey(const std::string& driveFile)
{
    // A -k key file with text wins over the dialog; its text is cached scrambled and unmarked, as
    // a typed password would be, while an empty text falls back to asking.
    if (IsRegularFile(m_switches.keyFile)) {
        SecureString text = ReadLauncherKeyText(m_switches.keyFile);
        if (!text.empty()) {
            m_cachedPassword = std::move(text);
            XorScrambleString(m_cachedPassword, m_pad.view());
            m_keyFileMark = false;
            m_cacheWiped = false;
            return true;
        }
    }
    return AskDrivePassword(QString::fromUtf8("Passwort eingeben für Laufwerk >>")
                            + QString::fromStdString(FileNameOfPath(driveFile)) + QString::fromUtf8(" <<"));
}

DriveOpenChecks VagantSession::OpenChecks()
{
    // A drive file that is not there stops the open without a word.
    return DriveOpenChecks({ std::string(),
                               LauncherEngineErrorText(vmqc::rc::NtfsCompressed).toStdString(),
                               "Es sind keine freien Plätze mehr verfügbar. \r\n\r\nUm dieses Laufwerk einzubinden, "
                               "muß zunächst ein anderes\r\naus dem System entfernet werden." },
        IsRegularFile);
}

bool VagantSession::tell(const OpenStep& step)
{
    // A stop with empty text stays silent; the return says whether to go on.
    if (!step.ok && !step.text.empty())
        LauncherMessage(QString::fromStdString(step.text), MessageKind::Error);
    return step.ok;
}

OpenStep VagantSession::NotYetOpen(const std::string& driveFile) const
{
    // A file already mounted is refused, naming the letter of its slot.
    const int slot = FindSlotByContainer(driveFile);
    if (slot < 0)
        return OpenStep::Go();
    return OpenStep::Stop(QString::fromUtf8("Die Trägerdatei ist bereist als Laufwerk %1 geladen.!")
                              .arg(QString::fromStdString(m_slots[static_cast<size_t>(slot)].Letter))
                              .toStdString());
}

OpenStep VagantSession::NotOnNetwork(const std::string& driveFile)
{
    return IsRemotePath(driveFile) ? OpenStep::Stop("Um eine Trägerdatei zu laden, die auf einem Netzlaufwerk "
                                                    "abgelegt ist, benötigen Sie Velmorande Quor Kalvo!")
                                   : OpenStep::Go();
}

OpenStep VagantSession::HoldsDrive(const std::string& driveFile, int64_t& offset, int32_t& version)
{
    // Fills offset and version for Mount.
    const int32_t found = m_engine->VMQTryFindVolumeOffset(driveFile.c_str(), &offset, &version);
    if (found == 0)
        return OpenStep::Go();
    // A file the engine could read but found no drive in is "not a drive"; any other answer (the
    // file in use by another program, unreadable) is told in the engine's words.
    return OpenStep::Stop(found == vmqc::rc::BadFormat ? std::string("Scheinbar kein gültiges Quor Laufwerk")
                                                       : LauncherEngineErrorText(found).toStdString());
}

OpenStep VagantSession::Mount(int64_t offset, const std::string& letter, const std::string& driveFile, int32_t version)
{
    // Read-only when -r is set or the drive's version is below 5, e.g. a version-4 drive is always
    // mounted read-only.
    int32_t readOnly = (m_switches.readOnly || version < 5) ? 1 : 0;
    int32_t cache = 0;
    int32_t result;
    // Unscrambled only for the mount; the second scramble after the block restores it before the
    // wipe.
    XorScrambleString(m_cachedPassword, m_pad.view());
    {
        SecureString keyText = EngineKeyText(m_cachedPassword);
        // -f selects the fixed-disk mount export; both take the same arguments.
        auto mount = m_switches.fixedDisk ? m_engine->KalvoMountWithOffsetFixed : m_engine->KalvoMountWithOffset;
        result = mount(offset, letter.c_str(), driveFile.c_str(), &cache, &readOnly, keyText.c_str());
        // A drive protected with a password key file before such files gave their text.
        if (result == vmqc::rc::WrongPassword && m_keyFileMark) {
            // Only a key-file key answered with a wrong password is retried with the earlier text,
            // and only when that text is not empty.
            const SecureString earlier = EarlierKeyFileText(m_cachedPassword);
            if (!earlier.empty())
                result = mount(offset, letter.c_str(), driveFile.c_str(), &cache, &readOnly, earlier.c_str());
        }
    }
    XorScrambleString(m_cachedPassword, m_pad.view());
    // Wiped whatever the result, so a failed mount needs a new password.
    WipeCachedPassword();
    if (result == 0)
        return OpenStep::Go();
    return OpenStep::Stop(result == vmqc::rc::WrongPassword ? std::string("Der Zugangscode für dieses Laufwerk ist fehlerhaft")
                                                            : LauncherEngineErrorText(result).toStdString());
}

std::string VagantSession::DriveFileToOpen()
{
    if (m_glued) {
        // A glued launcher always opens its own executable and forces read-only, whatever -r said.
        m_switches.readOnly = true;
        return m_ownExecutable;
    }
    return m_switches.driveFile.empty() ? chooseDriveFile() : m_switches.driveFile;
}

VagantOpen VagantSession::OpenDrive()
{
    // In Close mode the same button closes everything and ends the program.
    if (m_mode != MainButtonMode::Load) {
        CloseAndExit();
        return VagantOpen::Ended;
    }
    if (!m_engine || !m_engine->IsLoaded()) {
        // Left after an elevated restart that did not start: nothing can open a drive.
        LauncherMessage(LauncherEngineErrorText(vmqc::rc::DriverNotReady), MessageKind::Error);
        return VagantOpen::Stopped;
    }
    // A refusal of the file itself closes everything; the password goes first.
    const auto refuseAndEnd = [this](const OpenStep& step) {
        WipeCachedPassword();
        tell(step);
        CloseAndExit();
        return VagantOpen::Ended;
    };
    const std::string driveFile = DriveFileToOpen();
    const DriveOpenChecks checks = OpenChecks();
    const int slot = FindFreeSlot();
    // Checks that only stop (already open, no free slot, missing file) run before any key is
    // asked; a compressed file ends the program, and the network and format checks come after the
    // key and letter, so ending then wipes the cached password first.
    if (!tell(NotYetOpen(driveFile)) || !tell(checks.SlotFree(slot)) || !tell(checks.FilePresent(driveFile)))
        return VagantOpen::Stopped;
    if (const OpenStep step = checks.NotCompressed(driveFile); !step.ok)
        return refuseAndEnd(step);
    if (!obtainKey(driveFile))
        return VagantOpen::Stopped;
    const std::string letter = chooseLetter();
    // Without a letter, the key obtained just before is wiped at once.
    if (letter.empty()) {
        WipeCachedPassword();
        return VagantOpen::Stopped;
    }
    int64_t offset = 0;
    int32_t version = 0;
    if (const OpenStep step = NotOnNetwork(driveFile); !step.ok)
        return refuseAndEnd(step);
    if (const OpenStep step = HoldsDrive(driveFile, offset, version); !step.ok)
        return refuseAndEnd(step);
    if (!tell(Mount(offset, letter, driveFile, version)))
        return VagantOpen::Stopped;
    AfterMount(slot, letter, driveFile);
    return VagantOpen::Opened;
}

void VagantSession::AfterMount(int slot, const std::string& letter, const std::string& driveFile)
{
    // The drive is recorded in the slot that FindFreeSlot gave before the mount; Number starts at
    // 0.
    TSlotInfo& info = m_slots[static_cast<size_t>(slot)];
    info.Letter = letter;
    info.Path = driveFile;
    info.Number = 0;
    const std::string root = DriveLetters::mountPoint(letter[0]);
    {
        // The write test of the new drive; its outcome is not used.
        const std::string probe = root + "/check.tmp";
        // O_EXCL and O_NOFOLLOW leave an existing check.tmp, or a link of that name, untouched, so
        // only a file this call created is removed.
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
        }
    }
    // Without -se, openPath shows the mount point, and its failure, whether at once or later, is
    // told by the same message.
    if (!m_switches.noExplorer) {
        // Where no file manager shows the drive, the user is told where it is mounted.
        auto notShown = [root] {
            LauncherMessage(DriveNotShownText(QString::fromStdString(root)), MessageKind::Error, mbOK,
                            QString::fromUtf8("Fehler"));
        };
        if (!m_env.openPath(root, notShown))
            notShown();
    }
    setMode(MainButtonMode::Close);
    // Without -nw, a drive file on removable media brings a warning naming its root.
    if (!m_switches.noWarning && IsRemovablePath(driveFile))
        LauncherMessage(QString::fromUtf8("Bitte entnehmen Sie auf keinen Fall das Medium aus dem Laufwerk \"%1\" "
                                          "bevor Sie Velmorande Quor Vagant beendet haben.")
                            .arg(QString::fromStdString(FileSystemRootOf(driveFile))),
                        MessageKind::Warning);
    // m_autoMount tells the window whether this open ran by itself, which ToTray turns into a
    // delayed move to the tray.
    if (m_env.onToTray)
        m_env.onToTray(m_autoMount);
}

bool VagantSession::CloseAllDrives()
{
    // Without an engine there is nothing to close, and the result is true.
    if (!m_engine)
        return true;
    // Stops at the first slot that will not unmount and returns false with the driver and library
    // kept, so a later call can try again.
    for (TSlotInfo& slot : m_slots)
        if (slot.Letter != "0" && !unmountSlot(slot))
            return false;
    if (m_temporaryDriver) {
        // Only once every slot is free is the session's driver closed with mode 12, and the
        // extracted library and driver files are deleted.
        int32_t mode = 12;
        m_engine->VMQCloseDriver(&mode);
        m_temporaryDriver = false;
    }
    releaseEngine();
    if (!m_libraryPath.empty())
        ::unlink(m_libraryPath.c_str());
    if (!m_driverPath.empty())
        ::unlink(m_driverPath.c_str());
    return true;
}

bool VagantSession::CloseAndExit()
{
    if (!CloseAllDrives()) {
        LauncherMessage(QString::fromUtf8("Bitte beenden Sie zunächst alle Anwendungen, die auf das Laufwerk "
                                          "zugreifen.\r\nDazu gehört auch ein Windows Explorer-Fenster, \r\nwelches "
                                          "lediglich den Inhalt des Laufwerkes anzeigt!"),
                        MessageKind::Information);
        return false;
    }
    // Ending is marked only after every drive has closed; the instance mutex and the extraction
    // folder go with it.
    m_instanceMutex.release();
    m_extraction.remove();
    m_ending = true;
    return true;
}

bool VagantSession::CloseOnSuspend()
{
    // False without an engine, with nothing mounted, or when the unmount fails.
    if (!m_engine)
        return false;
    const int slot = FirstUsedSlot();
    if (slot < 0 || !unmountSlot(m_slots[static_cast<size_t>(slot)]))
        return false;
    // Only the first used slot is unmounted; the driver and library stay, so a drive can be opened
    // again after waking.
    setMode(MainButtonMode::Load);
    return true;
}

bool VagantSession::unmountSlot(TSlotInfo& slot)
{
    // Force is always 1; a nonzero answer keeps the slot recorded.
    int32_t force = 1;
    if (m_engine->UnMount(slot.Letter.c_str(), &force) != 0)
        return false;
    // Reset to the same default the slots are filled with at start.
    slot = TSlotInfo {};
    return true;
}

void VagantSession::RemoveOwnCopy()
{
    // Only a copy that a launcher made in its own extraction folder: "-c" alone never deletes.
    const std::string folder = FileNameOfPath(folderOf(m_ownExecutable).substr(0, folderOf(m_ownExecutable).size() - 1));
    struct stat st {};
    // lstat does not follow a symbolic link; the file must be a regular file owned by the
    // effective user before it is unlinked.
    if (m_switches.temporaryCopy && folder.rfind(ExtractionFolder::Prefix, 0) == 0
        && ::lstat(m_ownExecutable.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        ::unlink(m_ownExecutable.c_str());
    // The mutexes are released whether or not the file was removed.
    m_selfGlueMutex.release();
    m_elevationMutex.release();
}

void VagantSession::releaseEngine() { m_engine.reset(); }

} // namespace vmq
