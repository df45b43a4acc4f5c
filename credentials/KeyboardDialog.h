#pragma once

#include "core/SecureString.h"
#include "credentials/DictionaryFilter.h"

#include <cstdint>

class QWidget;

namespace vmq {

// The on-screen keyboard as the password dialogs call it: Execute shows the entry form and
// keeps what was entered until the caller takes it and wipes it.
class TKeyboardDialog {
public:
    explicit TKeyboardDialog(QWidget* parent = nullptr);
    ~TKeyboardDialog() { WipePassword(); }
    TKeyboardDialog(const TKeyboardDialog&) = delete;
    TKeyboardDialog& operator=(const TKeyboardDialog&) = delete;

    // True when the entry was confirmed; the password is then the entry.
    [[nodiscard]] bool Execute(uint8_t keyboardOption);
    const SecureString& GetPassword() const { return FPassword; }
    void WipePassword();
    uint8_t KeyboardOption() const { return FKeyboardOption; }
    void SetDictionaryTest(DictionaryTest test) { FDictionaryTest = std::move(test); }

private:
    QWidget* FParent = nullptr;
    SecureString FPassword;
    uint8_t FKeyboardOption = 0;
    DictionaryTest FDictionaryTest;
};

} // namespace vmq
