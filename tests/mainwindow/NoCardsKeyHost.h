#pragma once

#include "mainwindow/keys/KeyAreaHost.h"

namespace vmqtest {

// The key area's surroundings without a card or a token: the keys are typed or come from files.
class NoCardsKeyHost : public vmq::KeyAreaHost {
public:
    bool CardSupport() const override { return false; }
    bool TokenSupport() const override { return false; }
    bool TokenOpening() const override { return false; }
    void HandCardToPasswordDialog(vmq::TPasswordDlg&) override { }
    void HandTokenToPasswordDialog(vmq::TPasswordDlg&) override { }
    bool GetCardKey(bool) override { return false; }
    bool GetTokenKey(int) override { return false; }
    void KillDriverPasswordCache() override { }
};

} // namespace vmqtest
