#pragma once

// The engine library's exports, as the system binds them by name: each declared with its type
// from contracts/EnginePrototypes.h, so a definition here that differs from the contract does
// not build. C linkage, 8-bit (UTF-8) texts, 64-bit offsets by value, every buffer owned by the
// caller.

#include "contracts/EnginePrototypes.h"

#include <cstdint>

#define VMQE_EXPORT extern "C" __attribute__((visibility("default")))

using EngineProgressCallback = vmq::contracts::EngineProgressCallback;
using MountedDrivesInfo = vmq::contracts::MountedDrivesInfo;

#define VMQE_DECLARE_EXPORT(name) VMQE_EXPORT vmq::contracts::engine::name##Fn name;
VMQ_ENGINE_EXPORTS_IN_BINDING_ORDER(VMQE_DECLARE_EXPORT)
#undef VMQE_DECLARE_EXPORT
