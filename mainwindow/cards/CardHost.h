#pragma once

// What the card area needs from below: the program folder and the settings (the channel key),
// the key material (the cached PIN, the card's key) and the card controls of the options and
// tools pages and the wizard.

#include <QString>

class QWidget;

namespace vmq {

class IniFile;
class KeyMaterial;

class CardHost {
public:
    virtual ~CardHost() = default;

    virtual QString ProgramFolder() = 0;
    virtual const IniFile* Settings() = 0; // null before the settings file is open
    virtual KeyMaterial& Keys() = 0;
    virtual QWidget* DialogParent() = 0;
    // The window's control of that object name, or null.
    virtual QWidget* Control(const char* objectName) = 0;
    // "Notaus bei Schließen mit Velmorande Card/Token" shows with either support.
    virtual bool TokenSupport() = 0;
};

} // namespace vmq
