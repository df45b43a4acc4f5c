/*
 * Records which sectors failed to reach the container, in two maps keyed by first sector: kept
 * runs carry their cipher text, lost runs only their end sector. Each change first erases its
 * range from the maps, splitting runs that straddle it, so a sector sits in at most one run of
 * either map. Kept bytes count against this drive's bound and, through a shared atomic total, the
 * daemon's. An atomic flag mirrors whether anything is recorded, so callers can skip the mutex
 * when it is clear.
 */
#include "outside/engine/daemon/UnstoredWrites.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <new>

namespace vmqe {

namespace {

// What every drive of this daemon keeps together.
std::atomic<size_t> g_daemonKept {0};

// Adds bytes to the daemon total only if it stays within kDaemonBound, retrying when another drive
// changed the total meanwhile; min keeps the subtraction from wrapping. With 250 MiB held, 8 MiB
// is refused since 250 > 256 - 8.
bool reserve(size_t bytes)
{
    size_t now = g_daemonKept.load();
    do {
        if (now > UnstoredWrites::kDaemonBound - std::min(bytes, UnstoredWrites::kDaemonBound))
            return false;
    } while (!g_daemonKept.compare_exchange_weak(now, now + bytes));
    return true;
}

} // namespace

// A sector size of 0 becomes 512, so sectorsOf never divides by zero.
UnstoredWrites::UnstoredWrites(uint32_t sectorSize, size_t bound) : m_sectorSize(sectorSize ? sectorSize : 512), m_bound(bound)
{
}

UnstoredWrites::~UnstoredWrites() { discard(); }

void UnstoredWrites::updateAny() { m_any.store(!m_kept.empty() || !m_lost.empty() || m_lostUnknown != 0, std::memory_order_release); }

void UnstoredWrites::eraseKept(uint64_t first, uint64_t end)
{
    // Steps back to a run that starts before first but reaches past it, so that run is split too.
    auto it = m_kept.lower_bound(first);
    if (it != m_kept.begin() && std::prev(it)->first + sectorsOf(std::prev(it)->second) > first)
        --it;
    while (it != m_kept.end() && it->first < end) {
        const uint64_t from = it->first;
        const uint64_t to = from + sectorsOf(it->second);
        std::vector<uint8_t> run = std::move(it->second);
        it = m_kept.erase(it);
        // The whole run leaves both totals; the pieces put back below are added again.
        m_keptBytes -= run.size();
        g_daemonKept -= run.size();
        // The parts outside [first, end) stay kept; the memory they had is theirs already.
        if (from < first) {
            // With 512-byte sectors, erasing [12, 15) from run 10..20 keeps its first 1024 bytes
            // as 10..12 and its bytes from 2560 on as 15..20.
            const size_t bytes = (first - from) * m_sectorSize;
            m_kept.emplace(from, std::vector<uint8_t>(run.begin(), run.begin() + static_cast<ptrdiff_t>(bytes)));
            m_keptBytes += bytes;
            g_daemonKept += bytes;
        }
        if (to > end) {
            const size_t skip = (end - from) * m_sectorSize;
            m_kept.emplace(end, std::vector<uint8_t>(run.begin() + static_cast<ptrdiff_t>(skip), run.end()));
            m_keptBytes += run.size() - skip;
            g_daemonKept += run.size() - skip;
        }
    }
}

void UnstoredWrites::eraseLost(uint64_t first, uint64_t end)
{
    auto it = m_lost.lower_bound(first);
    // Same split as for kept runs, using the stored end sector.
    if (it != m_lost.begin() && std::prev(it)->second > first)
        --it;
    while (it != m_lost.end() && it->first < end) {
        const uint64_t from = it->first;
        const uint64_t to = it->second;
        it = m_lost.erase(it);
        if (from < first)
            m_lost.emplace(from, first);
        if (to > end)
            m_lost.emplace(end, to);
    }
}

// After a store that succeeded, those sectors hold their newest data: neither kept nor lost
// applies.
void UnstoredWrites::forgetLocked(uint64_t first, uint64_t count)
{
    eraseKept(first, first + count);
    eraseLost(first, first + count);
    updateAny();
}

void UnstoredWrites::keep(uint64_t first, uint64_t count, const uint8_t* cipherText, int error)
{
    std::lock_guard lock(m_mutex);
    keepLocked(first, count, cipherText, error);
}

void UnstoredWrites::keepLocked(uint64_t first, uint64_t count, const uint8_t* cipherText, int error)
{
    eraseKept(first, first + count);
    eraseLost(first, first + count);
    m_cause = error;
    const size_t bytes = count * m_sectorSize;
    bool kept = false;
    // Both bounds must allow the copy; the daemon share is reserved first and returned if
    // allocation throws.
    if (m_keptBytes + bytes <= m_bound && reserve(bytes)) {
        try {
            m_kept.emplace(first, std::vector<uint8_t>(cipherText, cipherText + bytes));
            m_keptBytes += bytes;
            kept = true;
        } catch (const std::bad_alloc&) {
            g_daemonKept -= bytes;
        }
    }
    // A write that cannot be kept is recorded as lost, so its failure is still reported.
    if (!kept)
        loseLocked(first, count, error);
    updateAny();
}

void UnstoredWrites::lose(uint64_t first, uint64_t count, int error)
{
    std::lock_guard lock(m_mutex);
    eraseKept(first, first + count);
    loseLocked(first, count, error);
    updateAny();
}

void UnstoredWrites::loseLocked(uint64_t first, uint64_t count, int error)
{
    m_cause = error;
    uint64_t from = first, to = first + count;
    eraseLost(from, to);
    // Runs that touch merge, so that a long lost stream stays one entry.
    auto next = m_lost.lower_bound(from);
    // Lost 0..4 and 8..12 plus a loss of 4..8 become the one entry 0..12.
    if (next != m_lost.begin() && std::prev(next)->second == from) {
        from = std::prev(next)->first;
        m_lost.erase(std::prev(next));
    }
    if (next != m_lost.end() && next->first == to) {
        to = next->second;
        m_lost.erase(next);
    }
    try {
        m_lost.emplace(from, to);
    } catch (const std::bad_alloc&) {
        m_lostUnknown = error; // where it was is not known any more; that it was lost is
    }
}

void UnstoredWrites::loseUnknown(int error)
{
    std::lock_guard lock(m_mutex);
    // 0 becomes EIO so the unknown loss stays recorded.
    m_lostUnknown = error ? error : EIO;
    m_cause = m_lostUnknown;
    updateAny();
}

void UnstoredWrites::overlay(uint64_t first, uint64_t count, uint8_t* cipherText) const
{
    if (!any())
        return;
    std::lock_guard lock(m_mutex);
    const uint64_t end = first + count;
    auto it = m_kept.lower_bound(first);
    if (it != m_kept.begin() && std::prev(it)->first + sectorsOf(std::prev(it)->second) > first)
        --it;
    // Copies only each run's overlap with the range: run 10..20 over a read of 15..30 fills the
    // read's first 5 sectors from the run's sixth sector on.
    for (; it != m_kept.end() && it->first < end; ++it) {
        const uint64_t from = std::max(first, it->first);
        const uint64_t to = std::min(end, it->first + sectorsOf(it->second));
        std::memcpy(cipherText + (from - first) * m_sectorSize, it->second.data() + (from - it->first) * m_sectorSize,
                    (to - from) * m_sectorSize);
    }
}

int UnstoredWrites::cause() const
{
    std::lock_guard lock(m_mutex);
    // The latest error, EIO when none was recorded, or 0 when nothing is unstored.
    return any() ? (m_cause ? m_cause : EIO) : 0;
}

size_t UnstoredWrites::keptBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_keptBytes;
}

