#pragma once

// What the options page needs from below: the program's rights and start state, the elevated
// restart, the token provider and the hot keys that the settings load registers.

#include <QString>

class OptionsHost {
public:
    virtual ~OptionsHost() = default;

    virtual bool IsAdministrator() const = 0;
    virtual bool ActivatedOnce() const = 0; // the window has been shown once
    virtual bool InStartup() const = 0; // the start-up checks are still running
    // Asks for the restart with administrator rights and starts it; false when it did not happen.
    virtual bool OfferElevatedRestart(const QString& action) = 0;

    // The settings load's "Token"/"Active": the provider is loaded and initialised.
    virtual bool LoadTokenLibrary(const QString& library) = 0;
    // A hot key of the settings (tag of the hot-key area, -1 the slot keys) is registered.
    virtual void RegisterSavedHotKey(int tag, const QString& key) = 0;
};
