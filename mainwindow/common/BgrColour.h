#pragma once

#include <QColor>
#include <QString>

#include <cstdint>

namespace vmq {

// A Windows colour value 0x00BBGGRR as a style sheet colour.
inline QString BgrColourName(uint32_t bgr)
{
    return QColor(int(bgr & 0xff), int((bgr >> 8) & 0xff), int((bgr >> 16) & 0xff)).name();
}

} // namespace vmq
