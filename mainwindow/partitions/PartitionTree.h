#pragma once

// The disks, partitions and volumes the engine sees, as the partition selector lists them: the
// scan over the engine, the marking of drives, too large and system partitions, and which entry
// may be chosen. No widgets: the selector form shows what this builds.

#include "mainwindow/partitions/RunningSystemDevices.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vmq {

class DriveEngine;

// One entry's record, fields in their fixed order.
struct TTreeData {
    std::string Kind;       // "Festplatte" or "Wechsellaufwerk"; empty for the volumes root
    std::string DevicePath; // "\Device\Harddisk%d\Partition%d", "\Device\HarddiskVolume%d"
    std::string Label;
    std::string Letters;    // up to 4 letters without ":", "-" for an inactive partition
    int64_t Size = 0;
    int64_t Free = 0;
    std::string TypeName = "-";
    std::string SizeText;
    uint8_t Removable = 0;
    uint8_t IsDrive = 0;
    uint8_t TooLarge = 0;
    uint8_t SystemPartition = 0;
};

// What the scan asks; the engine in the program, a table in tests.
class PartitionSource {
public:
    virtual ~PartitionSource() = default;
    virtual int32_t ResolveSymlink(int disk, int partition, int64_t& size, uint8_t* media, char* letters, uint8_t& type) = 0;
    virtual int32_t ResolveSymlinkVista(int volume, int64_t& size, uint8_t* media, char* letters, uint8_t& type) = 0;
    virtual int32_t TryFindVolumeOffset(const std::string& path, int64_t& offset, int32_t& version) = 0;
    virtual int32_t MaxAllowedVolumeSize(int64_t& size) = 0;
    virtual std::string VolumeLabel(const std::string& letters) = 0;
    virtual int64_t FreeBytesOfLetter(char letter) = 0;
    // The devices that hold the running system, read anew for each scan, as far as they are
    // disks of this source; none for a table that names no device of the machine.
    virtual std::unique_ptr<RunningSystemDevices> RunningSystem() { return nullptr; }
};

// Over the bound engine; labels and free space from the letter table.
std::unique_ptr<PartitionSource> MakeEnginePartitionSource(DriveEngine& engine);

struct PartitionNode {
    QString text; // rich text as the tree shows it
    int image = 0;
    bool hasRecord = false;
    TTreeData data;
    // The engine's numbers of the entry: disk and partition, or the volume of the volumes pass.
    int disk = -1;
    int partition = -1;
    int volume = -1;
    std::vector<PartitionNode> children;
};

struct PartitionScanOptions {
    int language = 0;
    bool drivesOnlyShown = true;
    bool sizeCheck = true;
    bool systemPartitionMark = true;
    std::string systemRoot = "C:\\"; // the drive of the system folder, with its backslash
    int productIndex = 0;            // the volumes pass runs from 12 on
    std::function<void()> beforeEngineCall; // lets window messages run and the tree repaint
};

class PartitionTree {
public:
    // The device scan and every marking the options ask for.
    void Scan(PartitionSource& source, const PartitionScanOptions& options);

    std::vector<PartitionNode>& Roots() { return m_roots; }
    const std::vector<PartitionNode>& Roots() const { return m_roots; }
    // The entry the scan selects: root index and child index (-1: the root itself); root -1: none.
    int SelectedRoot() const { return m_selectedRoot; }
    int SelectedChild() const { return m_selectedChild; }

    // Whether "OK" may take this entry (level 1 or without children, with a record).
    static bool Choosable(const PartitionNode& node, int level, bool drivesOnlySelectable, bool sizeCheck);
    // Whether the entry's details are shown when it is selected.
    static bool ShowsDetails(const PartitionNode& node, int level);

private:
    void DeviceScan(PartitionSource& source, const PartitionScanOptions& options);
    void VolumesScan(PartitionSource& source, const PartitionScanOptions& options);
    void MarkDrives(PartitionSource& source, const PartitionScanOptions& options);
    void CheckSizes(PartitionSource& source, const PartitionScanOptions& options);
    void MarkSystemPartition(PartitionSource& source, const PartitionScanOptions& options);
    void KeepDrivesOnly();

    std::vector<PartitionNode> m_roots;
    int m_selectedRoot = -1;
    int m_selectedChild = -1;
};

// The letter text of a record as the file-manager callback gets it; empty without a letter.
QString LetterRootOf(const TTreeData& data);

} // namespace vmq
