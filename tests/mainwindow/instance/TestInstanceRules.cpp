// The command line's switches, the "k" key file, an "MO" command text and the body of a second
// start, without a window.

#include "core/CommandLine.h"
#include "crypto/InstanceMessage.h"
#include "mainwindow/instance/InstanceRules.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace vmq;
using vmqtest::TempSystemRoot;

TEST(InstanceRules, SwitchesOfTheStoredLine)
{
    struct Case {
        const char* line;
        std::string letter;
        bool readOnly, fixed, u, q, qa, ua;
    };
    const Case cases[] = {
        { "prog drive.vmq /d=x /r", "X", true, false, false, false, false, false },
        { "prog drive.vmq -d=7", "", false, false, false, false, false, false },
        { "prog -D=g -F -Q", "G", false, true, false, true, false, false },
        { "prog /u /d=k /qa", "K", false, false, true, false, true, false },
        { "prog /UA", "", false, false, false, false, false, true },
        { "prog d=x u", "", false, false, false, false, false, false }, // no switch character
    };
    for (const Case& c : cases) {
        SetStoredCommandLine(c.line);
        SecureString password;
        const CommandLineRequest r = ReadCommandLineRequest(password);
        EXPECT_EQ(r.letter, c.letter) << c.line;
        EXPECT_EQ(r.readOnly, c.readOnly) << c.line;
        EXPECT_EQ(r.fixedDisk, c.fixed) << c.line;
        EXPECT_EQ(r.closeLetter, c.u) << c.line;
        EXPECT_EQ(r.quit, c.q) << c.line;
        EXPECT_EQ(r.quitAlways, c.qa) << c.line;
        EXPECT_EQ(r.closeAll, c.ua) << c.line;
        EXPECT_FALSE(r.hasPassword) << c.line;
    }
    SetStoredCommandLine("prog \"/media/meine daten.vmq\" \"/p=geh eim\" /p=zweites -k=/tmp/k.txt");
    SecureString password;
    const CommandLineRequest r = ReadCommandLineRequest(password);
    EXPECT_EQ(r.driveFile, "/media/meine daten.vmq");
    EXPECT_EQ(r.paramCount, 4);
    EXPECT_TRUE(r.hasPassword);
    EXPECT_EQ(password.view(), "geh eim");
    EXPECT_TRUE(r.hasKeyFile);
    EXPECT_EQ(r.keyFile, "/tmp/k.txt");
}

TEST(InstanceRules, KeyFileTextIsTrimmedAndCutToOneHundredCharacters)
{
    TempSystemRoot root;
    SecureString key;
    const std::string longFile = root.sub("lang.txt");
    std::ofstream(longFile) << std::string(150, 'a');
    ASSERT_TRUE(ReadKeyTextFile(longFile, key));
    EXPECT_EQ(key.view(), std::string(100, 'a'));

    const std::string lineFile = root.sub("zeile.txt");
    std::ofstream(lineFile) << "  \tgeheim wort\r\n";
    ASSERT_TRUE(ReadKeyTextFile(lineFile, key));
    EXPECT_EQ(key.view(), "geheim wort");

    // Characters, not bytes: 99 letters and an umlaut fill the hundred.
    const std::string umlautFile = root.sub("umlaut.txt");
    std::ofstream(umlautFile) << std::string(99, 'b') << "\xC3\xBC\xC3\xBC";
    ASSERT_TRUE(ReadKeyTextFile(umlautFile, key));
    EXPECT_EQ(key.view(), std::string(99, 'b') + "\xC3\xBC");

    EXPECT_FALSE(ReadKeyTextFile(root.sub("fehlt.txt"), key));
    EXPECT_TRUE(key.empty());
}

TEST(InstanceRules, MountCommandTextNamesTheDriveFileLetterAndMode)
{
    TempSystemRoot root;
    const std::string spaced = root.sub("akte -LW x.vmq");
    std::ofstream(spaced) << "x";
    struct Case {
        std::string text, file, letter;
        bool readOnly;
    };
    const Case cases[] = {
        { "/daten/a.vmq /read /lw G", "/daten/a.vmq", "G", true },
        { "\"/daten/b c.vmq\" -LW h", "/daten/b c.vmq", "H", false },
        { "/daten/c.vmq /READ ", "/daten/c.vmq", "", true },
        { "/daten/d.vmq", "/daten/d.vmq", "", false },
        { spaced, spaced, "X", false }, // an existing file is taken whole
    };
    for (const Case& c : cases) {
        const MountCommandText m = ReadMountCommandText(c.text);
        EXPECT_EQ(m.driveFile, c.file) << c.text;
        EXPECT_EQ(m.letter, c.letter) << c.text;
        EXPECT_EQ(m.readOnly, c.readOnly) << c.text;
    }
}

TEST(InstanceRules, SecondStartBodiesDecodeToFourFields)
{
    std::array<SecureString, 4> fields;
    ASSERT_TRUE(DecodeInstanceMessage(HandOverBody("/usr/bin/VMQuor8", 0, kDefaultInstanceKey), kDefaultInstanceKey, fields));
    EXPECT_EQ(fields[0].view(), "TF");
    EXPECT_EQ(fields[1].view(), "NNN");
    EXPECT_EQ(fields[2].view(), "NN");
    EXPECT_EQ(fields[3].view(), "NN");
    ASSERT_TRUE(DecodeInstanceMessage(
        HandOverBody("/usr/bin/VMQuor8 \"/home/a b/x.vmq\"", 1, kDefaultInstanceKey), kDefaultInstanceKey, fields));
    EXPECT_EQ(fields[0].view(), "PA");
    EXPECT_EQ(fields[1].view(), "/usr/bin/VMQuor8 \"/home/a b/x.vmq\"");
    EXPECT_EQ(fields[2].view(), "NNN");
    EXPECT_FALSE(DecodeInstanceMessage(HandOverBody("x y", 1, "anderer"), kDefaultInstanceKey, fields));
}
