#pragma once

// What the token area needs from below: the "SmartCard/Token" controls of the options page, the
// token's places on the tools page and in the wizard and the key material.

#include <QString>

class QCheckBox;
class QLineEdit;
class QWidget;

namespace vmq {

class KeyMaterial;

class TokenHost {
public:
    virtual ~TokenHost() = default;

    virtual QCheckBox* ActiveBox() = 0;   // cbUsePKCS11Lib
    virtual QLineEdit* LibraryEdit() = 0; // edtPKCS11Library
    // The "Token" key choice and the token manager's button; returns the token item's index, -10 without.
    virtual int ShowTokenSupport(bool on) = 0;
    virtual void ShowTokenChoice(bool on) = 0; // the wizard's rbToken
    virtual KeyMaterial& Keys() = 0;
    virtual QWidget* DialogParent() = 0;
};

} // namespace vmq
