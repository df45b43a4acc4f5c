#include "mainwindow/drives/DriveFileKinds.h"

#include "core/FileHelpers.h"
#include "core/VMQEngine.h"

#include <array>
#include <cstring>

namespace vmq {

bool IsGrowingDriveFile(const std::string& path)
{
    const int64_t nominal = FileSizeByName(path);
    const int64_t onDisk = FileSizeOnDisk(path);
    return nominal > 0 && onDisk > 0 && onDisk < nominal;
}

bool IsQuickCreatedDrive(TVMQEngine& engine, const std::string& path)
{
    int64_t offset = 0;
    int32_t version = 0;
    if (engine.VMQTryFindVolumeOffset(path.c_str(), &offset, &version) != 0 || version == 2)
        return false;
    std::array<char, 513> value {};
    int32_t size = 512;
    if (engine.VMQGetNamedPropertyWithOffset(path.c_str(), "QC", value.data(), &size, offset) != 0)
        return false;
    return std::strcmp(value.data(), "1") == 0;
}

} // namespace vmq
