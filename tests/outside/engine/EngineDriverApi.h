/*
 * Binds the engine library's exported driver functions to typed function pointers, so tests can
 * call them as the programs do. The constructor opens the library under the given name, and load
 * then looks up each export by name. Callers must call load and check its result before using any
 * pointer. Fourteen exports are required and eight are optional. A missing optional export leaves
 * its pointer null, so it has to be checked before each call.
 */
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "EngineLibrary.h"

namespace vmqtest {

// The engine library's driver exports, bound by name from the built library as the programs
// bind them.
struct EngineDriverApi {
    using Progress = int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);

    // Each pointer stays null until load binds it. Its type must match the export's real
    // signature: calling through a mismatched function-pointer type is undefined behaviour, and
    // nothing here checks the match.
    int32_t (*GetDriverStatus)() = nullptr;
    int32_t (*GetDriverVersion)() = nullptr;
    int32_t (*VMQOpenDriver)(const char*) = nullptr;
    int32_t (*VMQCloseDriver)(int32_t*) = nullptr;
    int32_t (*DriverDetach)() = nullptr;
    int32_t (*KillDriverPasswordCache)() = nullptr;
    int32_t (*GetMountedDrives)(void*) = nullptr;
    int32_t (*KalvoMountWithOffset)(int64_t, const char*, const char*, int32_t*, int32_t*, const char*) = nullptr;
    int32_t (*KalvoMountWithOffsetFixed)(int64_t, const char*, const char*, int32_t*, int32_t*, const char*) = nullptr;
    int32_t (*UnMount)(const char*, int32_t*) = nullptr;
    // Progress is a plain function pointer, so the callback passed here cannot capture state. Any
    // state it needs has to live outside it, such as in a static.
    int32_t (*CreateNewVolumeEx)(const char*, const char*, const char*, int64_t*, Progress, int32_t, int32_t, int32_t,
                                 int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*, int32_t*,
                                 int32_t*) = nullptr;
    int32_t (*CreateNewRawDeviceEx)(const char*, const char*, const char*, Progress, int32_t, int32_t, int32_t,
                                    int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*,
                                    int32_t*) = nullptr;
    int32_t (*CreateHiddenVolumeWithOffsetEx)(const char*, const char*, const char*, const char*, int64_t*, Progress,
                                              int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int64_t, int32_t*,
                                              int32_t*, int32_t*) = nullptr;
    int32_t (*VMQDoesDriveSupportExpandable)(const char*) = nullptr;
    int32_t (*ChangeVMQVolumePasswordWithOffset)(const char*, const char*, const char*, const char*, int32_t,
                                                 int64_t) = nullptr;
    int32_t (*GetPasswordKindWithOffset)(const char*, const char*, int64_t) = nullptr;
    int32_t (*VMQGlueFiles)(const char*, const char*, const char*, Progress, int32_t, int32_t, int32_t, int32_t,
                            int32_t, int32_t) = nullptr;
    int32_t (*VMQTryFindVolumeOffset)(const char*, int64_t*, int32_t*) = nullptr;
    int32_t (*VMQBackupKey)(const char*, const char*) = nullptr;
    int32_t (*VMQRestoreKey)(const char*, const char*, int32_t) = nullptr;
    int32_t (*VMQPartitionToFile)(const char*, const char*, Progress, int32_t, int32_t, int32_t, int32_t, int32_t,
                                  int32_t) = nullptr;
    int32_t (*VMQFileToPartition)(const char*, const char*, Progress, int32_t, int32_t, int32_t, int32_t, int32_t,
                                  int32_t) = nullptr;

    // `name`: the main program's library, or another name the same object is installed under
    // (the launcher's "VMQM19.dll").
    explicit EngineDriverApi(const std::string& name = "ZORA19.dll") : library(name), libraryName(name) {}

    // The library is opened in the constructor's initializer list. load only asks whether that
    // opening worked.
    enginetest::EngineLibrary library;
    std::string libraryName;

    // If the library did not load, `missing` is overwritten with the library name. Otherwise the
    // absent required names are appended, each followed by a space, to whatever `missing` already
    // held.
    bool load(std::string& missing)
    {
        if (!library.loaded()) {
            missing = libraryName;
            return false;
        }
        bool ok = true;
        // Every bind runs even after a failure, so one call reports all absent required exports.
        // For example, a library lacking GetMountedDrives and UnMount gives "GetMountedDrives
        // UnMount " and false.
        auto bind = [&](auto& fn, const char* name, bool required = true) {
            // The looked-up address is cast to the member's own pointer type, deduced through the
            // reference, so no bind line spells out a type.
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library.symbol(name));
            if (!fn && required) {
                missing += std::string(name) + " ";
                ok = false;
            }
        };
        bind(GetDriverStatus, "GetDriverStatus");
        bind(GetDriverVersion, "GetDriverVersion");
        bind(VMQOpenDriver, "VMQOpenDriver");
        bind(VMQCloseDriver, "VMQCloseDriver");
        bind(DriverDetach, "DriverDetach");
        bind(KillDriverPasswordCache, "KillDriverPasswordCache");
        bind(GetMountedDrives, "GetMountedDrives");
        bind(KalvoMountWithOffset, "KalvoMountWithOffset");
        bind(KalvoMountWithOffsetFixed, "KalvoMountWithOffsetFixed");
        bind(UnMount, "UnMount");
        bind(CreateNewVolumeEx, "CreateNewVolumeEx");
        bind(CreateNewRawDeviceEx, "CreateNewRawDeviceEx");
        bind(CreateHiddenVolumeWithOffsetEx, "CreateHiddenVolumeWithOffsetEx");
        bind(VMQDoesDriveSupportExpandable, "VMQDoesDriveSupportExpandable");
        // Exports from here on are optional. When one is absent its pointer stays null and load
        // can still return true.
        bind(ChangeVMQVolumePasswordWithOffset, "ChangeVMQVolumePasswordWithOffset", false);
        bind(GetPasswordKindWithOffset, "GetPasswordKindWithOffset", false);
        bind(VMQGlueFiles, "VMQGlueFiles", false);
        bind(VMQTryFindVolumeOffset, "VMQTryFindVolumeOffset", false);
        bind(VMQBackupKey, "VMQBackupKey", false);
        bind(VMQRestoreKey, "VMQRestoreKey", false);
        bind(VMQPartitionToFile, "VMQPartitionToFile", false);
        bind(VMQFileToPartition, "VMQFileToPartition", false);
        return ok;
    }
};

} // namespace vmqtest
