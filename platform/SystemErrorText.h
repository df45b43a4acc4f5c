#pragma once

#include <QString>

#include <cstdint>

namespace vmq {

// The system's text for a Windows error code, as a German Windows words it, for the codes that
// the platform layers report; any other code gets a text that names its number.
QString SystemErrorText(uint32_t code);

} // namespace vmq
