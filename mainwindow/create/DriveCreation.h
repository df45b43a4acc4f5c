#pragma once

#include "core/SecureString.h"
#include "core/VMQEngine.h"
#include "mainwindow/drives/DriveEngine.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

namespace vmq {

class TOperationProgress;

// What the create wizard hands over for one new drive.
struct TDriveCreationRequest {
    enum class Kind { NewFile, Cloud, HiddenCompartment, Portable, Partition, Glue };
    Kind DriveKind = Kind::NewFile;
    std::string Target;         // the drive file (portable: the launcher file to make; partition: the
                                // device path; glue: the result file)
    int64_t TargetSize = 0;     // bytes
    bool Aes = true;            // else Blowfish
    bool Ultrafast = false;     // the option is shown and checked
    bool Expandable = false;    // the option is shown and checked
    bool LocalNtfs = false;
    bool FatInsteadOfNtfs = false;
    char DriveLetter = 0;       // a free letter the engine formats through
    std::string TempFolder;     // portable: where the drive is made before it is glued
    std::string LauncherPath;   // portable: the launcher the drive is glued behind
    std::string PartitionLetters; // partition: the letters it had ("-" or empty: none)
    std::string FrontFile;      // glue: the carrier the drive goes behind
    std::string BackFile;       // glue: the existing drive
};

// The values the engine's create exports receive.
struct TCreateArguments {
    int64_t SizeInKB = 0;
    int32_t Algorithm = 12;      // 12 AES, 99 Blowfish
    int32_t FileSystemFlag = 1;  // 1 the engine's default file system, 0 NTFS
    int32_t Quick = 0;
    int32_t Expandable = 0;

    static TCreateArguments For(const TDriveCreationRequest& request);
};

// The outcome of one creation, as the result page shows it.
struct TDriveCreationResult {
    int32_t Outcome = 0;  // 0 success, else the engine's code (or the code of the check that refused)
    QString FinishText;   // the text of the result page
    std::string LastCreated;
    bool Succeeded() const { return Outcome == 0; }
};

// Step 5 of the create wizard: calls the engine export for the kind, writes the named properties
// that mark a new drive and cleans up after a failure. A drive file that already exists is
// created anew beside it and put in its place only when everything succeeded, so that a failed
// or cancelled creation leaves the old file as it was.
class TDriveCreation {
public:
    static constexpr int32_t kOutcomeOpenDrive = -2;
    static constexpr int32_t kOutcomeNoTempSpace = -3;
    static constexpr int32_t kOutcomeNoTempFolder = -4;

    explicit TDriveCreation(DriveEngine& engine);

    // The result page's text of a creation that failed for the given reason.
    static QString FailureText(const QString& reason);

    // Whether a path is the file of a drive open right now (under any name, in any program); such a
    // file is never overwritten.
    void SetOpenDriveTest(std::function<bool(const std::string& path)> test) { FIsOpenDrive = std::move(test); }
    // Free bytes of a folder's drive (the temporary folder of a portable drive), -1 when unknown.
    void SetFreeBytesOfFolder(std::function<int64_t(const std::string& folder)> freeBytes) { FFreeBytes = std::move(freeBytes); }
    // Shows a warning; ShowWarningMessage's box unless replaced.
    void SetWarning(std::function<void(const QString&)> warn) { FWarn = std::move(warn); }
    // Tells which of the two phases of a new portable drive runs.
    void SetPhaseInfo(std::function<void(const QString&)> info) { FPhaseInfo = std::move(info); }

    // `progress` receives the engine's reports and carries the user's cancel request.
    TDriveCreationResult Create(const TDriveCreationRequest& request, const SecureString& newKey,
                                const SecureString& outerPassword, TOperationProgress& progress);

    // Removes the file of a failed creation when it exists.
    static void DeleteFailedTarget(const std::string& path);

private:
    int32_t CreateFile(const TDriveCreationRequest& request, const std::string& path, const SecureString& key,
                       const TCreateArguments& args);
    int32_t CreateFileDrive(const TDriveCreationRequest& request, const SecureString& key,
                            const TCreateArguments& args);
    int32_t CreateHidden(const TDriveCreationRequest& request, const SecureString& key,
                         const SecureString& outerPassword, const TCreateArguments& args);
    int32_t CreatePortable(const TDriveCreationRequest& request, const SecureString& key,
                           const TCreateArguments& args);
    int32_t CreateGlued(const TDriveCreationRequest& request);
    int32_t CreatePartition(const TDriveCreationRequest& request, const SecureString& key,
                            const TCreateArguments& args);
    // Puts a finished new file in the place of the old one: 1 when that fails, kOutcomeOpenDrive
    // when the old one is open as a drive by now.
    int32_t ReplaceTarget(const std::string& made, const std::string& target);
    int32_t WriteProperties(const std::string& path, const TCreateArguments& args);
    int32_t SetProperty(const std::string& path, const char* name, const std::string& value);

    DriveEngine& FEngine;
    std::function<bool(const std::string&)> FIsOpenDrive;
    std::function<int64_t(const std::string&)> FFreeBytes;
    std::function<void(const QString&)> FWarn;
    std::function<void(const QString&)> FPhaseInfo;
};

} // namespace vmq
