#include "mainwindow/drives/DriveFileKinds.h"

#include "core/FileHelpers.h"
#include "mainwindow/drives/DriveEngine.h"

#include <cstring>

namespace vmq {

bool IsGrowingDriveFile(const std::string& path)
{
    const int64_t nominal = FileSizeByName(path);
    const int64_t onDisk = FileSizeOnDisk(path);
    return nominal > 0 && onDisk > 0 && onDisk < nominal;
}

bool IsQuickCreatedDrive(DriveEngine& engine, const std::string& path)
{
    int64_t offset = 0;
    int32_t version = 0;
    if (engine.TryFindVolumeOffset(path, offset, version) != 0 || version == 2)
        return false;
    std::string value;
    if (engine.GetNamedProperty(path, "QC", offset, value, 512) != 0)
        return false;
    // The value is a text: what follows a zero byte is not part of it.
    return std::strcmp(value.c_str(), "1") == 0;
}

} // namespace vmq
