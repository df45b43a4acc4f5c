/*
 * Tests TBasicCard in two ways. One uses the real libraries from the build's binary folder, with
 * readers and cards made by CardSim in a temporary system root. The other uses a table of fake
 * exports supplied through an ExportResolver. Each fake logs its calls by name into g_calls, and
 * the other globals steer what the fakes return. The BasicCardFake fixture resets all four globals
 * before each test.
 */
#include "CardSim.h"

#include "credentials/card/BasicCard.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using vmq::TBasicCard;
using vmqtest::CardSim;

namespace {

// A recording stand-in for the card libraries: each bound call is logged by name.
std::vector<std::string> g_calls;
int32_t g_readerCountResult = 0;
int32_t g_readerCountValue = 1;
std::string g_selected = "R1";

// The count is written even when a failure code is returned, so
// ReaderNamesAndCountsStayInTheirBounds can show that the result code, not the value, decides.
int32_t fakeGetReaderCount(int32_t* count)
{
    g_calls.push_back("GetReaderCount");
    *count = g_readerCountValue;
    return g_readerCountResult;
}
int32_t fakeOpenReader(uint32_t* reader, const char*)
{
    g_calls.push_back("OpenReader");
    *reader = 7;
    return 0;
}
int32_t fakeCloseReader(uint32_t) { g_calls.push_back("CloseReader"); return 0; }
int32_t fakeWaitCard(uint32_t, int32_t) { g_calls.push_back("WaitCard"); return 0; }
int32_t fakeConnect(uint32_t, uint8_t*) { g_calls.push_back("Connect"); return 0; }
int32_t fakeReconnect(uint32_t, uint8_t*) { g_calls.push_back("Reconnect"); return 0; }
int32_t fakeDisconnect(uint32_t) { g_calls.push_back("Disconnect"); return 0; }
int32_t fakeSetDefaultReader(const char*) { g_calls.push_back("SetDefaultReader"); return 0; }
int32_t fakeGetDefaultReader(char* buffer)
{
    g_calls.push_back("GetDefaultReader");
    // A name that fills the whole buffer without a terminating zero.
    std::memset(buffer, 'N', 256);
    return 0;
}
int32_t fakeSelectReaderDialog(char* buffer)
{
    g_calls.push_back("SelectReaderDialog");
    // Clearing g_selected leaves an empty name, which means nothing was picked.
    std::strcpy(buffer, g_selected.c_str());
    return 0;
}
int32_t fakeSetOptions2(int32_t, int32_t) { g_calls.push_back("SetOptions2"); return 0; }
int32_t fakeAttach(uint32_t, uint32_t* card) { g_calls.push_back("Attach"); *card = 9; return 0; }
int32_t fakeDetach(uint32_t) { g_calls.push_back("Detach"); return 0; }
int32_t fakeEndEncryption(uint32_t, uint16_t*) { g_calls.push_back("EndEncryption"); return 0; }
// Any export missing from the table resolves to fakeOther, so every other name still binds.
int32_t fakeOther() { return 1; }

std::map<std::string, void*> fakeTable()
{
    return {
        { "ZCCriGetReaderCount", reinterpret_cast<void*>(&fakeGetReaderCount) },
        { "ZCCriOpenReader", reinterpret_cast<void*>(&fakeOpenReader) },
        { "ZCCriCloseReader", reinterpret_cast<void*>(&fakeCloseReader) },
        { "ZCCriWaitCard", reinterpret_cast<void*>(&fakeWaitCard) },
        { "ZCCriConnect", reinterpret_cast<void*>(&fakeConnect) },
        { "ZCCriReconnect", reinterpret_cast<void*>(&fakeReconnect) },
        { "ZCCriDisconnect", reinterpret_cast<void*>(&fakeDisconnect) },
        { "ZCCriSetDefaultReader", reinterpret_cast<void*>(&fakeSetDefaultReader) },
        { "ZCCriGetDefaultReader", reinterpret_cast<void*>(&fakeGetDefaultReader) },
        { "ZCCriSelectReaderDialog", reinterpret_cast<void*>(&fakeSelectReaderDialog) },
        { "ZCCriSetOptions2", reinterpret_cast<void*>(&fakeSetOptions2) },
        { "ZCBciAttach", reinterpret_cast<void*>(&fakeAttach) },
        { "ZCBciDetach", reinterpret_cast<void*>(&fakeDetach) },
        { "ZCBciEndEncryption", reinterpret_cast<void*>(&fakeEndEncryption) },
    };
}

// The library argument is ignored. Given a name in missing, the resolver returns null for exactly
// that export.
TBasicCard::ExportResolver resolver(const std::string& missing = std::string())
{
    return [missing](const char*, const char* name) -> void* {
        if (missing == name)
            return nullptr;
        // The table is built once, on the first lookup, and shared by every resolver.
        static const std::map<std::string, void*> table = fakeTable();
        auto it = table.find(name);
        return it != table.end() ? it->second : reinterpret_cast<void*>(&fakeOther);
    };
}

int count(const std::string& call) { return static_cast<int>(std::count(g_calls.begin(), g_calls.end(), call)); }

class BasicCardFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_readerCountResult = 0;
        g_readerCountValue = 1;
        g_selected = "R1";
    }
};

} // namespace

