/*
 * Checks that BoundDriveEngine hands each call to the engine library's exports with the arguments
 * in the export's own order, and turns their out-parameters and buffers back into typed results.
 * boundFake binds a TVMQEngine whose resolver returns the plain C fakes below by export name. Each
 * fake appends a text of what it received to the shared Recorded instance, so a test compares that
 * list with the expected calls in order. The globals recorded and reportSize outlive a test, so
 * each test resets them first. The last test builds the wrapper from a factory that yields no
 * engine and checks that the calls it tries are refused.
 */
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
    // One text per export call, in call order; fakes that record nothing, such as
    // fakeDevicePresent, leave no entry.
    std::vector<std::string> calls;
    // Written back by fakeMount through the cache pointer; the first test relies on the default 1.
    int32_t cacheFlagOut = 1;
    int32_t forceSeen = -1;
};
Recorded recorded;

// Reads both flags through their pointers when called, so the text shows the values the caller
// passed before any fake writes back.
std::string mountText(const char* name, int64_t offset, const char* letter, const char* path, int32_t* cache,
    int32_t* readOnly, const char* password)
{
    return std::string(name) + "(" + std::to_string(offset) + "," + letter + "," + path + "," + std::to_string(*cache)
        + "," + std::to_string(*readOnly) + "," + password + ")";
}

extern "C" int32_t fakeMount(int64_t offset, const char* letter, const char* path, int32_t* cache, int32_t* readOnly,
    const char* password)
{
    // Recorded before *cache is overwritten, so the entry holds the caller's flag and the caller
    // then sees cacheFlagOut.
    recorded.calls.push_back(mountText("KalvoMountWithOffset", offset, letter, path, cache, readOnly, password));
    *cache = recorded.cacheFlagOut;
    return 0;
}
extern "C" int32_t fakeMountFixed(int64_t offset, const char* letter, const char* path, int32_t* cache,
    int32_t* readOnly, const char* password)
{
    // Returns 3 and leaves *cache untouched, so a test tells which export Mount chose by both the
    // result and the recorded name.
    recorded.calls.push_back(mountText("KalvoMountWithOffsetFixed", offset, letter, path, cache, readOnly, password));
    return 3;
}
extern "C" int32_t fakeUnMount(const char* letter, int32_t* force)
{
    // Returns 7 so the test can see UnMount pass the export's result through unchanged.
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
// The first test expects IsDevicePresent to be false for 0x100, so a test of the whole 32-bit
// value against zero would fail it.
extern "C" int32_t fakeDevicePresent(const char*)
{
    return 0x100; // only the low byte counts
}
extern "C" int32_t fakeUnused()
{
    // Every export name the resolver does not know resolves to this, so the resolver never hands
    // Bind a null pointer.
    return 0;
}
// Writes the property's text, and reports the size it was told in `reportSize`.
int32_t reportSize = 0;
extern "C" int32_t fakeGetProperty(const char* path, const char* name, void* buffer, int32_t* size, int64_t offset)
{
    recorded.calls.push_back(std::string("VMQGetNamedPropertyWithOffset(") + path + "," + name + "," + std::to_string(*size)
        + "," + std::to_string(offset) + ")");
    std::memcpy(buffer, "1", 1); // no terminator: the caller's buffer must have one
    *size = reportSize;
    return 0;
}
extern "C" int32_t fakeResolve(uint32_t disk, uint32_t partition, int64_t* size, uint8_t* media, char* letters,
    uint8_t* type)
{
    recorded.calls.push_back("VMQResolveSymlink(" + std::to_string(disk) + "," + std::to_string(partition) + ")");
    *size = 4096;
    media[0] = 1;
    // Copies five bytes, the four letters and the terminator; the test expects the letters text to
    // hold just the four.
    std::memcpy(letters, "EFGH", 5);
    *type = 0x07;
    return 0;
}
extern "C" int32_t fakeCreate(const char* path, const char* password, const char* letter, int64_t* sizeKB,
    vmq::EngineProgressCallback, int32_t algorithm, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
    int32_t* fileSystem, int32_t*, int32_t* quick, int32_t*, int32_t* expandable)
{
    // Records only the arguments the tests choose; the progress callback and the unnamed flags are
    // left out of the text.
    recorded.calls.push_back(std::string("CreateNewVolumeEx(") + path + "," + password + "," + letter + ","
        + std::to_string(*sizeKB) + "," + std::to_string(algorithm) + "," + std::to_string(*fileSystem) + ","
        + std::to_string(*quick) + "," + std::to_string(*expandable) + ")");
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
        if (n == "VMQGetNamedPropertyWithOffset")
            return reinterpret_cast<void*>(&fakeGetProperty);
        if (n == "VMQResolveSymlink")
            return reinterpret_cast<void*>(&fakeResolve);
        if (n == "CreateNewVolumeEx")
            return reinterpret_cast<void*>(&fakeCreate);
        return reinterpret_cast<void*>(&fakeUnused);
    });
}

} // namespace

