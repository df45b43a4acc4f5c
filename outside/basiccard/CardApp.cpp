/*
 * Runs the commands of a simulated card application against a card's stored state and one
 * connection's state. runCommand refuses any class but 0x20, answers a configured failure INS,
 * finds the command in kCommands or in the owner-field table, and checks the encrypted channel and
 * that at least one parameter exists. It then seals leftover keys, applies the PIN gate and the
 * parameter count, runs the handler and refreshes the key fields' MAC. Handlers share a Command
 * that bundles references to the card, the connection, the parameters and the `changed` flag.
 * Answers overwrite the parameters' data.
 */
#include "CardApp.h"

#include "CardKeys.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>

namespace bcsim {

namespace {
constexpr uint16_t kOk = 0x9000;
// The card's keys do not open: a damaged card file.
constexpr uint16_t kKeysDamaged = 0x6583;
// A PIN could not be stretched (no memory for it): nothing changed.
constexpr uint16_t kNoDiagnosis = 0x6F00;

// Bytes up to the first zero; without a zero, all of them.
std::string untilZero(const std::string& bytes)
{
    return bytes.substr(0, bytes.find('\0'));
}

// Only trailing zeros go: "ab\0c\0\0" becomes "ab\0c".
std::string trimZeros(std::string bytes)
{
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    return bytes;
}

// The 20-byte SHA-1 digest of the key, kept as raw bytes.
std::string infoHashOf(const std::string& key)
{
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    return std::string(reinterpret_cast<char*>(digest), sizeof(digest));
}

void answer(Param& p, const std::string& bytes)
{
    // The answer always has exactly p.room bytes. With room 4, "abcdef" gives "abcd" and "ab"
    // gives "ab" followed by two zeros.
    std::string out = bytes.substr(0, p.room);
    out.resize(p.room, '\0');
    p.data = out;
}

// One byte, whatever the parameter's room.
void answerByte(Param& p, int value) { p.data = std::string(1, static_cast<char>(value)); }

// Owner fields: write INS -> (read INS, length).
struct OwnerField {
    // card.owner stores each field under its write INS, so the read and write INS of one entry
    // reach the same value.
    int write, read, length;
};
constexpr OwnerField kOwner[] = { { 0x30, 0x31, 30 }, { 0x32, 0x33, 30 }, { 0x36, 0x37, 100 }, { 0x38, 0x39, 10 },
    { 0x3A, 0x3B, 40 }, { 0x3E, 0x3F, 30 }, { 0x40, 0x41, 30 }, { 0xE5, 0xE6, 30 }, { 0x42, 0x43, 40 },
    { 0x44, 0x45, 40 }, { 0x46, 0x47, 80 }, { 0x48, 0x49, 80 }, { 0x4A, 0x4B, 100 }, { 0x50, 0x51, 20 } };

// One command as it runs: its INS, the card, the connection, the parameters (at least one) and
// whether the card must be written back.
struct Command {
    int ins;
    CardState& card;
    Connection& conn;
    std::vector<Param>& params;
    bool& changed;

