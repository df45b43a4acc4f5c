#pragma once

#include <QKeySequence>

#include <functional>
#include <memory>

namespace vmq {

// Keys that reach the program from any window. Tests replace the X11 grab with a recording one.
class GlobalHotKeys {
public:
    virtual ~GlobalHotKeys() = default;
    // False where the desktop offers no grab whose refusal a program can see (Wayland, offscreen).
    [[nodiscard]] virtual bool Available() const = 0;
    // False when another program holds the key, or the key has no code on this keyboard.
    [[nodiscard]] virtual bool Register(int id, const QKeySequence& key) = 0;
    virtual void Unregister(int id) = 0;
    virtual bool IsRegistered(int id) const = 0;

    // Runs on the user-interface thread for every press of a registered key.
    std::function<void(int id)> onActivated;
};

// The grab of the running session: X11 when the application runs on xcb, else one that has none.
std::unique_ptr<GlobalHotKeys> CreateSessionHotKeys();

} // namespace vmq
