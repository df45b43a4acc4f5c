#pragma once

#include "contracts/AtomicFile.h"
#include "core/SecureString.h"

#include <memory>
#include <string>

namespace vmq {

// A new key file that waits beside the file it is to replace: written whole and flushed into a
// file of its own in the same folder, and put in the target's place only by Commit(), once the
// new key has been taken where it is needed. Until then the old file stays as it was; a
// replacement that is not committed removes its waiting file when it goes.
class KeyFileReplacement {
public:
    KeyFileReplacement() = default;
    KeyFileReplacement(KeyFileReplacement&& other) noexcept = default;
    KeyFileReplacement& operator=(KeyFileReplacement&& other) noexcept = default;
    KeyFileReplacement(const KeyFileReplacement&) = delete;
    KeyFileReplacement& operator=(const KeyFileReplacement&) = delete;

    // Writes `image` to a new file beside `target` (a link is followed, as for every key file).
    [[nodiscard]] static bool Write(const std::string& target, const SecureString& image, KeyFileReplacement& out,
                                    std::string* error);

    bool Pending() const { return m_file != nullptr; }
    const std::string& Target() const { return m_target; }
    const std::string& Waiting() const;

    // Renames the waiting file over the target and flushes the folder. When the rename fails
    // the waiting file is kept, for it may hold the only copy of a key that is now in use.
    [[nodiscard]] bool Commit(std::string* error);
    // Removes the waiting file; the target stays as it was.
    void Discard() { m_file.reset(); }

private:
    std::string m_target;
    std::unique_ptr<contracts::AtomicReplacement> m_file; // written and flushed, not yet renamed
};

} // namespace vmq
