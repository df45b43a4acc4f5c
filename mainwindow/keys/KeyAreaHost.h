#pragma once

// What the key area needs from below: the card and the token as key sources, and the engine's
// password cache.

#include <QString>

namespace vmq {

class TPasswordDlg;

class KeyAreaHost {
public:
    virtual ~KeyAreaHost() = default;

    virtual bool CardSupport() const = 0;
    virtual bool TokenSupport() const = 0;
    // A token insertion is opening its favourites: their key comes from the token.
    virtual bool TokenOpening() const = 0;
    virtual void HandCardToPasswordDialog(TPasswordDlg& dialog) = 0;
    virtual void HandTokenToPasswordDialog(TPasswordDlg& dialog) = 0;
    // True when a key was put into the current key.
    [[nodiscard]] virtual bool GetCardKey(bool opening) = 0;
    [[nodiscard]] virtual bool GetTokenKey(int mode) = 0;
    virtual void KillDriverPasswordCache() = 0; // nothing while no engine is loaded
};

} // namespace vmq
