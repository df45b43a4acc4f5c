/*
 * Maps a whole regular file with mmap, read-only or read-write, and reports whether the file still
 * reaches the mapped size. Open and Close keep FFile, FBase, FSize and FMapped consistent with
 * each other. Every failure in Open goes through Fail, which closes whatever was opened and throws
 * InOutError.
 */
#include "credentials/MemoryMapper.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vmq {

std::shared_ptr<ImmMemoryMap> CreateMemoryMap(const std::string& fileName, bool readOnly)
{
    // Open throws on failure, so the factory returns only a mapped object.
    auto map = std::make_shared<TmmMemoryMapPosix>(fileName, readOnly);
    map->Open();
    return map;
}

TmmMemoryMapPosix::TmmMemoryMapPosix(const std::string& fileName, bool readOnly)
    : FFileName(fileName), FReadOnly(readOnly)
{
}

TmmMemoryMapPosix::~TmmMemoryMapPosix() { Close(); }

void TmmMemoryMapPosix::SetFileName(const std::string& fileName)
{
    if (fileName == FFileName)
        return;
    Close();
    FFileName = fileName;
    Open();
}

void TmmMemoryMapPosix::Fail(const char* what)
{
    Close();
    throw InOutError(std::string("TmmMemoryMapPosix.MapFile: ") + what);
}

void TmmMemoryMapPosix::Open()
{
    if (FMapped)
        return;
    FFile = ::open(FFileName.c_str(), (FReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (FFile < 0)
        Fail("Cannot open file.");
    struct stat st {};
    if (::fstat(FFile, &st) != 0 || !S_ISREG(st.st_mode))
        Fail("Cannot open file.");
    FSize = static_cast<uint64_t>(st.st_size);
    // mmap rejects a zero length.
    if (FSize == 0)
        Fail("Cannot create file mapping"); // an empty file has nothing to map
    void* view = ::mmap(nullptr, FSize, FReadOnly ? PROT_READ : PROT_READ | PROT_WRITE, MAP_SHARED, FFile, 0);
    if (view == MAP_FAILED)
        Fail("Cannot map view of file");
    FBase = static_cast<uint8_t*>(view);
    FMapped = true;
}

void TmmMemoryMapPosix::Close()
{
    if (FBase) {
        // Writable mappings are flushed to the file before they are unmapped.
        if (!FReadOnly)
            ::msync(FBase, FSize, MS_SYNC);
        ::munmap(FBase, FSize);
    }
    if (FFile >= 0)
        ::close(FFile);
    FBase = nullptr;
    FFile = -1;
    FSize = 0;
    FMapped = false;
}

bool TmmMemoryMapPosix::FileStillCoversMapping() const
{
    if (!FMapped)
        return false;
    struct stat st {};
    // fstat on the open descriptor gives the file's current size, which may have shrunk since
    // Open.
    return ::fstat(FFile, &st) == 0 && static_cast<uint64_t>(st.st_size) >= FSize;
}

} // namespace vmq
