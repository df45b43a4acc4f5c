#include "platform/X11HotKeys.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <vector>

namespace vmq {

namespace {

constexpr uint32_t kNumLockSym = 0xff7f;

// X keysyms of the keys a hot-key field can hold; Latin-1 keys are their own lower-case code.
uint32_t KeySymOf(int qtKey)
{
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return 0xffbe + uint32_t(qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Escape: return 0xff1b;
    case Qt::Key_Tab: return 0xff09;
    case Qt::Key_Backspace: return 0xff08;
    case Qt::Key_Return: return 0xff0d;
    case Qt::Key_Enter: return 0xff8d;
    case Qt::Key_Insert: return 0xff63;
    case Qt::Key_Delete: return 0xffff;
    case Qt::Key_Pause: return 0xff13;
    case Qt::Key_Print: return 0xff61;
    case Qt::Key_Home: return 0xff50;
    case Qt::Key_Left: return 0xff51;
    case Qt::Key_Up: return 0xff52;
    case Qt::Key_Right: return 0xff53;
    case Qt::Key_Down: return 0xff54;
    case Qt::Key_PageUp: return 0xff55;
    case Qt::Key_PageDown: return 0xff56;
    case Qt::Key_End: return 0xff57;
    default: break;
    }
    if (qtKey >= 0x20 && qtKey <= 0xff)
        return QChar(qtKey).toLower().unicode();
    return 0;
}

class NoHotKeys : public GlobalHotKeys {
public:
    bool Available() const override { return false; }
    bool Register(int, const QKeySequence&) override { return false; }
    void Unregister(int) override { }
    bool IsRegistered(int) const override { return false; }
};

} // namespace

X11HotKeys::X11HotKeys(xcb_connection_t* connection, uint32_t rootWindow)
    : m_connection(connection)
    , m_root(rootWindow)
{
    if (m_connection && QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotKeys::~X11HotKeys()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const auto& [id, grab] : m_keys)
        ungrab(grab);
    if (m_connection)
        xcb_flush(m_connection);
}

uint16_t X11HotKeys::numLockMask() const
{
    uint16_t mask = 0;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
    xcb_keycode_t* numLock = symbols ? xcb_key_symbols_get_keycode(symbols, kNumLockSym) : nullptr;
    xcb_get_modifier_mapping_reply_t* map
        = xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
    if (numLock && map) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map);
        for (int modifier = 0; modifier < 8 && !mask; ++modifier) {
            for (int k = 0; k < map->keycodes_per_modifier; ++k) {
                if (codes[modifier * map->keycodes_per_modifier + k] == numLock[0])
                    mask = uint16_t(1u << modifier);
            }
        }
    }
    std::free(map);
    std::free(numLock);
    if (symbols)
        xcb_key_symbols_free(symbols);
    return mask;
}

bool X11HotKeys::KeyCodeFor(const QKeySequence& key, uint8_t& keycode, uint16_t& modifiers) const
{
    if (!m_connection || key.isEmpty())
        return false;
    const QKeyCombination combination = key[0];
    const uint32_t keysym = KeySymOf(combination.key());
    if (!keysym)
        return false;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
    if (!symbols)
        return false;
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    keycode = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    modifiers = 0;
    if (mods & Qt::ShiftModifier)
        modifiers |= XCB_MOD_MASK_SHIFT;
    if (mods & Qt::ControlModifier)
        modifiers |= XCB_MOD_MASK_CONTROL;
    if (mods & Qt::AltModifier)
        modifiers |= XCB_MOD_MASK_1;
    if (mods & Qt::MetaModifier)
        modifiers |= XCB_MOD_MASK_4;
    return keycode != 0;
}

bool X11HotKeys::Register(int id, const QKeySequence& key)
{
    Unregister(id);
    Grab grab {};
    if (!KeyCodeFor(key, grab.keycode, grab.modifiers))
        return false;
    const uint16_t numLock = numLockMask();
    const uint16_t extras[] = { 0, XCB_MOD_MASK_LOCK, numLock, uint16_t(numLock | XCB_MOD_MASK_LOCK) };
    std::vector<xcb_void_cookie_t> cookies;
    for (uint16_t extra : extras) {
        if (extra == numLock && numLock == 0 && !cookies.empty())
            continue; // without a NumLock modifier the last two masks repeat the first two
        cookies.push_back(xcb_grab_key_checked(m_connection, 1, m_root, uint16_t(grab.modifiers | extra), grab.keycode,
            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool taken = false;
    for (xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            // BadAccess: another client holds it; any other error leaves the key unusable as well.
            taken = true;
            std::free(error);
        }
    }
    if (taken) {
        // The masks we got must not stay held for a key that failed as a whole.
        ungrab(grab);
        xcb_flush(m_connection);
        return false;
    }
    m_keys[id] = grab;
    return true;
}

void X11HotKeys::ungrab(const Grab& grab)
{
    const uint16_t numLock = numLockMask();
    for (uint16_t extra : { uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), numLock, uint16_t(numLock | XCB_MOD_MASK_LOCK) })
        xcb_ungrab_key(m_connection, grab.keycode, m_root, uint16_t(grab.modifiers | extra));
}

void X11HotKeys::Unregister(int id)
{
    const auto it = m_keys.find(id);
    if (it == m_keys.end())
        return;
    ungrab(it->second);
    // A round trip: the key is free for other clients once this returns.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    m_keys.erase(it);
}

bool X11HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const auto* press = static_cast<const xcb_key_press_event_t*>(message);
    if (press->root != m_root)
        return false;
    const uint16_t relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
    for (const auto& [id, grab] : m_keys) {
        if (grab.keycode == press->detail && grab.modifiers == (press->state & relevant)) {
            if (onActivated)
                onActivated(id);
            return true;
        }
    }
    return false;
}

std::unique_ptr<GlobalHotKeys> CreateSessionHotKeys()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) {
        const xcb_setup_t* setup = xcb_get_setup(x11->connection());
        const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup);
        if (screen.rem > 0)
            return std::make_unique<X11HotKeys>(x11->connection(), screen.data->root);
    }
    return std::make_unique<NoHotKeys>();
}

} // namespace vmq
