// Exports that the system binds but never calls: they exist so that binding succeeds.

#include "EngineExports.h"

#include "container/ResultCodes.h"

// Each export in this list takes no arguments and only returns NotSupported, with no other effect.
VMQE_EXPORT int32_t SetEngineMode(void) { return vmqe::rc::NotSupported; }
VMQE_EXPORT int32_t MountWithOffset(void) { return vmqe::rc::NotSupported; }
VMQE_EXPORT int32_t MountWithOffsetFixed(void) { return vmqe::rc::NotSupported; }
// All of the create calls below refuse in the same way, so no volume or device can be created
// through this interface.
VMQE_EXPORT int32_t CreateNewVolume(void) { return vmqe::rc::NotSupported; }
VMQE_EXPORT int32_t CreateNewVolumeQuickDetached(void) { return vmqe::rc::NotSupported; }
VMQE_EXPORT int32_t CreateHiddenVolumeWithOffset(void) { return vmqe::rc::NotSupported; }
VMQE_EXPORT int32_t CreateNewRawDevice(void) { return vmqe::rc::NotSupported; }
VMQE_EXPORT int32_t CheckVMQVolumePasswordWithOffset(void) { return vmqe::rc::NotSupported; }
VMQE_EXPORT int32_t ClearVMQVolumePasswordWithOffset(void) { return vmqe::rc::NotSupported; }
VMQE_EXPORT int32_t VMQGetContainerContentsWithOffset(void) { return vmqe::rc::NotSupported; }
VMQE_EXPORT int32_t VMQSetContainerContentsWithOffset(void) { return vmqe::rc::NotSupported; }
VMQE_EXPORT int32_t VMQClearAllNamedPropertiesWithOffset(void) { return vmqe::rc::NotSupported; }
VMQE_EXPORT int32_t CurrentUserIsAdmin(void) { return vmqe::rc::NotSupported; }
// Even plain queries such as the processor count return the error code, never a value.
VMQE_EXPORT int32_t GetNumProcessors(void) { return vmqe::rc::NotSupported; }
VMQE_EXPORT int32_t VMQFormatDriveNTFS(void) { return vmqe::rc::NotSupported; }