std::string UnstoredWrites::describe() const
{
    std::lock_guard lock(m_mutex);
    uint64_t lostBytes = 0;
    for (const auto& [from, to] : m_lost)
        lostBytes += (to - from) * m_sectorSize;
    std::string text = std::to_string(m_keptBytes) + " bytes kept in memory in " + std::to_string(m_kept.size()) +
                       " run(s), " + std::to_string(lostBytes) + " bytes lost in " + std::to_string(m_lost.size()) +
                       " run(s)";
    if (m_lostUnknown)
        text += ", and writes the host lost in its write-back (where is not known)";
    // The first runs of each, as byte offsets and lengths in the drive's volume.
    constexpr size_t kShown = 8;
    auto runs = [&](const char* what, auto begin, auto end, auto bytesOf) {
        size_t shown = 0, total = 0;
        std::string list;
        for (auto it = begin; it != end; ++it, ++total)
            if (shown < kShown) {
                list += (shown++ ? ", " : "") + std::to_string(it->first * m_sectorSize) + "+" + std::to_string(bytesOf(*it));
            }
        if (total == 0)
            return;
        text += std::string("; ") + what + " at " + list;
        if (total > shown)
            text += " and " + std::to_string(total - shown) + " more";
    };
    runs("kept", m_kept.begin(), m_kept.end(), [](const auto& run) { return run.second.size(); });
    runs("lost", m_lost.begin(), m_lost.end(), [&](const auto& run) { return (run.second - run.first) * m_sectorSize; });
    text += std::string("; cause: ") + std::strerror(m_cause ? m_cause : EIO);
    return text;
}

void UnstoredWrites::discard()
{
    std::lock_guard lock(m_mutex);
    // This drive's share is handed back to the daemon total, so other drives may keep more.
    g_daemonKept -= m_keptBytes;
    m_keptBytes = 0;
    m_kept.clear();
    m_lost.clear();
    m_lostUnknown = 0;
    m_cause = 0;
    updateAny();
}

} // namespace vmqe
