#pragma once

#include <string>
#include <sys/types.h>

namespace vmq {

// An elevated instance works in the user's runtime folder. What it makes there must belong to
// the folder's owner, or the user's next, unelevated start cannot open its own mutex or mailslot.
class FolderOwner {
public:
    // The owner of `folder` (not following a final symbolic link); false when it cannot be read.
    [[nodiscard]] static bool of(const std::string& folder, uid_t& uid, gid_t& gid);

    // As root: gives the open file the owner of `folder` when that is not root. Otherwise nothing.
    static void adopt(int fd, const std::string& folder);
    // The same for a name in the folder that has no descriptor (a bound socket), without following links.
    static void adoptPath(const std::string& path, const std::string& folder);

    // `folder` as a private folder (0700) of this process's user or of the owner of its parent:
    // made when missing, with its missing parents (as root each with the owner of the folder
    // above it), tightened when it is ours; false when it is a link, not a folder, or belongs to
    // someone else.
    // Also false when the chain above it is not the user's own (see chainProblem); the reason
    // then goes to standard error.
    [[nodiscard]] static bool ensurePrivateFolder(const std::string& folder);

    // Empty when nobody but the user can change `folder` or any folder above it: every level
    // below the first root-owned folder that is sticky or not writable by others belongs to
    // the user (as root: to one user, under a folder only root could write) and is writable
    // only by him (or sticky). Otherwise what is wrong, naming the level.
    static std::string chainProblem(const std::string& folder);
};

} // namespace vmq
