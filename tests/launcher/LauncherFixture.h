#pragma once

// A system root with a drive file that holds one file, made with the stand-in's own daemon,
// which is stopped again: the launcher then finds no engine running and no engine installed.

#include "support/MachineNeeds.h"
#include "outside/engine/DriverFixture.h"
#include "outside/engine/EngineDriverApi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace vmqtest {

inline const char* const DrivePassword = "geheim";
inline const char* const DriveFileText = "Inhalt des Laufwerks";

struct LauncherFixture {
    LauncherFixture()
    {
        // Without the drive daemon's needs the test skips; nothing to prepare.
        if (!missingOnMachine({ Need::Drives }).empty())
            return;
        std::string missing;
        EXPECT_TRUE(api.load(missing)) << missing;
        std::filesystem::create_directories(fx.sub("stick"));
        std::filesystem::create_directories(fx.sub("tmp"));
        drive = fx.sub("stick/drive.vmq");
        if (!fx.start()) {
            ADD_FAILURE() << "daemon";
            return;
        }
        int64_t size = 8 * 1024;
        int32_t fsFlag = 1, reserved = 0, quick = 1, expandable = 0;
        EXPECT_EQ(0, api.CreateNewVolumeEx(drive.c_str(), DrivePassword, "Z", &size, nullptr, 12, 0, 0, 0, 0, 0, 0,
                                           &fsFlag, &reserved, &quick, &reserved, &expandable));
        int32_t cache = 0, ro = 0, force = 0;
        EXPECT_EQ(0, api.KalvoMountWithOffset(0, "Y", drive.c_str(), &cache, &ro, DrivePassword));
        EXPECT_TRUE(writeFile(fx.letterLink('Y') + "/hallo.txt", DriveFileText));
        EXPECT_EQ(0, api.UnMount("Y", &force));
        fx.stop();
    }

    // Folders the launcher extracted into that still exist.
    int extractionFolders() const
    {
        int n = 0;
        for (auto& e : std::filesystem::directory_iterator(fx.sub("tmp")))
            n += e.path().filename().string().rfind("VMQVagant-", 0) == 0;
        return n;
    }

    // Whether the engine the launcher loaded for its session answers; only the launcher's library
    // looks for it, the main program's (`api`) never does.
    bool sessionEngineAnswers() const
    {
        return statusAt(fx.sub("run/user/" + std::to_string(::getuid()) + "/session-engine/engine.sock"));
    }

    DriverFixture fx;
    EngineDriverApi api;
    std::string drive;
};

} // namespace vmqtest
