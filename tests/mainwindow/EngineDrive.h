#pragma once

// A drive made by the engine stand-in's create export, with one file on it.

#include "outside/engine/DriverFixture.h"

#include "core/EngineKeyText.h"
#include "core/SecureString.h"
#include "core/VMQEngine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace vmqtest {

inline int32_t noProgress(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}

// Makes a drive with the engine's create export, the key going through the key boundary as
// every caller's does; writes one file on it.
inline void makeDrive(vmq::TVMQEngine& engine, DriverFixture& fx, const std::string& path, const vmq::SecureString& key)
{
    int64_t sizeKB = 32 * 1024;
    int32_t fileSystem = 1, reserved = 0, quick = 1, expandable = 0;
    {
        const vmq::SecureString keyText = vmq::EngineKeyText(key);
        ASSERT_EQ(engine.CreateNewVolumeEx(path.c_str(), keyText.c_str(), "Z", &sizeKB, noProgress, 12, 0, 0, 0, 0, 0, 0,
                      &fileSystem, &reserved, &quick, &reserved, &expandable),
            0);
    }
    int32_t cache = 0, readOnly = 0;
    const vmq::SecureString keyText = vmq::EngineKeyText(key);
    ASSERT_EQ(engine.KalvoMountWithOffset(0, "Q", path.c_str(), &cache, &readOnly, keyText.c_str()), 0);
    std::ofstream(fx.letterLink('q') + "/brief.txt") << "Sehr geehrte Damen und Herren";
    int32_t force = 0;
    ASSERT_EQ(engine.UnMount("Q", &force), 0);
}

} // namespace vmqtest
