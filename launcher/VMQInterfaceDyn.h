#pragma once

// The launcher's own, smaller binding of the engine library: the first part of the main
// binding's order (VMQ_ENGINE_LAUNCHER_EXPORTS, GetMaxVolumeSizeInKByte ..
// CreateNewVolumeQuickDetached), so that a library without the speed and AES-instruction exports
// still serves the launcher. It is the main binding bound with fewer exports; the pointers of
// the others stay null.

#include "core/VMQEngine.h"

#include <memory>
#include <string>
#include <vector>

namespace vmq::launcher {

// Create and Bind (BindingFactory) bind the launcher's exports; a missing one releases the library and
// raises EngineExportMissing with that export's name.
class TVMQEngine : public vmq::TVMQEngine, public BindingFactory<TVMQEngine> {
public:
    using BindingFactory<TVMQEngine>::Create;
    using BindingFactory<TVMQEngine>::Bind;
    ~TVMQEngine() override; // releases the library

    static const std::vector<std::string>& ExportNamesInBindingOrder();

private:
    friend class BindingFactory<TVMQEngine>;
    TVMQEngine() : vmq::TVMQEngine(Exports::LauncherOnly) { }
};

} // namespace vmq::launcher
