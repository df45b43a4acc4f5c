/*
 * Checks and applies one user's key change on a drive file or partition through the engine, in the
 * steps the page calls in order. `CheckAdministratorKey` must come first: it finds the volume
 * offset in `FOffset` and stores the administrator key, and both are used by every later engine
 * call. `CheckCompartmentKey` is called only when the hidden compartment is the target, and
 * `ChangeTo` comes last. Every refusal, and the end of `ChangeTo`, wipes the held keys. Keys are
 * held scrambled by `FSession` and turned clear by `Unscrambled` only around each engine call.
 */
#include "mainwindow/tools/DriveKeyChange.h"

#include "core/EngineKeyText.h"

#include <optional>
#include <utility>

namespace vmq {

namespace {

const char* const kNoParameters = "Kann Parameter des Laufwerks nicht auslesen!";
const char* const kAdministratorOnly = "Passwörter können nur mit dem Administratorpasswort geändert oder angelegt werden!";
const char* const kCompartmentKeyNeeded =
    "Um das Passwort für das Geheimfach zu ändern benötigen Sie das aktuelle Passwort! Sie können alternativ einen "
    "neues Geheimfach erstellen und dabei ein neues Passwort vergeben. Die Inhalte des Geheimfachs werden dabei "
    "allerdings zerstört!";
const char* const kNewKeyEmpty =
    "Das neue Passwort muß aus mindestens einem Zeichen bestehen! Die Änderung wird nicht durchgeführt!";
const char* const kNewKeyIsAdministrators = "Der neue Schlüssel stimmt mit Ihrem aktuellen Administratorschlüssel überein!";
const char* const kChanged = "Der Zugangsschutz wurde erfolgreich geändert.";

// `QString::fromUtf8` is needed because the message constants are UTF-8 literals with umlauts.
TDriveKeyChange::Step info(const char* text) { return { TDriveKeyChange::Step::Info, QString::fromUtf8(text) }; }
TDriveKeyChange::Step error(const QString& text) { return { TDriveKeyChange::Step::Error, text }; }

// Unscrambles a held key for one engine call and scrambles it again afterwards, also when the
// call throws.
class Unscrambled {
public:
    // The constructor and the destructor make the same `Scramble` call, so this class relies on
    // `Scramble` undoing itself. The first call shows the key in clear and the second hides it
    // again, also during stack unwinding. Copying is deleted so that only one object toggles the
    // key.
    Unscrambled(const SessionKeys& session, SecureString& key) : m_session(session), m_key(key) { m_session.Scramble(m_key); }
    ~Unscrambled() { m_session.Scramble(m_key); }
    Unscrambled(const Unscrambled&) = delete;
    Unscrambled& operator=(const Unscrambled&) = delete;
    const SecureString& key() const { return m_key; }

private:
    const SessionKeys& m_session;
    SecureString& m_key;
};

} // namespace

TDriveKeyChange::TDriveKeyChange(DriveEngine& engine, const SessionKeys& session, std::string path, int user)
    : FEngine(engine), FSession(session), FPath(std::move(path)), FUser(user)
{
}

TDriveKeyChange::~TDriveKeyChange() { WipeKeys(); }

// Works on a clone, so the caller's clear key is left as it was; the page destroys its copy
// itself.
SecureString TDriveKeyChange::Held(const SecureString& clearKey) const
{
    SecureString held = clearKey.clone();
    FSession.Scramble(held);
    return held;
}

// Tells the engine which kind of key this is, at `FOffset`, so `FOffset` must already have been
// set by `CheckAdministratorKey`. The key is clear only for the `EngineKeyText` conversion and the
// call.
int32_t TDriveKeyChange::KindOf(SecureString& heldKey)
{
    Unscrambled key(FSession, heldKey);
    const SecureString keyText = EngineKeyText(key.key());
    return FEngine.PasswordKind(FPath, keyText.c_str(), FOffset);
}

void TDriveKeyChange::WipeKeys()
{
    FAdminKey.wipe();
    FCompartmentKey.wipe();
}

TDriveKeyChange::Step TDriveKeyChange::CheckAdministratorKey(const SecureString& clearKey)
{
    // The key is stored before the volume lookup, so both refusal paths below must wipe it.
    FAdminKey = Held(clearKey);
    int32_t version = 0;
    // Any nonzero result means the volume parameters could not be read; `version` is not used
    // further.
    if (FEngine.TryFindVolumeOffset(FPath, FOffset, version) != 0) {
        WipeKeys();
        return error(QString::fromUtf8(kNoParameters));
    }
    if (KindOf(FAdminKey) != kAdministratorKind) {
        WipeKeys();
        return info(kAdministratorOnly);
    }
    // A default `Step` is `GoOn`, which tells the page to ask for the next key.
    return {};
}

TDriveKeyChange::Step TDriveKeyChange::CheckCompartmentKey(const SecureString& clearKey)
{
    // Uses the `FOffset` found by the administrator check. A key of any other kind, including the
    // administrator's, is refused.
    FCompartmentKey = Held(clearKey);
    if (KindOf(FCompartmentKey) != kHiddenCompartmentKind) {
        WipeKeys();
        return info(kCompartmentKeyNeeded);
    }
    return {};
}

TDriveKeyChange::Step TDriveKeyChange::ChangeTo(const SecureString& clearKey)
{
    SecureString newKey = Held(clearKey);
    // The guard wipes both held keys on every return from this method: the two refusals, the
    // engine error and the success.
    struct WipeAtEnd {
        TDriveKeyChange* self;
        ~WipeAtEnd() { self->WipeKeys(); }
    } wipeAtEnd{this};

    // An empty new key is refused before any engine call.
    if (newKey.empty())
        return error(QString::fromUtf8(kNewKeyEmpty));
    // Both are scrambled with the same pad from their first byte, so equal scrambled means equal.
    if (newKey.view() == FAdminKey.view())
        return error(QString::fromUtf8(kNewKeyIsAdministrators));

    int32_t result = 0;
    {
        Unscrambled admin(FSession, FAdminKey);
        Unscrambled fresh(FSession, newKey);
        const SecureString adminText = EngineKeyText(admin.key());
        const SecureString newText = EngineKeyText(fresh.key());
        // Every user but the compartment is changed with the administrator's key as its current key.
        std::optional<Unscrambled> compartment;
        SecureString compartmentText;
        // The compartment key is turned clear only when the compartment is the target; otherwise
        // `compartmentText` stays empty and is not used.
        if (FUser == HiddenCompartment) {
            compartment.emplace(FSession, FCompartmentKey);
            compartmentText = EngineKeyText(compartment->key());
        }
        const char* currentText = FUser == HiddenCompartment ? compartmentText.c_str() : adminText.c_str();
        // The engine numbers users from 1, so the combo index is shifted. Example: "Gast 1 nur
        // Lesen" is index 2 and goes to the engine as user 3. The administrator key is always
        // passed first as the authorising key.
        result = FEngine.ChangePassword(FPath, adminText.c_str(), currentText, newText.c_str(), FUser + 1, FOffset);
    }
    if (result == 0) {
        Step done = info(kChanged);
        done.Done = true;
        return done;
    }
    // A nonzero result is cast to `EngineResult` only to look up its message text.
    return error(QString::fromStdString(TVMQEngine::EngineErrorText(static_cast<EngineResult>(result))));
}

} // namespace vmq
