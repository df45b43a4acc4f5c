/*
 * Keeps a card's state on disk and checks its PINs. loadCard parses a text file of "name value"
 * lines, with byte fields in hex, into a CardState, and saveCard writes it back in one atomic
 * write, picking the version header by whether the key fields carry a MAC. Each PIN record is a
 * salted hash from derivePinKey, and its scrypt or PBKDF2 cost is stored beside it as PinKdf text.
 * setPin makes records at the current cost and pinMatches recomputes under the stored one.
 * CardLock serialises processes around a load and save pair with an exclusive flock on a sibling
 * .lock file.
 */
#include "CardState.h"

#include "contracts/AtomicFile.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bcsim {

namespace {
// The PBKDF2 iteration count, used only for records whose cost reads pbkdf2.
constexpr int kPinIterations = 2000;
// scrypt's N is 2^logN: the default is 16, and parse and current accept nothing below 10.
constexpr int kDefaultLogN = 16;
constexpr int kLowestLogN = 10;
// A planted file must not make the card spend more than the default's memory on one PIN.
constexpr uint64_t kMostScryptBytes = 128ull << (kDefaultLogN + 3);
} // namespace

// The default is scrypt with N=2^16, r=8, p=1. The environment variable can only lower logN: a
// plain decimal from 10 to 15 is used, so "12" gives N=4096, while "16", "9", "12x" or an empty
// value keep the default.
PinKdf PinKdf::current()
{
    PinKdf kdf { Scrypt, kDefaultLogN, 8, 1 };
    if (const char* cost = std::getenv("VMQ_CARD_PIN_COST")) {
        char* end = nullptr;
        const long logN = std::strtol(cost, &end, 10);
        if (end != cost && *end == '\0' && logN >= kLowestLogN && logN < kDefaultLogN)
            kdf.logN = static_cast<int>(logN);
    }
    return kdf;
}

// "pbkdf2" gives a default-constructed PinKdf; any other text must be an scrypt cost within the
// bounds below.
bool PinKdf::parse(const std::string& text, PinKdf& kdf)
{
    if (text == "pbkdf2") {
        kdf = PinKdf();
        return true;
    }
    int logN = 0, r = 0, p = 0;
    char tail = 0;
    // sscanf returns 4 when anything follows the third number, so trailing text is refused, even a
    // single space. Memory is 128·2^logN·r·p: "scrypt 16 8 1" needs 64 MiB, exactly the cap, and
    // passes; "scrypt 17 8 1" or "scrypt 16 8 2" needs 128 MiB and fails.
    if (std::sscanf(text.c_str(), "scrypt %d %d %d%c", &logN, &r, &p, &tail) != 3 || logN < kLowestLogN
        || logN > 20 || r < 1 || r > 32 || p < 1 || p > 4
        || 128ull * (1ull << logN) * static_cast<uint64_t>(r) * static_cast<uint64_t>(p) > kMostScryptBytes)
        return false;
    kdf = PinKdf { Scrypt, logN, r, p };
    return true;
}

// The inverse of parse: the text it gives parses back to the same kind and parameters.
std::string PinKdf::text() const
{
    if (kind == Pbkdf2)
        return "pbkdf2";
    return "scrypt " + std::to_string(logN) + " " + std::to_string(r) + " " + std::to_string(p);
}

