#include "credentials/BloomFilter.h"
#include "credentials/DictionaryFilter.h"
#include "credentials/GeneralHashFunctions.h"
#include "support/TempSystemRoot.h"
#include "WordListFileBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace vmq;

namespace {

class DictionaryFilterTest : public testing::Test {
protected:
    std::string file(const std::string& name = TDictionaryFilter::kWordListFileName) const { return root.sub(name); }

    void writeBytes(const std::string& path, const std::string& bytes) const
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    vmqtest::TempSystemRoot root;
    TDictionaryFilter dictionary;
};

} // namespace

TEST(GeneralHashFunctions, KnownValues)
{
    EXPECT_EQ(ElfHash(""), 0u);
    EXPECT_EQ(ElfHash("abc"), 26499u);
    EXPECT_EQ(ElfHash("Velmorande Quor 8"), 56159496u); // long enough to fold the top nibble
    EXPECT_EQ(DjbHash(""), 5381u);
    EXPECT_EQ(DjbHash("abc"), 193485963u);
    EXPECT_EQ(DjbHash("Velmorande Quor 8"), 1349673265u); // wraps in 32 bits
}

TEST_F(DictionaryFilterTest, NoWordListAnswersMinusOne)
{
    EXPECT_FALSE(dictionary.LoadWordList(file()));
    for (const char* password : {"", "passwort", "x7!kQ"})
        EXPECT_EQ(dictionary.CheckPasswordInDictionary(password), -1) << password;
}

TEST_F(DictionaryFilterTest, WordsAndTheirVariants)
{
    vmqtest::WriteWordListFile(file(), {"passwort", "SOMMER", "hallo", "grüße", "q"});
    ASSERT_TRUE(dictionary.LoadWordList(file()));
    const std::pair<const char*, int> cases[] = {
        {"passwort", 2},
        {"PASSWORT", 1},          // its lower-case form is listed
        {"Passwort", 1},
        {"sommer", 1},            // its upper-case form is listed
        {"SOMMER", 2},
        {"Xpasswort", 1},         // first character dropped
        {"XXpasswort", 0},        // only one is dropped
        {"pass12wort34", 1},      // digits removed
        {"1p2a3s4s5w6ort", 1},    // six digits still are
        {"1p2a3s4s5w6o7rt", 0},   // seven are never removed
        {"9HALLO", 1},            // digits removed, then lower case
        {"7xhallo", 1},           // digits removed, then first character dropped
        {"GRÜßE", 1},             // umlauts change case, "ß" stays
        {"q", 2},
        {"Q", 1},
        {"5", 0},                 // one character: the empty text is not listed
        {"unbekannt", 0},
        {"", 0},
    };
    for (const auto& [password, expected] : cases)
        EXPECT_EQ(dictionary.CheckPasswordInDictionary(password), expected) << password;
}

TEST_F(DictionaryFilterTest, OneByteWordLists)
{
    writeBytes(file(), std::string(1, '\xFF'));
    ASSERT_TRUE(dictionary.LoadWordList(file()));
    EXPECT_EQ(dictionary.CheckPasswordInDictionary("anything at all"), 2);
    EXPECT_EQ(dictionary.CheckPasswordInDictionary(""), 2);

    writeBytes(file(), std::string(1, '\0'));
    ASSERT_TRUE(dictionary.LoadWordList(file()));
    EXPECT_EQ(dictionary.CheckPasswordInDictionary("anything at all"), 0);
    EXPECT_EQ(dictionary.CheckPasswordInDictionary("1234567"), 0);
}

TEST_F(DictionaryFilterTest, BitNumberingIsLeastSignificantFirst)
{
    // ElfHash("abc") = 26499 and DjbHash("abc") = 193485963; with 2 bytes (16 bits) these are
    // bits 3 and 11: bit 3 of byte 0 and bit 3 of byte 1.
    writeBytes(file(), std::string("\x08\x08", 2));
    ASSERT_TRUE(dictionary.LoadWordList(file()));
    EXPECT_EQ(dictionary.CheckPasswordInDictionary("abc"), 2);
    writeBytes(file(), std::string("\x08\x10", 2));
    ASSERT_TRUE(dictionary.LoadWordList(file()));
    EXPECT_NE(dictionary.CheckPasswordInDictionary("abc"), 2);
}

