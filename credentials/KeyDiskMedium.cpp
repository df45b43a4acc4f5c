/*
 * Answers whether a drive letter or a path lies on removable media, from Linux's /proc and /sys. A
 * letter is checked and upper-cased, mapped to its mount point through DriveLetters and resolved
 * to a canonical directory. The mount is then found in /proc/self/mountinfo to learn its source
 * device. That device's /sys folder, or its disk's folder for a partition, holds the "removable"
 * flag that decides the answer.
 */
#include "credentials/KeyDiskMedium.h"

#include "platform/DriveLetters.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace vmq {

namespace {

char checkedLetter(char letter)
{
    // Both cases are accepted; the upper-case letter is what DriveLetters receives.
    const char upper = (letter >= 'a' && letter <= 'z') ? char(letter - 'a' + 'A') : letter;
    if (upper < 'A' || upper > 'Z')
        throw EConvertError("Not a valid drive ID");
    return upper;
}

std::string realPath(const std::string& path)
{
    char buffer[PATH_MAX];
    // Returns empty when the path does not exist or cannot be resolved.
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// mountinfo escapes blanks and backslashes as octal.
std::string unescapeMountField(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // An escape is a backslash and three octal digits: "\040" becomes a blank.
        if (field[i] == '\\' && i + 3 < field.size()) {
            out += char(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The source device of the last mount at `mountPoint`; empty when nothing is mounted there.
bool findMount(const std::string& mountPoint, std::string* source)
{
    std::ifstream info("/proc/self/mountinfo");
    std::string line;
    bool found = false;
    while (std::getline(info, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, point;
        // The first five mountinfo fields are mount ID, parent ID, major:minor, root and mount
        // point. The filesystem type and source follow the " - " separator. A later matching line
        // overwrites the source, so the last mount at the point wins.
        fields >> id >> parent >> devno >> root >> point;
        if (unescapeMountField(point) != mountPoint)
            continue;
        found = true;
        const size_t dash = line.find(" - ");
        if (source && dash != std::string::npos) {
            std::istringstream tail(line.substr(dash + 3));
            std::string type, src;
            tail >> type >> src;
            *source = unescapeMountField(src);
        }
    }
    return found;
}

std::string readLine(const std::string& path)
{
    std::ifstream f(path);
    std::string line;
    std::getline(f, line);
    return line;
}

std::string mountedPointOf(char letter)
{
    const std::string point = DriveLetters::mountPoint(checkedLetter(letter));
    if (point.empty())
        return {};
    struct stat st;
    if (::stat(point.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return realPath(point);
}

// The device's folder in /sys: its own flag, or for a partition that of its disk (the folder above).
bool blockDeviceRemovable(std::string block)
{
    if (block.empty())
        return false;
    struct stat st;
    // A partition's folder has a "partition" file; its disk is the parent folder, which carries
    // the flag.
    if (::stat((block + "/partition").c_str(), &st) == 0)
        block = block.substr(0, block.find_last_of('/'));
    return readLine(block + "/removable") == "1";
}

} // namespace

bool DriveHasMedium(char letter)
{
    const std::string point = mountedPointOf(letter);
    return !point.empty() && findMount(point, nullptr);
}

bool IsRemovableDrive(char letter)
{
    const std::string point = mountedPointOf(letter);
    std::string source;
    // Only sources under /dev/ are block devices. realPath resolves links such as
    // /dev/disk/by-uuid/… to the device node, whose name selects its /sys/class/block entry.
    if (point.empty() || !findMount(point, &source) || source.rfind("/dev/", 0) != 0)
        return false;
    const std::string device = realPath(source);
    const size_t slash = device.find_last_of('/');
    if (device.empty() || slash == std::string::npos)
        return false;
    return blockDeviceRemovable(realPath("/sys/class/block/" + device.substr(slash + 1)));
}

bool IsOnRemovableMedium(const std::string& path)
{
    struct stat st;
    // Major number 0 belongs to file systems without a backing block device, such as tmpfs. For
    // others, /sys/dev/block/major:minor links to the device's folder.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || major(st.st_dev) == 0)
        return false;
    return blockDeviceRemovable(
        realPath("/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev))));
}

} // namespace vmq
