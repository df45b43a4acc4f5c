#pragma once

#include "platform/GlobalHotKeys.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <map>

struct xcb_connection_t;

namespace vmq {

// Hot keys as passive key grabs on the X11 root window. A grab is taken with and without
// NumLock and CapsLock, so the key works whatever their state; BadAccess means another
// client holds the key.
class X11HotKeys : public GlobalHotKeys, public QAbstractNativeEventFilter {
public:
    X11HotKeys(xcb_connection_t* connection, uint32_t rootWindow);
    ~X11HotKeys() override;

    bool Available() const override { return m_connection != nullptr; }
    [[nodiscard]] bool Register(int id, const QKeySequence& key) override;
    void Unregister(int id) override;
    bool IsRegistered(int id) const override { return m_keys.count(id) != 0; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // The X keycode and modifier mask of a key on the current keyboard; false when it has none.
    bool KeyCodeFor(const QKeySequence& key, uint8_t& keycode, uint16_t& modifiers) const;

private:
    struct Grab {
        uint8_t keycode;
        uint16_t modifiers;
    };
    void ungrab(const Grab& grab);
    uint16_t numLockMask() const;

    xcb_connection_t* m_connection;
    uint32_t m_root;
    std::map<int, Grab> m_keys;
};

} // namespace vmq
