/*
 * Builds the partition selector's tree from a PartitionSource and marks which entries may be
 * chosen. Scan clears the tree and runs the device pass over disks and their partitions, then the
 * volumes pass under one extra root when the options allow it. Next it marks as drives the entries
 * for which the source finds a volume offset, and flags entries that are too large or hold the
 * running system. Last, it either keeps only drives or selects the first root. The order matters:
 * MarkDrives writes texts that the later passes may overwrite, and KeepDrivesOnly relies on the
 * IsDrive flags that MarkDrives sets. EnginePartitionSource turns DriveEngine's ResolvedVolume
 * results into the fixed buffers the scan hands over.
 */
#include "mainwindow/partitions/PartitionTree.h"

#include "core/DiskInfo.h"
#include "core/FileHelpers.h"
#include "core/TextHelpers.h"
#include "core/VMQEngine.h"
#include "mainwindow/drives/DriveEngine.h"

#include <algorithm>

#include <cstring>

namespace vmq {

namespace {

// The device pass treats this result as the end of a disk's partitions; any other nonzero result
// skips only that one partition.
constexpr int32_t kNoSuchDevice = 4400;

const QString kDisk = QStringLiteral("<IMG src=\"idx:1\"><b>Festplatte %1</b>");
const QString kRemovableDisk = QStringLiteral("<IMG src=\"idx:8\"><b>Wechsellaufwerk %1 </b>");
const QString kWithLetter = QStringLiteral("<IMG src=\"idx:7\"><b> %1:\\</b> [%2] <B><FONT color=\"#008080\">%3</FONT></B>");
const QString kWithoutLetter = QStringLiteral("<IMG src=\"idx:3\">Inaktive Partition <B><FONT color=\"#FF0000\">%1</FONT></B>");
const QString kVolumesRoot = QStringLiteral("<b>Partitionen online</b>");
const QString kDrivePartition
    = QStringLiteral("<IMG src=\"idx:4\"><FONT color=\"#0000FF\"><b> %1 :\\</b></font> [%2] <B><FONT color=\"#008080\">%3</FONT></B>");
const QString kDriveDisk
    = QStringLiteral("<IMG src=\"idx:4\"><FONT color=\"#0000FF\"><b> %1:\\</b></font> [%2] <B><FONT color=\"#008080\">%3</FONT></B>");
const QString kTooLarge = QStringLiteral("<IMG src=\"idx:5\"><FONT color=\"#0000FF\"><b>Partition zu groß</font></b>");
const QString kSystemPartition = QStringLiteral("<IMG src=\"idx:5\"><FONT color=\"#0000FF\"> %1:\\ ist <b>Systempartition</font></b>");

// Labels and letters come from the media: shown as text, never as markup.
QString html(const std::string& text)
{
    return QString::fromStdString(text).toHtmlEscaped();
}

// Fills %1 with the letters, %2 with the label and %3 with the type name, each escaped.
QString driveText(const QString& format, const TTreeData& d)
{
    return format.arg(html(d.Letters), html(d.Label), html(d.TypeName));
}

class EnginePartitionSource : public PartitionSource {
public:
    explicit EnginePartitionSource(DriveEngine& engine)
        : m_engine(engine)
    {
    }
    // The caller's type goes in as the volume's starting type, so an engine that leaves it unset
    // hands back the scan's initial value.
    int32_t ResolveSymlink(int disk, int partition, int64_t& size, uint8_t* media, char* letters, uint8_t& type) override
    {
        ResolvedVolume volume;
        volume.type = type;
        const int32_t result = m_engine.ResolveSymlink(disk, partition, volume);
        // Runs even when the result is nonzero; the scan then ignores the buffers.
        give(volume, size, media, letters, type);
        return result;
    }
    int32_t ResolveSymlinkVista(int volumeNumber, int64_t& size, uint8_t* media, char* letters, uint8_t& type) override
    {
        ResolvedVolume volume;
        volume.type = type;
        const int32_t result = m_engine.ResolveSymlinkVista(volumeNumber, volume);
        give(volume, size, media, letters, type);
        return result;
    }
    int32_t TryFindVolumeOffset(const std::string& path, int64_t& offset, int32_t& version) override
    {
        return m_engine.TryFindVolumeOffset(path, offset, version);
    }
    int32_t MaxAllowedVolumeSize(int64_t& size) override { return m_engine.MaxAllowedVolumeSize(size); }
    std::string VolumeLabel(const std::string& letters) override
    {
        // Only the first letter is used; describePartition calls this only with a one-letter
        // string.
        TDiskInfo info;
        info.SelectDisk(letters[0]);
        return info.VolumeLabel();
    }
    int64_t FreeBytesOfLetter(char letter) override
    {
        int64_t total = 0, freeBytes = 0;
        // A failed space query counts as zero free bytes.
        return GetDiskSpaceOfLetter(letter, total, freeBytes) ? freeBytes : 0;
    }
    std::unique_ptr<RunningSystemDevices> RunningSystem() override
    {
        return std::make_unique<RunningSystemDevices>("/proc", "/sys");
    }

private:
    // The scan's buffers: four media bytes, up to four letters (unterminated when four).
    static void give(const ResolvedVolume& volume, int64_t& size, uint8_t* media, char* letters, uint8_t& type)
    {
        size = volume.size;
        std::copy(volume.media.begin(), volume.media.end(), media);
        // The scan zeroes its buffer, so a list shorter than four stays terminated.
        std::copy_n(volume.letters.begin(), std::min<size_t>(volume.letters.size(), 4), letters);
        type = volume.type;
    }

