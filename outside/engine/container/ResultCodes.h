#pragma once

#include "contracts/EngineResultCodes.h"

// The engine's result codes, as the system translates them into messages.
namespace vmqe {
namespace rc = vmqc::rc;
} // namespace vmqe