    Param& p() { return params[0]; }
    int slotCount() const { return static_cast<int>(card.slots.size()); }
    // Slots are numbered from 1, and 0 means none is selected. Any number out of range also gives
    // null.
    Slot* selected() { return conn.selected >= 1 && conn.selected <= slotCount() ? &card.slots[conn.selected - 1] : nullptr; }
    // With a PIN set and not verified: 0x6484, or 0x6485 after a wrong PIN in this connection.
    uint16_t pinGate() const { return card.pin.set() && !conn.pinVerified ? (conn.lastPinWrong ? 0x6485 : 0x6484) : 0; }
    // Without a master PIN, the master check always passes.
    bool masterOk() const { return !card.master.set() || conn.masterVerified; }
    // Three wrong master PINs lock it, stored on the card, so the lock outlasts the connection.
    bool masterLocked() const { return card.master.wrongTries >= 3; }
    bool masterPresented() const { return card.master.set() && conn.masterVerified; }
    // Meaningful only after selected() returned a slot.
    size_t selectedIndex() const { return static_cast<size_t>(conn.selected - 1); }
    // On a card without a PIN, this may create or open the data key and set `changed`.
    bool dataKeyOpen() { return haveDataKey(card, conn, changed); }
};

// The key slots.

uint16_t freeSlot(Command& c)
{
    for (int i = 0; i < c.slotCount(); ++i) {
        if (!c.card.slots[i].used()) {
            // Answers the 1-based number of the first unused slot.
            answerByte(c.p(), i + 1);
            return kOk;
        }
    }
    return 0x6489;
}

uint16_t selectSlot(Command& c)
{
    // The first byte is read as unsigned, so 0x80 becomes 128, not a negative number. Empty data
    // gives 0, which is refused.
    const int slot = static_cast<unsigned char>(c.p().data.empty() ? 0 : c.p().data[0]);
    if (slot < 1 || slot > c.slotCount())
        return 0x6487;
    c.conn.selected = slot;
    return kOk;
}

uint16_t generateKey(Command& c)
{
    Slot* selected = c.selected();
    if (!selected) return 0x6487;
    if (selected->used()) return 0x6481;
    if (!c.dataKeyOpen()) return kKeysDamaged;
    // 100 random bytes are sealed under the data key. The info is reset to 100 zeros, and the
    // clear copy is wiped before returning.
    std::string key(100, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size()));
    storeSlotKey(c.card, c.conn.dataKey, c.selectedIndex(), key);
    selected->infoHash = infoHashOf(key);
    selected->info.assign(100, '\0');
    wipe(key);
    c.changed = true;
    return kOk;
}

uint16_t writeKey(Command& c)
{
    const std::string& key = c.p().data;
    // A written key must be exactly 100 bytes; it goes into the first unused slot, which also
    // becomes the selected one.
    if (key.size() != 100) return 0x6482;
    if (!c.dataKeyOpen()) return kKeysDamaged;
    for (int i = 0; i < c.slotCount(); ++i) {
        Slot& slot = c.card.slots[i];
        if (!slot.used()) {
            // Clearing first resets whatever the unused slot still held before the new key is
            // sealed into it.
            slot.clear();
            storeSlotKey(c.card, c.conn.dataKey, static_cast<size_t>(i), key);
            slot.infoHash = infoHashOf(key);
            slot.info.assign(100, '\0');
            c.conn.selected = i + 1;
            c.changed = true;
            return kOk;
        }
    }
    return 0x6489;
}

// INS 0x06 names the record, 0x08 gives its second name.
uint16_t nameRecord(Command& c, bool label)
{
    Slot* selected = c.selected();
    if (!selected || !selected->used()) return 0x6487;
    (label ? selected->label : selected->name) = trimZeros(c.p().data);
    c.changed = true;
    return kOk;
}

uint16_t findRecord(Command& c)
{
    const std::string name = trimZeros(c.p().data);
    int found = 0;
    // Finds the first used slot whose name matches exactly. The answer goes into the second
    // parameter, which the table's count of 2 guarantees, and 0 means no match.
    for (int i = 0; i < c.slotCount() && !found; ++i)
        if (c.card.slots[i].used() && c.card.slots[i].name == name)
            found = i + 1;
    answerByte(c.params[1], found);
    return kOk;
}

// The selected record's key, opened, as the answer.
uint16_t answerSelectedKey(Command& c)
{
    Slot* selected = c.selected();
    if (!selected || !selected->used()) return 0x6483;
    std::string key;
    // Fails when the data key cannot be opened or the slot's sealed key does not unseal.
    if (!c.dataKeyOpen() || !slotKey(c.card, c.conn.dataKey, c.selectedIndex(), key)) return kKeysDamaged;
    answer(c.p(), key);
    wipe(key);
    return kOk;
}

uint16_t deleteKey(Command& c)
{
    if (!c.masterOk()) return 0x6484;
    // The key is answered before it is deleted, so a record whose key cannot be opened stays
    // untouched.
    if (const uint16_t sw = answerSelectedKey(c); sw != kOk) return sw;
    Slot* selected = c.selected();
    wipe(selected->key);
    selected->sealed.clear();
    selected->name.clear();
    selected->label.clear();
    c.changed = true;
    return kOk;
}

// INS 0xF0 the record's info hash, 0xF1 its info.
uint16_t recordInfo(Command& c, bool hash)
{
    Slot* selected = c.selected();
    if (!selected) return 0x6487;
    answer(c.p(), hash ? selected->infoHash : selected->info);
    return kOk;
}

// The PINs.

uint16_t verifyPin(Command& c)
{
    PinRecord& pin = c.card.pin;
    // Checked before the comparison: after three wrong tries, even the right PIN is refused.
    if (pin.wrongTries >= 3) return 0x6486;
    const std::string text = untilZero(c.p().data);
    if (pinMatches(pin, text)) {
        // Verified only when a PIN is set, so on a card without one this flag stays false.
        c.conn.pinVerified = pin.set();
        c.conn.lastPinWrong = false;
        // The reset counter is written back only when it was nonzero.
        if (pin.wrongTries) { pin.wrongTries = 0; c.changed = true; }
        // A damaged sealed key leaves the key commands answering kKeysDamaged.
        if (pin.set())
            openDataKey(c.card, c.conn, text, c.changed);
        return kOk;
    }
    c.conn.pinVerified = false;
    c.conn.lastPinWrong = true;
    // With acceptWrongPin, a wrong PIN is still marked as wrong for the gate's status, but it is
    // not counted and answers kOk.
    if (c.card.acceptWrongPin)
        return kOk;
    ++pin.wrongTries;
    c.changed = true;
    // Example: at two wrong tries, one more makes 3 and answers 0x6486.
    return pin.wrongTries >= 3 ? 0x6486 : 0x6485;
}

uint16_t setPinCommand(Command& c)
{
    if (c.card.pin.set() && !c.conn.pinVerified) return 0x6484;
    if (!c.dataKeyOpen()) return kKeysDamaged;
    const std::string text = untilZero(c.p().data);
    // A whole-card copy, so a failed stretch or seal restores both the PIN record and the sealed
    // key.
    const CardState before = c.card;
    if (!setPin(c.card.pin, text) || !sealUnderNewPin(c.card, c.conn, text)) {
        c.card = before;
        return kNoDiagnosis;
    }
    // Whether the connection counts as verified follows whether a PIN is set after the change.
    c.conn.pinVerified = c.card.pin.set();
    c.conn.lastPinWrong = false;
    c.changed = true;
    return kOk;
}

uint16_t verifyMasterPin(Command& c)
{
    PinRecord& master = c.card.master;
    if (c.masterLocked()) return 0x6486;
    const std::string text = untilZero(c.p().data);
    if (pinMatches(master, text)) {
        c.conn.masterVerified = master.set();
        if (master.wrongTries) { master.wrongTries = 0; c.changed = true; }
        if (master.set())
            masterPinPresented(c.card, c.conn, text, c.changed);
        return kOk;
    }
    c.conn.masterVerified = false;
    // Unlike the PIN, every wrong master PIN is counted.
    ++master.wrongTries;
    c.changed = true;
    return master.wrongTries >= 3 ? 0x6486 : 0x6485;
}

uint16_t setMasterPin(Command& c)
{
    if (c.masterLocked()) return 0x6486;
    if (!c.masterOk()) return 0x6484;
    const std::string text = untilZero(c.p().data);
    const CardState before = c.card;
    if (!setPin(c.card.master, text) || !sealUnderNewMasterPin(c.card, c.conn, text)) {
        c.card = before;
        return kNoDiagnosis;
    }
    c.conn.masterVerified = c.card.master.set();
    // Once the master PIN is removed, owner-field protection is lifted; otherwise no connection
    // could verify the master PIN and write those fields.
    if (!c.card.master.set())
        c.card.infoProtected = false;
    c.changed = true;
    return kOk;
}

uint16_t protectOwnerFields(Command& c)
{
    if (!c.masterPresented()) return 0x6484;
    // Any nonzero first byte turns protection on; an empty or zero first byte turns it off.
    c.card.infoProtected = !c.p().data.empty() && c.p().data[0] != 0;
    c.changed = true;
    return kOk;
}

uint16_t resetPinLock(Command& c)
{
    if (!c.masterPresented()) return 0x6484;
    c.card.pin.wrongTries = 0;
    c.changed = true;
    answerByte(c.p(), 1);
    return kOk;
}

uint16_t answerFlag(Command& c, bool value)
{
    answerByte(c.p(), value ? 1 : 0);
    return kOk;
}

// The owner fields, by the INS that reads or writes them.
const OwnerField* ownerFieldOf(int ins)
{
    for (const OwnerField& f : kOwner)
        if (ins == f.read || ins == f.write)
            return &f;
    return nullptr;
}

uint16_t readOwnerField(Command& c)
{
    // commandOf sends only owner-field INS here, so the lookup is never null. A field never
    // written answers room zero bytes.
    const auto it = c.card.owner.find(ownerFieldOf(c.ins)->write);
    answer(c.p(), it == c.card.owner.end() ? std::string() : it->second);
    return kOk;
}

uint16_t writeOwnerField(Command& c)
{
    if (c.card.infoProtected && !c.conn.masterVerified) return 0x6484;
    const OwnerField& f = *ownerFieldOf(c.ins);
    // Example: a 10-byte field given 30 bytes keeps the first 10, minus trailing zeros.
    c.card.owner[f.write] = trimZeros(c.p().data.substr(0, static_cast<size_t>(f.length)));
    c.changed = true;
    return kOk;
}

// A command of the card: what it needs before its handler runs (CARD.md's "needs"): the
// encrypted channel (0x6985), the PIN gate, and its number of parameters (0x6700).
struct CardCommand {
    int ins;
    bool channel;
    bool pinGate;
    size_t params;
    uint16_t (*handler)(Command&);
};

// Every INS appears here once, and none of them is an owner-field INS. Lambdas without captures
// serve as plain handler pointers.
constexpr CardCommand kCommands[] = {
    { 0x01, true, false, 1, freeSlot },
    { 0x03, true, false, 1, selectSlot },
    { 0x04, true, true, 1, generateKey },
    { 0x05, true, true, 1, writeKey },
    { 0x06, true, true, 1, [](Command& c) { return nameRecord(c, false); } },
    { 0x07, true, true, 2, findRecord },
    { 0x08, true, true, 1, [](Command& c) { return nameRecord(c, true); } },
    { 0x0B, true, true, 1, answerSelectedKey },
    { 0x0C, false, false, 1, [](Command& c) { return answerFlag(c, c.card.pin.set()); } },
    { 0x0D, true, false, 1, verifyPin },
    { 0xDD, true, false, 1, setPinCommand },
    { 0xE0, false, false, 1, [](Command& c) { return answerFlag(c, c.card.master.set()); } },
    { 0xE1, true, false, 1, verifyMasterPin },
    { 0xE2, true, false, 1, setMasterPin },
    { 0xE3, true, true, 1, deleteKey },
    { 0xE4, false, false, 1, protectOwnerFields },
    { 0xEB, false, false, 1, [](Command& c) { return answerFlag(c, c.conn.pinVerified); } },
    { 0xEC, false, false, 1, [](Command& c) { return answerFlag(c, c.conn.masterVerified); } },
    { 0xED, false, false, 1, [](Command& c) { return answerFlag(c, c.card.infoProtected); } },
    { 0xF0, true, false, 1, [](Command& c) { return recordInfo(c, true); } },
    { 0xF1, true, false, 1, [](Command& c) { return recordInfo(c, false); } },
    { 0xF2, false, false, 1, [](Command& c) { return answerFlag(c, c.card.flag); } },
    { 0xF3, true, false, 1, resetPinLock },
};
// An INS of -1 is never looked up. Owner fields need neither the channel nor the PIN gate, since
// their write is guarded inside the handler.
constexpr CardCommand kReadOwnerField { -1, false, false, 1, readOwnerField };
constexpr CardCommand kWriteOwnerField { -1, false, false, 1, writeOwnerField };

const CardCommand* commandOf(int ins)
{
    for (const CardCommand& c : kCommands)
        if (c.ins == ins)
            return &c;
    if (const OwnerField* f = ownerFieldOf(ins))
        return ins == f->read ? &kReadOwnerField : &kWriteOwnerField;
    return nullptr;
}

} // namespace

