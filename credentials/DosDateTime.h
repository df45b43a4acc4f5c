#pragma once

#include <QDateTime>

#include <cstdint>

namespace vmq {

// DOS date-time of a local time: bits 25..31 year - 1980, 21..24 month, 16..20 day, 11..15 hour,
// 5..10 minute, 0..4 seconds / 2. Times before 1980 give 1980-01-01 00:00, after 2107 the last
// representable second. Compare these values unsigned: from 2044 on bit 31 is set.
uint32_t ToDosDateTime(const QDateTime& local);
QDateTime FromDosDateTime(uint32_t dos);

} // namespace vmq
