#pragma once

// What the token area needs from the pages beside it: the token's places on the tools page and
// in the wizard.

namespace vmq {

class TokenHost {
public:
    virtual ~TokenHost() = default;

    // The "Token" key choice and the token manager's button; returns the token item's index, -10 without.
    virtual int ShowTokenSupport(bool on) = 0;
    virtual void ShowTokenChoice(bool on) = 0; // the wizard's rbToken
};

} // namespace vmq