TEST(BasicCardBinding, WithoutTheLibrariesEverythingFailsAtOnce)
{
    vmqtest::TempSystemRoot root;
    // With a folder that does not exist nothing binds, and every call returns its empty or false
    // result.
    TBasicCard card(std::string("/nonexistent"));
    EXPECT_FALSE(card.DriverLoaded());
    EXPECT_EQ(card.ReaderCount(), 0);
    EXPECT_EQ(card.DefaultReaderName(), "");
    EXPECT_FALSE(card.OpenReader("R1"));
    EXPECT_FALSE(card.Connect());
    EXPECT_FALSE(card.SelectReader());
}

TEST(BasicCardBinding, TheRealLibrariesBindAllExports)
{
    vmqtest::TempSystemRoot root;
    TBasicCard card(CardSim::LibraryFolder());
    EXPECT_TRUE(card.DriverLoaded());
    // The fresh system root has no readers yet, so the count is 0 even though the libraries bound.
    EXPECT_EQ(card.ReaderCount(), 0);
}

TEST_F(BasicCardFake, OneMissingExportTurnsCardSupportOff)
{
    // Withholding any single one of these exports is enough to turn DriverLoaded off.
    for (const char* name : { "ZCCriGetReaderCount", "ZCBciStartProEncryption", "ZCCryptEC161SessionKey" }) {
        TBasicCard card(resolver(name), nullptr);
        EXPECT_FALSE(card.DriverLoaded()) << name;
        EXPECT_EQ(card.ReaderCount(), 0);
    }
    TBasicCard complete(resolver(), nullptr);
    EXPECT_TRUE(complete.DriverLoaded());
}

TEST_F(BasicCardFake, CallsReachTheLibraryOnlyWhereTheyShould)
{
    TBasicCard card(resolver(), nullptr);
    ASSERT_TRUE(card.OpenReader(""));
    // A second open is refused without reaching the library, and SetOptions2 runs once for the
    // single successful open.
    EXPECT_FALSE(card.OpenReader("")) << "a second open is refused";
    EXPECT_EQ(count("OpenReader"), 1);
    EXPECT_EQ(count("SetOptions2"), 1);

    // With no connection, Disconnect only calls EndEncryption and still reports success.
    EXPECT_TRUE(card.Disconnect()) << "not connected: only the channel is ended";
    EXPECT_EQ(count("EndEncryption"), 1);
    EXPECT_EQ(count("Disconnect"), 0);

    ASSERT_TRUE(card.Connect());
    // Connect is refused while already connected, whereas Reconnect reaches the library every
    // time.
    EXPECT_FALSE(card.Connect());
    EXPECT_EQ(count("Connect"), 1);
    EXPECT_TRUE(card.Reconnect());
    EXPECT_TRUE(card.Reconnect());
    EXPECT_EQ(count("Reconnect"), 2);
    EXPECT_TRUE(card.Disconnect());
    EXPECT_EQ(count("Disconnect"), 1);
    EXPECT_FALSE(card.Connected());
}

