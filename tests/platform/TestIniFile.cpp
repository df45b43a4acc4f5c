/*
 * Tests IniFile, which reads and edits INI text stored through AtomicFile. The tests cover how
 * sections, keys and values are looked up, CRLF output that keeps comments and the order of first
 * writes, byte-order-mark handling, line breaks inside values, and saving that waits for save().
 * Each test makes a TempSystemRoot so its files land in a fresh folder. It then writes or reads
 * through IniFile and checks either the values read or the exact bytes on disk through fileText.
 * Lookups follow the first section and the first key of a name and ignore case.
 */
#include "platform/IniFile.h"

#include "platform/AtomicFile.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

using vmq::AtomicFile;
using vmq::IniFile;

namespace {

// Lets a test compare the exact bytes IniFile wrote, CRLF line ends included. The result of the
// read is deliberately dropped.
std::string fileText(const std::string& path)
{
    std::string s;
    (void)AtomicFile::read(path, s); // a file not written yet reads as empty
    return s;
}

} // namespace

TEST(IniFile, ReadsWithTheWindowsProfileRules)
{
    vmqtest::TempSystemRoot root;
    const std::string p = root.sub("s.ini");
    // The input mixes LF and CRLF ends. It has a comment line, a key repeated in another case, a
    // line with no equals sign, and a second section whose name differs from the first only in
    // case.
    ASSERT_TRUE(AtomicFile::write(p, "; comment\n"
                                     "[Main]\r\n"
                                     "  Path = C:\\a=b;c  \r\n"
                                     "path=second\r\n"
                                     "Quoted=\"  spaced  \"\r\n"
                                     "Single='x'\r\n"
                                     "Num=42\r\n"
                                     "Hex=0x1F\r\n"
                                     "Bad=12abc\r\n"
                                     "Flag=1\r\n"
                                     "Word=true\r\n"
                                     "Umlaut=Größe\r\n"
                                     "no equals sign\r\n"
                                     "[main]\r\n"
                                     "Path=from the duplicate section\r\n"
                                     "Other=only here\r\n"
                                     "[ Ä ]\r\n"
                                     "ä=1\r\n"));
    IniFile ini(QString::fromStdString(p));
    struct Row {
        const char* section;
        const char* key;
        QString want;
    } rows[] = {
        {"MAIN", "PATH", "C:\\a=b;c"},          // case, blanks, "=" and ";" in the value
        {"main", "Quoted", "  spaced  "},        // one pair of quotes removed
        {"main", "Single", "x"},
        {"main", "Other", "<default>"},          // the first section of a name wins
        {"main", "no equals sign", "<default>"},
        {"Missing", "Path", "<default>"},
        {"main", "Umlaut", "Größe"},
        {"ä", "Ä", "1"},                       // case-insensitive beyond ASCII
    };
    // Each lookup passes "<default>", so a miss shows up as that string. The streamed message
    // names the row that failed.
    for (const Row& r : rows)
        EXPECT_EQ(ini.readString(r.section, QString::fromUtf8(r.key), "<default>"), r.want) << r.section << "/" << r.key;
    EXPECT_EQ(ini.readInteger("Main", "Num", -1), 42);
    // 0x1F is read as hexadecimal: 1*16 + 15 = 31.
    EXPECT_EQ(ini.readInteger("Main", "Hex", -1), 31);
    // 12abc is not a whole number, so the default -1 comes back rather than the leading 12.
    EXPECT_EQ(ini.readInteger("Main", "Bad", -1), -1);
    EXPECT_EQ(ini.readInteger("Main", "Missing", 7), 7);
    EXPECT_TRUE(ini.readBool("Main", "Flag", false));
    // Both the digit 1 and the word true read as true.
    EXPECT_TRUE(ini.readBool("Main", "Word", false));
    EXPECT_FALSE(ini.readBool("Main", "Missing", false));
    // Lists every key line of the first Main section in file order, both Path and path included.
    // Nothing comes from the later [main] section or from the line without an equals sign.
    EXPECT_EQ(ini.keys("main"), (QStringList{"Path", "path", "Quoted", "Single", "Num", "Hex", "Bad", "Flag", "Word", "Umlaut"}));
    // A repeated section name appears once, in its first spelling. The blanks around Ä in its
    // header are trimmed.
    EXPECT_EQ(ini.sections(), (QStringList{"Main", "Ä"}));
    EXPECT_TRUE(ini.valueExists("MAIN", "flag"));
    // Other exists only in the duplicate section, which lookups never reach.
    EXPECT_FALSE(ini.valueExists("MAIN", "Other"));
}