    DriveEngine& m_engine;
};

// Fills a partition's letters, label and free space, and its text.
void describePartition(PartitionSource& source, PartitionNode& node, const char* letters)
{
    TTreeData& d = node.data;
    // strnlen stops at four because four letters come without a terminator. An empty list or a
    // leading '0' marks a partition without a letter.
    const std::string reported(letters, strnlen(letters, 4));
    if (reported.empty() || reported[0] == '0') {
        d.Label = "Nicht aktiv/nicht geladen";
        d.Letters = "-";
        node.image = 3;
        node.text = kWithoutLetter.arg(html(d.TypeName));
        return;
    }
    d.Letters = reported;
    // Several letters name no one volume: the label is the letters text as given.
    d.Label = reported.size() == 1 ? source.VolumeLabel(reported) : reported;
    d.Free = source.FreeBytesOfLetter(reported[0]);
    node.image = 2;
    node.text = driveText(kWithLetter, d);
}

// The tree is two levels deep: roots are visited at level 0 and their children at level 1,
// skipping entries without a record.
template <class F>
void forEachRecord(std::vector<PartitionNode>& roots, F f)
{
    for (PartitionNode& root : roots) {
        if (root.hasRecord)
            f(root, 0);
        for (PartitionNode& child : root.children)
            if (child.hasRecord)
                f(child, 1);
    }
}

} // namespace

std::unique_ptr<PartitionSource> MakeEnginePartitionSource(DriveEngine& engine)
{
    return std::make_unique<EnginePartitionSource>(engine);
}

void PartitionTree::Scan(PartitionSource& source, const PartitionScanOptions& options)
{
    // A rescan starts empty, with no selection until the last step chooses one.
    m_roots.clear();
    m_selectedRoot = m_selectedChild = -1;
    DeviceScan(source, options);
    if (options.productIndex >= 12)
        VolumesScan(source, options);
    MarkDrives(source, options);
    if (options.sizeCheck)
        CheckSizes(source, options);
    if (options.systemPartitionMark)
        MarkSystemPartition(source, options);
    if (options.drivesOnlyShown)
        KeepDrivesOnly();
    else if (!m_roots.empty())
        m_selectedRoot = 0;
}

void PartitionTree::DeviceScan(PartitionSource& source, const PartitionScanOptions& options)
{
    // Only fixed disks raise the count; a removable disk shows the current count. For fixed,
    // removable, fixed the texts read Festplatte 1, Wechsellaufwerk 1, Festplatte 2.
    int runningNumber = 0;
    // Index in m_roots of the last disk entry, which partitions with a number above zero attach
    // to.
    int currentDisk = -1;
    for (int disk = 0; disk <= 64; ++disk) {
        for (int partition = 0; partition <= 32; ++partition) {
            if (options.beforeEngineCall)
                options.beforeEngineCall();
            int64_t size = 0;
            uint8_t media[4] = {};
            char letters[4] = {};
            uint8_t type = 0xF6;
            const int32_t result = source.ResolveSymlink(disk, partition, size, media, letters, type);
            if (result == kNoSuchDevice)
                break;
            if (result != 0)
                continue;
            // A zero size ends this disk's partitions, just as kNoSuchDevice does.
            if (size == 0)
                break;
            PartitionNode node;
            node.hasRecord = true;
            node.disk = disk;
            node.partition = partition;
            TTreeData& d = node.data;
            d.DevicePath = "\\Device\\Harddisk" + std::to_string(disk) + "\\Partition" + std::to_string(partition);
            d.Kind = "Festplatte";
            d.Size = size;
            d.SizeText = ByteCountToText(options.language, true, size);
            d.Removable = media[0];
            // Partition 0 with letters is a whole disk that is also a volume: it stays a root but
            // gets partition details.
            const bool partitionEntry = letters[0] != 0 || partition > 0;
            // A whole disk that reports letters has no disk entry of its own yet: it becomes one.
            if (partitionEntry && currentDisk >= 0 && partition > 0) {
                // A child takes its disk's kind and removable flag, so a partition of a removable
                // disk is listed as Wechsellaufwerk whatever its own media byte says.
                const TTreeData& owner = m_roots[currentDisk].data;
                d.Kind = owner.Kind;
                d.Removable = owner.Removable;
                d.TypeName = TVMQEngine::PartitionTypeName(type);
                describePartition(source, node, letters);
                m_roots[currentDisk].children.push_back(std::move(node));
                continue;
            }
            if (d.Removable) {
                d.Kind = "Wechsellaufwerk";
                node.image = 8;
                node.text = kRemovableDisk.arg(runningNumber);
            } else {
                node.image = 1;
                node.text = kDisk.arg(++runningNumber);
            }
            if (partitionEntry) {
                d.TypeName = TVMQEngine::PartitionTypeName(type);
                // describePartition sets a partition image; restoring it keeps the disk icon
                // beside the letter text.
                const int image = node.image;
                describePartition(source, node, letters);
                node.image = image;
            }
            m_roots.push_back(std::move(node));
            currentDisk = int(m_roots.size()) - 1;
        }
    }
}

void PartitionTree::VolumesScan(PartitionSource& source, const PartitionScanOptions& options)
{
    PartitionNode root;
    root.image = 1;
    root.text = kVolumesRoot;
    root.data.DevicePath = "Partition online";
    root.data.SizeText = "Partitionen online";
    // Unlike the device pass, no result code ends this loop; only a zero size does.
    for (int volume = 0; volume <= 254; ++volume) {
        if (options.beforeEngineCall)
            options.beforeEngineCall();
        int64_t size = 0;
        uint8_t media[4] = {};
        char letters[4] = {};
        uint8_t type = 0xF6;
        const int32_t result = source.ResolveSymlinkVista(volume, size, media, letters, type);
        if (result != 0)
            continue;
        if (size == 0)
            break;
        PartitionNode node;
        node.hasRecord = true;
        node.volume = volume;
        TTreeData& d = node.data;
        d.DevicePath = "\\Device\\HarddiskVolume" + std::to_string(volume);
        d.Kind = media[0] ? "Wechsellaufwerk" : "Festplatte";
        d.Size = size;
        d.SizeText = ByteCountToText(options.language, true, size);
        d.Removable = media[0];
        d.TypeName = TVMQEngine::PartitionTypeName(type);
        describePartition(source, node, letters);
        root.children.push_back(std::move(node));
    }
    // The root has no record, so it can never be chosen, and KeepDrivesOnly drops it when it has
    // no children left.
    m_roots.push_back(std::move(root));
}

void PartitionTree::MarkDrives(PartitionSource& source, const PartitionScanOptions& options)
{
    for (PartitionNode& root : m_roots) {
        const auto mark = [&](PartitionNode& node, int level) {
            if (options.beforeEngineCall)
                options.beforeEngineCall();
            int64_t offset = 0;
            int32_t version = 0;
            // An entry whose offset the source cannot find is not a drive. A partition is a drive,
            // and so is a disk without partitions; a disk with partitions is not.
            if (source.TryFindVolumeOffset(node.data.DevicePath, offset, version) != 0) {
                node.data.IsDrive = 0;
                return;
            }
            if (level == 1) {
                node.text = driveText(kDrivePartition, node.data);
                node.data.IsDrive = 1;
            } else if (!node.children.empty()) {
                node.data.IsDrive = 0;
            } else {
                node.text = driveText(kDriveDisk, node.data);
                node.data.IsDrive = 1;
            }
        };
        if (root.hasRecord)
            mark(root, 0);
        for (PartitionNode& child : root.children)
            if (child.hasRecord)
                mark(child, 1);
    }
}

void PartitionTree::CheckSizes(PartitionSource& source, const PartitionScanOptions&)
{
    // Children only: roots are never flagged, and kTooLarge replaces the whole text, letters
    // included.
    int64_t limit = 0;
    // Without a limit from the engine nothing is known to be too large.
    if (source.MaxAllowedVolumeSize(limit) != 0)
        return;
    for (PartitionNode& root : m_roots)
        for (PartitionNode& child : root.children)
            if (child.hasRecord && child.data.Size > limit) {
                child.data.TooLarge = 1;
                child.text = kTooLarge;
            }
}

void PartitionTree::MarkSystemPartition(PartitionSource& source, const PartitionScanOptions& options)
{
    const std::unique_ptr<RunningSystemDevices> running = source.RunningSystem();
    // The engine's volumes are the partitions of all its disks, counted from 1 in disk order.
    std::vector<const PartitionNode*> volumes;
    for (const PartitionNode& root : m_roots)
        for (const PartitionNode& child : root.children)
            if (child.disk >= 0)
                volumes.push_back(&child);
    const auto holdsSystem = [&](const PartitionNode& node) {
        if (!running)
            return false;
        if (node.disk >= 0)
            return running->Holds(node.disk, node.partition);
        // Volume numbers map onto device-pass partitions in order. With two partitions on disk 0
        // and one on disk 1, volume 3 stands for disk 1's first partition.
        if (node.volume >= 1 && node.volume <= int(volumes.size())) {
            const PartitionNode& same = *volumes[size_t(node.volume - 1)];
            return running->Holds(same.disk, same.partition);
        }
        return false;
    };
    // For "C:\\" this is "C", the letter shown for system parts without a letter of their own.
    const std::string systemLetter = options.systemRoot.substr(0, 1);
    forEachRecord(m_roots, [&](PartitionNode& node, int level) {
        // A record matches when its letters plus ":\\" equal the system root (Letters "C" gives
        // "C:\\") or when the running system is on its device.
        if (node.data.Letters + ":\\" != options.systemRoot && !holdsSystem(node))
            return;
        node.data.SystemPartition = 1;
        // A disk above its partitions keeps its name; they show which of them hold the system.
        if (level == 0 && !node.children.empty())
            return;
        // A part of the system without a letter of its own belongs to the system's drive.
        node.text = kSystemPartition.arg(html(LetterRootOf(node.data).isEmpty() ? systemLetter : node.data.Letters));
    });
}

void PartitionTree::KeepDrivesOnly()
{
    for (PartitionNode& root : m_roots)
        std::erase_if(root.children, [](const PartitionNode& c) { return !c.data.IsDrive; });
    // A root stays if children are left, or if it is itself a drive with a record.
    std::erase_if(m_roots, [](const PartitionNode& r) { return r.children.empty() && (!r.hasRecord || !r.data.IsDrive); });
    // Later matches overwrite earlier ones, so the last drive partition ends up selected. Roots
    // are never selected here, and with no drive partition the selection stays at -1.
    for (int r = 0; r < int(m_roots.size()); ++r)
        for (int c = 0; c < int(m_roots[r].children.size()); ++c)
            if (m_roots[r].children[c].data.IsDrive) {
                m_selectedRoot = r;
                m_selectedChild = c;
            }
}

bool PartitionTree::ShowsDetails(const PartitionNode& node, int)
{
    // A disk with partitions shows its details too, but cannot be chosen.
    return node.hasRecord;
}

bool PartitionTree::Choosable(const PartitionNode& node, int level, bool drivesOnlySelectable, bool sizeCheck)
{
    // A disk that has partitions is never choosable; only its partitions are.
    if (!node.hasRecord || !(level == 1 || node.children.empty()))
        return false;
    if (drivesOnlySelectable)
        return node.data.IsDrive != 0;
    // The size flag counts only when the size check is on and the choice is not limited to drives;
    // a system partition is always refused.
    return !((sizeCheck && node.data.TooLarge) || node.data.SystemPartition);
}

QString LetterRootOf(const TTreeData& data)
{
    // An inactive partition's "-" is no letter: there is nothing to open.
    if (data.Letters.empty() || data.Letters[0] < 'A' || data.Letters[0] > 'Z')
        return {};
    // Letters "CD" give "C:\\"; only the first letter names the root.
    return QString(QChar(data.Letters[0])) + ":\\";
}

} // namespace vmq
