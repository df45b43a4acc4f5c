#pragma once

// TBaseScanner: finds files whose names match a list of masks, optionally also the entries of
// zip archives, on a worker thread; every event runs on the user-interface thread.
//   TBaseScanner scanner;
//   scanner.SetFiles("*.vmq;*.vmqy");  scanner.SetScanStrategy(ssSpecifiedDir);
//   scanner.SetDirectory("/media/stick");  scanner.SetRecursive(false);
//   scanner.OnFileFound = [](auto name, auto path, auto attr, auto size, auto time) { ... };
//   scanner.Execute();
// "X:\" in Directory is the letter's mount point. Attributes: read-only = no write bit for the
// owner, hidden = a leading ".", directory, archive = a regular file; system and volume never.

#include "core/Mask.h"
#include "core/OwnerThreadCall.h"

#include <QDateTime>
#include <QThread>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vmq {

enum TScanStrategy { ssGlobal, ssSpecifiedDisk, ssSpecifiedDir };
enum TScanDrive { sdHard, sdCDROM, sdRAM, sdNetwork, sdFloppy };
using TScanDrives = unsigned; // bit (1 << TScanDrive)
enum TFileAttribute { tfaReadOnly, tfaHidden, tfaSysFile, tfaVolumeID, tfaDirectory, tfaArchive, tfaAnyFile };
using TFileAttributes = unsigned; // bit (1 << TFileAttribute)

constexpr unsigned ScanDriveBit(TScanDrive d) { return 1u << d; }
constexpr unsigned FileAttributeBit(TFileAttribute a) { return 1u << a; }

// The system's attribute bits of a file as the scanner reports them.
enum : uint32_t { faReadOnly = 1, faHidden = 2, faSysFile = 4, faVolumeID = 8, faDirectory = 16, faArchive = 32 };

class TBaseScanner;
class TScanThread;

using TDoFileFound = std::function<void(const std::string& AName, const std::string& APath, uint32_t AAttr,
    int64_t ASize, const QDateTime& ADateTime)>;
using TDoZipFileFound = std::function<void(const std::string& AZipName, const std::string& AZipPath, uint32_t AAttr,
    int64_t ASize, const QDateTime& ADateTime, const std::string& AZipEntryName)>;
using TDoProcess = std::function<void(int64_t ACount, int64_t ASize, const std::string& ACurrent,
    int64_t ACurrentSize, int64_t ACurrentPos)>;
using TDoProcessDone = std::function<void(int64_t ACount, int64_t ASize)>;

// The settings a scan runs with, copied when it starts.
struct TScanSettings {
    std::string Directory = "C:\\";
    std::string Files = "*";
    bool IncludeZip = false;
    TScanStrategy ScanStrategy = ssGlobal;
    TScanDrives ScanDrives = ScanDriveBit(sdHard) | ScanDriveBit(sdCDROM) | ScanDriveBit(sdRAM) | ScanDriveBit(sdNetwork);
    TFileAttributes Attributes = FileAttributeBit(tfaArchive);
    bool Recursive = true;
};

class TBaseScanner : public QObject {
    Q_OBJECT
public:
    explicit TBaseScanner(QObject* parent = nullptr);
    ~TBaseScanner() override;

    const std::string& Directory() const { return FSettings.Directory; }
    void SetDirectory(const std::string& v) { FSettings.Directory = v; }
    const std::string& Files() const { return FSettings.Files; }
    void SetFiles(const std::string& v) { FSettings.Files = v; }
    bool IncludeZip() const { return FSettings.IncludeZip; }
    void SetIncludeZip(bool v) { FSettings.IncludeZip = v; }
    TScanStrategy ScanStrategy() const { return FSettings.ScanStrategy; }
    void SetScanStrategy(TScanStrategy v) { FSettings.ScanStrategy = v; }
    TScanDrives ScanDrives() const { return FSettings.ScanDrives; }
    void SetScanDrives(TScanDrives v) { FSettings.ScanDrives = v; }
    TFileAttributes Attributes() const { return FSettings.Attributes; }
    void SetAttributes(TFileAttributes v) { FSettings.Attributes = v; }
    bool NotifyOnNewDir() const { return FNotifyOnNewDir; }
    void SetNotifyOnNewDir(bool v) { FNotifyOnNewDir = v; }
    bool Recursive() const { return FSettings.Recursive; }
    void SetRecursive(bool v) { FSettings.Recursive = v; }
    QThread::Priority Priority() const { return FPriority; }
    void SetPriority(QThread::Priority v) { FPriority = v; }

    TDoProcess OnProcess;
    TDoProcessDone OnProcessDone;
    TDoFileFound OnFileFound;
    TDoZipFileFound OnZipFileFound;

    // Starts a scan unless one runs.
    virtual void Execute();
    // Asks a running scan to end after the entry it is on; never waits for it.
    virtual void Stop();
    bool Running() const { return FThread != nullptr; }
    // Why the last scan ended early (an invalid mask, an unreadable start folder); empty otherwise.
    const std::string& ErrorText() const { return FErrorText; }

protected:
    virtual TScanThread* CreateScanThread();
    // The hooks that OnProcess and OnFileFound point at in a new component.
    virtual void DoProcess(int64_t, int64_t, const std::string&, int64_t, int64_t) { }
    virtual void DoFileFound(const std::string&, const std::string&, uint32_t, int64_t, const QDateTime&) { }
    virtual void DoZipFileFound(const std::string&, const std::string&, uint32_t, int64_t, const QDateTime&,
        const std::string&) { }

private:
    friend class TScanThread;
    void ScanFinished();
    // The wait cursor while an archive is read; on the user-interface thread only.
    void SetWaitCursor(bool shown);

    TScanSettings FSettings;
    bool FNotifyOnNewDir = false;
    QThread::Priority FPriority = QThread::TimeCriticalPriority;
    TScanThread* FThread = nullptr;
    std::string FErrorText;
    bool FWaitCursor = false;
};

class TScanThread : public QThread {
    Q_OBJECT
public:
    TScanThread(TBaseScanner* owner, TScanSettings settings);
    ~TScanThread() override;
    void Terminate() { FOwnerCall.Cancel(); }
    bool Failed() const { return FFailed; }
    const std::string& Current() const { return FCurrent; }
    int64_t Count() const { return FCount; }
    int64_t TotalSize() const { return FSize; }

    // The zip entry names (folders stripped) of an archive; false, with none, unless the
    // whole central directory reads soundly within the file.
    [[nodiscard]] static bool ListZipEntries(const std::string& file, std::vector<std::string>& names);

protected:
    void run() override;

private:
    void ScanFolder(const std::string& folder);
    bool MatchesAny(const std::string& name) const;
    void ReportFile(const std::string& name, const std::string& folder, uint32_t attr, int64_t size, const QDateTime& time);
    void ReportZip(const std::string& name, const std::string& folder, uint32_t attr, int64_t size, const QDateTime& time);

    TBaseScanner* FOwner;
    TScanSettings FSettings;
    std::vector<TMultiMask> FMasks;
    TOwnerThreadCall FOwnerCall;
    std::string FCurrent;
    int64_t FCount = 0;
    int64_t FSize = 0;
    bool FFailed = false;
};

} // namespace vmq
