#pragma once

#include <cstdint>
#include <string>

#include "core/RuntimeLibrary.h"
#include "installer/ExtractionFolder.h"

namespace vmq {

class TmxStoredItem;

// The five engine exports the installer needs to close drives and release the driver.
class EngineDriverCalls {
public:
    virtual ~EngineDriverCalls() = default;
    virtual int32_t GetDriverVersion() = 0;
    virtual int32_t GetDriverStatus() = 0;
    [[nodiscard]] virtual int32_t GetMountedDrives(void* info) = 0;
    [[nodiscard]] virtual int32_t UnMount(const char* letter, int32_t* force) = 0;
    [[nodiscard]] virtual int32_t DriverDetach() = 0;
};

// The engine library of the installer's own payload, written into a private extraction folder
// (0700, a fresh file, checked against the item's size and CRC-32 before it is loaded) and
// loaded from there by its full path. Released and removed at every end.
class TemporaryEngineLibrary : public EngineDriverCalls {
public:
    static constexpr const char* FolderPrefix = "VMQInstaller-";

    TemporaryEngineLibrary() : m_folder(FolderPrefix) {}
    ~TemporaryEngineLibrary() override { Release(); }

    // False (with `error`) when the file can't be written, the library does not load, or an
    // export is missing.
    [[nodiscard]] bool Load(TmxStoredItem& item, const std::string& fileName, const std::string& tempFolder, std::string* error);
    bool Loaded() const { return m_library.isLoaded(); }
    const std::string& LibraryPath() const { return m_path; }
    // Unloads the library; the file stays until Remove().
    void Release();
    void Remove();

    int32_t GetDriverVersion() override;
    int32_t GetDriverStatus() override;
    [[nodiscard]] int32_t GetMountedDrives(void* info) override;
    [[nodiscard]] int32_t UnMount(const char* letter, int32_t* force) override;
    [[nodiscard]] int32_t DriverDetach() override;

private:
    using NoArgs = int32_t (*)();
    using MountedFn = int32_t (*)(void*);
    using UnMountFn = int32_t (*)(const char*, int32_t*);

    ExtractionFolder m_folder;
    RuntimeLibrary m_library;
    std::string m_path;
    NoArgs m_getDriverVersion = nullptr;
    NoArgs m_getDriverStatus = nullptr;
    MountedFn m_getMountedDrives = nullptr;
    UnMountFn m_unMount = nullptr;
    NoArgs m_driverDetach = nullptr;
};

} // namespace vmq
