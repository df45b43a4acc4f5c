/*
 * Registers global hot keys through GlobalHotKeys. Single fields are registered by tag, and the
 * eight slot keys are registered as one modifier set with the digits 1 to 8 on consecutive ids
 * from FirstSlotId. Three modifier sets are tried in turn until one registers completely.
 * UnregisterAll frees the slot, close-all and quit ids.
 */
#include "mainwindow/events/HotKeyArea.h"

#include <QStringList>

namespace vmq {

namespace {
const QStringList kSlotKeyTexts = { "STRG+%s", "ALT+%s", "STRG+ALT+%s" };
}

HotKeyArea::HotKeyArea(std::unique_ptr<GlobalHotKeys> keys)
    : m_keys(std::move(keys))
{
}

bool HotKeyArea::RegisterField(int tag, const QKeySequence& key)
{
    // An empty sequence is not registered and returns false.
    if (key.isEmpty())
        return false;
    return m_keys->Register(IdOfTag(tag), key);
}

QKeySequence HotKeyArea::ShortcutOfText(const QString& text)
{
    QString portable = text;
    // QKeySequence's portable text knows "Ctrl", not "STRG"; e.g. "STRG+ALT+3" becomes
    // "Ctrl+ALT+3".
    portable.replace("STRG", "Ctrl", Qt::CaseInsensitive);
    return QKeySequence(portable, QKeySequence::PortableText);
}

QString HotKeyArea::RegisterSlotKeys()
{
    for (const QString& text : kSlotKeyTexts) {
        bool all = true;
        // Digit n takes the id FirstSlotId - 1 + n, so 1 maps to FirstSlotId; the loop stops at
        // the first failure.
        for (int n = 1; n <= 8 && all; ++n) {
            all = m_keys->Register(FirstSlotId - 1 + n, ShortcutOfText(QString(text).replace("%s", QString::number(n))));
        }
        if (all)
            return QString(text).replace("%s", "1..8");
        // A partly registered set is undone before the next set is tried; if all three fail, the
        // result is an empty string.
        UnregisterSlotKeys();
    }
    return QString();
}

void HotKeyArea::UnregisterSlotKeys()
{
    for (int id = FirstSlotId; id < FirstSlotId + 8; ++id)
        m_keys->Unregister(id);
}

void HotKeyArea::UnregisterAll()
{
    UnregisterSlotKeys();
    m_keys->Unregister(CloseAllId);
    m_keys->Unregister(QuitId);
}

} // namespace vmq
