#pragma once

// The filter library's exports, in the order the program looks them up; the first missing one
// is reported. The library's export table is made from this list too (cmake/VmqExportMap.cmake).
#define VMQ_FILTER_EXPORTS_IN_BINDING_ORDER(X)                                                                         \
    X(GetVolumeMinifilterVersion) X(GetRestrictedProcessListForDrive) X(GetReparseData) X(RemoveAccessFlagsForDrive) \
    X(ClearReparseData) X(RemoveReparseDataForDrive) X(InstallFilter) X(UninstallFilter) X(StopFilter)               \
    X(StartFilter) X(AddAccessFlagsForProcess) X(RemoveAccessFlagsForProcess) X(AddReparseData)                      \
    X(RemoveReparseData)
