// The card application's command table: what a command needs (the class, a known INS, the
// channel, the PIN gate, its parameters) is answered with CARD.md's status word before its
// handler runs, and such a refusal leaves the card as it was.
#include "CardApp.h"
#include "CardState.h"

#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace bcsim;

// The expected words also fix the order of the checks. An unknown INS gets 0x6D00 with one
// parameter but 0x6700 with none, so a missing parameter is reported first. An unknown INS without
// the channel still gets 0x6D00, while a known channel command without it gets 0x6985 even with no
// parameter. Find record (0x07) with one parameter gets 0x6700, but once a PIN is set and not
// given it gets 0x6484.
TEST(CardApp, ARequestThatLacksWhatItsCommandNeedsIsAnsweredBeforeItsHandler)
{
    vmqtest::TempSystemRoot root;
    struct Case {
        const char* name;
        int cla, ins;
        size_t params;
        bool channel, pinSet, lastPinWrong;
        uint16_t status;
    };
    const Case cases[] = {
        { "another class", 0x80, 0x0C, 1, true, false, false, 0x6E00 },
        { "an unknown INS", 0x20, 0xAA, 1, true, false, false, 0x6D00 },
        { "an unknown INS among the channel commands, without the channel", 0x20, 0x02, 1, false, false, false, 0x6D00 },
        { "an unknown INS without a parameter", 0x20, 0xAA, 0, true, false, false, 0x6700 },
        { "a channel command without the channel", 0x20, 0x01, 1, false, false, false, 0x6985 },
        { "a channel command without the channel or a parameter", 0x20, 0x0D, 0, false, false, false, 0x6985 },
        { "a command without a parameter", 0x20, 0x0C, 0, false, false, false, 0x6700 },
        { "find record with one parameter", 0x20, 0x07, 1, true, false, false, 0x6700 },
        { "find record with one parameter, PIN not given", 0x20, 0x07, 1, true, true, false, 0x6484 },
        { "read key, PIN not given", 0x20, 0x0B, 1, true, true, false, 0x6484 },
        { "delete key after a wrong PIN", 0x20, 0xE3, 1, true, true, true, 0x6485 },
        { "has PIN, without the channel", 0x20, 0x0C, 1, false, true, false, 0x9000 },
        { "an owner field read without the channel", 0x20, 0x31, 1, false, false, false, 0x9000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardState card;
        if (c.pinSet)
            card.pin.hash = std::string(32, 'h');
        Connection conn;
        conn.channel = c.channel;
        conn.lastPinWrong = c.lastPinWrong;
        std::vector<Param> params(c.params, Param { 6, std::string(30, '\0'), 30 });
        // It starts true so that the check below shows runCommand cleared it. Both the refusals
        // and the two 0x9000 cases must leave the card unchanged.
        bool changed = true;
        EXPECT_EQ(runCommand(card, conn, c.cla, c.ins, params, changed), c.status);
        EXPECT_FALSE(changed);
    }
}
