#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vmqe {

// The writes of one drive that did not reach its container. A write the container refused is
// kept (its encrypted sectors), within a memory bound, until the container takes it; reads of
// its sectors see it meanwhile. A write that cannot be kept (beyond the bound, or lost in the
// host's own write-back, where nobody can tell which) is recorded as lost. Nothing is forgotten
// until it is stored, or written again and stored, or the drive ends.
class UnstoredWrites {
public:
    // What one drive keeps, and what all drives of the daemon keep together.
    static constexpr size_t kDriveBound = size_t(64) << 20;
    static constexpr size_t kDaemonBound = size_t(256) << 20;

    explicit UnstoredWrites(uint32_t sectorSize, size_t bound = kDriveBound);
    ~UnstoredWrites();
    UnstoredWrites(const UnstoredWrites&) = delete;
    UnstoredWrites& operator=(const UnstoredWrites&) = delete;

    // Anything kept or lost; cheap, for the paths that have nothing to do otherwise.
    bool any() const { return m_any.load(std::memory_order_acquire); }

    // Stores `count` sectors from `first` through `store` (0 or -errno) and records the outcome:
    // a store that reached the container drops what was kept or lost of those sectors, one that
    // failed keeps `cipherText` for them. While anything is kept, stores run one at a time, so a
    // kept sector is never stored over a newer write of it.
    template <typename Store>
    int write(uint64_t first, uint64_t count, const uint8_t* cipherText, Store&& store)
    {
        if (!any()) {
            const int r = store();
            if (r < 0)
                keep(first, count, cipherText, -r);
            return r;
        }
        std::lock_guard lock(m_mutex);
        const int r = store();
        if (r < 0)
            keepLocked(first, count, cipherText, -r);
        else
            forgetLocked(first, count);
        return r;
    }
    // A write of these sectors that failed before anything could be stored or kept.
    void lose(uint64_t first, uint64_t count, int error);
    // Writes the host took and then lost in its write-back (a failed flush): which is unknown.
    void loseUnknown(int error);
    // Copies the kept sectors among [first, first + count) over `cipherText`.
    void overlay(uint64_t first, uint64_t count, uint8_t* cipherText) const;
    // Stores every kept run again through `store(first, count, cipherText)` (0 or -errno), in
    // order, until one fails; stored runs are dropped.
    template <typename Store>
    void retry(Store&& store)
    {
        if (!any())
            return;
        std::lock_guard lock(m_mutex);
        while (!m_kept.empty()) {
            auto it = m_kept.begin();
            const int r = store(it->first, sectorsOf(it->second), it->second.data());
            if (r < 0) {
                m_cause = -r;
                break;
            }
            forgetLocked(it->first, sectorsOf(it->second));
        }
    }

    // The errno of the latest failure; 0 when nothing is unstored.
    int cause() const;
    size_t keptBytes() const;
    // One line for the log: how much is kept and lost, where (volume offsets), and why.
    std::string describe() const;
    // Drops everything kept (the drive ends).
    void discard();

private:
    void keep(uint64_t first, uint64_t count, const uint8_t* cipherText, int error);
    void keepLocked(uint64_t first, uint64_t count, const uint8_t* cipherText, int error);
    void loseLocked(uint64_t first, uint64_t count, int error);
    void forgetLocked(uint64_t first, uint64_t count);
    void eraseKept(uint64_t first, uint64_t end);
    void eraseLost(uint64_t first, uint64_t end);
    void updateAny();
    uint64_t sectorsOf(const std::vector<uint8_t>& run) const { return run.size() / m_sectorSize; }

    const uint32_t m_sectorSize;
    const size_t m_bound;
    mutable std::mutex m_mutex;
    std::atomic<bool> m_any {false};
    std::map<uint64_t, std::vector<uint8_t>> m_kept; // first sector -> its run's cipher text
    std::map<uint64_t, uint64_t> m_lost;             // first sector -> end sector
    size_t m_keptBytes = 0;
    int m_lostUnknown = 0;                           // errno of a write-back the host lost
    int m_cause = 0;
};

} // namespace vmqe
