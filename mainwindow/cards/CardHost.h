#pragma once

// What the card area needs of the window itself: the program folder and the settings file (the
// channel key).

#include <QString>

namespace vmq {

class IniFile;

class CardHost {
public:
    virtual ~CardHost() = default;

    virtual QString ProgramFolder() = 0;
    virtual const IniFile* Settings() = 0; // null before the settings file is open
};

} // namespace vmq
