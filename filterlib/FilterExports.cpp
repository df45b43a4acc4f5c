// The library's fourteen exports. Each call stands alone: no globals, no caches, no threads.

#include "contracts/ExportGuard.h"
#include "filterlib/FilterMessages.h"
#include "filterlib/FilterPort.h"
#include "filterlib/FilterService.h"
#include "platform/Clock.h"
#include "platform/InstallHinfSection.h"
#include "platform/ServiceManager.h"

#include <cstring>
#include <utility>

// C linkage with default visibility keeps each export's plain name visible outside the shared
// library, whatever the default visibility is.
#define VMQ_FILTER_EXPORT extern "C" __attribute__((visibility("default")))

using namespace vmq::filter;

namespace {

// No exception leaves the library: its callers are C.
template <typename F>
int32_t guarded(const char* name, F&& body) noexcept
{
    // Each export's work runs inside vmqc::guardedExport, and kOutOfMemory and kGeneralFailure are
    // the two codes handed to it for failures it catches.
    return vmqc::guardedExport<int32_t>("", name, kOutOfMemory, kGeneralFailure, std::forward<F>(body));
}

int32_t runInf(const char* commandLine)
{
    // A missing INF maps to kFileNotFound, and a bad command or bad data maps to kInvalidData.
    // Failed falls through to kGeneralFailure, as does any value not listed.
    switch (vmq::RunHinfSection(commandLine)) {
    case vmq::HinfResult::Done:
        return 0;
    case vmq::HinfResult::NoInf:
        return kFileNotFound;
    case vmq::HinfResult::BadCommand:
    case vmq::HinfResult::BadData:
        return kInvalidData;
    case vmq::HinfResult::Failed:
        break;
    }
    return kGeneralFailure;
}

template <typename Message>
int32_t sendWithoutReply(const Message& message)
{
    // No reply buffer is passed, so portRequest returns only the minifilter's status word.
    return portRequest(&message, sizeof(message), nullptr, 0);
}

int32_t accessRequest(Command command, const char16_t* path, char16_t letter, uint32_t flags)
{
    ProcessAccessMessage message;
    // A build error such as kPathTooLong or kInvalidDrive is returned before any connection to the
    // port is opened.
    if (const int32_t hr = buildProcessAccessMessage(command, path, letter, flags, &message))
        return hr;
    return sendWithoutReply(message);
}

} // namespace

// Callers that take these two as returning nothing are not hurt by the result.
VMQ_FILTER_EXPORT int32_t InstallFilter()
{
    return guarded(__func__, [] { return runInf("DefaultInstall 128 .\\VMQuorFlt.inf"); });
}

VMQ_FILTER_EXPORT int32_t UninstallFilter()
{
    return guarded(__func__, [] { return runInf("DefaultUninstall 128 .\\RURivEri.inf"); });
}

VMQ_FILTER_EXPORT int32_t StartFilter()
{
    return guarded(__func__, [&] {
        vmq::ServiceManager services;
        // Each call builds its own ServiceManager and uses the real clock, so no state carries
        // over between calls; any wait for a pending start happens inside this call.
        return startFilterService(services, vmq::Clock::system());
    });
}

VMQ_FILTER_EXPORT int32_t StopFilter()
{
    return guarded(__func__, [&] {
        vmq::ServiceManager services;
        return stopFilterService(services);
    });
}

VMQ_FILTER_EXPORT int32_t AddAccessFlagsForProcess(const char16_t* path, char16_t driveLetter, uint32_t flags)
{
    return guarded(__func__, [&] { return accessRequest(cmdAddAccessFlagsForProcess, path, driveLetter, flags); });
}

VMQ_FILTER_EXPORT int32_t RemoveAccessFlagsForProcess(const char16_t* path, char16_t driveLetter)
{
    // Flags are passed as 0, and the builder sets them to 0 anyway for every command except the
    // add.
    return guarded(__func__, [&] { return accessRequest(cmdRemoveAccessFlagsForProcess, path, driveLetter, 0); });
}

VMQ_FILTER_EXPORT int32_t RemoveAccessFlagsForDrive(char16_t driveLetter)
{
    // The null path is never read, because buildProcessAccessMessage returns for this command
    // before any path handling.
    return guarded(__func__, [&] { return accessRequest(cmdRemoveAccessFlagsForDrive, nullptr, driveLetter, 0); });
}

VMQ_FILTER_EXPORT int32_t AddReparseData(const char16_t* first, const char16_t* second)
{
    return guarded(__func__, [&] {
        ReparseMessage message;
        if (const int32_t hr = buildReparseMessage(cmdAddReparseData, first, second, &message))
            return hr;
        return sendWithoutReply(message);
    });
}

VMQ_FILTER_EXPORT int32_t RemoveReparseData(const char16_t* first)
{
    return guarded(__func__, [&] {
        ReparseMessage message;
        if (const int32_t hr = buildReparseMessage(cmdRemoveReparseData, first, nullptr, &message))
            return hr;
        return sendWithoutReply(message);
    });
}

VMQ_FILTER_EXPORT int32_t RemoveReparseDataForDrive(char16_t driveLetter)
{
    // Building this message cannot fail, so it is sent straight away with the upper-cased letter
    // in the first unit of the second path field.
    return guarded(__func__, [&] { return sendWithoutReply(buildRemoveForDriveMessage(driveLetter)); });
}

VMQ_FILTER_EXPORT int32_t GetVolumeMinifilterVersion(uint32_t* version)
{
    return guarded(__func__, [&] {
        // A null output buffer is refused before the port is opened, so nothing is sent.
        if (!version)
            return kNullPointer;
        const FilterMessageHeader header = bareHeader(cmdGetVolumeMinifilterVersion);
        // The buffer must hold kVersionReplySize (4) bytes. Its current contents are sent along
        // behind the header, and it is overwritten only when the minifilter reports status 0.
        return portRequest(&header, sizeof(header), version, kVersionReplySize);
    });
}

VMQ_FILTER_EXPORT int32_t GetReparseData(void* reply)
{
    return guarded(__func__, [&] {
        if (!reply)
            return kNullPointer;
        const FilterMessageHeader header = bareHeader(cmdGetReparseData);
        // The same as for the version, but the caller's buffer must hold kReparseDataReplySize
        // bytes.
        return portRequest(&header, sizeof(header), reply, kReparseDataReplySize);
    });
}

VMQ_FILTER_EXPORT int32_t ClearReparseData()
{
    return guarded(__func__, [&] { return sendWithoutReply(bareHeader(cmdClearReparseData)); });
}

VMQ_FILTER_EXPORT int32_t GetRestrictedProcessListForDrive(void* reply)
{
    return guarded(__func__, [&] {
        if (!reply)
            return kNullPointer;
        const FilterMessageHeader header = bareHeader(cmdGetRestrictedProcessListForDrive);
        return portRequest(&header, sizeof(header), reply, kRestrictedListReplySize);
    });
}
