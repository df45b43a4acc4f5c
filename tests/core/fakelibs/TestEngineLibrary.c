/* A small engine library for the binding tests: exports the 52 names of the engine with
 * simple answers. Built in several variants; OMIT_<name> leaves that export out.
 * VMQ_TEST_ENGINE_MOUNTED lists open drives for GetMountedDrives: "E=path;F=path". */

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Default visibility keeps each function visible to the dynamic loader even when the library is
   built with hidden symbols, so the binder can find it by name. */
#define EXPORT __attribute__((visibility("default")))

/* Matches the record GetMountedDrives fills. mask holds one bit per drive letter A to Z. paths
   holds one path of up to 260 16-bit units per letter, indexed by the letter minus 'A'. */
typedef struct {
    uint32_t mask;
    uint16_t paths[26][260];
} MountedDrivesInfo;

/* Defines a parameterless export returning a fixed int32_t; each use sits inside its own OMIT_
   guard so a variant build can drop that export. */
#define SIMPLE(name, value)                                                                                            \
    EXPORT int32_t name(void) { return value; }

#ifndef OMIT_GetMaxVolumeSizeInKByte
/* The binding test compares against these constants: 2147483648 KB, which is 2^31 KB, and
   2199023255552 bytes, which is 2^41 bytes; both come to 2 TiB. */
EXPORT int64_t GetMaxVolumeSizeInKByte(void) { return 2147483648LL; }
#endif
#ifndef OMIT_GetMaxVolumeSizeInKByteEx
/* Returns 1048576 for any letter, which is 1 GiB when read as KB. */
EXPORT int64_t GetMaxVolumeSizeInKByteEx(const char* letter) { (void)letter; return 1048576LL; }
#endif
#ifndef OMIT_GetMaxAllowedVolumeSizeInByte
/* The size is written only through a non-null pointer, and the status is always 0. */
EXPORT int32_t GetMaxAllowedVolumeSizeInByte(int64_t* size) { if (size) *size = 2199023255552LL; return 0; }
#endif
#ifndef OMIT_SetEngineMode
SIMPLE(SetEngineMode, 0)
#endif
#ifndef OMIT_GetDriverVersion
SIMPLE(GetDriverVersion, 0x815)
#endif
#ifndef OMIT_GetDriverStatus
EXPORT int32_t GetDriverStatus(void)
{
    /* The status is read from the environment on every call, so a test can change it between
       calls. An unset variable gives 0, and a non-numeric value also gives 0 through atoi. */
    const char* status = getenv("VMQ_TEST_ENGINE_DRIVER_STATUS");
    return status ? atoi(status) : 0;
}
#endif
#ifndef OMIT_GetMountedDrives
EXPORT int32_t GetMountedDrives(MountedDrivesInfo* info)
{
    /* The list reads letter, '=', path, with entries split by ';'. For example, "E=/a;F=/b" sets
       bits 4 and 5 of mask and fills paths[4] and paths[5]. */
    const char* list = getenv("VMQ_TEST_ENGINE_MOUNTED");
    /* A null record yields status 90 before any parsing. */
    if (!info)
        return 90;
    /* Parsing stops at the first entry that does not start with an upper-case letter followed by
       '=', and the rest of the list is ignored. */
    while (list && list[0] >= 'A' && list[0] <= 'Z' && list[1] == '=') {
        int index = list[0] - 'A';
        const char* path = list + 2;
        const char* end = strchr(path, ';');
        size_t length = end ? (size_t)(end - path) : strlen(path);
        /* The record is not cleared here, so bits and path units that are not written keep
           whatever the caller put there. */
        info->mask |= 1u << index;
        /* At most 259 units are copied, leaving the last of the 260 slots for a terminator from a
           zeroed record. Each byte becomes one 16-bit unit without decoding multi-byte characters. */
        for (size_t i = 0; i < length && i < 259; ++i)
            info->paths[index][i] = (unsigned char)path[i];
        /* Without a further ';' the current path ran to the end of the string, so the loop ends. */
        list = end ? end + 1 : NULL;
    }
    return 0;
}
#endif
#ifndef OMIT_MountWithOffset
SIMPLE(MountWithOffset, 0)
#endif
#ifndef OMIT_MountWithOffsetFixed
SIMPLE(MountWithOffsetFixed, 0)
#endif
#ifndef OMIT_KalvoMountWithOffset
EXPORT int32_t KalvoMountWithOffset(int64_t offset, const char* letter, const char* path, int32_t* cache,
    int32_t* readOnly, const char* password)
{
    (void)offset; (void)letter; (void)path; (void)cache; (void)readOnly; (void)password;
    /* Both mount calls return 6 whatever their arguments, and UnMount answers the same. */
    return 6;
}
#endif
#ifndef OMIT_KalvoMountWithOffsetFixed
EXPORT int32_t KalvoMountWithOffsetFixed(int64_t offset, const char* letter, const char* path, int32_t* cache,
    int32_t* readOnly, const char* password)
{
    (void)offset; (void)letter; (void)path; (void)cache; (void)readOnly; (void)password;
    return 6;
}
#endif
#ifndef OMIT_KillDriverPasswordCache
SIMPLE(KillDriverPasswordCache, 0)
#endif
#ifndef OMIT_UnMount
EXPORT int32_t UnMount(const char* letter, int32_t* force) { (void)letter; (void)force; return 6; }
#endif
#ifndef OMIT_VMQIsDevicePresent
EXPORT int32_t VMQIsDevicePresent(const char* path) { (void)path; return 0; }
#endif
#ifndef OMIT_VMQResolveSymlink
EXPORT int32_t VMQResolveSymlink(int32_t disk, int32_t part, int64_t* size, uint8_t* media, char* letters,
    uint8_t* type)
{
    (void)disk; (void)part; (void)size; (void)media; (void)letters; (void)type;
    /* Both symlink lookups answer 4400, a code the error-text table does not list. */
    return 4400;
}
#endif
#ifndef OMIT_VMQResolveSymlinkVista
EXPORT int32_t VMQResolveSymlinkVista(int32_t volume, int64_t* size, uint8_t* media, char* letters, uint8_t* type)
{
    (void)volume; (void)size; (void)media; (void)letters; (void)type;
    return 4400;
}
#endif
#ifndef OMIT_CreateNewVolume
/* The remaining exports answer a fixed 1 or 0, except VMQGlueFiles, which returns 6002, a code
   that has its own error text. */