std::string derivePinKey(const std::string& pin, const std::string& salt, const PinKdf& kdf)
{
    unsigned char out[32];
    const auto* saltBytes = reinterpret_cast<const unsigned char*>(salt.data());
    bool ok = false;
    if (kdf.kind == PinKdf::Scrypt) {
        // The limit passed to scrypt is what the parameters need plus 1 MiB of headroom, so a cost
        // that parse accepted is not refused for memory.
        const uint64_t n = 1ull << kdf.logN;
        const uint64_t memory = 128ull * n * static_cast<uint64_t>(kdf.r) * static_cast<uint64_t>(kdf.p)
            + (1ull << 20);
        ok = EVP_PBE_scrypt(pin.data(), pin.size(), saltBytes, salt.size(), n, static_cast<uint64_t>(kdf.r),
                 static_cast<uint64_t>(kdf.p), memory, out, sizeof(out)) == 1;
    } else {
        // PBKDF2-HMAC-SHA256 with a fixed 2000 iterations; both branches fill the same 32 bytes.
        ok = PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), saltBytes, static_cast<int>(salt.size()),
                 kPinIterations, EVP_sha256(), sizeof(out), out) == 1;
    }
    // A failed derivation gives no key at all: nothing may be sealed under a predictable one.
    std::string key = ok ? std::string(reinterpret_cast<char*>(out), sizeof(out)) : std::string();
    // The stack buffer is cleansed on both paths, so the key remains only in the returned string.
    OPENSSL_cleanse(out, sizeof(out));
    return key;
}

const char* defaultChannelKeyHex() { return VMQ_CARD_CHANNEL_KEY; }

