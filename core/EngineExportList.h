#pragma once

#include "contracts/EngineExports.h"
