/*
 * Builds a grid of push buttons, one for each key index of TKeyboardLayout, placed by CellOf and
 * captioned from the layout. Each click goes to KeyClicked, which emits SpecialKey for keys with a
 * nonzero KeyValue and ignores the modifier keys. Any other key emits the layout's text for the
 * current Shift and AltGr state and then releases those modifiers.
 */
#include "credentials/TouchKeyboard.h"

#include <QGridLayout>
#include <QPushButton>

namespace vmq {

namespace {

// Grid cells of the keys: row, column, column span (two columns a normal key).
struct KeyCell {
    int row, column, span;
};

// Rows 0 to 3 hold indices 0–13, 14–26, 27–38 and 39–51, two columns per key, with the last key of
// a row wider. For example, index 20 goes to row 1, column 3 + 2 × 6 = 15. Indices 52–55 form row
// 4. Index 56 and every index above it take column 0 of row 0 or row 1.
KeyCell CellOf(int index)
{
    if (index <= 13) return {0, 2 + 2 * index, index == 13 ? 4 : 2};
    if (index <= 26) return {1, 3 + 2 * (index - 14), index == 26 ? 3 : 2};
    if (index <= 38) return {2, 4 + 2 * (index - 27), 2};
    if (index <= 51) return {3, 2 + 2 * (index - 39), index == 51 ? 4 : 2};
    switch (index) {
    case 52: return {4, 2, 3};
    case 53: return {4, 5, 18};
    case 54: return {4, 23, 3};
    case 55: return {4, 26, 4};
    case 56: return {0, 0, 2};
    default: return {1, 0, 2};
    }
}

} // namespace

TTouchKeyboard::TTouchKeyboard(QWidget* parent)
    : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setSpacing(2);
    for (int i = 0; i < TKeyboardLayout::kKeyCount; ++i) {
        auto* button = new QPushButton(this);
        button->setObjectName(QStringLiteral("key%1").arg(i));
        // With no focus, a click leaves the keyboard focus in the edit that receives the text.
        // Without auto-default, Enter does not press a key.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        if (i == TKeyboardLayout::kLeftShiftKey || i == TKeyboardLayout::kRightShiftKey
            || i == TKeyboardLayout::kAltGrKey)
            button->setCheckable(true);
        const KeyCell cell = CellOf(i);
        grid->addWidget(button, cell.row, cell.column, 1, cell.span);
        connect(button, &QPushButton::clicked, this, [this, i] { KeyClicked(i); });
        FButtons[i] = button;
    }
    UpdateCaptions();
}

void TTouchKeyboard::SetLayout(const TKeyboardLayout& layout)
{
    FLayout = layout;
    UpdateCaptions();
}

bool TTouchKeyboard::ShiftDown() const
{
    return FButtons[TKeyboardLayout::kLeftShiftKey]->isChecked() || FButtons[TKeyboardLayout::kRightShiftKey]->isChecked();
}

bool TTouchKeyboard::AltGrDown() const { return FButtons[TKeyboardLayout::kAltGrKey]->isChecked(); }

void TTouchKeyboard::UpdateCaptions()
{
    for (int i = 0; i < TKeyboardLayout::kKeyCount; ++i) {
        const TShuffleInfo& key = FLayout.Key(i);
        // The Shift caption sits above the normal one, and the AltGr caption follows after two
        // spaces. Each "&" is doubled so that Qt shows it instead of reading it as a shortcut
        // marker.
        QString caption = key.ShiftCaption.isEmpty() ? key.Caption : key.ShiftCaption + "\n" + key.Caption;
        if (!key.AltGrCaption.isEmpty())
            caption += "  " + key.AltGrCaption;
        FButtons[i]->setText(caption.replace('&', "&&"));
    }
}

void TTouchKeyboard::KeyClicked(int index)
{
    const int value = TKeyboardLayout::KeyValue(index);
    // Special keys leave the Shift and AltGr state unchanged.
    if (value != 0) {
        emit SpecialKey(value);
        return;
    }
    if (index == TKeyboardLayout::kLeftShiftKey || index == TKeyboardLayout::kRightShiftKey
        || index == TKeyboardLayout::kAltGrKey || index == TKeyboardLayout::kLeftCtrlKey
        || index == TKeyboardLayout::kRightCtrlKey)
        return;
    // The text is taken before the modifiers are released, so they act on exactly this one
    // character.
    const QString text = FLayout.KeyText(index, ShiftDown(), AltGrDown());
    FButtons[TKeyboardLayout::kLeftShiftKey]->setChecked(false);
    FButtons[TKeyboardLayout::kRightShiftKey]->setChecked(false);
    FButtons[TKeyboardLayout::kAltGrKey]->setChecked(false);
    emit CharacterProduced(text);
}

} // namespace vmq
