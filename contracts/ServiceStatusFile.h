#pragma once

// How a program started as a service tells the service table its state: the file named by
// VMQ_SERVICE_STATUS holds one line "<state> <checkpoint> <wait hint ms>" (states as the service
// table counts them: 1 stopped, 2 start pending, 4 running), replaced whole at each report.

#include <cstdlib>
#include <string>

#include "contracts/AtomicFile.h"

namespace vmq::contracts {

inline constexpr const char* kServiceStatusVariable = "VMQ_SERVICE_STATUS";

inline std::string serviceStatusLine(int state, int checkPoint, int waitHintMs)
{
    return std::to_string(state) + ' ' + std::to_string(checkPoint) + ' ' + std::to_string(waitHintMs) + '\n';
}

// True when the state was written or nobody asked for it (not started as a service); false with
// `error` when the file could not be replaced.
[[nodiscard]] inline bool reportServiceStatus(int state, int checkPoint, int waitHintMs, std::string& error)
{
    error.clear();
    const char* file = std::getenv(kServiceStatusVariable);
    if (!file || !*file)
        return true;
    return writeFileAtomically(file, serviceStatusLine(state, checkPoint, waitHintMs), 0644, error);
}

} // namespace vmq::contracts
