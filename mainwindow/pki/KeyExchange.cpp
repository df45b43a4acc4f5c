/*
 * Turns engine result codes into texts for the user and moves a drive's key through the "pki"
 * property. Send envelopes the key for the partner's certificate and writes it at the volume
 * offset. The receiver calls ReadEnvelope to fetch those bytes and OpenEnvelope to decrypt them
 * with the own certificate. PasswordKind converts the key to the engine's text form before asking
 * which access it grants. Every engine call goes through the shared DriveProperties reference, so
 * a KeyExchange must not outlive it.
 */
#include "mainwindow/pki/KeyExchange.h"

#include "core/EngineKeyText.h"
#include "credentials/CertBasedEncryption.h"
#include "mainwindow/pki/DriveProperties.h"

#include <openssl/crypto.h>

namespace vmq {

namespace {
constexpr const char* kPki = "pki";
}

QString KeyExchange::AccessKindText(int32_t kind)
{
    switch (kind) {
    case 1024: return "Der Empfänger hat Zugriff mit dem Administratorpasswort";
    case 1025: return "Der Empfänger hat Zugriff mit dem Passwort für das Geheimfach";
    // Both of these kinds grant the same read-only guest access and share one text.
    case 1026:
    case 1027: return "Der Empfänger hat Zugriff mit einem Gastpasswort NUR LESEN";
    case 1028: return "Der Empfänger hat Zugriff mit einem Gastpasswort LESEN und SCHREIBEN";
    default: return QString();
    }
}

QString KeyExchange::StoreResultText(int32_t code, bool& ok)
{
    // ok is set before the switch, so only code 0 counts as success, whatever text follows.
    ok = code == 0;
    switch (code) {
    case 0:
        return "Das Laufwerk ist jetzt für den Versand vorbereitet. Der Empfänger benötigt lediglich seinen eigenen "
               "Privaten Schlüssel!";
    case DriveProperties::kOldFormat: return "Funktion kann auf altem Laufwerksformat nicht ausgeführt werden!";
    case DriveProperties::kNoRoom: return "Schlüssel konnte nicht abgelegt werden, nicht ausreichend Platz!";
    case kEnvelopeFailed: return "Fehler beim Verschlüsseln des Passwortes!";
    // Any code not listed, including negative engine results, gets the generic failure text.
    default: return "Schlüssel konnte nicht abgelegt werden!";
    }
}

int32_t KeyExchange::PasswordKind(const std::string& file, int64_t offset, const SecureString& key) const
{
    // The engine takes the key in its own text form, and the converted key is held in a
    // SecureString as well.
    const SecureString text = EngineKeyText(key);
    return m_engine.PasswordKind(file, text.c_str(), offset);
}

int32_t KeyExchange::Send(const std::string& file, int64_t offset, const TCertificate& partner,
    const SecureString& key) const
{
    std::string der;
    // A failed envelope returns kEnvelopeFailed, which differs from the engine's codes, so
    // StoreResultText can report it separately.
    if (!EncryptTextForCertificate(&partner, key.view(), true, der, false))
        return kEnvelopeFailed;
    // An envelope larger than the read buffer comes back as kNoRoom from Write, without reaching
    // the engine.
    return m_engine.Write(file, kPki, der, offset);
}

bool KeyExchange::ReadEnvelope(const std::string& file, int64_t offset, std::string& der) const
{
    return m_engine.Read(file, kPki, offset, der);
}

bool KeyExchange::OpenEnvelope(const TCertificate& own, const std::string& der, SecureString& key)
{
    // The decrypt call takes text, so the DER bytes are Base64-encoded first.
    std::string base64 = EncodeBase64Text(der.data(), der.size());
    const bool ok = DecryptTextWithCertificate(&own, base64, key);
    // The Base64 copy of the envelope is wiped whether or not decryption succeeded.
    OPENSSL_cleanse(base64.data(), base64.size());
    return ok;
}

} // namespace vmq
