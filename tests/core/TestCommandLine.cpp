/*
 * Tests the command-line helpers: splitting a line into tokens with quotes and blanks, joining
 * arguments into a line that splits back the same way, the stored parameters and switches the
 * program reads, and restoring a file name's letter case from its folder. SetStoredArguments and
 * SetStoredCommandLine replace the stored state that the following queries read, so each test sets
 * it before asking.
 */
#include "support/MachineNeeds.h"
#include "core/CommandLine.h"

#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vmq;

TEST(CommandLine, TokensFollowQuotesBlanksAndEmptyPairs)
{
    struct Case {
        const char* line;
        StringList tokens;
    };
    // Blanks, tabs and line ends separate tokens; a quote toggles a run in which blanks are kept,
    // and the quote characters themselves are dropped.
    const Case cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  prog\t\r\n a  ", {"prog", "a"}},
        {"prog \"C:\\Mit Leer\\x.vmq\" /r", {"prog", "C:\\Mit Leer\\x.vmq", "/r"}},
        {"prog \"\" \"\" a", {"prog", "a"}},             // empty pairs are skipped
        {"prog a\"b c\"d", {"prog", "ab cd"}},           // a quoted run inside a token
        {"prog \"offen bis zum Ende", {"prog", "offen bis zum Ende"}},
        {"prog x\"\"y", {"prog", "xy"}},
        {"prog \"Grüße aus Köln.vmq\" -d=ä", {"prog", "Grüße aus Köln.vmq", "-d=ä"}},
        {"prog \"  \"", {"prog", "  "}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.tokens) << c.line;

    std::string token;
    // Starting at offset 1, the blank is skipped and bc is read; the call returns 4, the offset
    // just past the token.
    EXPECT_EQ(NextCommandLineToken("a bc", 1, token), 4u);
    EXPECT_EQ(token, "bc");
}

TEST(CommandLine, JoiningQuotesWhatTheTokeniserWouldSplit)
{
    const StringList arguments = {"/opt/VM Quor/VMQuor8", "/home/anna/Meine Laufwerke/Grüße.vmq", "-d=G", "a\tb", "/q"};
    std::string line;
    // Only arguments that hold a blank or a tab are quoted, so the joined line splits back into
    // the same list.
    ASSERT_TRUE(JoinCommandLine(arguments, line));
    EXPECT_EQ(line, "\"/opt/VM Quor/VMQuor8\" \"/home/anna/Meine Laufwerke/Grüße.vmq\" -d=G \"a\tb\" /q");
    EXPECT_EQ(SplitCommandLine(line), arguments);

    // A line has no escape for a quote: an argument that holds one is never written into it.
    for (const std::string& quoted : {std::string("/m/Urlaub 2025\" -ua \"Fotos.vmq"), std::string("/m/x\" -k=/dev/zero \"y.vmq"),
             std::string("ende\"")}) {
        size_t refused = 0;
        // refused reports the index of the argument that was turned down, 2 here, and the output
        // line is left empty.
        EXPECT_FALSE(JoinCommandLine({"prog", "-r", quoted}, line, &refused)) << quoted;
        EXPECT_EQ(refused, 2u);
        EXPECT_TRUE(line.empty());
    }
}

TEST(CommandLine, ArgumentsAsTheSystemHandsThemAreNeverSplit)
{
    // Each argument is taken whole, so one that holds quotes and blanks stays a single parameter.
    SetStoredArguments({"/x/VMQuor8", "/m/Urlaub 2025\" -ua \"Fotos.vmq", "", "-d=g"});
    EXPECT_EQ(StoredParamCount(), 2) << "an empty argument is no parameter";
    EXPECT_EQ(StoredParamStr(1), "/m/Urlaub 2025\" -ua \"Fotos.vmq");
    EXPECT_EQ(StoredParamStr(2), "-d=g");
    // -ua exists only inside the quoted file argument, so it is no switch.
    EXPECT_FALSE(FindSwitch("ua"));
    std::string value;
    EXPECT_FALSE(GetStoredSwitchValue("k", true, value));
    EXPECT_TRUE(GetStoredSwitchValue("d", true, value));
    EXPECT_EQ(value, "g");
}

