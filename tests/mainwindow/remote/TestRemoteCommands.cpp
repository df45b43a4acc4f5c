// The argument grammar of the remote-control commands.

#include "mainwindow/remote/DriveFiles.h"
#include "mainwindow/remote/RemoteCommands.h"

#include <gtest/gtest.h>

using namespace vmq;

// Each text is split on "^^^". The return value is the field count, and one trailing empty field
// is dropped: "^^^" gives a single empty field and "" gives none.
TEST(RemoteCommands, SplitDropsOnlyATrailingEmptyField)
{
    struct Case {
        std::string text;
        std::vector<std::string> fields;
    };
    const std::vector<Case> cases = {
        { "a^^^b^^^c", { "a", "b", "c" } },
        { "a^^^b^^^", { "a", "b" } },
        { "^^^a", { "", "a" } },
        { "a^^^^^^b", { "a", "", "b" } },
        { "", {} },
        { "^^^", { "" } },
    };
    for (const Case& c : cases) {
        std::vector<std::string> list;
        EXPECT_EQ(SplitCommandArgs(c.text, list, "^^^"), static_cast<int>(c.fields.size())) << c.text;
        EXPECT_EQ(list, c.fields) << c.text;
    }
}

TEST(RemoteCommands, NamesAndActingCommands)
{
    // Lookup ignores case, as "CTQUORSETFILE" shows, but needs the full name with "ct"; unknown or
    // empty names give -1.
    EXPECT_EQ(CommandTypeFromName("ctShellExecute"), ctShellExecute);
    EXPECT_EQ(CommandTypeFromName("CTQUORSETFILE"), ctQuorSetFile);
    EXPECT_EQ(CommandTypeFromName("QuorOpen"), -1);
    EXPECT_EQ(CommandTypeFromName(""), -1);
    // Types 0 to 7 are the commands; only the two list commands are not acting commands.
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(IsActingCommand(t), t != ctQuorListFavs && t != ctQuorListOpen) << t;
}

TEST(RemoteCommands, Parsers)
{
    TcmdShellExecute shell;
    // "-" stands for an empty field. A "-" show value becomes 1, and exactly five fields are
    // needed, so four fields are refused below.
    EXPECT_TRUE(ParseShellExecuteCommand("-^^^/bin/x^^^-^^^-^^^-", shell));
    EXPECT_EQ(shell.operation, "");
    EXPECT_EQ(shell.parameters, "");
    EXPECT_EQ(shell.showCommand, 1);
    EXPECT_TRUE(ParseShellExecuteCommand("open^^^/bin/x^^^-v^^^/tmp^^^3", shell));
    EXPECT_EQ(shell.showCommand, 3);
    EXPECT_FALSE(ParseShellExecuteCommand("open^^^/bin/x^^^-v^^^/tmp", shell));

    TcmdQuorClose close;
    // A close letter of "-" becomes "0", which stands for all drives; "1" means forced and "0" not
    // forced. A single field is refused.
    EXPECT_TRUE(ParseCloseCommand("-^^^1", close));
    EXPECT_EQ(close.letter, "0");
    EXPECT_TRUE(close.forced);
    EXPECT_TRUE(ParseCloseCommand("E^^^0", close));
    EXPECT_EQ(close.letter, "E");
    EXPECT_FALSE(close.forced);
    EXPECT_FALSE(ParseCloseCommand("E", close));

    TcmdQuorOpen open;
    EXPECT_TRUE(ParseOpenCommand("/d.vmq^^^-^^^pw^^^1", open));
    EXPECT_EQ(open.letter, "0");
    EXPECT_EQ(std::string(open.password.view()), "pw");
    EXPECT_TRUE(open.readOnly);
    // An open needs a path and a password, so either one given as "-" is refused. A "-" letter
    // becomes "0", and "1" means read-only.
    EXPECT_FALSE(ParseOpenCommand("-^^^E^^^pw^^^0", open));
    EXPECT_FALSE(ParseOpenCommand("/d.vmq^^^E^^^-^^^0", open));

    TcmdQuorFind find;
    EXPECT_TRUE(ParseFindCommand("E^^^\\docs^^^*.txt^^^1", find));
    EXPECT_TRUE(find.recursive);
    // A find needs a pattern; "-" in the pattern field is refused.
    EXPECT_FALSE(ParseFindCommand("E^^^\\docs^^^-^^^1", find));

    std::string single;
    EXPECT_TRUE(ParseSingleArgCommand("E:\\a.txt", single));
    // A single-argument command takes exactly one non-"-" field.
    EXPECT_FALSE(ParseSingleArgCommand("-", single));
    EXPECT_FALSE(ParseSingleArgCommand("a^^^b", single));

    TcmdQuorSetFile set;
    // The size must parse as a number from 1 to 2147483647; zero, negative numbers, one past that
    // limit, non-numbers and a missing size are refused.
    EXPECT_TRUE(ParseSetFileCommand("E:\\a^^^2147483647", set));
    EXPECT_EQ(set.size, 2147483647);
    for (const char* bad : { "E:\\a^^^0", "E:\\a^^^-5", "E:\\a^^^2147483648", "E:\\a^^^x", "E:\\a" })
        EXPECT_FALSE(ParseSetFileCommand(bad, set)) << bad;
}

