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
        std::string error;
        stored.LoadFromEmbedded("stored", &error);
        EngineN.LoadFromEmbedded("EngineN", &error);
        Engine10.LoadFromEmbedded("Engine10", &error);
    }
};

} // namespace vmq
