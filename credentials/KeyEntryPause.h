#pragma once

#include <atomic>

namespace vmq {

// Held by every dialog that takes a password, a PIN or a trigger word: while one exists, the
// program's key recording (the typed-keys ring of the trigger words) takes nothing, so what is
// typed into the dialog never opens or closes a favourite behind it, nor passes through the ring.
class KeyEntryPause {
public:
    KeyEntryPause() { count().fetch_add(1); }
    ~KeyEntryPause() { count().fetch_sub(1); }
    KeyEntryPause(const KeyEntryPause&) = delete;
    KeyEntryPause& operator=(const KeyEntryPause&) = delete;

    static bool Active() { return count().load() > 0; }

private:
    static std::atomic<int>& count()
    {
        static std::atomic<int> open { 0 };
        return open;
    }
};

} // namespace vmq
