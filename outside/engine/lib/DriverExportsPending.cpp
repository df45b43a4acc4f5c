// Until the driver's exports land: the driver does not answer, and nothing it does is available.
// (Removed when DriverExports.cpp arrives.)

#include "EngineExports.h"

#include "container/ResultCodes.h"

using namespace vmqe;

// Every call answers DriverNotReady at once; nothing here starts or reaches a daemon, so the
// answer is the same on each call.
VMQE_EXPORT int32_t GetDriverStatus(void) { return rc::DriverNotReady; }
// 0 is what a caller gets as version when no driver answers.
VMQE_EXPORT int32_t GetDriverVersion(void) { return 0; }
// The path is never looked at, not even for null or empty, so BadParameter never comes back.
VMQE_EXPORT int32_t VMQOpenDriver(const char*) { return rc::DriverNotReady; }
VMQE_EXPORT int32_t VMQCloseDriver(int32_t*) { return rc::DriverNotReady; }
VMQE_EXPORT int32_t DriverDetach(void) { return rc::DriverNotReady; }
VMQE_EXPORT int32_t KillDriverPasswordCache(void) { return rc::DriverNotReady; }
// The caller's buffer is left untouched: no mask or paths are written into it.
VMQE_EXPORT int32_t GetMountedDrives(void*) { return rc::DriverNotReady; }
// Neither mount form writes through `cache` or `readOnly`; both keep the caller's values.
VMQE_EXPORT int32_t KalvoMountWithOffset(int64_t, const char*, const char*, int32_t*, int32_t*, const char*)
{
    return rc::DriverNotReady;
}
VMQE_EXPORT int32_t KalvoMountWithOffsetFixed(int64_t, const char*, const char*, int32_t*, int32_t*, const char*)
{
    return rc::DriverNotReady;
}
VMQE_EXPORT int32_t UnMount(const char*, int32_t*) { return rc::DriverNotReady; }
// No container or device is created, so there is nothing to remove afterwards.
VMQE_EXPORT int32_t CreateNewVolumeEx(const char*, const char*, const char*, int64_t*, EngineProgressCallback, int32_t,
                                      int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*,
                                      int32_t*, int32_t*, int32_t*)
{
    return rc::DriverNotReady;
}
VMQE_EXPORT int32_t CreateNewRawDeviceEx(const char*, const char*, const char*, EngineProgressCallback, int32_t,
                                         int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*,
                                         int32_t*, int32_t*)
{
    return rc::DriverNotReady;
}
// The outer drive is neither shrunk nor changed.
VMQE_EXPORT int32_t CreateHiddenVolumeWithOffsetEx(const char*, const char*, const char*, const char*, int64_t*,
                                                   EngineProgressCallback, int32_t, int32_t, int32_t, int32_t,
                                                   int32_t, int32_t, int64_t, int32_t*, int32_t*, int32_t*)
{
    return rc::DriverNotReady;
}
// Unlike the others this answers NotSupported, and no probe file is made in the folder.
VMQE_EXPORT int32_t VMQDoesDriveSupportExpandable(const char*) { return rc::NotSupported; }
