/*
 * Finds which kernel block devices hold the running system by reading the sysfs and procfs views
 * once, in the constructor. The order of the steps matters. The device-number and partition maps
 * must be built before the engine's disks are listed and before mounts and swap are named.
 * addBelow must run last, because it expands whatever mounts and swap put into m_system. After
 * that, Holds only looks up an engine disk and partition index against those names.
 */
#include "mainwindow/partitions/RunningSystemDevices.h"

#include "contracts/MachineDisks.h"
#include "mainwindow/common/FolderNames.h"
#include "mainwindow/partitions/PartitionHolders.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vmq {

namespace {

std::string firstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    // Trailing spaces and line ends are cut off; a missing file yields an empty string.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

unsigned long long numberIn(const std::string& path)
{
    // A missing file or non-numeric text yields 0.
    return std::strtoull(firstLine(path).c_str(), nullptr, 10);
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The kernel writes a space, tab, newline or backslash in a path of its views as "\ooo".
std::string unescaped(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a backslash followed by three octal digits is decoded, e.g. "\040" becomes a space;
        // any other backslash is copied as it is.
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out.push_back(char(std::strtol(digits.c_str(), nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string baseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // E.g. "/dev/sda1" gives "sda1"; a path without a slash is returned whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// E.g. 8 and 1 give "8:1", the form the kernel's dev files use, so it matches the keys of
// m_nameOfNumber.
std::string numberText(unsigned major, unsigned minor) { return std::to_string(major) + ":" + std::to_string(minor); }

} // namespace

RunningSystemDevices::RunningSystemDevices(const std::string& procFolder, const std::string& sysFolder)
    : m_proc(procFolder)
    , m_sys(sysFolder)
{
    indexBlockDevices();
    listEngineDisks();
    addMounts();
    addSwap();
    addBelow();
}

void RunningSystemDevices::indexBlockDevices()
{
    // Each "dev" file holds "major:minor"; a device whose file is empty or missing is not indexed.
    for (const std::string& name : SortedFolderNames(m_sys + "/class/block")) {
        const std::string number = firstLine(m_sys + "/class/block/" + name + "/dev");
        if (!number.empty())
            m_nameOfNumber[number] = name;
    }
    // A subfolder of a disk that has a "partition" file is one of that disk's partitions.
    for (const std::string& disk : SortedFolderNames(m_sys + "/block"))
        for (const std::string& sub : SortedFolderNames(m_sys + "/block/" + disk))
            if (exists(m_sys + "/block/" + disk + "/" + sub + "/partition"))
                m_diskOfPartition[sub] = disk;
}

std::vector<std::string> RunningSystemDevices::diskWithPartitions(const std::string& disk) const
{
    std::vector<std::pair<unsigned long long, std::string>> partitions;
    for (const auto& [partition, owner] : m_diskOfPartition)
        if (owner == disk)
            partitions.emplace_back(numberIn(m_sys + "/block/" + disk + "/" + partition + "/partition"), partition);
    // Sorting by partition number rather than by name puts e.g. sda10 after sda2. The disk stays
    // first, so index 0 is the whole disk.
    std::sort(partitions.begin(), partitions.end());
    std::vector<std::string> names { disk };
    for (const auto& p : partitions)
        names.push_back(p.second);
    return names;
}

void RunningSystemDevices::listEngineDisks()
{
    // The catalogue's images first, then the machine's disks, as the engine numbers them.
    for (const std::string& image : PartitionHolders::CatalogueDisks()) {
        struct stat st {};
        // A catalogue device's partitions are the engine's reading of its table, written through
        // the whole disk: the disk itself is what can be named here.
        if (::stat(image.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
            m_engineDisks.push_back({ nameOfNumber(major(st.st_rdev), minor(st.st_rdev)) });
        else
            m_engineDisks.push_back({ std::string() });
    }
    // Which whole disks count is left to isListedMachineDisk, given the name and the size read
    // from sysfs.
    for (const std::string& name : SortedFolderNames(m_sys + "/block"))
        if (vmq::contracts::isListedMachineDisk(name, numberIn(m_sys + "/block/" + name + "/size")))
            m_engineDisks.push_back(diskWithPartitions(name));
}

std::string RunningSystemDevices::nameOfNumber(unsigned major, unsigned minor) const
{
    const auto it = m_nameOfNumber.find(numberText(major, minor));
    return it == m_nameOfNumber.end() ? std::string() : it->second;
}

std::string RunningSystemDevices::nameOfPath(const std::string& path) const
{
    const auto known = [&](const std::string& name) { return !name.empty() && exists(m_sys + "/class/block/" + name); };
    // First try: the path's last part is already a kernel block name.
    if (known(baseName(path)))
        return baseName(path);
    // "/dev/mapper/<volume>", "/dev/disk/by-uuid/…": links to the kernel's node.
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real) && known(baseName(real)))
        return baseName(real);
    struct stat st {};
    // Last try: a block node whose device number has been indexed.
    if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
        return nameOfNumber(major(st.st_rdev), minor(st.st_rdev));
    return {};
}

void RunningSystemDevices::addMounts()
{
    static const std::set<std::string> kSystemFolders { "/", "/usr", "/boot", "/var" };
    std::ifstream in(m_proc + "/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; fields >> field;)
            f.push_back(field);
        // id, parent, major:minor, root, mount point, options, optional fields, "-", type, source, …
        if (f.size() < 10 || !kSystemFolders.count(unescaped(f[4])))
            continue;
        std::string name;
        unsigned major = 0, minor = 0;
        char colon = 0;
        // Major 0 marks a file system without a device of its own, so its number is not looked up.
        if (std::istringstream(f[2]) >> major >> colon >> minor && major != 0)
            name = nameOfNumber(major, minor);
        // A file system without a device number of its own (btrfs) names its device as the source.
        const auto dash = std::find(f.begin() + 6, f.end(), "-");
        if (name.empty() && dash != f.end() && dash + 2 < f.end())
            name = nameOfPath(unescaped(*(dash + 2)));
        if (!name.empty())
            m_system.insert(name);
    }
}

void RunningSystemDevices::addSwap()
{
    std::ifstream in(m_proc + "/swaps");
    std::string line;
    std::getline(in, line); // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string file, type;
        if (!(fields >> file >> type))
            continue;
        file = unescaped(file);
        std::string name;
        struct stat st {};
        // A swap partition is named by its path; a swap file is named by the device that holds its
        // file system.
        if (type != "file")
            name = nameOfPath(file);
        else if (::stat(file.c_str(), &st) == 0)
            name = nameOfNumber(major(st.st_dev), minor(st.st_dev)); // the disk that holds the swap file
        if (!name.empty())
            m_system.insert(name);
    }
}

void RunningSystemDevices::addBelow()
{
    std::vector<std::string> open(m_system.begin(), m_system.end());
    while (!open.empty()) {
        const std::string name = open.back();
        open.pop_back();
        // The "slaves" folder lists the devices beneath a mapped, md or LVM device; a partition
        // also adds its whole disk.
        std::vector<std::string> below = SortedFolderNames(m_sys + "/class/block/" + name + "/slaves");
        if (const auto it = m_diskOfPartition.find(name); it != m_diskOfPartition.end())
            below.push_back(it->second);
        for (const std::string& next : below)
            if (m_system.insert(next).second)
                open.push_back(next);
    }
}

bool RunningSystemDevices::Holds(int disk, int partition) const
{
    // Out-of-range indexes give false.
    if (disk < 0 || disk >= int(m_engineDisks.size()) || partition < 0
        || partition >= int(m_engineDisks[size_t(disk)].size()))
        return false;
    const std::string& name = m_engineDisks[size_t(disk)][size_t(partition)];
    return !name.empty() && m_system.count(name) != 0;
}

} // namespace vmq
