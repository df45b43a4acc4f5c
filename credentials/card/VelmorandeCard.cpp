/*
 * Runs each command of the card application as a call that packs its parameter into a CardParam,
 * sends one Transaction with class byte kCla and copies the card's answer back on success. Connect
 * comes before any other command: it rejects a card with another application id and starts the
 * encrypted channel with the channel key. The key-record sequences (ReadCardKey, CreateCardKey,
 * CopyKeyToCard, DeleteCardKey) chain single commands and stop at the first one that fails.
 * Outgoing text passes through stack buffers that are cleansed when they go out of scope, and
 * StatusText turns the last status word into a message.
 */
#include "credentials/card/VelmorandeCard.h"

#include <openssl/crypto.h>

#include <cstring>

namespace vmq {

namespace {

// A command buffer that is wiped when it goes.
struct WipedBuffer {
    // The size of the largest parameter any command here sends. It is zero-initialised, so text
    // shorter than the field goes out padded with zero bytes.
    char bytes[100] {};
    // OPENSSL_cleanse is used rather than memset so the compiler cannot drop the wipe of a buffer
    // that is about to die.
    ~WipedBuffer() { OPENSSL_cleanse(bytes, sizeof(bytes)); }
};

// Cuts a card answer at its first zero byte, scanning at most size() bytes. For example, a 30-byte
// field holding "Anna" and 26 zeros gives "Anna".
std::string untilZero(const SecureString& text) { return std::string(text.c_str(), strnlen(text.c_str(), text.size())); }

// One row per OwnerField: label, length in bytes, read instruction and write instruction. Rows are
// indexed by the enum, so their order must match it.
const TVelmorandeCard::OwnerFieldInfo kOwnerFields[] = {
    { "Vorname", 30, 0x31, 0x30 }, { "Name", 30, 0x33, 0x32 }, { "Straße", 100, 0x37, 0x36 }, { "PLZ", 10, 0x39, 0x38 },
    { "Ort", 40, 0x3B, 0x3A }, { "Telefon", 30, 0x3F, 0x3E }, { "Handy", 30, 0x41, 0x40 }, { "FAX", 30, 0xE6, 0xE5 },
    { "Firma", 40, 0x43, 0x42 }, { "Abteilung", 40, 0x45, 0x44 }, { "Email", 80, 0x47, 0x46 },
    { "Internet", 80, 0x49, 0x48 }, { "Info", 100, 0x4B, 0x4A }, { "ID", 20, 0x51, 0x50 },
};

// Returns the value of one hex digit in either case, or -1 for any other character.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

// Turns the build's hex text into bytes, two digits per byte; for example "4A0f" gives 0x4A, 0x0F.
// The hex[i + 1] test drops a trailing odd digit.
std::string TVelmorandeCard::DefaultChannelKey()
{
    const char* hex = VMQ_CARD_CHANNEL_KEY;
    std::string key;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        key.push_back(static_cast<char>(hexValue(hex[i]) * 16 + hexValue(hex[i + 1])));
    return key;
}

const TVelmorandeCard::OwnerFieldInfo& TVelmorandeCard::OwnerFieldSpec(OwnerField field) { return kOwnerFields[field]; }

bool TVelmorandeCard::Connect()
{
    // Cleared first so a failed connect never leaves the flag of an earlier card standing.
    FCardFlag = false;
    if (!TBasicCard::Connect())
        return false;
    // A card that answers with any other application id is disconnected and reported as
    // kInvalidCard.
    if (GetApplicationID() != ApplicationId()) {
        (void)Disconnect(); // the wrong card is what the caller hears of
        SetLastResult(kInvalidCard);
        return false;
    }
    // The flag is read only when the key is set and encryption starts. If either step fails,
    // Connect still returns true with the flag left false.
    if (SetKey(99, FChannelKey) && StartEncryption(49, 99)) {
        bool flag = false;
        if (ReadCardFlag(flag))
            FCardFlag = flag;
    }
    return true;
}

// Text longer than 100 bytes is cut. On success, text becomes the first `length` bytes of the
// answer with any zeros kept; on failure it is left unchanged.
bool TVelmorandeCard::FixedStringCommand(uint8_t ins, SecureString& text, uint8_t length)
{
    WipedBuffer buffer;
    std::memcpy(buffer.bytes, text.data(), std::min(text.size(), sizeof(buffer.bytes)));
    CardParam param = CardParam::Fixed(buffer.bytes, length);
    if (!Transaction(kCla, ins, &param, 1))
        return false;
    text.assign(std::string_view(buffer.bytes, std::min<size_t>(length, sizeof(buffer.bytes))));
    return true;
}

// Sizes over 100 are refused before any transaction. The field sent is 64 bytes for sizes up to 64
// and 100 otherwise: kKeyLength (100) sends 100, a size of 20 would send 64. The whole field, not
// `size` bytes, replaces text.
bool TVelmorandeCard::SizedStringCommand(uint8_t ins, SecureString& text, size_t size)
{
    if (size > 100)
        return false;
    const uint8_t bufferSize = size <= 64 ? 64 : 100;
    WipedBuffer buffer;
    std::memcpy(buffer.bytes, text.data(), std::min<size_t>(text.size(), bufferSize));
    CardParam param = CardParam::Sized(buffer.bytes, bufferSize);
    if (!Transaction(kCla, ins, &param, 1))
        return false;
    text.assign(std::string_view(buffer.bytes, bufferSize));
    return true;
}

// The byte is sent, and overwritten with the card's byte only when the transaction succeeds.
bool TVelmorandeCard::ByteCommand(uint8_t ins, uint8_t& value)
{
    CardParam param = CardParam::Byte(value);
    if (!Transaction(kCla, ins, &param, 1))
        return false;
    value = param.ByteValue();
    return true;
}

bool TVelmorandeCard::BooleanCommand(uint8_t ins, bool& answer, bool onlyOne)
{
    uint8_t value = 0;
    if (!ByteCommand(ins, value))
        return false;
    // With onlyOne, only exactly 1 counts as true; otherwise any nonzero byte does.
    answer = onlyOne ? value == 1 : value != 0;
    return true;
}

bool TVelmorandeCard::NamedCommand(uint8_t ins, std::string_view text, bool sendEmpty)
{
    // An empty text is refused without contacting the card unless sendEmpty is set. That is what
    // lets SetPin and SetMasterPin send an all-zero field while the verify calls cannot.
    if (text.empty() && !sendEmpty)
        return false;
    SecureString buffer(text);
    return FixedStringCommand(ins, buffer, 100);
}

bool TVelmorandeCard::GetFreeSlot(uint8_t& slot)
{
    // The zero is both the byte sent and what the caller keeps when the command fails.
    slot = 0;
    return ByteCommand(0x01, slot);
}

bool TVelmorandeCard::SelectSlot(uint8_t slot) { return ByteCommand(0x03, slot); }

bool TVelmorandeCard::GenerateKey()
{
    uint8_t zero = 0;
    return ByteCommand(0x04, zero);
}

bool TVelmorandeCard::WriteKey(const SecureString& key)
{
    if (key.empty())
        return false;
    // The key is cut or zero-padded to exactly kKeyLength; for example a 32-byte key goes out as
    // 32 bytes and 68 zeros.
    SecureString exact(key.view().substr(0, kKeyLength));
    while (exact.size() < kKeyLength)
        exact.push_back('\0');
    return SizedStringCommand(0x05, exact, kKeyLength);
}

bool TVelmorandeCard::SetKeyName(std::string_view name) { return NamedCommand(0x06, name, false); }

// The name goes in a fixed 100-byte field, and the second parameter is a byte the card fills with
// the slot. The slot is left untouched on failure.
bool TVelmorandeCard::FindKey(std::string_view name, uint8_t& slot)
{
    WipedBuffer buffer;
    std::memcpy(buffer.bytes, name.data(), std::min(name.size(), sizeof(buffer.bytes)));
    CardParam params[2] = { CardParam::Fixed(buffer.bytes, 100), CardParam::Byte(0) };
    if (!Transaction(kCla, 0x07, params, 2))
        return false;
    slot = params[1].ByteValue();
    return true;
}

bool TVelmorandeCard::NameCommand8(std::string_view name) { return NamedCommand(0x08, name, false); }

bool TVelmorandeCard::ReadKey(SecureString& key)
{
    // The caller's key is replaced only after a successful read, so a failure leaves its earlier
    // value.
    SecureString answer;
    if (!SizedStringCommand(0x0B, answer, kKeyLength))
        return false;
    key = std::move(answer);
    return true;
}

bool TVelmorandeCard::HasPin(bool& set) { return BooleanCommand(0x0C, set, true); }
bool TVelmorandeCard::VerifyPin(std::string_view pin) { return NamedCommand(0x0D, pin, false); }
bool TVelmorandeCard::SetPin(std::string_view pin) { return NamedCommand(0xDD, pin, true); }
bool TVelmorandeCard::HasMasterPin(bool& set) { return BooleanCommand(0xE0, set, true); }
bool TVelmorandeCard::VerifyMasterPin(std::string_view pin) { return NamedCommand(0xE1, pin, false); }
bool TVelmorandeCard::SetMasterPin(std::string_view pin) { return NamedCommand(0xE2, pin, true); }

bool TVelmorandeCard::DeleteKey(SecureString& key)
{
    SecureString answer;
    if (!SizedStringCommand(0xE3, answer, kKeyLength))
        return false;
    key = std::move(answer);
    return true;
}

bool TVelmorandeCard::SetInfoProtection(bool on)
{
    uint8_t value = on ? 1 : 0;
    return ByteCommand(0xE4, value);
}

bool TVelmorandeCard::PinVerified(bool& verified) { return BooleanCommand(0xEB, verified, true); }
bool TVelmorandeCard::MasterPinVerified(bool& verified) { return BooleanCommand(0xEC, verified, true); }
// These two accept any nonzero byte as true; the neighbouring queries accept only 1.
bool TVelmorandeCard::InfoProtected(bool& on) { return BooleanCommand(0xED, on, false); }
bool TVelmorandeCard::ReadCardFlag(bool& set) { return BooleanCommand(0xF2, set, false); }
bool TVelmorandeCard::ResetPinLock(bool& lifted) { return BooleanCommand(0xF3, lifted, true); }

bool TVelmorandeCard::ReadInfoHash(std::string& hash)
{
    SecureString answer;
    // The 20 bytes are kept as they come, zeros included; owner fields are instead cut at their
    // first zero.
    if (!FixedStringCommand(0xF0, answer, 20))
        return false;
    hash.assign(answer.view());
    return true;
}

bool TVelmorandeCard::ReadInfo(std::string& info)
{
    SecureString answer;
    if (!FixedStringCommand(0xF1, answer, 100))
        return false;
    info.assign(answer.view());
    return true;
}

bool TVelmorandeCard::ReadOwnerField(OwnerField field, std::string& text)
{
    const OwnerFieldInfo& f = kOwnerFields[field];
    SecureString answer;
    if (!FixedStringCommand(f.readIns, answer, static_cast<uint8_t>(f.length)))
        return false;
    // The fixed-length answer is cut at its first zero so padding does not reach the caller.
    text = untilZero(answer);
    return true;
}

bool TVelmorandeCard::WriteOwnerField(OwnerField field, std::string_view text)
{
    const OwnerFieldInfo& f = kOwnerFields[field];
    // The text is cut to the field length, and a shorter text is padded with zeros by the buffer.
    SecureString value(text.substr(0, static_cast<size_t>(f.length)));
    return FixedStringCommand(f.writeIns, value, static_cast<uint8_t>(f.length));
}

bool TVelmorandeCard::ReadCardKey(SecureString& key, bool& found)
{
    found = false;
    uint8_t slot = 0;
    if (!FindKey(KeyRecordName(), slot))
        return false;
    // Slot 0 means the card holds no record: this is success with `found` false.
    if (slot == 0)
        return true;
    // `found` is set before select and read, so a false return with found true means the record
    // exists but reading it failed.
    found = true;
    return SelectSlot(slot) && ReadKey(key);
}

bool TVelmorandeCard::CreateCardKey(SecureString& key)
{
    uint8_t slot = 0;
    // Chain order: free slot, select it, generate the key, name the record through two commands,
    // then read the key back. `key` changes only if the final read succeeds.
    return GetFreeSlot(slot) && SelectSlot(slot) && GenerateKey() && SetKeyName(KeyRecordName())
        && NameCommand8(KeyRecordName()) && ReadKey(key);
}

// No slot is selected here, so the key goes to whatever slot the card has selected.
bool TVelmorandeCard::CopyKeyToCard(const SecureString& key) { return WriteKey(key) && SetKeyName(KeyRecordName()); }

bool TVelmorandeCard::DeleteCardKey(SecureString& deleted, uint8_t& slot)
{
    slot = 0;
    if (!FindKey(KeyRecordName(), slot))
        return false;
    // Any slot outside 1 to kMaxSlot, 0 included, means there is nothing to delete. The call
    // returns true and `slot` holds the card's value.
    if (slot < 1 || slot > kMaxSlot)
        return true;
    if (!SelectSlot(slot) || !DeleteKey(deleted))
        return false;
    std::string_view trimmed = deleted.view();
    // Spaces and control bytes are trimmed from both ends; an answer of 100 zero bytes trims to
    // empty, so the two reads are skipped.
    while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) <= ' ')
        trimmed.remove_suffix(1);
    while (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) <= ' ')
        trimmed.remove_prefix(1);
    if (!trimmed.empty()) {
        std::string hash, info;
        // Read only for the card's sake (it refreshes its info record); what they say is not used.
        (void)ReadInfoHash(hash);
        (void)ReadInfo(info);
    }
    return true;
}

