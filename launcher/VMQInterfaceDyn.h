#pragma once

// The launcher's own, smaller binding of the engine library: the first 40 exports of the
// main binding's order (GetMaxVolumeSizeInKByte .. CreateNewVolumeQuickDetached), so that a
// library without the speed and AES-instruction exports still serves the launcher. It is the
// main binding bound with fewer exports; the pointers of the other twelve stay null.

#include "core/VMQEngine.h"

#include <memory>
#include <string>
#include <vector>

namespace vmq::launcher {

class TVMQEngine : public vmq::TVMQEngine {
public:
    // Loads the library (empty name: "VMQEngine.DLL") and binds the 40 exports; a library that
    // does not load gives an object that is not loaded; a missing export releases the library
    // and raises EngineExportMissing with that export's name.
    static std::unique_ptr<TVMQEngine> Create(const std::string& libraryPath);
    static std::unique_ptr<TVMQEngine> Bind(const SymbolResolver& resolve);
    ~TVMQEngine() override; // releases the library

    static const std::vector<std::string>& ExportNamesInBindingOrder();

private:
    TVMQEngine() : vmq::TVMQEngine(Exports::LauncherOnly) { }
};

} // namespace vmq::launcher
