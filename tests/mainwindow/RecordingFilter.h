#pragma once

#include "core/VMQFilterEngine.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vmqtest {

// A filter library that records each call as a line ("AddAccessFlagsForProcess *.exe G 0") and
// answers from `results` by export name (0 when not listed); `failAfter` lets the n-th access
// rule fail. One per process: the binding takes plain function pointers.
struct RecordingFilterState {
    std::vector<std::string> calls;
    std::map<std::string, int32_t> results;
    int failAccessRule = -1; // 0-based index of the AddAccessFlagsForProcess call that fails
    int accessRules = 0;
    std::vector<std::string> withPrefix(const std::string& prefix) const;
};

RecordingFilterState& recordingFilter();
void resetRecordingFilter();
std::unique_ptr<vmq::TVMQFilterEngine> makeRecordingFilter();

} // namespace vmqtest
