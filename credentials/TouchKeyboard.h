#pragma once

#include "credentials/KeyboardLayout.h"

#include <QWidget>

#include <array>

class QPushButton;

namespace vmq {

// The on-screen QWERTZ keyboard: 58 buttons ("key0".."key57") labelled from a TKeyboardLayout.
// It reports each character a key produces and each special key; Shift and AltGr hold for
// the next character.
class TTouchKeyboard : public QWidget {
    Q_OBJECT
public:
    explicit TTouchKeyboard(QWidget* parent = nullptr);

    void SetLayout(const TKeyboardLayout& layout);
    const TKeyboardLayout& Layout() const { return FLayout; }
    QPushButton* KeyButton(int index) const { return FButtons[index]; }
    bool ShiftDown() const;
    bool AltGrDown() const;

signals:
    void CharacterProduced(const QString& text);
    void SpecialKey(int keyValue);

private:
    void KeyClicked(int index);
    void UpdateCaptions();

    TKeyboardLayout FLayout;
    std::array<QPushButton*, TKeyboardLayout::kKeyCount> FButtons{};
};

} // namespace vmq
