#include "mainwindow/create/DriveCreation.h"

#include "core/EngineKeyText.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "mainwindow/common/CreationProgress.h"
#include "mainwindow/drives/DriveOpener.h"
#include "platform/DriveLetters.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <stdlib.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vmq {

namespace {

const char* const kFailedText = "Der Erstellvorgang konnte nicht erfolgreich abgeschlossen werden.";

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// A free name beside the target, in the same folder so that the final rename stays on one drive.
// The name is taken by making the file (never through a link), so that nobody who may write in
// the folder can put a link of his under it between the look and the engine's open.
std::string NewFileBeside(const std::string& target)
{
    for (int i = 0;; ++i) {
        const std::string candidate = target + ".neu" + (i ? std::to_string(i) : std::string());
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // A folder that takes no file: the engine's own open then says why.
        if (errno != EEXIST)
            return candidate;
    }
}

// A folder of this user alone (0700) inside a shared temporary folder, removed with what it holds.
class PrivateTempFolder {
public:
    explicit PrivateTempFolder(const std::string& parent)
    {
        std::string pattern = (fs::path(parent) / "VMQ-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~PrivateTempFolder()
    {
        std::error_code ec;
        if (!m_path.empty())
            fs::remove_all(m_path, ec);
    }
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
    bool made() const { return !m_path.empty(); }
    std::string file(const char* name) const { return (fs::path(m_path) / name).string(); }

private:
    std::string m_path;
};

} // namespace

int32_t TDriveCreation::ReplaceTarget(const std::string& made, const std::string& target)
{
    // The creation took its time: a drive opened meanwhile under any of its names is not replaced.
    if (FIsOpenDrive && FIsOpenDrive(target))
        return kOutcomeOpenDrive;
    std::error_code ec;
    fs::rename(made, target, ec);
    return ec ? 1 : 0;
}

TCreateArguments TCreateArguments::For(const TDriveCreationRequest& request)
{
    TCreateArguments args;
    args.SizeInKB = request.TargetSize / 1024;
    args.Algorithm = request.Aes ? 12 : 99;
    args.FileSystemFlag = request.LocalNtfs && !request.FatInsteadOfNtfs ? 0 : 1;
    args.Quick = request.Ultrafast || request.Expandable ? 1 : 0;
    args.Expandable = request.Expandable ? 1 : 0;
    return args;
}

QString TDriveCreation::FailureText(const QString& reason)
{
    return QString::fromUtf8(kFailedText) + QLatin1Char(' ') + reason;
}

TDriveCreation::TDriveCreation(DriveEngine& engine)
    : FEngine(engine),
      FFreeBytes([](const std::string& folder) {
          int64_t total = 0, freeBytes = -1;
          return DriveLetters::diskSpaceOfPath(folder, &total, &freeBytes) ? freeBytes : int64_t(-1);
      }),
      FWarn([](const QString& text) { MessageBoxOk(text, mtWarning); })
{
}

void TDriveCreation::DeleteFailedTarget(const std::string& path)
{
    std::error_code ec;
    if (fs::is_regular_file(path, ec))
        fs::remove(path, ec);
}

TDriveCreationResult TDriveCreation::Create(const TDriveCreationRequest& request, const SecureString& newKey,
                                            const SecureString& outerPassword, TOperationProgress& progress)
{
    using Kind = TDriveCreationRequest::Kind;
    const TCreateArguments args = TCreateArguments::For(request);
    progress.ResetCancel();
    TProgressScope scope(progress);

    TDriveCreationResult result;
    QString failure;
    if (FIsOpenDrive && FIsOpenDrive(request.Target) && request.DriveKind != Kind::HiddenCompartment) {
        result.Outcome = kOutcomeOpenDrive;
    } else if (request.DriveKind == Kind::HiddenCompartment) {
        result.Outcome = CreateHidden(request, newKey, outerPassword, args);
    } else if (request.DriveKind == Kind::Partition) {
        result.Outcome = CreatePartition(request, newKey, args);
    } else if (request.DriveKind == Kind::Glue) {
        result.Outcome = CreateGlued(request);
    } else if (request.DriveKind == Kind::Portable) {
        result.Outcome = CreatePortable(request, newKey, args);
        if (result.Outcome == kOutcomeNoTempSpace)
            failure = QStringLiteral("Nicht genügend freier Speicher um temporäre Dateien zu erzeugen");
        else if (result.Outcome == kOutcomeNoTempFolder)
            failure = QStringLiteral("Das Verzeichnis für temporäre Dateien fehlt: ") + QString::fromStdString(request.TempFolder);
    } else {
        result.Outcome = CreateFileDrive(request, newKey, args);
    }
    if (result.Outcome == kOutcomeOpenDrive)
        failure = QStringLiteral("Das Ziel ist ein geöffnetes Laufwerk und kann nicht überschrieben werden.");

    if (!result.Succeeded()) {
        if (progress.CancelRequested())
            result.FinishText = QStringLiteral("Sie haben den Erstellvorgang abgebrochen");
        else
            result.FinishText = FailureText(
                failure.isEmpty() ? QString::fromStdString(TVMQEngine::EngineErrorText(result.Outcome)) : failure);
        return result;
    }
    switch (request.DriveKind) {
    case Kind::HiddenCompartment:
        result.FinishText = QStringLiteral("\r\nDas Geheimfach wurde erfolgreich erstellt.\r\nUm das Geheimfach zu "
                                           "nutzen, betätigen Sie bitte die Schaltfläche \"Öffnen\"");
        break;
    case Kind::Glue:
        if (request.FrontFile == request.LauncherPath)
            result.FinishText = QStringLiteral("\r\nDas vorivo Quor Laufwerk wurde erfolgreich erstellt.\r\nUm das "
                                               "Laufwerk zu nutzen, betätigen Sie bitte die Schaltfläche \"Öffnen\"");
        else
            result.FinishText = QStringLiteral("\r\nDas steganografische Laufwerk wurde erfolgreich erstellt.\r\nUm "
                                               "das steganografische Laufwerk zu nutzen, betätigen Sie bitte die "
                                               "Schaltfläche \"Öffnen\"");
        break;
    case Kind::Portable:
        result.FinishText = QStringLiteral("\r\nDas vorivo Quor Laufwerk wurde erfolgreich erstellt.\r\nUm das "
                                           "Laufwerk zu nutzen, betätigen Sie bitte die Schaltfläche \"Öffnen\"");
        break;
    default:
        result.FinishText = QStringLiteral("\r\nDas neue Velmorande Quor Laufwerk wurde erfolgreich erstellt.\r\nUm "
                                           "das neue Laufwerk zu nutzen, betätigen Sie bitte die Schaltfläche "
                                           "\"Öffnen\"");
        break;
    }
    // A device path is no file to show in the file manager.
    if (request.DriveKind != Kind::Partition)
        result.LastCreated = request.Target;
    return result;
}

int32_t TDriveCreation::CreateFile(const TDriveCreationRequest& request, const std::string& path,
                                   const SecureString& key, const TCreateArguments& args)
{
    int64_t size = args.SizeInKB;
    DriveEngine::VolumeFlags flags { args.FileSystemFlag, args.Quick, args.Expandable };
    SecureString keyText = EngineKeyText(key);
    return FEngine.CreateVolume(path, keyText.c_str(), request.DriveLetter, size, &CreateProgressCallback,
                                args.Algorithm, flags);
}

int32_t TDriveCreation::CreateFileDrive(const TDriveCreationRequest& request, const SecureString& key,
                                        const TCreateArguments& args)
{
    // The engine cannot make a drive in a compressed file or folder.
    if (IsNtfsCompressed(request.Target))
        return 9;
    // An existing file is only replaced once the new drive is complete.
    const bool overwriting = FileExists(request.Target);
    const std::string path = overwriting ? NewFileBeside(request.Target) : request.Target;
    int32_t outcome = CreateFile(request, path, key, args);
    if (outcome == 0)
        outcome = WriteProperties(path, args);
    if (outcome == 0 && overwriting)
        outcome = ReplaceTarget(path, request.Target);
    if (outcome != 0)
        DeleteFailedTarget(path);
    return outcome;
}

int32_t TDriveCreation::CreateHidden(const TDriveCreationRequest& request, const SecureString& key,
                                     const SecureString& outerPassword, const TCreateArguments& args)
{
    int64_t offset = 0;
    int32_t version = 0;
    int32_t outcome = FEngine.TryFindVolumeOffset(request.Target, offset, version);
    if (outcome != 0)
        return outcome;
    int64_t size = args.SizeInKB;
    int32_t fileSystem = args.FileSystemFlag;
    SecureString outerText = EngineKeyText(outerPassword);
    SecureString keyText = EngineKeyText(key);
    // The outer drive is never deleted, whatever the outcome.
    return FEngine.CreateHiddenVolume(request.Target, outerText.c_str(), keyText.c_str(), request.DriveLetter, size,
                                      &CreateProgressCallback, offset, fileSystem);
}

int32_t TDriveCreation::CreatePortable(const TDriveCreationRequest& request, const SecureString& key,
                                       const TCreateArguments& args)
{
    // A folder that is not there is no full one: the user is told which of the two it is.
    std::error_code ec;
    if (request.TempFolder.empty() || !fs::is_directory(request.TempFolder, ec))
        return kOutcomeNoTempFolder;
    const int64_t freeBytes = FFreeBytes(request.TempFolder);
    if (request.TargetSize > freeBytes)
        return kOutcomeNoTempSpace;
    // In a shared temporary folder a free name may be another user's link a moment later: the
    // temporary drive is made in a folder of this user's alone.
    const PrivateTempFolder folder(request.TempFolder);
    if (!folder.made())
        return 1;
    const std::string temp = folder.file("VMQ.neu");
    if (IsNtfsCompressed(request.Target))
        return 9;
    TCreateArguments plain = args;
    plain.Quick = plain.Expandable = 0; // neither option is offered for this kind
    if (FPhaseInfo)
        FPhaseInfo(QStringLiteral("Phase 1: Erzeuge temporäres Laufwerk"));
    int32_t outcome = CreateFile(request, temp, key, plain);
    if (outcome == 0 && FPhaseInfo)
        FPhaseInfo(QStringLiteral("Phase 2: Erzeuge vorivos Quor Laufwerk"));
    // An existing file of that name is only replaced once the new one is complete.
    const bool overwriting = FileExists(request.Target);
    const std::string result = overwriting ? NewFileBeside(request.Target) : request.Target;
    if (outcome == 0)
        outcome = FEngine.GlueFiles(request.LauncherPath, temp, result, &CreateProgressCallback);
    DeleteFailedTarget(temp);
    if (outcome == 0 && overwriting)
        outcome = ReplaceTarget(result, request.Target);
    if (outcome != 0)
        DeleteFailedTarget(result);
    return outcome;
}

int32_t TDriveCreation::CreateGlued(const TDriveCreationRequest& request)
{
    // Gluing makes a new file from two that stay as they are. A failed result is kept, unless it
    // was made beside an existing file of the chosen name, which then stays as it was.
    const bool overwriting = FileExists(request.Target);
    const std::string result = overwriting ? NewFileBeside(request.Target) : request.Target;
    int32_t outcome = FEngine.GlueFiles(request.FrontFile, request.BackFile, result, &CreateProgressCallback);
    if (!overwriting)
        return outcome;
    if (outcome == 0)
        outcome = ReplaceTarget(result, request.Target);
    if (outcome != 0)
        DeleteFailedTarget(result);
    return outcome;
}

int32_t TDriveCreation::CreatePartition(const TDriveCreationRequest& request, const SecureString& key,
                                        const TCreateArguments& args)
{
    DriveEngine::VolumeFlags flags { args.FileSystemFlag, args.Quick, 0 };
    int32_t outcome = 0;
    {
        SecureString keyText = EngineKeyText(key);
        outcome = FEngine.CreateRawDevice(request.Target, keyText.c_str(), request.DriveLetter, &CreateProgressCallback,
                                          args.Algorithm, flags);
    }
    if (outcome != 0)
        return outcome; // a device is never deleted
    // The partition's old file system is gone; its letter must not lead there any more.
    if (!request.PartitionLetters.empty() && request.PartitionLetters != "-")
        (void)DriveLetters::release(request.PartitionLetters[0]);
    TCreateArguments marks = args;
    marks.Expandable = 0;
    return WriteProperties(request.Target, marks);
}

int32_t TDriveCreation::SetProperty(const std::string& path, const char* name, const std::string& value)
{
    return FEngine.SetNamedProperty(path, name, value, 0);
}

int32_t TDriveCreation::WriteProperties(const std::string& path, const TCreateArguments& args)
{
    const QString markFailed = QStringLiteral("Kann Kenndaten des Laufwerks nicht speichern!");
    int32_t outcome = SetProperty(path, "ID", NewGuidText());
    if (outcome != 0)
        FWarn(QStringLiteral("Konnte keine Laufwerkskennung zuordnen!"));
    // Each write's result replaces the outcome: the last one decides.
    outcome = SetProperty(path, "QC", args.Quick ? "1" : "0");
    if (outcome != 0)
        FWarn(markFailed);
    outcome = SetProperty(path, "EP", args.Expandable ? "1" : "0");
    if (outcome != 0)
        FWarn(markFailed);
    if (args.Expandable) {
        outcome = SetProperty(path, "ES", std::to_string(args.SizeInKB));
        if (outcome != 0)
            FWarn(markFailed);
    }
    return outcome;
}

} // namespace vmq
