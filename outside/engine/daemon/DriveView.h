#pragma once

#include <string>

namespace vmqe {

// What the drive table asks of the view that serves a drive's decrypted volume: start it, flush
// what was written to the container, and end it. VolumeView is the real one; the data path
// (reads and writes) never goes through this interface.
class DriveView {
public:
    virtual ~DriveView() = default;

    // Serves the volume at `folder` (made if missing).
    [[nodiscard]] virtual bool start(const std::string& folder, std::string& error) = 0;
    // After a failed start: ENOMEM when memory, EAGAIN when a thread or descriptor could not be
    // had, else 0.
    virtual int startError() const = 0;
    // Stores again what the container refused before and flushes it; false, with the latest
    // failure's errno in `error`, while any write is kept in memory or was lost.
    [[nodiscard]] virtual bool flushContainer(int& error) = 0;
    // What is not stored, for the log.
    virtual std::string unstoredWrites() const = 0;
    // Waits until nobody holds the volume open any more.
    [[nodiscard]] virtual bool waitUntilClosed(int timeoutMs) = 0;
    virtual int openCount() const = 0;
    // Ends the service at once (a forced close while the volume is still held): the key is wiped
    // and the container given up; only the view stays until its last holder lets go.
    virtual void revoke() = 0;
    // Answers a revoked view's remaining requests; false once its service has ended.
    virtual bool serveRevoked() = 0;
};

} // namespace vmqe
