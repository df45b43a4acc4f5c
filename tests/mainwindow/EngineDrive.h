#pragma once

// A drive made by the engine stand-in's create export, with one file on it.

#include "outside/engine/DriverFixture.h"

#include "core/EngineKeyText.h"
#include "core/SecureString.h"
#include "core/VMQEngine.h"
#include "credentials/KeyFile.h"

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

// Whether `key`, handed over through the key boundary, opens the drive (closed again at once).
inline ::testing::AssertionResult keyOpens(vmq::TVMQEngine& engine, const std::string& path, const vmq::SecureString& key)
{
    int32_t cache = 0, readOnly = 0, force = 0;
    const vmq::SecureString keyText = vmq::EngineKeyText(key);
    const int32_t result = engine.KalvoMountWithOffset(0, "Q", path.c_str(), &cache, &readOnly, keyText.c_str());
    if (result != 0)
        return ::testing::AssertionFailure() << "the engine answers " << result;
    if (engine.UnMount("Q", &force) != 0)
        return ::testing::AssertionFailure() << "opened, but does not close";
    return ::testing::AssertionSuccess();
}

// Whether the key file at `keyFile`, read as the key-file dialog reads it, opens the drive.
inline ::testing::AssertionResult keyFileOpens(vmq::TVMQEngine& engine, const std::string& path, const std::string& keyFile)
{
    vmq::KeyFile::Content content;
    if (vmq::KeyFile::Load(keyFile, {}, 0, content) != vmq::KeyFile::Status::Ok)
        return ::testing::AssertionFailure() << keyFile << " does not read as a key file";
    return keyOpens(engine, path, content.key);
}

} // namespace vmqtest