SIMPLE(CreateNewVolume, 1)
#endif
#ifndef OMIT_CreateNewVolumeQuickDetached
SIMPLE(CreateNewVolumeQuickDetached, 1)
#endif
#ifndef OMIT_CreateHiddenVolumeWithOffset
SIMPLE(CreateHiddenVolumeWithOffset, 1)
#endif
#ifndef OMIT_CreateNewRawDevice
SIMPLE(CreateNewRawDevice, 1)
#endif
#ifndef OMIT_ChangeVMQVolumePasswordWithOffset
SIMPLE(ChangeVMQVolumePasswordWithOffset, 1)
#endif
#ifndef OMIT_CheckVMQVolumePasswordWithOffset
SIMPLE(CheckVMQVolumePasswordWithOffset, 1)
#endif
#ifndef OMIT_GetPasswordKindWithOffset
SIMPLE(GetPasswordKindWithOffset, 0)
#endif
#ifndef OMIT_ClearVMQVolumePasswordWithOffset
SIMPLE(ClearVMQVolumePasswordWithOffset, 1)
#endif
#ifndef OMIT_VMQGetContainerContentsWithOffset
SIMPLE(VMQGetContainerContentsWithOffset, 1)
#endif
#ifndef OMIT_VMQSetContainerContentsWithOffset
SIMPLE(VMQSetContainerContentsWithOffset, 1)
#endif
#ifndef OMIT_VMQGetNamedPropertyWithOffset
SIMPLE(VMQGetNamedPropertyWithOffset, 1)
#endif
#ifndef OMIT_VMQSetNamedPropertyWithOffset
SIMPLE(VMQSetNamedPropertyWithOffset, 1)
#endif
#ifndef OMIT_VMQDeleteNamedPropertyWithOffset
SIMPLE(VMQDeleteNamedPropertyWithOffset, 1)
#endif
#ifndef OMIT_VMQClearAllNamedPropertiesWithOffset
SIMPLE(VMQClearAllNamedPropertiesWithOffset, 1)
#endif
#ifndef OMIT_VMQTryFindVolumeOffset
SIMPLE(VMQTryFindVolumeOffset, 1)
#endif
#ifndef OMIT_VMQGlueFiles
SIMPLE(VMQGlueFiles, 6002)
#endif
#ifndef OMIT_VMQPartitionToFile
SIMPLE(VMQPartitionToFile, 1)
#endif
#ifndef OMIT_VMQFileToPartition
SIMPLE(VMQFileToPartition, 1)
#endif
#ifndef OMIT_VMQBackupKey
SIMPLE(VMQBackupKey, 1)
#endif
#ifndef OMIT_VMQRestoreKey
SIMPLE(VMQRestoreKey, 1)
#endif
#ifndef OMIT_VMQOpenDriver
SIMPLE(VMQOpenDriver, 0)
#endif
#ifndef OMIT_VMQCloseDriver
SIMPLE(VMQCloseDriver, 0)
#endif
#ifndef OMIT_CurrentUserIsAdmin
SIMPLE(CurrentUserIsAdmin, 0)
#endif
#ifndef OMIT_GetNumProcessors
SIMPLE(GetNumProcessors, 1)
#endif
#ifndef OMIT_VMQFormatDriveNTFS
SIMPLE(VMQFormatDriveNTFS, 1)
#endif
#ifndef OMIT_CreateNewVolumeEx
SIMPLE(CreateNewVolumeEx, 1)
#endif
#ifndef OMIT_CreateNewRawDeviceEx
SIMPLE(CreateNewRawDeviceEx, 1)
#endif
#ifndef OMIT_CreateHiddenVolumeWithOffsetEx
SIMPLE(CreateHiddenVolumeWithOffsetEx, 1)
#endif
#ifndef OMIT_VMQCopyExpandableQuorVolume
SIMPLE(VMQCopyExpandableQuorVolume, 1)
#endif
#ifndef OMIT_VMQMeasureSpeed
SIMPLE(VMQMeasureSpeed, 1)
#endif
#ifndef OMIT_VMQMeasureSpeedEx
SIMPLE(VMQMeasureSpeedEx, 1)
#endif
#ifndef OMIT_VMQDoesDriveSupportExpandable
SIMPLE(VMQDoesDriveSupportExpandable, 0)
#endif
#ifndef OMIT_DriverDetach
SIMPLE(DriverDetach, 0)
#endif
#ifndef OMIT_VMQIsAesNiHardwarePresent
SIMPLE(VMQIsAesNiHardwarePresent, 1)
#endif
#ifndef OMIT_VMQEnDisableNiSupport
SIMPLE(VMQEnDisableNiSupport, 0)
#endif
#ifndef OMIT_VMQIsAesNiEnabled
SIMPLE(VMQIsAesNiEnabled, 1)
#endif
