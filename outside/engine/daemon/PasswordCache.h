#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "outside/engine/container/SecureBytes.h"

namespace vmqe {

// The passwords users asked the driver to remember, by user, at most kMaxPerUser each (the
// latest). Each lives in locked, wiped memory that core dumps leave out; growing the list moves
// the keys and copies none.
class PasswordCache {
public:
    // The most passwords kept for one user: each one more is tried on every wrong key.
    static constexpr size_t kMaxPerUser = 8;

    void remember(uid_t uid, std::string_view key);
    // Copies of a user's passwords, oldest first, for trying them outside the cache's lock.
    std::vector<SecureBytes> passwordsOf(uid_t uid) const;
    void forget(uid_t uid);
    void forgetAll();

private:
    mutable std::mutex m_mutex;
    std::map<uid_t, std::vector<SecureBytes>> m_keys;
};

} // namespace vmqe