uint16_t runCommand(CardState& card, Connection& conn, int cla, int ins, std::vector<Param>& params, bool& changed)
{
    // Reset on every call, so the caller writes the card back only for this command's changes.
    changed = false;
    if (cla != 0x20)
        return 0x6E00;
    // A configured failure INS answers before every other check, even for an unknown command or a
    // connection without a channel.
    if (card.failIns == ins)
        return card.failStatus;
    const CardCommand* command = commandOf(ins);
    // An unknown INS skips the channel check, still needs a parameter, and ends with 0x6D00.
    if (command && command->channel && !conn.channel)
        return 0x6985;
    // Checked for all commands because Command::p() reads params[0].
    if (params.empty())
        return 0x6700;
    Command running { ins, card, conn, params, changed };
    // Leftovers are sealed before the handler runs, even when the command is unknown or the gate
    // refuses it.
    sealLeftoversWhenOpen(card, conn, changed);
    uint16_t status = 0x6D00;
    if (command) {
        const uint16_t gate = command->pinGate ? running.pinGate() : 0;
        // The PIN gate comes before the parameter count. FindRecord with one parameter and an
        // unverified PIN answers the gate's status.
        status = gate ? gate : params.size() < command->params ? 0x6700 : command->handler(running);
    }
    // The MAC is refreshed after the handler, whatever status it returned.
    authenticateFields(card, conn, changed);
    return status;
}

} // namespace bcsim

namespace bcsim {

// Ending a connection always wipes the keys it held.
Connection::~Connection() { reset(); }

void Connection::reset()
{
    wipe(dataKey);
    wipe(masterPrivate);
    // Every flag is cleared and no slot stays selected, so a reused connection starts unverified
    // and without a channel.
    channel = pinVerified = lastPinWrong = masterVerified = keysProven = false;
    selected = 0;
}

} // namespace bcsim
