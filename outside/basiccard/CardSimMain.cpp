// cardsim: makes simulated readers and cards, inserts and removes them, and shows a card
// (never its keys or PINs).
#include "CardKeys.h"
#include "CardState.h"
#include "SimReaders.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Prints the synopsis to stderr and returns 2, which main passes on as the exit status for any
// unknown command or option, apart from the 1 that fail gives.
int usage()
{
    std::fprintf(stderr,
        "usage: cardsim reader <name> [--default]\n"
        "       cardsim make <card> [--id TEXT] [--slots N] [--pin PIN] [--master PIN] [--channel-key HEX] [--flag]\n"
        "       cardsim insert <card> <reader>\n"
        "       cardsim remove <reader>\n"
        "       cardsim busy <reader> on|off\n"
        "       cardsim show <card>\n"
        "       cardsim list\n"
        "       cardsim test <card> fail <INS> <status word> | accept-wrong-pin on|off\n");
    return 2;
}

// Keeps each name a single path component: empty names, any slash, "." and ".." are refused, so a
// card or reader name cannot reach outside the simulator's directories.
bool validName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// A card named alpha is stored as alpha.card in the cards directory; make, insert, show and test
// all reach the file through this.
std::string cardPath(const std::string& card) { return bcsim::SimPaths::cards() + "/" + card + ".card"; }

