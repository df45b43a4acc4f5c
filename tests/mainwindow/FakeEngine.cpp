/*
 * Builds an engine whose exports are plain functions that answer from one process-wide
 * FakeEngineState, and most of them also append their name to its calls list. makeFakeEngine gives
 * TVMQEngine::Bind a lookup that maps each known export name to one of these functions and any
 * other name to fakeUnused, so an unlisted export still resolves and leaves "unused" in the
 * record. The functions read the state each time they are called, so answers a test sets after
 * binding still take effect. resetFakeEngine returns the state to its defaults.
 */
#include "FakeEngine.h"

#include <cstring>
#include <string>

namespace vmqtest {

namespace {

// Answer for every export name the table does not list: it records "unused" in calls and returns
// 1.
extern "C" int32_t fakeUnused()
{
    fakeEngine().calls.push_back("unused");
    return 1;
}
// Both size queries return the same fixed value, whatever letter is asked for.
extern "C" int64_t fakeMaxSize() { return 2147483648LL; }
extern "C" int64_t fakeMaxSizeOfLetter(const char*) { return 2147483648LL; }
extern "C" int32_t fakeDriverVersion() { return fakeEngine().driverVersion; }
extern "C" int32_t fakeDriverStatus()
{
    FakeEngineState& s = fakeEngine();
    // The index of this call is taken before the counter moves, then clamped to the last scripted
    // entry: with answers {3, 0} the first call returns 3 and every later call returns 0.
    const int call = s.driverStatusCalls++;
    s.calls.push_back("GetDriverStatus");
    if (s.driverStatusAnswers.empty())
        return 0;
    return s.driverStatusAnswers[std::min<size_t>(call, s.driverStatusAnswers.size() - 1)];
}
extern "C" int32_t fakeMountedDrives(vmq::MountedDrivesInfo* info)
{
    FakeEngineState& s = fakeEngine();
    s.calls.push_back("GetMountedDrives");
    for (const auto& [letter, path] : s.mounted) {
        // Each letter sets its bit counted from 'A' ('C' sets bit 2) and is ORed into the mask the
        // caller passed in. Its UTF-16 path is copied into that letter's row, at most 259
        // characters or 518 bytes, with no terminator, so the path ends where the caller's row
        // already holds a zero.
        info->LetterMask |= 1u << (letter - 'A');
        std::memcpy(info->Paths[letter - 'A'], path.data(), std::min<size_t>(path.size(), 259) * 2);
    }
    // The return code is scripted separately from the drive list, so a test can report failure and
    // filled-in drives together.
    return s.mountedResult;
}
extern "C" int32_t fakeKillDriverPasswordCache()
{
    fakeEngine().calls.push_back("KillDriverPasswordCache");
    return 0;
}
extern "C" int32_t fakeAesNiPresent() { return fakeEngine().aesNiPresent; }
extern "C" int32_t fakeAesNiEnabled() { return fakeEngine().aesNiEnabled; }
extern "C" int32_t fakeEnDisableNiSupport(int32_t useAesNi)
{
    // Records the requested value, e.g. "VMQEnDisableNiSupport(0)", and returns the scripted
    // result whatever the value.
    fakeEngine().calls.push_back("VMQEnDisableNiSupport(" + std::to_string(useAesNi) + ")");
    return fakeEngine().aesNiSwitchResult;
}

} // namespace

FakeEngineState& fakeEngine()
{
    // A function-local static, created on first use and shared by every fake export and test in
    // the process.
    static FakeEngineState state;
    return state;
}

void resetFakeEngine()
{
    // Assigning a fresh state clears the recorded calls, the driver status counter and every
    // scripted answer in one step.
    fakeEngine() = FakeEngineState();
}

// The self-test measures on its own thread: these answer without touching the recorded calls.
extern "C" int32_t fakeMeasureSpeed(int64_t*, int64_t*)
{
    return 1;
}

extern "C" int32_t fakeMeasureSpeedEx(int64_t*, int64_t*, int64_t*, int64_t*)
{
    return 1;
}

std::unique_ptr<vmq::TVMQEngine> makeFakeEngine()
{
    // The map is captured by copy, so the lookup still works after this function returns.
    const std::map<std::string, void*> answers = {
        { "GetMaxVolumeSizeInKByte", reinterpret_cast<void*>(&fakeMaxSize) },
        { "GetMaxVolumeSizeInKByteEx", reinterpret_cast<void*>(&fakeMaxSizeOfLetter) },
        { "GetDriverVersion", reinterpret_cast<void*>(&fakeDriverVersion) },
        { "GetDriverStatus", reinterpret_cast<void*>(&fakeDriverStatus) },
        { "GetMountedDrives", reinterpret_cast<void*>(&fakeMountedDrives) },
        { "VMQIsAesNiHardwarePresent", reinterpret_cast<void*>(&fakeAesNiPresent) },
        { "VMQIsAesNiEnabled", reinterpret_cast<void*>(&fakeAesNiEnabled) },
        { "VMQEnDisableNiSupport", reinterpret_cast<void*>(&fakeEnDisableNiSupport) },
        { "KillDriverPasswordCache", reinterpret_cast<void*>(&fakeKillDriverPasswordCache) },
        { "VMQMeasureSpeed", reinterpret_cast<void*>(&fakeMeasureSpeed) },
        { "VMQMeasureSpeedEx", reinterpret_cast<void*>(&fakeMeasureSpeedEx) },
    };
    return vmq::TVMQEngine::Bind([answers](const char* name) -> void* {
        auto found = answers.find(name);
        return found != answers.end() ? found->second : reinterpret_cast<void*>(&fakeUnused);
    });
}

} // namespace vmqtest
