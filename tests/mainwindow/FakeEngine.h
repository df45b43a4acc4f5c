#pragma once

#include "core/VMQEngine.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vmqtest {

// A recording engine for window tests: answers from this state, counts the calls it gets.
struct FakeEngineState {
    std::vector<int> driverStatusAnswers; // one per call; the last one repeats; empty: 0
    int driverStatusCalls = 0;
    int32_t driverVersion = 0x815;
    int32_t aesNiPresent = 1;
    int32_t aesNiEnabled = 1;
    int32_t aesNiSwitchResult = 0;
    int32_t mountedResult = 0;
    std::map<char, std::u16string> mounted; // letter -> path as the engine reports it
    std::vector<std::string> calls;
};

FakeEngineState& fakeEngine();
void resetFakeEngine();
std::unique_ptr<vmq::TVMQEngine> makeFakeEngine();

} // namespace vmqtest
