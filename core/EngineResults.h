#pragma once

#include "contracts/EngineResultCodes.h"

// The result codes of the engine's interface: every engine call returns one of these.
namespace vmq {
namespace EngineCode = vmqc::rc;
} // namespace vmq