TEST(CommandLine, ParametersOfTheStoredLine)
{
    // Index 1 is the first parameter after the program; asking past the end gives an empty string.
    SetStoredCommandLine("\"/x/VMQuor8\" \"/d/Mein Laufwerk.vmq\" /d=g -R");
    EXPECT_EQ(StoredParamCount(), 3);
    EXPECT_EQ(StoredParamStr(1), "/d/Mein Laufwerk.vmq");
    EXPECT_EQ(StoredParamStr(3), "-R");
    EXPECT_EQ(StoredParamStr(4), "");
    // Index 0 is this program's file, whatever the line says.
    char self[4096] = {};
    // readlink does not end its text with a zero; reading one byte less into the zeroed buffer
    // keeps a terminator there.
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(StoredParamStr(0), self);
    EXPECT_EQ(OwnArguments().at(0), self);

    SetStoredCommandLine("");
    EXPECT_EQ(StoredParamCount(), 0);
    SetStoredCommandLine("/x/VMQuor8");
    // A line with only the program has no parameters.
    EXPECT_EQ(StoredParamCount(), 0);
}

TEST(CommandLine, FindSwitchAndSwitchValues)
{
    SetStoredCommandLine("/x/VMQuor8 /x/drive.vmq -UA /q x=1 -d=g /P=Geheim=mit=Gleich /ÄRGER");
    struct Case {
        const char* name;
        bool found;
    };
    // Without more arguments, names compare ignoring case, and a switch with a value, such as
    // -d=g, does not count as a found switch.
    for (const Case c : {Case{"ua", true}, Case{"UA", true}, Case{"q", true}, Case{"qa", false}, Case{"x=1", false},
             Case{"d", false}, Case{"ärger", true}})
        EXPECT_EQ(FindSwitch(c.name), c.found) << c.name;
    // With false the comparison keeps case, so only UA matches -UA.
    EXPECT_FALSE(FindSwitch("ua", "-/", false));
    EXPECT_TRUE(FindSwitch("UA", "-/", false));
    // The second argument lists the switch characters; with x as one of them, x=1 reads as the
    // switch =1.
    EXPECT_TRUE(FindSwitch("=1", "x"));

    std::string value;
    // The boolean selects case-free matching, so p finds /P only with true; the value is
    // everything after the first equals sign.
    EXPECT_TRUE(GetStoredSwitchValue("d", false, value));
    EXPECT_EQ(value, "g");
    EXPECT_TRUE(GetStoredSwitchValue("p", true, value));
    EXPECT_EQ(value, "Geheim=mit=Gleich");
    EXPECT_FALSE(GetStoredSwitchValue("p", false, value));
    EXPECT_FALSE(GetStoredSwitchValue("x", true, value)); // no switch character

    SetStoredCommandLine("/x/VMQuor8 \"-k=" + std::string(700, 'a') + "\" -k=zweites");
    ASSERT_TRUE(GetStoredSwitchValue("k", true, value));
    // The first -k wins, and its value is cut to 666 characters.
    EXPECT_EQ(value, std::string(666, 'a'));
}

TEST(CommandLine, FileNameCaseComesFromTheFolder)
{
    vmqtest::TempSystemRoot root;
    const std::string file = root.sub("Laufwerk.vmq");
    std::ofstream(file) << "x";
    // An existing file keeps its name, and a missing one comes back unchanged.
    EXPECT_EQ(FixFileNameCase(file), file);
    EXPECT_EQ(FixFileNameCase(root.sub("fehlt.vmq")), root.sub("fehlt.vmq"));

    // The fix matters where the file system ignores case; a small FAT image shows it.
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Root, vmqtest::Need::LoopDevices);
    if (::system("command -v mkfs.vfat >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "skipped: needs mkfs.vfat for a file system that ignores case";
    const std::string image = root.sub("fat.img"), mount = root.sub("fat");
    ASSERT_EQ(0, ::system(("truncate -s 4M " + image + " && mkfs.vfat " + image + " >/dev/null").c_str()));
    ::mkdir(mount.c_str(), 0755);
    if (::system(("mount -o loop " + image + " " + mount + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no loop mount here";
    std::ofstream(mount + "/Laufwerk.vmq") << "x";
    // Any spelling of the name gets back the case stored in the folder.
    EXPECT_EQ(FixFileNameCase(mount + "/LAUFWERK.VMQ"), mount + "/Laufwerk.vmq");
    EXPECT_EQ(FixFileNameCase(mount + "/laufwerk.vmq"), mount + "/Laufwerk.vmq");
    ::umount2(mount.c_str(), MNT_DETACH);
}
