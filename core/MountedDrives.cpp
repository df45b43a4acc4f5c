/*
 * Turns the engine's record of open drives into letters and ordinary paths: MountedDrivesOf walks
 * the 26 mask bits in letter order and asks MountedDrivePath for each set one, which reads the
 * UTF-16 entry and passes it to KernelPathToOrdinaryPath to strip the kernel prefixes.
 */
#include "core/MountedDrives.h"

#include <QString>

#include <cctype>

namespace vmq {

namespace {

bool startsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

} // namespace

std::string KernelPathToOrdinaryPath(const std::string& kernelPath)
{
    std::string path = kernelPath;
    size_t colon = path.find(":\\");
    if (colon != std::string::npos && colon >= 1)
        path.erase(0, colon - 1);
    if (startsWithNoCase(path, "\\??\\UNC"))
        path.replace(0, 7, "\\");
    else if (path.rfind("\\??\\/", 0) == 0)
        path.erase(0, 4);
    return path;
}

std::string MountedDrivePath(const MountedDrivesInfo& info, int letterIndex)
{
    if (letterIndex < 0 || letterIndex >= 26)
        return {};
    const char16_t* entry = info.Paths[letterIndex];
    qsizetype length = 0;
    // The scan stops at 260 units, so an entry that has no terminating zero ends there.
    while (length < 260 && entry[length] != 0)
        ++length;
    const std::string text = QString::fromUtf16(entry, length).toStdString();
    return KernelPathToOrdinaryPath(text);
}

std::vector<MountedDrive> MountedDrivesOf(const MountedDrivesInfo& info)
{
    std::vector<MountedDrive> drives;
    for (int i = 0; i < 26; ++i) {
        if (info.LetterMask & (1u << i))
            drives.push_back({ static_cast<char>('A' + i), MountedDrivePath(info, i) });
    }
    return drives;
}

} // namespace vmq