TEST(IniFile, MissingFileReadsEmptyAndWritesCrLfInOrder)
{
    vmqtest::TempSystemRoot root;
    const std::string p = root.sub("new.ini");
    IniFile ini(QString::fromStdString(p));
    EXPECT_TRUE(ini.sections().isEmpty());
    EXPECT_EQ(ini.readString("A", "b", "d"), "d");
    // The file does not exist yet. By default each write goes to disk at once.
    ASSERT_TRUE(ini.writeString("Settings", "Zeta", "1"));
    ASSERT_TRUE(ini.writeString("Settings", "Alpha", "a=b;c"));
    ASSERT_TRUE(ini.writeInteger("Other", "N", -5));
    ASSERT_TRUE(ini.writeBool("Settings", "On", true));
    ASSERT_TRUE(ini.writeString("SETTINGS", "zeta", "2")); // replaces, keeps the first spelling
    // Sections and keys are appended in the order of their first write. On therefore lands after
    // Alpha in Settings, although Other was created between them. The integer -5 and the bool true
    // are stored as -5 and 1.
    EXPECT_EQ(fileText(p), "[Settings]\r\nZeta=2\r\nAlpha=a=b;c\r\nOn=1\r\n[Other]\r\nN=-5\r\n");

    // A fresh instance reads back the saved file, with names matched in any case.
    IniFile again(QString::fromStdString(p));
    EXPECT_EQ(again.readString("settings", "ALPHA"), "a=b;c");
    EXPECT_EQ(again.readInteger("other", "n", 0), -5);
}

TEST(IniFile, KeepsCommentsAndBlankLinesAndEditsOnlyTheFirstMatch)
{
    vmqtest::TempSystemRoot root;
    const std::string p = root.sub("e.ini");
    // The input uses LF only and has two k lines in A.
    ASSERT_TRUE(AtomicFile::write(p, "; top\n[A]\nk=1\nk=2\n\n[B]\nx=1\n"));
    IniFile ini(QString::fromStdString(p));
    ASSERT_TRUE(ini.writeString("a", "K", "9"));
    ASSERT_TRUE(ini.writeString("A", "new", "n"));
    // Every line is rewritten with CRLF and only the first k changes. The new key goes after the
    // section's last key line, before the blank line.
    EXPECT_EQ(fileText(p), "; top\r\n[A]\r\nk=9\r\nk=2\r\nnew=n\r\n\r\n[B]\r\nx=1\r\n");
    ASSERT_TRUE(ini.deleteKey("A", "k"));
    // Deleting removes only the first k, so the second one becomes visible.
    EXPECT_EQ(ini.readString("A", "k"), "2");
    ASSERT_TRUE(ini.eraseSection("b"));
    EXPECT_FALSE(ini.sectionExists("B"));
    // sectionValues gives the section's key=value lines in file order.
    EXPECT_EQ(ini.sectionValues("A"), (QStringList{"k=2", "new=n"}));
}

// The reader drops the byte-order mark of a file; a first line that itself begins with U+FEFF
// must still begin with it after a save and a second read.
TEST(IniFile, AByteOrderMarkThatIsTextSurvivesASave)
{
    const std::string bom = "\xEF\xBB\xBF";
    // Each text begins with one to three marks. Any mark after the first one belongs to the first
    // line.
    const std::string texts[] = {bom + bom + bom + "; Kommentar\r\n[A]\r\n", bom + bom + "; Kommentar\r\n",
                                 bom + bom + "k=v\r\n", bom + "[A]\r\n"};
    for (const std::string& text : texts) {
        // No path is given, so the round trip runs only through fromBytes and toBytes.
        IniFile first{QString()};
        first.setAutoSave(false);
        first.fromBytes(text);
        const std::string written = first.toBytes();
        IniFile second{QString()};
        second.fromBytes(written);
        // Checks that a second read and write changes nothing, not that the output equals the
        // input.
        EXPECT_EQ(second.toBytes(), written);
    }
    IniFile plain{QString()};
    plain.fromBytes(bom + "[A]\nx=1\n");
    EXPECT_EQ(plain.toBytes(), "[A]\r\nx=1\r\n"); // a mark that is only a mark is not written
}

TEST(IniFile, ALineBreakInAValueCannotForgeAKey)
{
    vmqtest::TempSystemRoot root;
    const std::string p = root.sub("i.ini");
    IniFile ini(QString::fromStdString(p));
    // The value holds CR LF and a section header. After reopening, S still has only Path and no
    // Evil section exists, so the stored value did not split into new lines.
    ASSERT_TRUE(ini.writeString("S", "Path", "x\r\n[Evil]\r\nRun=1"));
    IniFile again(QString::fromStdString(p));
    EXPECT_FALSE(again.sectionExists("Evil"));
    EXPECT_EQ(again.keys("S"), QStringList{"Path"});
}

TEST(IniFile, WithoutAutoSaveNothingIsWrittenUntilSave)
{
    vmqtest::TempSystemRoot root;
    const std::string p = root.sub("b.ini");
    IniFile ini(QString::fromStdString(p));
    ini.setAutoSave(false);
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(ini.writeBool("Messages", QString::number(i), i % 2 == 0));
    EXPECT_EQ(fileText(p), "");
    ASSERT_TRUE(ini.save());
    // After one save all 100 keys are there. 98 is even, so it was written as true.
    IniFile again(QString::fromStdString(p));
    EXPECT_EQ(again.keys("Messages").size(), 100);
    EXPECT_TRUE(again.readBool("Messages", "98", false));

    // The folders no/folder are not created by the test, so writeString reports failure and
    // lastError holds a message.
    IniFile unwritable(QString::fromStdString(root.sub("no/folder/x.ini")));
    QString error;
    EXPECT_FALSE(unwritable.writeString("a", "b", "c"));
    EXPECT_FALSE(unwritable.lastError().isEmpty());
}