QString TVelmorandeCard::StatusText() const { return StatusText(StatusWord()); }

// The high byte selects the group and the low byte the case; for example 0x6485 gives sw1 0x64,
// sw2 0x85 and "PIN fehlerhaft".
QString TVelmorandeCard::StatusText(uint16_t statusWord)
{
    const int sw1 = statusWord >> 8, sw2 = statusWord & 0xFF;
    switch (sw1) {
    case 0x61: return "Warning";
    case 0x63: return "Encryption Error";
    case 0x64:
        switch (sw2) {
        case 0x81: return "Der Schlüssel existiert bereits";
        case 0x82: return "Schlüssellänge inkorrekt";
        case 0x83: return "Kein Schlüssel vorhanden";
        case 0x84: return "PIN erforderlich";
        case 0x85: return "PIN fehlerhaft";
        case 0x86: return "Karte gesperrt (PIN Fehler)";
        case 0x87: return "Schlüssel existiert nicht";
        case 0x88: return "Karte nich initialisiert";
        case 0x89: return "Keine freien Slots verfügbar";
        // Unknown codes in group 0x64 show both bytes in decimal; for example 0x6490 gives "High:
        // 100 Low: 144".
        default: return QString("P-Code Error - High: %1 Low: %2").arg(sw1).arg(sw2);
        }
    case 0x65:
        switch (sw2) {
        case 0x81: return "Write to EEPROM ERROR";
        case 0x82: return "EEPROM HEAP ERROR";
        case 0x83: return "Card FileSystem ERROR";
        }
        break;
    case 0x66:
        switch (sw2) {
        case 0x11: return "Key in StartEncryption was not declared";
        case 0x12: return "Missing Polynomials";
        case 0x13: return "Key in StartEncryption too short";
        case 0x14: return "Active Key Disabled";
        case 0x15: return "No valid Algorithm in StartEncryption";
        case 0xC0: return "Encryption already Active";
        case 0xC1: return "Encryption already Disabled";
        case 0xC2: return "CRC invalid";
        case 0xC3: return "Authentication Bytes invalid";
        case 0xC4: return "Internal Error of Crypto Coprocessor";
        case 0xC5: return "AES with invalid Authentication Bytes";
        }
        break;
    case 0x67:
        switch (sw2) {
        case 0x00: return "Lc/Le unexpected";
        case 0x81: return "Command does not fit into Commandbuffer";
        case 0x82: return "Card response too long";
        }
        break;
    case 0x69:
        switch (sw2) {
        case 0x85: return "Command-Internal State conflict";
        case 0x86: return "Card not configured";
        case 0x87: return "State changed - reset";
        }
        break;
    case 0x6A:
        switch (sw2) {
        case 0x00: return "P1 or P2 invalid for command";
        case 0x02: return "Invalid Adress to P1P2";
        case 0x88: return "No ApplicationID set";
        }
        break;
    case 0x6D: if (sw2 == 0) return "Ins Byte not recognized"; break;
    case 0x6E: if (sw2 == 0) return "CLA Byte not recognized"; break;
    case 0x6F: if (sw2 == 0) return "Unexpected Errorcondition"; break;
    }
    // Every status word not listed above, in any group, ends here.
    return "No Error";
}

} // namespace vmq
