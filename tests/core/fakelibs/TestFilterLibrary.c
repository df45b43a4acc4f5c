/* A small filter library for the binding tests: the 14 exports, OMIT_<name> leaves one out. */

#include <stdint.h>

/* Default visibility makes each function a dynamic export that the binder can look up by name. */
#define EXPORT __attribute__((visibility("default")))
/* Each simple export takes no arguments and returns status 0, and sits in its own OMIT_ guard so a
   variant can leave it out. */
#define SIMPLE(name)                                                                                                   \
    EXPORT int32_t name(void) { return 0; }

#ifndef OMIT_GetVolumeMinifilterVersion
/* Reports version 7 through a non-null pointer, the value the binding test reads back. */
EXPORT int32_t GetVolumeMinifilterVersion(uint32_t* version) { if (version) *version = 7; return 0; }
#endif
#ifndef OMIT_InstallFilter
/* InstallFilter and UninstallFilter return nothing, unlike every other export here. */
EXPORT void InstallFilter(void) { }
#endif
#ifndef OMIT_UninstallFilter
EXPORT void UninstallFilter(void) { }
#endif
#ifndef OMIT_StopFilter
SIMPLE(StopFilter)
#endif
#ifndef OMIT_StartFilter
SIMPLE(StartFilter)
#endif
#ifndef OMIT_AddAccessFlagsForProcess
SIMPLE(AddAccessFlagsForProcess)
#endif
#ifndef OMIT_RemoveAccessFlagsForProcess
SIMPLE(RemoveAccessFlagsForProcess)
#endif
#ifndef OMIT_AddReparseData
SIMPLE(AddReparseData)
#endif
#ifndef OMIT_RemoveReparseData
SIMPLE(RemoveReparseData)
#endif
#ifndef OMIT_RemoveAccessFlagsForDrive
SIMPLE(RemoveAccessFlagsForDrive)
#endif
#ifndef OMIT_GetReparseData
SIMPLE(GetReparseData)
#endif
#ifndef OMIT_ClearReparseData
SIMPLE(ClearReparseData)
#endif
#ifndef OMIT_RemoveReparseDataForDrive
SIMPLE(RemoveReparseDataForDrive)
#endif
#ifndef OMIT_GetRestrictedProcessListForDrive
SIMPLE(GetRestrictedProcessListForDrive)
#endif
