#pragma once

#include "mainwindow/services/HotKeyTags.h"
#include "platform/GlobalHotKeys.h"

#include <QString>

#include <memory>

namespace vmq {

// The window's system-wide hot keys: their ids and the three key sets for the slots.
class HotKeyArea {
public:
    static constexpr int FirstSlotId = 255; // 255..262: the contents of slot 1..8
    static constexpr int CloseAllId = 263; // field tag 8
    static constexpr int QuitId = 265; // field tag 10
    static constexpr int CloseAllTag = HotKeyTags::CloseAll;
    static constexpr int QuitTag = HotKeyTags::Quit;
    static int IdOfTag(int tag) { return tag + 255; }

    explicit HotKeyArea(std::unique_ptr<GlobalHotKeys> keys);

    bool Available() const { return m_keys->Available(); }
    GlobalHotKeys& Keys() { return *m_keys; }

    // A field's key under its id; false when it is taken (or empty, or unknown here).
    [[nodiscard]] bool RegisterField(int tag, const QKeySequence& key);
    void UnregisterField(int tag) { m_keys->Unregister(IdOfTag(tag)); }

    // Ctrl+1..8, else Alt+1..8, else Ctrl+Alt+1..8: the caption of the set taken ("STRG+1..8"),
    // or empty when every set is taken and no slot key stays registered.
    QString RegisterSlotKeys();
    void UnregisterSlotKeys();
    void UnregisterAll();

    // "STRG+%s" with "3" as a shortcut: Strg is the German Ctrl.
    static QKeySequence ShortcutOfText(const QString& text);

private:
    std::unique_ptr<GlobalHotKeys> m_keys;
};

} // namespace vmq