TEST_F(DictionaryFilterTest, TamperedWordListFilesGiveMinusOne)
{
    // An empty file maps nothing.
    writeBytes(file(), "");
    EXPECT_FALSE(dictionary.LoadWordList(file()));
    EXPECT_EQ(dictionary.CheckPasswordInDictionary("passwort"), -1);

    // A bit array of 2^29 bits or more is refused (sparse file, nothing is written).
    ASSERT_EQ(::truncate(file().c_str(), off_t(1) << 26), 0);
    EXPECT_FALSE(dictionary.LoadWordList(file()));
    EXPECT_EQ(dictionary.CheckPasswordInDictionary("passwort"), -1);
    // One byte less is a word list (all bits clear).
    ASSERT_EQ(::truncate(file().c_str(), (off_t(1) << 26) - 1), 0);
    EXPECT_TRUE(dictionary.LoadWordList(file()));
    EXPECT_EQ(dictionary.CheckPasswordInDictionary("passwort"), 0);

    // A folder in the file's place.
    std::filesystem::remove(file());
    std::filesystem::create_directory(file());
    EXPECT_FALSE(dictionary.LoadWordList(file()));
    EXPECT_EQ(dictionary.CheckPasswordInDictionary("passwort"), -1);
}

TEST_F(DictionaryFilterTest, WordListCutShorterAfterLoadingGivesMinusOne)
{
    vmqtest::WriteWordListFile(file(), {"passwort"}, 1 << 20);
    ASSERT_TRUE(dictionary.LoadWordList(file()));
    ASSERT_EQ(dictionary.CheckPasswordInDictionary("passwort"), 2);
    // Reading the mapped bytes beyond the new end would fault; the test must not read them.
    ASSERT_EQ(::truncate(file().c_str(), 16), 0);
    EXPECT_EQ(dictionary.CheckPasswordInDictionary("passwort"), -1);
    EXPECT_EQ(dictionary.CheckPasswordInDictionary("other"), -1);
}

TEST_F(DictionaryFilterTest, LoadingAFailingFileDropsTheOldList)
{
    vmqtest::WriteWordListFile(file(), {"passwort"});
    ASSERT_TRUE(dictionary.LoadWordList(file()));
    EXPECT_FALSE(dictionary.LoadWordList(file("missing.dic")));
    EXPECT_EQ(dictionary.CheckPasswordInDictionary("passwort"), -1);
}

TEST_F(DictionaryFilterTest, MappingErrorsNameTheirCause)
{
    try {
        TBloomFilter filter(file("missing.dic"));
        FAIL() << "a missing file was mapped";
    } catch (const InOutError& e) {
        EXPECT_STREQ(e.what(), "UNEXPECTED ERROR: File mapping failed.");
    }
    try {
        CreateMemoryMap(file("missing.dic"), true);
        FAIL() << "a missing file was mapped";
    } catch (const InOutError& e) {
        EXPECT_STREQ(e.what(), "TmmMemoryMapPosix.MapFile: Cannot open file.");
    }
}

TEST_F(DictionaryFilterTest, WritableMapWritesThroughAndFollowsItsFileName)
{
    writeBytes(file("a.bin"), "abcd");
    writeBytes(file("b.bin"), "xy");
    auto map = CreateMemoryMap(file("a.bin"), false);
    ASSERT_TRUE(map->Mapped());
    map->WritableBase()[0] = 'Z';
    map->SetFileName(file("b.bin"));
    EXPECT_EQ(map->Size(), 2u);
    EXPECT_EQ(map->Base()[1], 'y');
    map->Close();
    EXPECT_FALSE(map->Mapped());
    std::ifstream in(file("a.bin"), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "Zbcd");
    EXPECT_EQ(CreateMemoryMap(file("a.bin"), true)->WritableBase(), nullptr);
}
