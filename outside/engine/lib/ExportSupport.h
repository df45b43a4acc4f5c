#pragma once

// What every export shares: no exception crosses the boundary, progress goes through the
// caller's callback on the caller's thread, and header access takes the right locks.

#include "EngineExports.h"
#include "contracts/ExportGuard.h"

#include "container/ContainerFile.h"
#include "container/ResultCodes.h"
#include "container/VolumeAccess.h"
#include "container/VolumeHeader.h"

#include <functional>
#include <string>
#include <utility>

namespace vmqe {

// The body of the export `name` (its __func__): the cause of a failure goes to the log.
template <class F>
int32_t guarded(const char* name, F&& f) noexcept
{
    return vmqc::guardedExport<int32_t>("vmqe: ", name, rc::NoMemory, rc::General, std::forward<F>(f));
}

// A callback of 100 cancels; the six user values go back unchanged.
inline ProgressFn progressOf(EngineProgressCallback cb, int32_t u1, int32_t u2, int32_t u3, int32_t u4, int32_t u5,
                             int32_t u6)
{
    if (!cb)
        return nullptr;
    return [=](int percent, int phase) { return cb(percent, phase, u1, u2, u3, u4, u5, u6) != 100; };
}

class HeaderAccess {
public:
    // Reads the header at `offset` of `path` under a shared lock.
    [[nodiscard]] static int read(const char* path, int64_t offset, VolumeHeader& out);
    // Reads, lets `change` alter the header (returning 0 to go on), and writes it back
    // crash-safe, all under the exclusive lock.
    [[nodiscard]] static int modify(const char* path, int64_t offset, const std::function<int(VolumeHeader&)>& change);
};

// Copies `length` bytes between open files (positions relative to their targets), reporting
// phase 2 percentages of `total` from `doneBefore` on; 0, 100 on cancel, or 1.
[[nodiscard]] int copyRange(const ContainerFile& from, uint64_t fromPos, ContainerFile& to, uint64_t toPos, uint64_t length,
              const ProgressFn& progress, uint64_t doneBefore, uint64_t total);

// A new file beside `target` that becomes `target` only when complete. Leftovers of an earlier
// interrupted write of the same target are removed first.
class TempTarget {
public:
    explicit TempTarget(const std::string& target, unsigned mode = 0644);
    ~TempTarget();
    int error() const { return m_error; }
    ContainerFile& file() { return m_file; }
    [[nodiscard]] int commit();  // sync, rename over the target; 0 or 1
private:
    std::string m_target, m_temp;
    ContainerFile m_file;
    int m_error = 0;
    bool m_committed = false;
};

bool isAbsolutePath(const char* p);

} // namespace vmqe
