/*
 * Picks a source for how long the session has had no user input and hides it behind the
 * SessionIdleTime interface. CreateSessionIdleTime tries the X server's screen-saver extension
 * first when the Qt application runs on an X11 connection with a screen, then the session bus's
 * idle monitor, and otherwise returns an object that is never available. Each source settles
 * whether it is available once, in its constructor. IdleMilliseconds gives empty on any failed or
 * malformed answer rather than a guessed value.
 */
#include "platform/SessionIdleTime.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace vmq {

namespace {

class X11IdleTime : public SessionIdleTime {
public:
    X11IdleTime(xcb_connection_t* connection, uint32_t root)
        : m_connection(connection)
        , m_root(root)
    {
        // The extension's presence is checked once; when it is missing or absent, the object stays
        // unavailable for its lifetime and IdleMilliseconds never sends a request.
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(m_connection, &xcb_screensaver_id);
        m_available = extension && extension->present;
    }
    bool Available() const override { return m_available; }
    std::optional<int64_t> IdleMilliseconds() override
    {
        if (!m_available)
            return std::nullopt;
        // The request is sent and its reply awaited in one expression; with no error pointer
        // passed, a failed request just yields a null reply, which gives empty.
        xcb_screensaver_query_info_reply_t* info
            = xcb_screensaver_query_info_reply(m_connection, xcb_screensaver_query_info(m_connection, m_root), nullptr);
        if (!info)
            return std::nullopt;
        const int64_t idle = info->ms_since_user_input;
        // xcb allocates the reply with malloc and the caller owns it, so it is freed once the
        // value has been copied out.
        std::free(info);
        return idle;
    }

private:
    xcb_connection_t* m_connection;
    uint32_t m_root;
    bool m_available = false;
};

// The desktop's idle monitor; asked with a short timeout, as the idle timer runs on the window's thread.
class BusIdleTime : public SessionIdleTime {
public:
    explicit BusIdleTime(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
        if (!m_bus.isConnected())
            return;
        // The registered names are read only here, so a monitor that appears later is not seen;
        // when both services are present, Mutter's is used.
        const QStringList names = m_bus.interface() ? m_bus.interface()->registeredServiceNames().value() : QStringList();
        if (names.contains("org.gnome.Mutter.IdleMonitor"))
            m_kind = Kind::Mutter;
        else if (names.contains("org.freedesktop.ScreenSaver"))
            m_kind = Kind::ScreenSaver;
    }
    bool Available() const override { return m_kind != Kind::None; }
    std::optional<int64_t> IdleMilliseconds() override
    {
        QDBusMessage call;
        if (m_kind == Kind::Mutter)
            call = QDBusMessage::createMethodCall("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                "org.gnome.Mutter.IdleMonitor", "GetIdletime");
        else if (m_kind == Kind::ScreenSaver)
            call = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                "org.freedesktop.ScreenSaver", "GetSessionIdleTime");
        else
            return std::nullopt;
        // Blocks for at most 500 ms; a timeout or error comes back as a non-ReplyMessage type and
        // gives empty.
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, 500);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        bool ok = false;
        // A first argument that cannot be converted to a number leaves ok false and gives empty
        // instead of zero.
        const qlonglong idle = reply.arguments().at(0).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return int64_t(idle);
    }

private:
    enum class Kind { None, Mutter, ScreenSaver };
    QDBusConnection m_bus;
    Kind m_kind = Kind::None;
};

class NoIdleTime : public SessionIdleTime {
public:
    bool Available() const override { return false; }
    std::optional<int64_t> IdleMilliseconds() override { return std::nullopt; }
};

} // namespace

std::unique_ptr<SessionIdleTime> CreateX11IdleTime(xcb_connection_t* connection, uint32_t rootWindow)
{
    return std::make_unique<X11IdleTime>(connection, rootWindow);
}

std::unique_ptr<SessionIdleTime> CreateBusIdleTime(QDBusConnection sessionBus)
{
    return std::make_unique<BusIdleTime>(std::move(sessionBus));
}

std::unique_ptr<SessionIdleTime> CreateSessionIdleTime(QDBusConnection sessionBus)
{
    // qGuiApp is null when no QGuiApplication exists, and nativeInterface gives null when the
    // platform is not xcb (for example Wayland), so both fall through to the bus.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) {
        const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(x11->connection()));
        // rem is the number of screens left to iterate; only the first screen's root window is
        // queried.
        if (screen.rem > 0) {
            auto idle = CreateX11IdleTime(x11->connection(), screen.data->root);
            if (idle->Available())
                return idle;
        }
    }
    // The bus connection is moved only here, after the X11 attempt, so it is still intact for this
    // fallback.
    auto bus = CreateBusIdleTime(std::move(sessionBus));
    if (bus->Available())
        return bus;
    // Returned instead of null, so callers can always call Available() and IdleMilliseconds()
    // without a check.
    return std::make_unique<NoIdleTime>();
}

} // namespace vmq
