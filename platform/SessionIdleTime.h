#pragma once

#include <QDBusConnection>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct xcb_connection_t;

namespace vmq {

// How long the session has seen no key or mouse event, from whoever knows: the X server's
// screen-saver extension, or on Wayland the desktop's idle monitor on the session bus
// (Mutter's IdleMonitor, else org.freedesktop.ScreenSaver).
class SessionIdleTime {
public:
    virtual ~SessionIdleTime() = default;
    virtual bool Available() const = 0;
    // Milliseconds without input; empty when the source did not answer.
    virtual std::optional<int64_t> IdleMilliseconds() = 0;
};

std::unique_ptr<SessionIdleTime> CreateX11IdleTime(xcb_connection_t* connection, uint32_t rootWindow);
std::unique_ptr<SessionIdleTime> CreateBusIdleTime(QDBusConnection sessionBus);
// X11 where the application runs on xcb, else the session bus's idle monitor, else none.
std::unique_ptr<SessionIdleTime> CreateSessionIdleTime(QDBusConnection sessionBus);

} // namespace vmq
