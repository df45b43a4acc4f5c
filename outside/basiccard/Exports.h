#pragma once

#include "SimReaders.h"

#define BC_EXPORT extern "C" __attribute__((visibility("default")))
// An export the simulated libraries offer but do not carry out.
#define BC_UNSUPPORTED(name) BC_EXPORT int32_t name() { return bcsim::kNotSupported; }