int fail(const std::string& text)
{
    std::fprintf(stderr, "cardsim: %s\n", text.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage();
    // The simulator's directories are made before any command runs, so the commands below can
    // assume they exist.
    if (!bcsim::SimPaths::ensure())
        return fail("cannot create " + bcsim::SimPaths::root());
    const std::string& cmd = args[0];
    if (cmd == "reader" && args.size() >= 2 && validName(args[1])) {
        const std::string dir = bcsim::SimPaths::reader(args[1]);
        // An existing reader directory counts as success, so naming a reader again only sets the
        // default when --default follows.
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return fail("cannot create " + dir);
        if (args.size() >= 3 && args[2] == "--default" && !bcsim::setDefaultReader(args[1]))
            return fail("cannot set the default reader");
        return 0;
    }
    if (cmd == "make" && args.size() >= 2 && validName(args[1])) {
        bcsim::CardState card;
        std::string channelHex = bcsim::defaultChannelKeyHex();
        std::string pin, master;
        // Each valued option consumes the next argument; an option without its value, or any
        // unknown word, ends in the usage text.
        for (size_t i = 2; i < args.size(); ++i) {
            const std::string& o = args[i];
            const bool hasValue = i + 1 < args.size();
            // --slots goes through atoi and is clamped to 1..255, so "0" or a non-number gives 1
            // slot and "300" gives 255.
            if (o == "--id" && hasValue) card.applicationId = args[++i];
            else if (o == "--slots" && hasValue) card.slots.assign(static_cast<size_t>(std::max(1, std::min(255, std::atoi(args[++i].c_str())))), bcsim::Slot());
            else if (o == "--pin" && hasValue) pin = args[++i];
            else if (o == "--master" && hasValue) master = args[++i];
            else if (o == "--channel-key" && hasValue) channelHex = args[++i];
            else if (o == "--flag") card.flag = true;
            else return usage();
        }
        // The channel key must decode to exactly 16 bytes, that is, 32 hex digits in either case;
        // the built-in default is checked the same way.
        if (!bcsim::fromHex(channelHex, card.channelKey) || card.channelKey.size() != 16)
            return fail("the channel key must be 32 hexadecimal digits");
        if (!bcsim::initialiseKeys(card, pin, master))
            return fail("cannot make the card's keys");
        const std::string path = cardPath(args[1]);
        // A card whose file already exists is not made again, so its keys and slots are not
        // replaced.
        if (::access(path.c_str(), F_OK) == 0)
            return fail("card exists: " + args[1]);
        std::string error;
        return bcsim::saveCard(path, card, &error) ? 0 : fail(error);
    }
    if (cmd == "insert" && args.size() >= 3 && validName(args[1]) && validName(args[2])) {
        // A card is inserted as a symlink named card in the reader's directory that points at the
        // card file. Any earlier link is removed first, so inserting into an occupied reader swaps
        // the cards.
        const std::string link = bcsim::SimPaths::reader(args[2]) + "/card";
        if (::access(cardPath(args[1]).c_str(), F_OK) != 0)
            return fail("no such card: " + args[1]);
        ::unlink(link.c_str());
        return ::symlink(cardPath(args[1]).c_str(), link.c_str()) == 0 ? 0 : fail("cannot insert");
    }
    // Only the link is removed; the card file stays, and an empty reader still reports success.
    if (cmd == "remove" && args.size() >= 2 && validName(args[1])) {
        ::unlink((bcsim::SimPaths::reader(args[1]) + "/card").c_str());
        return 0;
    }
    // A reader is busy while a file named busy exists in its directory; any word other than "on"
    // clears it.
    if (cmd == "busy" && args.size() >= 3 && validName(args[1])) {
        const std::string busy = bcsim::SimPaths::reader(args[1]) + "/busy";
        if (args[2] == "on") {
            FILE* f = std::fopen(busy.c_str(), "w");
            if (!f)
                return fail("cannot mark busy");
            std::fclose(f);
        } else {
            ::unlink(busy.c_str());
        }
        return 0;
    }
    if (cmd == "show" && args.size() >= 2 && validName(args[1])) {
        bcsim::CardState card;
        std::string error;
        if (!bcsim::loadCard(cardPath(args[1]), card, &error))
            return fail(error);
        // Only names, counts and PIN state are printed, never slot keys, sealed data or PIN
        // hashes; slots are numbered from 1.
        int keys = 0;
        for (const bcsim::Slot& s : card.slots)
            keys += s.used() ? 1 : 0;
        std::printf("id: %s\nslots: %zu (%d with a key)\npin: %s (%d wrong)\nmaster pin: %s (%d wrong)\nowner fields protected: %s\n",
            card.applicationId.c_str(), card.slots.size(), keys, card.pin.set() ? "set" : "none", card.pin.wrongTries,
            card.master.set() ? "set" : "none", card.master.wrongTries, card.infoProtected ? "yes" : "no");
        for (size_t i = 0; i < card.slots.size(); ++i)
            if (card.slots[i].used())
                std::printf("slot %zu: %s\n", i + 1, card.slots[i].name.c_str());
        return 0;
    }
    if (cmd == "test" && args.size() >= 4 && validName(args[1])) {
        const std::string path = cardPath(args[1]);
        // The lock is held from load to save, so another process updating the same card cannot
        // interleave with this one and lose either change.
        bcsim::CardLock held(path);
        bcsim::CardState card;
        std::string error;
        if (!bcsim::loadCard(path, card, &error))
            return fail(error);
        if (args[2] == "fail" && args.size() >= 5) {
            // strtol with base 0 takes decimal, 0x hex or leading-zero octal, so "0x6982" and
            // "27010" give the same status word.
            card.failIns = static_cast<int>(std::strtol(args[3].c_str(), nullptr, 0));
            card.failStatus = static_cast<uint16_t>(std::strtol(args[4].c_str(), nullptr, 0));
        } else if (args[2] == "accept-wrong-pin") {
            card.acceptWrongPin = args[3] == "on";
        } else {
            return usage();
        }
        return bcsim::saveCard(path, card, &error) ? 0 : fail(error);
    }
    if (cmd == "list") {
        const std::string def = bcsim::defaultReader();
        for (const std::string& r : bcsim::readerNames()) {
            std::string file;
            // A reader in the kOk state shows the inserted card's file, kReaderBusy shows busy,
            // and any other state is printed as no card.
            const int32_t state = bcsim::readerState(r, &file);
            std::printf("%s%s: %s\n", r.c_str(), r == def ? " (default)" : "",
                state == bcsim::kOk ? file.c_str() : state == bcsim::kReaderBusy ? "busy" : "no card");
        }
        return 0;
    }
    return usage();
}
