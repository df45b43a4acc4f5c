#pragma once

// A folder whose listing waits until the test lets it go: a FUSE file system, served on a thread
// of the test, whose root is empty and whose readdir blocks until release(). A request of the
// minifilter that lists it is thereby held at a known point. Needs root and /dev/fuse.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct fuse_session;

namespace vmqtest {

class HeldFolder {
public:
    explicit HeldFolder(const std::string& folder); // creates and mounts it
    ~HeldFolder();                                  // lets every listing go and unmounts
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    bool mounted() const { return m_session != nullptr; }
    // Waits until a listing has begun; false when none began within `seconds`.
    bool waitUntilListed(int seconds);
    void release();

    // Called by the file system's thread.
    void listingBegins();

private:
    std::string m_folder;
    fuse_session* m_session = nullptr;
    std::thread m_loop;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_listings = 0;
    bool m_released = false;
};

} // namespace vmqtest
