/*
 * Finds the mount that holds a folder by reading /proc/self/mountinfo, then classifies it by
 * file-system type and the sysfs removable flag. Volume identity comes from blkid, or from the
 * /dev/disk links when blkid cannot be used. TDiskInfo::SelectDisk chains the steps: letter, then
 * mount point through DriveLetters, then mount, then identity, then statvfs sizes. SetVolumeLabel
 * writes through the FS_IOC_SETFSLABEL ioctl on the mounted root.
 */
#include "core/DiskInfo.h"
#include "platform/ProgramLookup.h"

#include "platform/DriveLetters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vmq {

namespace {

struct MountEntry {
    std::string mountPoint;
    std::string fileSystem;
    std::string source;
    // The device numbers come from mountinfo's "major:minor" field; they stay 0 when that field
    // does not parse.
    unsigned deviceMajor = 0;
    unsigned deviceMinor = 0;
};

// mountinfo escapes blanks and the like as octal "\040".
std::string unescapeMountField(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        const bool octal = field[i] == '\\' && i + 3 < field.size()
            && field[i + 1] >= '0' && field[i + 1] <= '7' && field[i + 2] >= '0' && field[i + 2] <= '7'
            && field[i + 3] >= '0' && field[i + 3] <= '7';
        if (octal) {
            // Three octal digits give the byte as 64*d1 + 8*d2 + d3. For example, "My\040Disk"
            // becomes "My Disk".
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// The mount that holds the folder: the longest mount point that is a prefix of its real path.
bool mountHolding(const std::string& folder, MountEntry* found)
{
    char resolved[4096];
    // realpath resolves symbolic links, so a linked folder is matched against the mount of its
    // real location. If the path cannot be resolved, no mount is found.
    if (!::realpath(folder.c_str(), resolved))
        return false;
    const std::string path = resolved;
    std::ifstream mountInfo("/proc/self/mountinfo");
    std::string line;
    size_t bestLength = 0;
    bool any = false;
    while (std::getline(mountInfo, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        // mountinfo lists ID, parent ID, major:minor, root and mount point, then optional fields
        // up to a lone "-", then the file-system type and the source.
        fields >> id >> parent >> device >> root >> mountPoint;
        std::string field;
        while (fields >> field && field != "-") { }
        std::string fileSystem, source;
        fields >> fileSystem >> source;
        mountPoint = unescapeMountField(mountPoint);
        // Prefixes are compared only at path-component boundaries: "/mnt/a" holds "/mnt/a/b" but
        // not "/mnt/ab", and "/" holds every path.
        const bool holds = path == mountPoint || mountPoint == "/"
            || (path.compare(0, mountPoint.size(), mountPoint) == 0 && path[mountPoint.size()] == '/');
        // The test is `<` rather than `<=`, so among mounts with equally long mount points the one
        // listed last wins.
        if (!holds || mountPoint.size() < bestLength)
            continue;
        bestLength = mountPoint.size();
        found->mountPoint = mountPoint;
        found->fileSystem = fileSystem;
        found->source = unescapeMountField(source);
        unsigned major = 0, minor = 0;
        std::sscanf(device.c_str(), "%u:%u", &major, &minor);
        found->deviceMajor = major;
        found->deviceMinor = minor;
        any = true;
    }
    return any;
}

bool isRemovableBlockDevice(unsigned major, unsigned minor)
{
    // A partition's "removable" flag sits on its whole disk, one folder up.
    const QString device = QString("/sys/dev/block/%1:%2").arg(major).arg(minor);
    // For a partition such as 8:1, the link's own folder has no flag, so the whole disk's folder
    // one level up is read. The first flag that can be read decides, and if none can be read the
    // result is false.
    for (const QString& candidate : { device + "/removable", device + "/../removable" }) {
        QFile flag(candidate);
        if (flag.open(QIODevice::ReadOnly))
            return flag.readAll().trimmed() == "1";
    }
    return false;
}

struct VolumeIdentity {
    std::string label;
    std::string uuid;
    std::string type;
};

// udev's encoding of names: every byte outside a small safe set, the backslash included, as
// "\xHH"; valid UTF-8 stays as it is. Decoding it gives the name byte for byte.
std::string decodeUdevName(const std::string& encoded)
{
    std::string out;
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '\\' && i + 3 < encoded.size() && encoded[i + 1] == 'x'
            && std::isxdigit(static_cast<unsigned char>(encoded[i + 2]))
            && std::isxdigit(static_cast<unsigned char>(encoded[i + 3]))) {
            // Two hex digits give one byte. For example, "My\x20Disk" becomes "My Disk".
            out.push_back(static_cast<char>(std::stoi(encoded.substr(i + 2, 2), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(encoded[i]);
        }
    }
    return out;
}

// Label, UUID and type of a mount's source, probed by blkid with an argument vector. Its udev
// form is read: the export form quotes for a shell and writes bytes above 127 as "M-" pairs,
// which no reader can undo. A block device that the user may not read is found by its links
// under /dev/disk instead, whose names udev encodes the same way.
VolumeIdentity probeVolume(const MountEntry& mount)
{
    VolumeIdentity identity;
    const QString source = QString::fromStdString(mount.source);
    const QString blkid = QString::fromStdString(FindProgramIn("blkid", { "/usr/sbin", "/sbin", "/usr/bin" }));
    QFileInfo sourceInfo(source);
    if (!blkid.isEmpty() && sourceInfo.exists() && sourceInfo.isReadable()) {
        QProcess probe;
        // "-p" probes the device itself, and "--" keeps a source that starts with '-' from being
        // read as an option. If blkid times out after 5 s or exits nonzero, the /dev/disk links
        // are used instead.
        probe.start(blkid, { "-p", "-o", "udev", "--", source });
        if (probe.waitForFinished(5000) && probe.exitCode() == 0) {
            for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
                const int eq = line.indexOf('=');
                if (eq <= 0)
                    continue;
                const QByteArray key = line.left(eq);
                const std::string value = line.mid(eq + 1).toStdString();
                if (key == "ID_FS_LABEL_ENC")
                    identity.label = decodeUdevName(value);
                else if (key == "ID_FS_UUID_ENC")
                    identity.uuid = decodeUdevName(value);
                else if (key == "ID_FS_TYPE")
                    identity.type = value;
            }
            // A successful run returns even when blkid reported no label or UUID.
            return identity;
        }
    }
    // Sources that are not files, such as "tmpfs" or "none", fail here and leave the identity
    // empty. The link fallback never yields a type.
    if (sourceInfo.exists()) {
        const QString canonical = sourceInfo.canonicalFilePath();
        for (const auto& [folder, field] :
            { std::pair { "/dev/disk/by-label", &identity.label }, std::pair { "/dev/disk/by-uuid", &identity.uuid } }) {
            // QDir::System is included so that links to device nodes are listed. If several links
            // match, the last one listed sets the field.
            for (const QFileInfo& link : QDir(folder).entryInfoList(QDir::Files | QDir::System)) {
                if (link.canonicalFilePath() == canonical)
                    *field = decodeUdevName(link.fileName().toStdString());
            }
        }
    }
    return identity;
}

TDriveType driveTypeOfMount(const MountEntry& mount)
{
    const std::string& fs = mount.fileSystem;
    // Only these exact type names count as network, so among FUSE mounts only "fuse.sshfs" is
    // network here.
    static const char* network[] = { "nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "9p", "afs", "ceph" };
    for (const char* name : network) {
        if (fs == name)
            return dtNetwork;
    }
    if (fs == "iso9660" || fs == "udf")
        return dtCDROM;
    if (fs == "tmpfs" || fs == "ramfs")
        return dtRAM;
    // Major number 0 marks a mount with no block device behind it, so the sysfs lookup is skipped
    // for it.
    if (mount.deviceMajor != 0 && isRemovableBlockDevice(mount.deviceMajor, mount.deviceMinor))
        return dtFloppy;
    return dtFixed;
}

} // namespace

TDriveType DriveTypeOfFolder(const std::string& folder)
{
    struct stat st {};
    // An empty, missing or non-folder path is dtNoDrive; a folder that no mount line holds is
    // dtUnknown.
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return dtNoDrive;
    MountEntry mount;
    if (!mountHolding(folder, &mount))
        return dtUnknown;
    return driveTypeOfMount(mount);
}

TDriveType DriveTypeOfLetter(char letter)
{
    return DriveTypeOfFolder(DriveLetters::mountPoint(letter));
}

uint32_t TDiskInfo::SerialFromUuid(const std::string& uuid)
{
    // Any character other than hex digits and '-' gives 0. For example, "ABCD-1234" gives
    // 0xABCD1234, a 16-digit "0123456789ABCDEF" gives 0x89ABCDEF, and 32 digits give their first
    // 8.
    std::string hex;
    for (char c : uuid) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex.push_back(c);
        else if (c != '-')
            return 0;
    }
    std::string part;
    if (hex.size() == 8)
        part = hex;
    else if (hex.size() == 16)
        part = hex.substr(8);
    else if (hex.size() == 32)
        part = hex.substr(0, 8);
    else
        return 0;
    return static_cast<uint32_t>(std::stoul(part, nullptr, 16));
}

std::string TDiskInfo::SerialText(uint32_t serial)
{
    char buffer[16];
    // "XXXX-XXXX" plus its terminator needs 10 bytes, so 16 is enough. For example, 0xABCD1234
    // gives "ABCD-1234".
    std::snprintf(buffer, sizeof(buffer), "%04X-%04X", serial >> 16, serial & 0xFFFF);
    return buffer;
}

void TDiskInfo::SelectDisk(char letter)
{
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (upper < 'A' || upper > 'Z')
        return;
    // Every field except the drive type is reset first, so a letter without a volume leaves empty
    // values rather than those of the previous disk.
    m_disk = upper;
    m_serial = 0;
    m_serialText.clear();
    m_label.clear();
    m_fileSystem.clear();
    m_size = 0;
    m_free = 0;

    const std::string root = DriveLetters::mountPoint(upper);
    struct statvfs vfs {};
    MountEntry mount;
    if (root.empty() || ::statvfs(root.c_str(), &vfs) != 0 || !mountHolding(root, &mount))
        return;
    const VolumeIdentity identity = probeVolume(mount);
    m_label = identity.label;
    // The type reported by blkid is preferred over mountinfo's. The "fuse." prefix is dropped, so
    // "fuse.sshfs" becomes "sshfs".
    m_fileSystem = identity.type.empty() ? mount.fileSystem : identity.type;
    if (m_fileSystem.rfind("fuse.", 0) == 0)
        m_fileSystem.erase(0, 5);
    const uint32_t serial = SerialFromUuid(identity.uuid);
    if (serial != 0) {
        m_serial = serial;
        m_serialText = SerialText(serial);
    }
    m_driveType = driveTypeOfMount(mount);
    // f_bavail counts the blocks available to unprivileged users, not f_bfree, so the free size
    // can be below the raw free space.
    m_size = static_cast<int64_t>(vfs.f_blocks) * static_cast<int64_t>(vfs.f_frsize);
    m_free = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

bool SetVolumeLabel(char letter, const std::string& label, std::string* error)
{
    const std::string root = DriveLetters::mountPoint(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
    // FSLABEL_MAX includes the terminator, so the label must be shorter than it. The zero-filled
    // buffer supplies the terminator after the copy.
    char text[FSLABEL_MAX] = {};
    if (root.empty() || label.size() >= sizeof text) {
        if (error)
            *error = "no volume at the letter, or a label too long";
        return false;
    }
    label.copy(text, label.size());
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool written = fd >= 0 && ::ioctl(fd, FS_IOC_SETFSLABEL, text) == 0;
    // errno is saved before close, which could overwrite it. When open failed, it holds open's
    // reason.
    const int cause = errno;
    if (fd >= 0)
        ::close(fd);
    if (!written && error)
        *error = std::strerror(cause);
    return written;
}

} // namespace vmq
