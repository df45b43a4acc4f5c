#pragma once

#include "installer/TmxStorage.h"

namespace vmq {

// The installer's three payload stores, as linked into the program by
// vmq_embed_installer_payload(): the page texts ("stored") and the engine for Windows 10
// ("Engine10") and for earlier versions ("EngineN").
struct InstallerStores {
    TmxStorage stored;
    TmxStorage EngineN;
    TmxStorage Engine10;

    InstallerStores()
    {
        // A store that is missing stays empty: its items are then not found where they are needed,
        // and the installer says so there (the engine of its own payload cannot be loaded).
        std::string error;
        (void)stored.LoadFromEmbedded("stored", &error);
        (void)EngineN.LoadFromEmbedded("EngineN", &error);
        (void)Engine10.LoadFromEmbedded("Engine10", &error);
    }
};

} // namespace vmq
