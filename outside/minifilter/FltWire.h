#pragma once

// The port's messages as PROTOCOL.md lays them out; the filter library sends the same ones.

#include "contracts/FilterWire.h"

namespace vmqf {
using namespace vmqc::filter;
} // namespace vmqf
