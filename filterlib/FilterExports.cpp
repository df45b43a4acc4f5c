// The library's fourteen exports. Each call stands alone: no globals, no caches, no threads.

#include "filterlib/FilterMessages.h"
#include "filterlib/FilterPort.h"
#include "filterlib/FilterService.h"
#include "platform/Clock.h"
#include "platform/InstallHinfSection.h"
#include "platform/ServiceManager.h"

#include <cstring>

#define VMQ_FILTER_EXPORT extern "C" __attribute__((visibility("default")))

using namespace vmq::filter;

namespace {

template <typename Message>
int32_t sendWithoutReply(const Message& message)
{
    return portRequest(&message, sizeof(message), nullptr, 0);
}

int32_t accessRequest(Command command, const char16_t* path, char16_t letter, uint32_t flags)
{
    ProcessAccessMessage message;
    if (const int32_t hr = buildProcessAccessMessage(command, path, letter, flags, &message))
        return hr;
    return sendWithoutReply(message);
}

} // namespace

VMQ_FILTER_EXPORT void InstallFilter() { vmq::InstallHinfSection(nullptr, nullptr, "DefaultInstall 128 .\\VMQuorFlt.inf", 0); }

VMQ_FILTER_EXPORT void UninstallFilter()
{
    vmq::InstallHinfSection(nullptr, nullptr, "DefaultUninstall 128 .\\RURivEri.inf", 0);
}

VMQ_FILTER_EXPORT int32_t StartFilter()
{
    vmq::ServiceManager services;
    return startFilterService(services, vmq::Clock::system());
}

VMQ_FILTER_EXPORT int32_t StopFilter()
{
    vmq::ServiceManager services;
    return stopFilterService(services);
}

VMQ_FILTER_EXPORT int32_t AddAccessFlagsForProcess(const char16_t* path, char16_t driveLetter, uint32_t flags)
{
    return accessRequest(cmdAddAccessFlagsForProcess, path, driveLetter, flags);
}

VMQ_FILTER_EXPORT int32_t RemoveAccessFlagsForProcess(const char16_t* path, char16_t driveLetter)
{
    return accessRequest(cmdRemoveAccessFlagsForProcess, path, driveLetter, 0);
}

VMQ_FILTER_EXPORT int32_t RemoveAccessFlagsForDrive(char16_t driveLetter)
{
    return accessRequest(cmdRemoveAccessFlagsForDrive, nullptr, driveLetter, 0);
}

VMQ_FILTER_EXPORT int32_t AddReparseData(const char16_t* first, const char16_t* second)
{
    ReparseMessage message;
    if (const int32_t hr = buildReparseMessage(cmdAddReparseData, first, second, &message))
        return hr;
    return sendWithoutReply(message);
}

VMQ_FILTER_EXPORT int32_t RemoveReparseData(const char16_t* first)
{
    ReparseMessage message;
    if (const int32_t hr = buildReparseMessage(cmdRemoveReparseData, first, nullptr, &message))
        return hr;
    return sendWithoutReply(message);
}

VMQ_FILTER_EXPORT int32_t RemoveReparseDataForDrive(char16_t driveLetter)
{
    return sendWithoutReply(buildRemoveForDriveMessage(driveLetter));
}

VMQ_FILTER_EXPORT int32_t GetVolumeMinifilterVersion(uint32_t* version)
{
    if (!version)
        return kNullPointer;
    const FilterMessageHeader header = bareHeader(cmdGetVolumeMinifilterVersion);
    return portRequest(&header, sizeof(header), version, kVersionReplySize);
}

VMQ_FILTER_EXPORT int32_t GetReparseData(void* reply)
{
    if (!reply)
        return kNullPointer;
    const FilterMessageHeader header = bareHeader(cmdGetReparseData);
    return portRequest(&header, sizeof(header), reply, kReparseDataReplySize);
}

VMQ_FILTER_EXPORT int32_t ClearReparseData() { return sendWithoutReply(bareHeader(cmdClearReparseData)); }

VMQ_FILTER_EXPORT int32_t GetRestrictedProcessListForDrive(void* reply)
{
    if (!reply)
        return kNullPointer;
    const FilterMessageHeader header = bareHeader(cmdGetRestrictedProcessListForDrive);
    return portRequest(&header, sizeof(header), reply, kRestrictedListReplySize);
}
