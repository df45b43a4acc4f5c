#include "CardApp.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>

namespace bcsim {

namespace {
constexpr uint16_t kOk = 0x9000;

std::string untilZero(const std::string& bytes)
{
    return bytes.substr(0, bytes.find('\0'));
}

std::string trimZeros(std::string bytes)
{
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    return bytes;
}

std::string infoHashOf(const std::string& key)
{
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    return std::string(reinterpret_cast<char*>(digest), sizeof(digest));
}

void answer(Param& p, const std::string& bytes)
{
    std::string out = bytes.substr(0, p.room);
    out.resize(p.room, '\0');
    p.data = out;
}

void answerByte(Param& p, int value) { p.data = std::string(1, static_cast<char>(value)); }

bool needsChannel(int ins)
{
    return (ins >= 0x01 && ins <= 0x0B) || ins == 0x0D || ins == 0xDD || ins == 0xE1 || ins == 0xE2 || ins == 0xE3
        || ins == 0xF0 || ins == 0xF1 || ins == 0xF3;
}

// Owner fields: write INS -> (read INS, length).
struct OwnerField {
    int write, read, length;
};
constexpr OwnerField kOwner[] = { { 0x30, 0x31, 30 }, { 0x32, 0x33, 30 }, { 0x36, 0x37, 100 }, { 0x38, 0x39, 10 },
    { 0x3A, 0x3B, 40 }, { 0x3E, 0x3F, 30 }, { 0x40, 0x41, 30 }, { 0xE5, 0xE6, 30 }, { 0x42, 0x43, 40 },
    { 0x44, 0x45, 40 }, { 0x46, 0x47, 80 }, { 0x48, 0x49, 80 }, { 0x4A, 0x4B, 100 }, { 0x50, 0x51, 20 } };
} // namespace

uint16_t runCommand(CardState& card, Connection& conn, int cla, int ins, std::vector<Param>& params, bool& changed)
{
    changed = false;
    if (cla != 0x20)
        return 0x6E00;
    if (card.failIns == ins)
        return card.failStatus;
    if (needsChannel(ins) && !conn.channel)
        return 0x6985;
    if (params.empty())
        return 0x6700;
    Param& p = params[0];
    const int slotCount = static_cast<int>(card.slots.size());
    Slot* selected = conn.selected >= 1 && conn.selected <= slotCount ? &card.slots[conn.selected - 1] : nullptr;
    const uint16_t pinGate = card.pin.set() && !conn.pinVerified ? (conn.lastPinWrong ? 0x6485 : 0x6484) : 0;
    const bool masterOk = !card.master.set() || conn.masterVerified;
    const bool masterLocked = card.master.wrongTries >= 3;

    switch (ins) {
    case 0x01:
        for (int i = 0; i < slotCount; ++i) {
            if (card.slots[i].key.empty()) {
                answerByte(p, i + 1);
                return kOk;
            }
        }
        return 0x6489;
    case 0x03: {
        const int slot = static_cast<unsigned char>(p.data.empty() ? 0 : p.data[0]);
        if (slot < 1 || slot > slotCount)
            return 0x6487;
        conn.selected = slot;
        return kOk;
    }
    case 0x04: {
        if (pinGate) return pinGate;
        if (!selected) return 0x6487;
        if (!selected->key.empty()) return 0x6481;
        unsigned char key[100];
        RAND_bytes(key, sizeof(key));
        selected->key.assign(reinterpret_cast<char*>(key), sizeof(key));
        selected->infoHash = infoHashOf(selected->key);
        selected->info.assign(100, '\0');
        changed = true;
        return kOk;
    }
    case 0x05: {
        if (pinGate) return pinGate;
        if (p.data.size() != 100) return 0x6482;
        for (int i = 0; i < slotCount; ++i) {
            if (card.slots[i].key.empty()) {
                card.slots[i] = Slot { std::string(), std::string(), p.data, infoHashOf(p.data), std::string(100, '\0') };
                conn.selected = i + 1;
                changed = true;
                return kOk;
            }
        }
        return 0x6489;
    }
    case 0x06:
    case 0x08:
        if (pinGate) return pinGate;
        if (!selected || selected->key.empty()) return 0x6487;
        (ins == 0x06 ? selected->name : selected->label) = trimZeros(p.data);
        changed = true;
        return kOk;
    case 0x07: {
        if (pinGate) return pinGate;
        if (params.size() < 2) return 0x6700;
        const std::string name = trimZeros(p.data);
        int found = 0;
        for (int i = 0; i < slotCount && !found; ++i)
            if (!card.slots[i].key.empty() && card.slots[i].name == name)
                found = i + 1;
        answerByte(params[1], found);
        return kOk;
    }
    case 0x0B:
        if (pinGate) return pinGate;
        if (!selected || selected->key.empty()) return 0x6483;
        answer(p, selected->key);
        return kOk;
    case 0x0C: answerByte(p, card.pin.set() ? 1 : 0); return kOk;
    case 0x0D: {
        if (card.pin.wrongTries >= 3) return 0x6486;
        const std::string pin = untilZero(p.data);
        if (pinMatches(card.pin, pin)) {
            conn.pinVerified = card.pin.set();
            conn.lastPinWrong = false;
            if (card.pin.wrongTries) { card.pin.wrongTries = 0; changed = true; }
            return kOk;
        }
        conn.pinVerified = false;
        conn.lastPinWrong = true;
        if (card.acceptWrongPin)
            return kOk;
        ++card.pin.wrongTries;
        changed = true;
        return card.pin.wrongTries >= 3 ? 0x6486 : 0x6485;
    }
    case 0xDD:
        if (card.pin.set() && !conn.pinVerified) return 0x6484;
        setPin(card.pin, untilZero(p.data));
        conn.pinVerified = card.pin.set();
        conn.lastPinWrong = false;
        changed = true;
        return kOk;
    case 0xE0: answerByte(p, card.master.set() ? 1 : 0); return kOk;
    case 0xE1: {
        if (masterLocked) return 0x6486;
        if (pinMatches(card.master, untilZero(p.data))) {
            conn.masterVerified = card.master.set();
            if (card.master.wrongTries) { card.master.wrongTries = 0; changed = true; }
            return kOk;
        }
        conn.masterVerified = false;
        ++card.master.wrongTries;
        changed = true;
        return card.master.wrongTries >= 3 ? 0x6486 : 0x6485;
    }
    case 0xE2:
        if (masterLocked) return 0x6486;
        if (!masterOk) return 0x6484;
        setPin(card.master, untilZero(p.data));
        conn.masterVerified = card.master.set();
        if (!card.master.set())
            card.infoProtected = false;
        changed = true;
        return kOk;
    case 0xE3: {
        if (pinGate) return pinGate;
        if (!masterOk) return 0x6484;
        if (!selected || selected->key.empty()) return 0x6483;
        answer(p, selected->key);
        selected->key.clear();
        selected->name.clear();
        selected->label.clear();
        changed = true;
        return kOk;
    }
    case 0xE4:
        if (!card.master.set() || !conn.masterVerified) return 0x6484;
        card.infoProtected = !p.data.empty() && p.data[0] != 0;
        changed = true;
        return kOk;
    case 0xEB: answerByte(p, conn.pinVerified ? 1 : 0); return kOk;
    case 0xEC: answerByte(p, conn.masterVerified ? 1 : 0); return kOk;
    case 0xED: answerByte(p, card.infoProtected ? 1 : 0); return kOk;
    case 0xF0:
    case 0xF1: {
        if (!selected) return 0x6487;
        answer(p, ins == 0xF0 ? selected->infoHash : selected->info);
        return kOk;
    }
    case 0xF2: answerByte(p, card.flag ? 1 : 0); return kOk;
    case 0xF3:
        if (!card.master.set() || !conn.masterVerified) return 0x6484;
        card.pin.wrongTries = 0;
        changed = true;
        answerByte(p, 1);
        return kOk;
    default:
        break;
    }
    for (const OwnerField& f : kOwner) {
        if (ins == f.read) {
            auto it = card.owner.find(f.write);
            answer(p, it == card.owner.end() ? std::string() : it->second);
            return kOk;
        }
        if (ins == f.write) {
            if (card.infoProtected && !conn.masterVerified) return 0x6484;
            card.owner[f.write] = trimZeros(p.data.substr(0, static_cast<size_t>(f.length)));
            changed = true;
            return kOk;
        }
    }
    return 0x6D00;
}

} // namespace bcsim
