#pragma once

// A card or a token as a source of keys: the card and token areas implement it, and the key
// dialogs consult it.

namespace vmq {

class TPasswordDlg;

class KeySource {
public:
    virtual ~KeySource() = default;

    virtual bool Support() const = 0;
    // The source's part of the password dialog: the card with its cached PIN, the token's session.
    virtual void HandToPasswordDialog(TPasswordDlg& dialog) = 0;
    // True when a key was put into the current key. `mode`: the token manager's mode; for the
    // card, non-zero while a drive is being opened.
    [[nodiscard]] virtual bool ReadKey(int mode) = 0;
};

} // namespace vmq
