#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bcsim {

// One key record of a card.
struct Slot {
    std::string name;     // record name, trailing zero bytes cut
    std::string label;    // the second name (INS 0x08)
    std::string key;      // 100 bytes in clear: only as a card file of version 1 held it
    std::string sealed;   // the key sealed under the card's data key (CardKeys.h)
    std::string infoHash; // 20 bytes
    std::string info;     // 100 bytes
    bool used() const { return !key.empty() || !sealed.empty(); }
    void clear() { *this = Slot(); }
};

// How a PIN text is stretched into a key: memory-hard scrypt, or the 2,000 PBKDF2 rounds of the
// older card files, which are still read and replaced at the next entry of that PIN.
struct PinKdf {
    enum Kind { Pbkdf2, Scrypt };
    Kind kind = Pbkdf2;
    int logN = 0; // scrypt: N = 2^logN
    int r = 0;
    int p = 0;

    // scrypt 2^16, r 8, p 1 (64 MiB, about 0.3 s); VMQ_CARD_PIN_COST (log2 N, at least 10) can
    // lower it, never raise it, so that tests stay fast.
    static PinKdf current();
    // "scrypt <logN> <r> <p>" or "pbkdf2"; false for anything else or a cost out of bounds.
    static bool parse(const std::string& text, PinKdf& kdf);
    std::string text() const;
    bool operator==(const PinKdf&) const = default;
};

// A PIN as the card keeps it: never the PIN itself.
struct PinRecord {
    std::string salt; // 16 bytes
    std::string hash; // 32 bytes; empty: no PIN set
    int wrongTries = 0;
    // Stretches the PIN for `hash` and for what is sealed under this PIN (keys.pin, master.private).
    PinKdf kdf;
    bool set() const { return !hash.empty(); }
};

// Everything a simulated card holds; see FORMAT.md.
struct CardState {
    std::string applicationId = "Velmorande Card";
    std::string channelKey; // 16 bytes
    bool flag = false;
    std::vector<Slot> slots = std::vector<Slot>(44);
    std::map<int, std::string> owner; // by the field's write INS
    bool infoProtected = false;
    PinRecord pin;
    PinRecord master;
    // The sealed data key and the master PIN's key pair (CardKeys.h).
    std::string keysUnderPin;
    std::string keysUnderMaster;
    std::string masterCopyTo;  // the public key keysUnderMaster is sealed to
    std::string masterPublic;
    std::string masterPrivate; // sealed under the master PIN
    // The MAC of the key fields (CardKeys.h); empty in a file of an older form, which has none.
    std::string fieldMac;
    // Test switches.
    int failIns = -1;
    uint16_t failStatus = 0;
    bool acceptWrongPin = false;
};

std::string toHex(const std::string& bytes);
bool fromHex(const std::string& text, std::string& bytes);

// The salted, stretched PIN text into `record` at the current cost, wrong tries cleared; an empty
// PIN removes it. False (the record as it was) when the derivation failed.
[[nodiscard]] bool setPin(PinRecord& record, const std::string& pin);
bool pinMatches(const PinRecord& record, const std::string& pin);
// The 32-byte key a PIN text gives with `salt`.
std::string derivePinKey(const std::string& pin, const std::string& salt, const PinKdf& kdf);

// The card file: read and written whole, under an exclusive lock of "<file>.lock", written to a
// temporary file and renamed. A file with a MAC is written in the new form (version 3).
bool loadCard(const std::string& path, CardState& card, std::string* error = nullptr);
bool saveCard(const std::string& path, const CardState& card, std::string* error = nullptr);

// flock on "<path>.lock" for the scope.
class CardLock {
public:
    explicit CardLock(const std::string& path);
    ~CardLock();
    CardLock(const CardLock&) = delete;
    CardLock& operator=(const CardLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// The built-in channel key of this build (32 hex digits).
const char* defaultChannelKeyHex();

} // namespace bcsim
