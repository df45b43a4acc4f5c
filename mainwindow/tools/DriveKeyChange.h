#pragma once

#include "core/SecureString.h"
#include "mainwindow/drives/DriveEngine.h"
#include "mainwindow/keys/SessionKeys.h"

#include <QString>

#include <cstdint>
#include <string>

namespace vmq {

// The engine side of changing one user's key of a closed drive. The page obtains the keys one
// by one and hands each over as soon as it has it; every check runs before the next key is
// asked for, so a refusal stops before the user types another key. Keys are held scrambled with
// the session pad and exist in clear only around each engine call.
class TDriveKeyChange {
public:
    // Item index of the user combo; the engine numbers the users from 1.
    enum User { Administrator = 0, HiddenCompartment = 1, Guest1 = 2, Guest2 = 3, Guest3 = 4 };
    static constexpr int32_t kAdministratorKind = 1024;
    static constexpr int32_t kHiddenCompartmentKind = 1025;

    // What a step ends with: nothing to show and go on, or a text to show and stop.
    struct Step {
        enum Kind { GoOn, Info, Error } Show = GoOn;
        QString Text;
        bool Done = false; // the engine changed the key
        bool Stops() const { return Show != GoOn; }
    };

    TDriveKeyChange(DriveEngine& engine, const SessionKeys& session, std::string path, int user);
    ~TDriveKeyChange();
    TDriveKeyChange(const TDriveKeyChange&) = delete;
    TDriveKeyChange& operator=(const TDriveKeyChange&) = delete;

    // The administrator key: finds the drive in the file and checks that the key is the
    // administrator's.
    Step CheckAdministratorKey(const SecureString& clearKey);
    // The hidden compartment's current key, checked before anything is changed.
    Step CheckCompartmentKey(const SecureString& clearKey);
    // The new key: refused when empty or equal to the administrator key, else the engine
    // rewrites the header. All held keys are wiped at the end.
    Step ChangeTo(const SecureString& clearKey);

    int32_t Offset() const { return FOffset; }

private:
    SecureString Held(const SecureString& clearKey) const;
    int32_t KindOf(SecureString& heldKey);
    void WipeKeys();

    DriveEngine& FEngine;
    const SessionKeys& FSession;
    std::string FPath;
    int FUser;
    int64_t FOffset = 0;
    SecureString FAdminKey;       // scrambled
    SecureString FCompartmentKey; // scrambled
};

} // namespace vmq