TEST(BoundDriveEngine, HandsArgumentsToTheExportsInTheirOrder)
{
    // Resets the calls and puts cacheFlagOut back to 1, since the fakes write into this global.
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
    // Three bytes with a zero in the middle; the expected list shows them reaching fakeMount as
    // "610062", two hex digits per byte, so the zero byte neither ends nor drops from the key
    // text.
    const vmq::SecureString key(std::string("a\0b", 3));
    const vmq::SecureString keyText = vmq::EngineKeyText(key);
    // false selects KalvoMountWithOffset, whose fake writes cacheFlagOut 1 into cache, checked on
    // the next line.
    EXPECT_EQ(bound.Mount(false, 0x100000005LL, "Y", "/d/a.vmq", cache, readOnly, keyText.c_str()), 0);
    EXPECT_EQ(cache, 1);
    // true selects the Fixed export; cache still holds 1 from the previous call, which is why the
    // recorded entry shows 1 there.
    EXPECT_EQ(bound.Mount(true, 0, "Z", "/d/b.vmq", cache, readOnly, "a"), 3);
    int32_t force = 1;
    EXPECT_EQ(bound.UnMount("Y", force), 7);

    // IsDevicePresent has no entry here because its fake records nothing.
    const std::vector<std::string> expected = {
        "VMQTryFindVolumeOffset(/d/a.vmq)",
        "KalvoMountWithOffset(4294967301,Y,/d/a.vmq,0,1,610062)",
        "KalvoMountWithOffsetFixed(0,Z,/d/b.vmq,1,1,a)",
        "UnMount(Y,1)",
    };
    EXPECT_EQ(recorded.calls, expected);
}

// The typed forms of the exports with buffers: a property only within the size offered, and
// kept as a terminated text; four letters without the engine's terminator.
TEST(BoundDriveEngine, BuffersOfTheExportsBecomeTexts)
{
    recorded = {};
    auto engine = boundFake();
    vmq::BoundDriveEngine bound(*engine);

    std::string value = "alt";
    reportSize = 1;
    // The wrapper takes the offset 7 before the value and the size 512, while the expected list
    // shows the export receiving the size first and then the offset.
    EXPECT_EQ(bound.GetNamedProperty("/d/a.vmq", "QC", 7, value, 512), 0);
    EXPECT_EQ(value, "1");
    // The fake wrote no terminator, so this checks that the text ends right after the one byte
    // taken.
    EXPECT_STREQ(value.c_str(), "1");
    // 513 against 512 offered: the value comes back empty rather than keeping "1" from the
    // previous call.
    reportSize = 513; // more than offered: nothing taken
    EXPECT_EQ(bound.GetNamedProperty("/d/a.vmq", "QC", 7, value, 512), 0);
    EXPECT_EQ(value, "");

    vmq::ResolvedVolume volume;
    EXPECT_EQ(bound.ResolveSymlink(1, 2, volume), 0);
    EXPECT_EQ(volume.size, 4096);
    EXPECT_EQ(volume.media[0], 1);
    EXPECT_EQ(volume.letters, "EFGH");
    EXPECT_EQ(volume.type, 0x07);

    int64_t sizeKB = 1024;
    // The three fields reach the export as its fileSystem, quick and expandable arguments,
    // recorded as 2,1,1.
    vmq::DriveEngine::VolumeFlags flags { 2, 1, 1 };
    // The letter 'Q' is passed as a char and recorded as the text "Q"; 12 reaches the algorithm
    // argument.
    EXPECT_EQ(bound.CreateVolume("/d/n.vmq", "k", 'Q', sizeKB, nullptr, 12, flags), 0);

    const std::vector<std::string> expected = {
        "VMQGetNamedPropertyWithOffset(/d/a.vmq,QC,512,7)",
        "VMQGetNamedPropertyWithOffset(/d/a.vmq,QC,512,7)",
        "VMQResolveSymlink(1,2)",
        "CreateNewVolumeEx(/d/n.vmq,k,Q,1024,12,2,1,1)",
    };
    EXPECT_EQ(recorded.calls, expected);
}

// Without a bound library every call answers kNotLoaded, and nothing is found or present.
TEST(BoundDriveEngine, WithoutALibraryEveryCallIsRefused)
{
    // The factory yields a null engine, so the wrapper has no library to call.
    vmq::BoundDriveEngine none([] { return static_cast<vmq::TVMQEngine*>(nullptr); });
    EXPECT_FALSE(none.Loaded());
    EXPECT_EQ(none.LibraryFile(), "");
    int64_t offset = 0;
    int32_t version = 0, force = 0;
    EXPECT_EQ(none.TryFindVolumeOffset("/d/a.vmq", offset, version), vmq::DriveEngine::kNotLoaded);
    EXPECT_EQ(none.UnMount("Y", force), vmq::DriveEngine::kNotLoaded);
    EXPECT_FALSE(none.IsDevicePresent("/dev/x"));
    EXPECT_EQ(none.MaxVolumeSizeInKByte('C'), 0);
    vmq::MountedDrivesInfo info;
    // Prefilled so the test can see GetMountedDrives reset the mask rather than leave it.
    info.LetterMask = 0xFF;
    EXPECT_EQ(none.GetMountedDrives(info), vmq::DriveEngine::kNotLoaded);
    EXPECT_EQ(info.LetterMask, 0u) << "the list is empty, not left as it was";
    // Prefilled with "alt" to see a refused GetNamedProperty clear the value.
    std::string value = "alt";
    EXPECT_EQ(none.GetNamedProperty("/d/a.vmq", "ID", 0, value, 512), vmq::DriveEngine::kNotLoaded);
    EXPECT_EQ(value, "");
}
