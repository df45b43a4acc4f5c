#pragma once

#include "credentials/DictionaryFilter.h"
#include "credentials/KeyboardEntry.h"
#include "credentials/KeyboardLayout.h"

#include <QDialog>

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vmq {

class TTouchKeyboard;

// The on-screen keyboard's form: the password is clicked together on a (shuffled) keyboard,
// shown only as "*", and rated as it grows. Its title is random text, so that a recorder
// cannot find the window by name.
class TKeyboardEntryDlg : public QDialog {
    Q_OBJECT
public:
    explicit TKeyboardEntryDlg(QWidget* parent = nullptr);
    ~TKeyboardEntryDlg() override;

    // Keeps the option, clears the entry and rates it.
    void SetKeyboardOption(uint8_t option);
    uint8_t KeyboardOption() const { return FKeyboardOption; }
    // Where the rating asks whether the entry is a known weak password.
    void SetDictionaryTest(DictionaryTest test);
    // The entry; the form's buffer is zero-filled afterwards.
    SecureString TakeEntry() { return FEntry.Take(); }

    // Applies the layout field's number (0 when it is not a number): 0 the standard layout.
    void ApplyLayoutNumber();
    void UpdateQualityDisplay();

    TTouchKeyboard* Keyboard() const { return FKeyboard; }

    // The 102 characters the random title is drawn from.
    static const QString& CaptionAlphabet();

private:
    void CharacterProduced(const QString& text);
    void SpecialKey(int keyValue);
    void ClearEntry();
    void ShowEntry();

    TKeyboardEntry FEntry;
    uint8_t FKeyboardOption = 0;
    DictionaryTest FDictionaryTest;

    QLineEdit* edDisplay = nullptr;
    QLineEdit* edLayout = nullptr;
    QPushButton* btnLayout = nullptr;
    QPushButton* btnShow = nullptr;
    QLabel* lblLength = nullptr;
    QLabel* lblRating = nullptr;
    QLabel* imgWordFound = nullptr;
    QLabel* imgWordNotFound = nullptr;
    TTouchKeyboard* FKeyboard = nullptr;
};

} // namespace vmq
