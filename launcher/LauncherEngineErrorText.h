#pragma once

#include <QString>

#include <cstdint>

namespace vmq {

// The launcher's own, shorter table of engine result texts (no code suffix).
QString LauncherEngineErrorText(int32_t code);

} // namespace vmq