TEST_F(BasicCardFake, ReaderNamesAndCountsStayInTheirBounds)
{
    TBasicCard card(resolver(), nullptr);
    EXPECT_EQ(card.DefaultReaderName(), std::string(256, 'N'));
    g_readerCountResult = 5;
    g_readerCountValue = 3;
    // Result 5 makes the count 0 even though 3 was written.
    EXPECT_EQ(card.ReaderCount(), 0) << "a failed count is no reader";
    g_readerCountResult = 0;
    EXPECT_EQ(card.ReaderCount(), 3);
    EXPECT_TRUE(card.SelectReader());
    g_selected.clear();
    EXPECT_FALSE(card.SelectReader()) << "nothing picked";
    // Both SelectReader calls reach SetDefaultReader, including the one where nothing was picked,
    // and that one still returns false.
    EXPECT_EQ(count("SetDefaultReader"), 2);
}

TEST(BasicCardPoll, InsertionBusyAndRemovalRaiseTheirEventsOnce)
{
    vmqtest::TempSystemRoot root;
    CardSim::Reader("R1");
    CardSim::Make("c1");
    TBasicCard card(CardSim::LibraryFolder());
    ASSERT_TRUE(card.DriverLoaded());
    EXPECT_EQ(card.ReaderCount(), 1);
    EXPECT_EQ(card.DefaultReaderName(), "R1");
    ASSERT_TRUE(card.OpenReader(""));
    EXPECT_TRUE(card.PollTimer()->isActive());
    std::string log;
    card.OnCardInserted = [&] { log += "in "; };
    card.OnCardRemoved = [&] { log += "out "; };
    card.OnReaderBusy = [&] { log += "busy "; };

    // No card is inserted yet, so polling raises nothing.
    card.PollCard();
    EXPECT_EQ(log, "");
    CardSim::Insert("c1");
    card.PollCard();
    // A second poll with the card still inserted raises no second insertion event.
    card.PollCard();
    EXPECT_EQ(log, "in ");
    ASSERT_TRUE(card.Connect());
    CardSim::Busy("R1", true);
    card.PollCard();
    EXPECT_EQ(log, "in busy ");
    CardSim::Busy("R1", false);
    CardSim::Remove();
    // Removal raises the removed event and drops the connection, while the poll timer keeps
    // running until CloseReader stops it.
    card.PollCard();
    EXPECT_EQ(log, "in busy out ");
    EXPECT_FALSE(card.Connected());
    EXPECT_TRUE(card.PollTimer()->isActive());
    EXPECT_TRUE(card.CloseReader());
    EXPECT_FALSE(card.PollTimer()->isActive());
}

TEST(BasicCardPoll, SelectReaderTakesTheScriptedChoice)
{
    vmqtest::TempSystemRoot root;
    // Neither reader is made the default, so the default name starts empty.
    CardSim::Reader("R1", false);
    CardSim::Reader("R2", false);
    TBasicCard card(CardSim::LibraryFolder());
    EXPECT_EQ(card.DefaultReaderName(), "");
    {
        // The simulated selection dialog takes its choice from the file select-reader under the
        // root's basiccard folder.
        std::FILE* f = std::fopen((root.path() + "/basiccard/select-reader").c_str(), "w");
        std::fputs("R2\n", f);
        std::fclose(f);
    }
    EXPECT_TRUE(card.SelectReader());
    EXPECT_EQ(card.DefaultReaderName(), "R2");
    // An empty choice file counts as a cancel, and the default reader stays R2.
    std::FILE* f = std::fopen((root.path() + "/basiccard/select-reader").c_str(), "w");
    std::fclose(f);
    EXPECT_FALSE(card.SelectReader()) << "cancelled";
    EXPECT_EQ(card.DefaultReaderName(), "R2");
}
