#pragma once

#include "core/SecureString.h"

#include <string>

namespace vmq {

// A new key file that waits beside the file it is to replace: written whole and flushed into a
// file of its own in the same folder, and put in the target's place only by Commit(), once the
// new key has been taken where it is needed. Until then the old file stays as it was; a
// replacement that is not committed removes its waiting file when it goes.
class KeyFileReplacement {
public:
    KeyFileReplacement() = default;
    ~KeyFileReplacement();
    KeyFileReplacement(KeyFileReplacement&& other) noexcept;
    KeyFileReplacement& operator=(KeyFileReplacement&& other) noexcept;
    KeyFileReplacement(const KeyFileReplacement&) = delete;
    KeyFileReplacement& operator=(const KeyFileReplacement&) = delete;

    // Writes `image` to a new file beside `target` (a link is followed, as for every key file).
    [[nodiscard]] static bool Write(const std::string& target, const SecureString& image, KeyFileReplacement& out,
                                    std::string* error);

    bool Pending() const { return !m_waiting.empty(); }
    const std::string& Target() const { return m_target; }
    const std::string& Waiting() const { return m_waiting; }

    // Renames the waiting file over the target and flushes the folder. When the rename fails
    // the waiting file is kept, for it may hold the only copy of a key that is now in use.
    [[nodiscard]] bool Commit(std::string* error);
    // Removes the waiting file; the target stays as it was.
    void Discard();

private:
    std::string m_target;
    std::string m_waiting;
};

} // namespace vmq
