#include "credentials/KeyFileReplacement.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vmq {

namespace {

// A key file reached through a link is replaced where the link points, as AtomicFile does.
std::string resolved(const std::string& path)
{
    struct stat st {};
    char buf[PATH_MAX];
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(path.c_str(), buf))
        return buf;
    return path;
}

} // namespace

const std::string& KeyFileReplacement::Waiting() const
{
    static const std::string none;
    return m_file ? m_file->temporary() : none;
}

bool KeyFileReplacement::Write(const std::string& target, const SecureString& image, KeyFileReplacement& out,
                               std::string* error)
{
    out.Discard();
    const std::string real = resolved(target);
    // A key file is a secret: readable by its owner only.
    auto file = std::make_unique<contracts::AtomicReplacement>(real, 0600, "neu");
    if (!(file->write(image.data(), image.size()) && file->finish())) {
        if (error)
            *error = file->error();
        return false;
    }
    out.m_target = real;
    out.m_file = std::move(file);
    return true;
}

bool KeyFileReplacement::Commit(std::string* error)
{
    if (!Pending())
        return true;
    // Taken out first: from here on the waiting file is never removed.
    const std::unique_ptr<contracts::AtomicReplacement> file = std::move(m_file);
    file->keep();
    if (file->commit())
        return true;
    // Where the rename failed, the error names the file that now holds the key.
    if (error)
        *error = file->replaced() ? file->error()
                                  : "cannot rename " + file->temporary() + " to " + m_target + ": " + std::strerror(file->errorNumber());
    return false;
}

} // namespace vmq
