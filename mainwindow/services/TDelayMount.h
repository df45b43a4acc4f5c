#pragma once

#include <string>

namespace vmq {

// A drive file dropped on a slot, kept until the deferred open runs.
struct TDelayMount {
    std::string file;
    std::string letter;
    bool readOnly = false;
};

} // namespace vmq