// What admits a connection: each command's argument field as its parser takes it.
TEST(RemoteCommands, WellFormedRequestsAreThoseTheirParsersTake)
{
    // For each command type, one argument text that must be accepted and one that must be refused,
    // each as that command's parser takes it.
    struct Row {
        int type;
        const char* good;
        const char* bad;
    };
    const Row rows[] = {
        { ctShellExecute, "open^^^/bin/true^^^-^^^-^^^1", "open^^^x" },
        { ctQuorListFavs, "tok", "" },
        { ctQuorListOpen, "tok", "" },
        { ctQuorClose, "E^^^1", "E" },
        { ctQuorOpen, "/x.vmq^^^-^^^geheim^^^0", "/x.vmq^^^-^^^-^^^0" },
        { ctQuorFind, "E^^^\\^^^*^^^1", "E^^^-^^^*^^^1" },
        { ctQuorGetFile, "E:\\a.txt", "-" },
        { ctQuorSetFile, "E:\\a^^^5", "E:\\a^^^0" },
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(IsWellFormedRequest(row.type, row.good)) << row.type;
        EXPECT_FALSE(IsWellFormedRequest(row.type, row.bad)) << row.type;
    }
    // Types outside 0 to 7 are never well formed, whatever the argument.
    EXPECT_FALSE(IsWellFormedRequest(-1, "tok"));
    EXPECT_FALSE(IsWellFormedRequest(8, "tok"));
}

TEST(RemoteCommands, WirePaths)
{
    WirePath p;
    // A wire path is a letter, a colon and optional backslash-separated parts. The letter is made
    // upper case and the relative part uses "/". "E:docs" without a backslash, a digit letter and
    // a Unix path are refused.
    ASSERT_TRUE(ParseWirePath("e:\\docs\\a.txt", p));
    EXPECT_EQ(p.letter, 'E');
    EXPECT_EQ(p.relative, "docs/a.txt");
    ASSERT_TRUE(ParseWirePath("E:", p));
    EXPECT_EQ(p.relative, "");
    EXPECT_FALSE(ParseWirePath("/etc/passwd", p));
    EXPECT_FALSE(ParseWirePath("E:docs", p));
    EXPECT_FALSE(ParseWirePath("1:\\x", p));
    EXPECT_EQ(ToWirePath('E', "docs/a.txt"), "E:\\docs\\a.txt");
    // FindFolderOf maps "ROOT" and "/" to the drive's top folder "\\" and passes "\\docs" through
    // unchanged.
    EXPECT_EQ(FindFolderOf("ROOT"), "\\");
    EXPECT_EQ(FindFolderOf("/"), "\\");
    EXPECT_EQ(FindFolderOf("\\docs"), "\\docs");
}
