#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace vmq {

// An input/output failure of a file (opening, mapping).
class InOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A whole file mapped into memory.
class ImmMemoryMap {
public:
    virtual ~ImmMemoryMap() = default;
    virtual const std::string& FileName() const = 0;
    // A name different from the current one closes the mapping and maps the new file.
    virtual void SetFileName(const std::string& fileName) = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool Mapped() const = 0;
    virtual const uint8_t* Base() const = 0;
    virtual uint8_t* WritableBase() = 0;
    virtual uint64_t Size() const = 0;
    // False once the file is shorter than its mapping: reading the missing part would fault.
    virtual bool FileStillCoversMapping() const = 0;
};

// The file opened and mapped (read-only: shared with other readers).
std::shared_ptr<ImmMemoryMap> CreateMemoryMap(const std::string& fileName, bool readOnly);

// The file mapping behind ImmMemoryMap, on mmap.
class TmmMemoryMapPosix : public ImmMemoryMap {
public:
    TmmMemoryMapPosix(const std::string& fileName, bool readOnly);
    ~TmmMemoryMapPosix() override;
    TmmMemoryMapPosix(const TmmMemoryMapPosix&) = delete;
    TmmMemoryMapPosix& operator=(const TmmMemoryMapPosix&) = delete;

    const std::string& FileName() const override { return FFileName; }
    void SetFileName(const std::string& fileName) override;
    void Open() override;
    void Close() override;
    bool Mapped() const override { return FMapped; }
    const uint8_t* Base() const override { return FBase; }
    uint8_t* WritableBase() override { return FReadOnly ? nullptr : FBase; }
    uint64_t Size() const override { return FSize; }
    bool FileStillCoversMapping() const override;

private:
    [[noreturn]] void Fail(const char* what);

    std::string FFileName;
    bool FReadOnly = true;
    bool FMapped = false;
    uint8_t* FBase = nullptr;
    uint64_t FSize = 0;
    int FFile = -1;
};

} // namespace vmq
