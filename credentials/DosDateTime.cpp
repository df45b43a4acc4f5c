/*
 * Packs a local time into a 32-bit DOS date-time and unpacks it again, clamping years before 1980
 * and after 2107 to the first and last values the format can hold.
 */
#include "credentials/DosDateTime.h"

namespace vmq {

uint32_t ToDosDateTime(const QDateTime& local)
{
    const QDateTime t = local.toLocalTime();
    const QDate d = t.date();
    const QTime c = t.time();
    if (d.year() < 1980)
        return (1u << 21) | (1u << 16);
    if (d.year() > 2107)
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    // Example: 2024-03-15 13:45:31 gives year field 44, month 3, day 15, hour 13, minute 45 and
    // seconds field 15. The odd second is lost and reads back as :30.
    return uint32_t(d.year() - 1980) << 25 | uint32_t(d.month()) << 21 | uint32_t(d.day()) << 16
        | uint32_t(c.hour()) << 11 | uint32_t(c.minute()) << 5 | uint32_t(c.second() / 2);
}

QDateTime FromDosDateTime(uint32_t dos)
{
    // The fields are not checked; the result is a local time built from whatever the bits hold.
    const QDate date(int(dos >> 25) + 1980, int((dos >> 21) & 15), int((dos >> 16) & 31));
    const QTime time(int((dos >> 11) & 31), int((dos >> 5) & 63), int((dos & 31) * 2));
    return QDateTime(date, time);
}

} // namespace vmq