// Uppercase, two digits per byte: the bytes 0x0A 0xFF give "0AFF".
std::string toHex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Accepts either case. An odd length or a non-hex digit returns false, and on a bad pair, bytes
// keep whatever was decoded before it; loadCard clears such a field itself.
bool fromHex(const std::string& text, std::string& bytes)
{
    if (text.size() % 2)
        return false;
    bytes.clear();
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = value(text[i]), lo = value(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes.push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

// The new record is built apart and copied over `record` only at the end, so a failed random draw
// or derivation leaves the old PIN in force. An empty pin gives a record with the current cost but
// no salt or hash.
bool setPin(PinRecord& record, const std::string& pin)
{
    PinRecord made;
    made.kdf = PinKdf::current();
    if (!pin.empty()) {
        unsigned char salt[16];
        if (RAND_bytes(salt, sizeof(salt)) != 1)
            return false;
        made.salt.assign(reinterpret_cast<char*>(salt), sizeof(salt));
        made.hash = derivePinKey(pin, made.salt, made.kdf);
        if (made.hash.empty())
            return false;
    }
    record = made;
    return true;
}

// A record without a PIN matches only the empty text. Otherwise the PIN is derived again with the
// record's own salt and cost and compared with CRYPTO_memcmp, whose running time does not depend
// on where the bytes differ; a failed derivation never matches.
bool pinMatches(const PinRecord& record, const std::string& pin)
{
    if (!record.set())
        return pin.empty();
    const std::string hash = derivePinKey(pin, record.salt, record.kdf);
    return !hash.empty() && hash.size() == record.hash.size() && CRYPTO_memcmp(hash.data(), record.hash.data(), hash.size()) == 0;
}

// Blocks in flock until any other holder of the same .lock file lets go. If the file cannot be
// opened or locked, m_fd is -1 and no lock is held.
CardLock::CardLock(const std::string& path)
{
    m_fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// Closing the descriptor releases the flock, so the lock lasts exactly as long as the object.
CardLock::~CardLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool loadCard(const std::string& path, CardState& card, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::string line;
    // Version 1 kept the keys in clear, version 2 had no MAC; both are still read, and written in
    // the new form at the first chance.
    if (!std::getline(in, line) || (line != "vmq-basiccard 1" && line != "vmq-basiccard 2" && line != "vmq-basiccard 3")) {
        if (error) *error = "not a card file: " + path;
        return false;
    }
    // Only version 3 carries keys.master.to and keys.mac; for versions 1 and 2 they are filled in
    // below or later.
    const bool newForm = line == "vmq-basiccard 3";
    card = CardState();
    // The channel key is emptied after the reset, so a file without a channel-key line gives an
    // empty key and not whatever a fresh CardState starts with.
    card.channelKey.clear();
    size_t slotCount = 44;
    std::map<std::string, std::string> fields;
    // Each line is split at its first space into name and value. Lines without a space are
    // skipped, and a repeated name keeps its last value.
    while (std::getline(in, line)) {
        size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        fields[line.substr(0, space)] = line.substr(space + 1);
    }
    // An absent field leaves the member as reset; a present field that is not valid hex becomes
    // empty.
    auto bytes = [&](const std::string& key, std::string& out) {
        auto it = fields.find(key);
        if (it != fields.end() && !fromHex(it->second, out))
            out.clear();
    };
    // strtol with base 0 also takes 0x-prefixed values; an absent field gives the fallback.
    auto number = [&](const std::string& key, long fallback) {
        auto it = fields.find(key);
        return it == fields.end() ? fallback : std::strtol(it->second.c_str(), nullptr, 0);
    };
    bytes("id", card.applicationId);
    bytes("channel-key", card.channelKey);
    card.flag = number("flag", 0) != 0;
    // The slot count is clamped to 1..255 and is 44 when absent; slot fields numbered above the
    // count are ignored.
    slotCount = static_cast<size_t>(std::max(1L, std::min(255L, number("slots", 44))));
    card.slots.assign(slotCount, Slot());
    for (size_t i = 0; i < slotCount; ++i) {
        const std::string p = "slot." + std::to_string(i + 1) + ".";
        bytes(p + "name", card.slots[i].name);
        bytes(p + "label", card.slots[i].label);
        bytes(p + "key", card.slots[i].key);
        bytes(p + "sealed", card.slots[i].sealed);
        bytes(p + "info-hash", card.slots[i].infoHash);
        bytes(p + "info", card.slots[i].info);
    }
    for (const auto& [key, value] : fields) {
        // The suffix of an owner field is the instruction in hex, so owner.0A is stored under 10;
        // a value that does not decode is dropped.
        if (key.rfind("owner.", 0) == 0) {
            std::string v;
            if (fromHex(value, v))
                card.owner[static_cast<int>(std::strtol(key.c_str() + 6, nullptr, 16))] = v;
        }
    }
    card.infoProtected = number("info-protected", 0) != 0;
    bytes("pin.salt", card.pin.salt);
    bytes("pin.hash", card.pin.hash);
    card.pin.wrongTries = static_cast<int>(number("pin.wrong", 0));
    bytes("master.salt", card.master.salt);
    bytes("master.hash", card.master.hash);
    card.master.wrongTries = static_cast<int>(number("master.wrong", 0));
    bytes("keys.pin", card.keysUnderPin);
    bytes("keys.master", card.keysUnderMaster);
    bytes("master.public", card.masterPublic);
    bytes("master.private", card.masterPrivate);
    // An absent cost keeps the record's default. A present one that parse refuses fails the whole
    // load, since a PIN cannot be checked without knowing how it was hashed.
    auto kdf = [&](const std::string& key, PinKdf& out) {
        auto it = fields.find(key);
        return it == fields.end() ? true : PinKdf::parse(it->second, out);
    };
    if (!kdf("pin.kdf", card.pin.kdf) || !kdf("master.kdf", card.master.kdf)) {
        if (error) *error = "damaged card file (PIN cost): " + path;
        return false;
    }
    if (newForm) {
        bytes("keys.master.to", card.masterCopyTo);
        bytes("keys.mac", card.fieldMac);
        // A version-3 file must carry a 32-byte MAC; a missing or malformed one is treated as
        // damage, not as an older file.
        if (card.fieldMac.size() != 32) {
            if (error) *error = "damaged card file (no MAC): " + path;
            return false;
        }
    } else if (!card.keysUnderMaster.empty()) {
        // An older file kept no recipient; the copy counts as made for the key it names, so the
        // card seals nothing new to that key on the strength of the file alone.
        card.masterCopyTo = card.masterPublic;
    }
    // -1 means no command is set to fail.
    card.failIns = static_cast<int>(number("test.fail-ins", -1));
    card.failStatus = static_cast<uint16_t>(number("test.fail-status", 0));
    card.acceptWrongPin = number("test.accept-wrong-pin", 0) != 0;
    return true;
}

bool saveCard(const std::string& path, const CardState& card, std::string* error)
{
    std::ostringstream out;
    // The header depends only on the MAC: a file read as version 1 or 2 is written as version 2
    // until a MAC is set.
    const bool newForm = !card.fieldMac.empty();
    out << (newForm ? "vmq-basiccard 3\n" : "vmq-basiccard 2\n");
    out << "id " << toHex(card.applicationId) << "\n";
    out << "channel-key " << toHex(card.channelKey) << "\n";
    out << "flag " << (card.flag ? 1 : 0) << "\n";
    out << "slots " << card.slots.size() << "\n";
    for (size_t i = 0; i < card.slots.size(); ++i) {
        const Slot& s = card.slots[i];
        // Slots with no key, name or info are left out; loadCard recreates them empty from the
        // slots count, so slot numbering is kept.
        if (!s.used() && s.name.empty() && s.info.empty())
            continue;
        const std::string p = "slot." + std::to_string(i + 1) + ".";
        out << p << "name " << toHex(s.name) << "\n" << p << "label " << toHex(s.label) << "\n";
        // A clear key is left only from a version-1 file whose PIN has not been given yet.
        if (!s.key.empty())
            out << p << "key " << toHex(s.key) << "\n";
        out << p << "sealed " << toHex(s.sealed) << "\n" << p << "info-hash " << toHex(s.infoHash) << "\n";
        out << p << "info " << toHex(s.info) << "\n";
    }
    for (const auto& [ins, value] : card.owner) {
        char name[16];
        // The instruction is written as two uppercase hex digits, which loadCard reads back with
        // base 16.
        std::snprintf(name, sizeof(name), "owner.%02X", ins);
        out << name << " " << toHex(value) << "\n";
    }
    out << "info-protected " << (card.infoProtected ? 1 : 0) << "\n";
    out << "pin.salt " << toHex(card.pin.salt) << "\npin.hash " << toHex(card.pin.hash) << "\n";
    out << "pin.wrong " << card.pin.wrongTries << "\n";
    out << "master.salt " << toHex(card.master.salt) << "\nmaster.hash " << toHex(card.master.hash) << "\n";
    out << "master.wrong " << card.master.wrongTries << "\n";
    // An older form keeps the older cost: it is read with PBKDF2 when no cost is written.
    if (newForm || card.pin.kdf.kind != PinKdf::Pbkdf2)
        out << "pin.kdf " << card.pin.kdf.text() << "\n";
    if (newForm || card.master.kdf.kind != PinKdf::Pbkdf2)
        out << "master.kdf " << card.master.kdf.text() << "\n";
    // An empty field is still written as its name and a space, and loadCard reads that back as
    // empty bytes.
    out << "keys.pin " << toHex(card.keysUnderPin) << "\nkeys.master " << toHex(card.keysUnderMaster) << "\n";
    if (newForm)
        out << "keys.master.to " << toHex(card.masterCopyTo) << "\n";
    out << "master.public " << toHex(card.masterPublic) << "\nmaster.private " << toHex(card.masterPrivate) << "\n";
    if (newForm)
        out << "keys.mac " << toHex(card.fieldMac) << "\n";
    // Test settings are written only while active, so an ordinary card file has no test lines.
    if (card.failIns >= 0)
        out << "test.fail-ins " << card.failIns << "\ntest.fail-status " << card.failStatus << "\n";
    if (card.acceptWrongPin)
        out << "test.accept-wrong-pin 1\n";
    std::string failure;
    // The whole text goes out in one write with mode 0600.
    if (!vmq::contracts::writeFileAtomically(path, out.str(), 0600, failure)) {
        if (error) *error = failure;
        return false;
    }
    return true;
}

} // namespace bcsim
