#pragma once

#include <string>

namespace vmq {

// A named mutex of the user's session: `flock` on <per-user runtime>/mutex/<name>. A name
// "exists" while some process holds it; the kernel drops the lock when its holder dies, so a
// crashed program never leaves a mutex behind.
class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Takes the name for this object. False when another holder has it (or the folder cannot
    // be made); the object then holds nothing.
    [[nodiscard]] bool create(const std::string& name);
    void release();
    bool isHeld() const { return m_fd >= 0; }

    // True when a process (this one included, through another object) holds the name.
    static bool exists(const std::string& name);
    // Waits up to `timeoutMs` until nobody holds the name; false when it is still held then.
    [[nodiscard]] static bool waitUntilFree(const std::string& name, int timeoutMs);

    static std::string pathOf(const std::string& name);

private:
    int m_fd = -1;
};

} // namespace vmq
