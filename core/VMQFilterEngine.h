#pragma once

// The binding of the filter library, loaded at run time like the engine library. Absent is a
// normal state: the program then runs without per-program access rules and redirection.

#include "contracts/FilterWire.h"
#include "core/BoundLibrary.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vmq {

// Replies the filter writes into caller buffers, which the caller zero-fills first.
using vmqc::filter::ReparseDataReply;
using vmqc::filter::RestrictedProcessListReply;

extern "C" {
typedef int32_t (*TFilterGetVersion)(uint32_t* version);
typedef int32_t (*TFilterNoArguments)();
typedef void (*TFilterAction)();
typedef int32_t (*TFilterAddAccessFlagsForProcess)(const char16_t* path, char16_t driveLetter, uint32_t flags);
typedef int32_t (*TFilterRemoveAccessFlagsForProcess)(const char16_t* path, char16_t driveLetter);
typedef int32_t (*TFilterAddReparseData)(const char16_t* first, const char16_t* second);
typedef int32_t (*TFilterRemoveReparseData)(const char16_t* first);
typedef int32_t (*TFilterForDrive)(char16_t driveLetter);
typedef int32_t (*TFilterGetReparseData)(ReparseDataReply* reply);
typedef int32_t (*TFilterGetRestrictedProcessList)(RestrictedProcessListReply* reply);
}

// Raised when the filter library lacks an export; the message is exactly the export's name.
class FilterExportMissing : public std::runtime_error {
public:
    explicit FilterExportMissing(const std::string& exportName) : std::runtime_error(exportName) { }
};

// Create and Bind (BindingFactory): a missing export raises FilterExportMissing with the first
// missing name in binding order.
class TVMQFilterEngine : public BoundLibrary, public BindingFactory<TVMQFilterEngine> {
public:
    static constexpr const char* DefaultLibraryName = "VMQFilter.DLL";

    static const std::vector<std::string>& ExportNamesInBindingOrder();

    TFilterGetVersion GetVolumeMinifilterVersion = nullptr;
    TFilterAction InstallFilter = nullptr;
    TFilterAction UninstallFilter = nullptr;
    TFilterNoArguments StopFilter = nullptr;
    TFilterNoArguments StartFilter = nullptr;
    TFilterAddAccessFlagsForProcess AddAccessFlagsForProcess = nullptr;
    TFilterRemoveAccessFlagsForProcess RemoveAccessFlagsForProcess = nullptr;
    TFilterAddReparseData AddReparseData = nullptr;
    TFilterRemoveReparseData RemoveReparseData = nullptr;
    TFilterForDrive RemoveAccessFlagsForDrive = nullptr;
    TFilterGetReparseData GetReparseData = nullptr;
    TFilterNoArguments ClearReparseData = nullptr;
    TFilterForDrive RemoveReparseDataForDrive = nullptr;
    TFilterGetRestrictedProcessList GetRestrictedProcessListForDrive = nullptr;

private:
    friend class BindingFactory<TVMQFilterEngine>;
    TVMQFilterEngine() = default;
    void bindAll(const SymbolResolver& resolve) override;
};

} // namespace vmq
