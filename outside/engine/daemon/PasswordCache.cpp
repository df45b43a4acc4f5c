/*
 * Keeps each user's remembered passwords under one mutex. remember appends a new password,
 * skipping duplicates and trimming the oldest, and passwordsOf hands out clones so they can be
 * tried outside the lock.
 */
#include "outside/engine/daemon/PasswordCache.h"

#include <algorithm>

namespace vmqe {

void PasswordCache::remember(uid_t uid, std::string_view key)
{
    if (key.empty())
        return;
    std::lock_guard lock(m_mutex);
    auto& keys = m_keys[uid];
    SecureBytes entry(key);
    if (std::any_of(keys.begin(), keys.end(), [&](const SecureBytes& k) { return k.equals(entry); }))
        return;
    // The oldest goes: each kept password costs every later wrong key another derivation.
    if (keys.size() >= kMaxPerUser)
        keys.erase(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(keys.size() - kMaxPerUser + 1));
    // With 8 kept, the erase above drops 8 - 8 + 1 = 1 password, so the list holds 8 again after
    // this push.
    keys.push_back(std::move(entry));
}

std::vector<SecureBytes> PasswordCache::passwordsOf(uid_t uid) const
{
    std::lock_guard lock(m_mutex);
    std::vector<SecureBytes> out;
    auto it = m_keys.find(uid);
    if (it != m_keys.end())
        for (const auto& k : it->second)
            out.push_back(k.clone());
    return out;
}

void PasswordCache::forget(uid_t uid)
{
    std::lock_guard lock(m_mutex);
    m_keys.erase(uid); // each key wipes itself
}

void PasswordCache::forgetAll()
{
    std::lock_guard lock(m_mutex);
    m_keys.clear();
}

} // namespace vmqe
