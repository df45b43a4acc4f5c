#include "mainwindow/drives/BoundDriveEngine.h"

#include "core/EngineKeyText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using vmq::TVMQEngine;

namespace {

// What the engine's exports received, recorded by plain C functions bound in place of the
// library's.
struct Recorded {
    std::vector<std::string> calls;
    int32_t cacheFlagOut = 1;
    int32_t forceSeen = -1;
};
Recorded recorded;

std::string mountText(const char* name, int64_t offset, const char* letter, const char* path, int32_t* cache,
    int32_t* readOnly, const char* password)
{
    return std::string(name) + "(" + std::to_string(offset) + "," + letter + "," + path + "," + std::to_string(*cache)
        + "," + std::to_string(*readOnly) + "," + password + ")";
}

extern "C" int32_t fakeMount(int64_t offset, const char* letter, const char* path, int32_t* cache, int32_t* readOnly,
    const char* password)
{
    recorded.calls.push_back(mountText("KalvoMountWithOffset", offset, letter, path, cache, readOnly, password));
    *cache = recorded.cacheFlagOut;
    return 0;
}
extern "C" int32_t fakeMountFixed(int64_t offset, const char* letter, const char* path, int32_t* cache,
    int32_t* readOnly, const char* password)
{
    recorded.calls.push_back(mountText("KalvoMountWithOffsetFixed", offset, letter, path, cache, readOnly, password));
    return 3;
}
extern "C" int32_t fakeUnMount(const char* letter, int32_t* force)
{
    recorded.calls.push_back(std::string("UnMount(") + letter + "," + std::to_string(*force) + ")");
    return 7;
}
extern "C" int32_t fakeTryFind(const char* path, int64_t* offset, int32_t* version)
{
    recorded.calls.push_back(std::string("VMQTryFindVolumeOffset(") + path + ")");
    *offset = 0x100000005LL;
    *version = 6;
    return 0;
}
extern "C" int32_t fakeDevicePresent(const char*)
{
    return 0x100; // only the low byte counts
}
extern "C" int32_t fakeUnused()
{
    return 0;
}

std::unique_ptr<TVMQEngine> boundFake()
{
    return TVMQEngine::Bind([](const char* name) -> void* {
        const std::string n = name;
        if (n == "KalvoMountWithOffset")
            return reinterpret_cast<void*>(&fakeMount);
        if (n == "KalvoMountWithOffsetFixed")
            return reinterpret_cast<void*>(&fakeMountFixed);
        if (n == "UnMount")
            return reinterpret_cast<void*>(&fakeUnMount);
        if (n == "VMQTryFindVolumeOffset")
            return reinterpret_cast<void*>(&fakeTryFind);
        if (n == "VMQIsDevicePresent")
            return reinterpret_cast<void*>(&fakeDevicePresent);
        return reinterpret_cast<void*>(&fakeUnused);
    });
}

} // namespace

TEST(BoundDriveEngine, HandsArgumentsToTheExportsInTheirOrder)
{
    recorded = {};
    auto engine = boundFake();
    vmq::BoundDriveEngine bound(*engine);

    int64_t offset = -1;
    int32_t version = 0;
    EXPECT_EQ(bound.TryFindVolumeOffset("/d/a.vmq", offset, version), 0);
    EXPECT_EQ(offset, 0x100000005LL);
    EXPECT_EQ(version, 6);
    EXPECT_FALSE(bound.IsDevicePresent("/dev/x"));

    int32_t cache = 0, readOnly = 1;
    const vmq::SecureString key(std::string("a\0b", 3));
    const vmq::SecureString keyText = vmq::EngineKeyText(key);
    EXPECT_EQ(bound.Mount(false, 0x100000005LL, "Y", "/d/a.vmq", cache, readOnly, keyText.c_str()), 0);
    EXPECT_EQ(cache, 1);
    EXPECT_EQ(bound.Mount(true, 0, "Z", "/d/b.vmq", cache, readOnly, "a"), 3);
    int32_t force = 1;
    EXPECT_EQ(bound.UnMount("Y", force), 7);

    const std::vector<std::string> expected = {
        "VMQTryFindVolumeOffset(/d/a.vmq)",
        "KalvoMountWithOffset(4294967301,Y,/d/a.vmq,0,1,610062)",
        "KalvoMountWithOffsetFixed(0,Z,/d/b.vmq,1,1,a)",
        "UnMount(Y,1)",
    };
    EXPECT_EQ(recorded.calls, expected);
}
