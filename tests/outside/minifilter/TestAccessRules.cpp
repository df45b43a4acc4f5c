/*
 * Tests the minifilter's access-rule pieces without a running daemon. Wildcard patterns are
 * matched against upper-case program paths, and in an ordered rule list the first matching pattern
 * decides. The tests also cover the size bound on that list, how the text line of a blocked system
 * call shows whether it opens for writing, and the file-manager names read from a configuration
 * text. kManagers is passed to every match so that the explorer pattern can stand for those file
 * managers.
 */
#include "AccessRules.h"
#include "FltText.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>

#include <string>
#include <vector>

using namespace vmqf;

namespace {
// An empty configuration yields the six names checked in FileManagersFromTheConfiguration, and
// every test here shares that one list.
const std::vector<std::wstring> kManagers = fileManagersFromConfig("");
}

TEST(AccessRules, PatternsAgainstProgramPaths)
{
    struct Case {
        const wchar_t* pattern;
        const wchar_t* program;
        bool matches;
    };
    // A pattern without a wildcard must match the whole path, not a prefix: "/USR/BIN/CAT" fails
    // against "/USR/BIN/CATS".
    const std::vector<Case> cases = {
        {L"*.EXE", L"/USR/BIN/CAT", true},                // every program
        {L"*EXPLORER.EXE", L"/USR/BIN/NAUTILUS", true},   // the file managers
        {L"*EXPLORER.EXE", L"/USR/BIN/PCMANFM", true},
        {L"*EXPLORER.EXE", L"/USR/BIN/CAT", false},
        {L"*VMQUOR8", L"/OPT/VMQUOR/BIN/VMQUOR8", true},
        {L"*VMQUOR8.EXE", L"/OPT/VMQUOR/BIN/VMQUOR8", true},  // ".EXE" may be missing
        {L"/USR/BIN/CAT", L"/USR/BIN/CAT", true},
        {L"/USR/BIN/CAT", L"/USR/BIN/CATS", false},
        {L"/USR/BIN/C?T", L"/USR/BIN/CUT", true},
        {L"/USR/*/CAT", L"/USR/LOCAL/BIN/CAT", true},     // '*' crosses folders
        {L"/USR/BIN/CAT.EXE", L"/USR/BIN/CAT.EXE", true},
        {L"*.TXT", L"/USR/BIN/CAT", false},
    };
    for (const Case& c : cases) {
        // utf8 turns the wide strings into narrow text, so a failing row names its own pattern and
        // program.
        SCOPED_TRACE(utf8(std::wstring(c.pattern)) + " ~ " + utf8(std::wstring(c.program)));
        EXPECT_EQ(patternMatches(c.pattern, c.program, kManagers), c.matches);
    }
}

TEST(AccessRules, FirstMatchInOrderAddedAndReAddedKeepsItsPlace)
{
    AccessRules rules;
    // Rules are tried in the order added. CAT meets its own rule before "*.EXE", HEAD falls
    // through to "*.EXE" and gets afNone, and NEMO, a file manager, meets the first rule.
    EXPECT_TRUE(rules.add(L"*EXPLORER.EXE", afReadWrite));
    EXPECT_TRUE(rules.add(L"/USR/BIN/CAT", afRead));
    EXPECT_TRUE(rules.add(L"*.EXE", afNone));
    EXPECT_EQ(rules.flagsFor(L"/USR/BIN/CAT", kManagers), afRead);
    EXPECT_EQ(rules.flagsFor(L"/USR/BIN/HEAD", kManagers), afNone);
    EXPECT_EQ(rules.flagsFor(L"/USR/BIN/NEMO", kManagers), afReadWrite);

    // Adding a pattern that is already listed changes its flags in place. The list stays at three
    // entries and CAT stays second, so it still comes before "*.EXE".
    EXPECT_TRUE(rules.add(L"/USR/BIN/CAT", afReadWrite));
    ASSERT_EQ(rules.rules().size(), 3u);
    EXPECT_EQ(rules.rules()[1].pattern, L"/USR/BIN/CAT");
    EXPECT_EQ(rules.flagsFor(L"/USR/BIN/CAT", kManagers), afReadWrite);

    EXPECT_TRUE(rules.remove(L"*.EXE"));
    // When no rule matches, flagsFor answers -1, which differs from afNone, an explicit denial.
    EXPECT_EQ(rules.flagsFor(L"/USR/BIN/HEAD", kManagers), -1);
    // A second removal of the same pattern reports false.
    EXPECT_FALSE(rules.remove(L"*.EXE"));
}

TEST(AccessRules, ListIsBounded)
{
    AccessRules rules;
    // Fills the list with exactly kMaxRules distinct patterns.
    for (size_t i = 0; i < AccessRules::kMaxRules; ++i)
        ASSERT_TRUE(rules.add(L"/P" + std::to_wstring(i), afRead));
    // A new pattern beyond the bound is refused.
    EXPECT_FALSE(rules.add(L"/ONE/MORE", afRead));
    EXPECT_TRUE(rules.add(L"/P0", afNone)); // replacing still works when full
}

TEST(AccessRules, WriteIntentFromTheBlockedCall)
{
    // Builds a line holding the call number, six arguments and two more values, all in hex.
    // 0xffffff9c is AT_FDCWD (-100) as a 32-bit value. opensForWrite reads the flags from the
    // third word for openat and from the second word for open.
    auto line = [](long number, unsigned long long a0, unsigned long long a1, unsigned long long a2) {
        char text[200];
        std::snprintf(text, sizeof(text), "%ld 0x%llx 0x%llx 0x%llx 0x0 0x0 0x0 0x7ffd0000 0x7f000000", number, a0, a1, a2);
        return std::string(text);
    };
    // A read-only open is not writing, even with O_DIRECTORY and O_CLOEXEC. Any of O_WRONLY,
    // O_RDWR, O_CREAT or O_TRUNC makes it writing.
    EXPECT_FALSE(opensForWrite(line(SYS_openat, 0xffffff9c, 0x1000, O_RDONLY)));
    EXPECT_FALSE(opensForWrite(line(SYS_openat, 0xffffff9c, 0x1000, O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    EXPECT_TRUE(opensForWrite(line(SYS_openat, 0xffffff9c, 0x1000, O_WRONLY)));
    EXPECT_TRUE(opensForWrite(line(SYS_openat, 0xffffff9c, 0x1000, O_RDWR)));
    EXPECT_TRUE(opensForWrite(line(SYS_openat, 0xffffff9c, 0x1000, O_RDONLY | O_CREAT)));
    EXPECT_TRUE(opensForWrite(line(SYS_openat, 0xffffff9c, 0x1000, O_RDONLY | O_TRUNC)));
    EXPECT_FALSE(opensForWrite(line(SYS_open, 0x1000, O_RDONLY, 0)));
    EXPECT_TRUE(opensForWrite(line(SYS_open, 0x1000, O_WRONLY, 0)));
    // execve opens nothing. creat counts as writing whatever its mode, and openat2 keeps its flags
    // behind a pointer, so it is taken as writing.
    EXPECT_FALSE(opensForWrite(line(SYS_execve, 0x1000, 0x2000, 0x3000)));
    EXPECT_TRUE(opensForWrite(line(SYS_creat, 0x1000, 0644, 0)));
    EXPECT_TRUE(opensForWrite(line(SYS_openat2, 0xffffff9c, 0x1000, 0x2000))); // flags behind a pointer
    // A line without a call number, such as "running" or empty text, counts as writing.
    EXPECT_TRUE(opensForWrite("running"));
    EXPECT_TRUE(opensForWrite(""));
    // Words that are no numbers, or too large for one: counted as writing, never thrown.
    for (const char* odd : { "257 0xffffff9c 0x1000 zz 0x0", "257 0xffffff9c 0x1000 0x99999999999999999999 0x0",
             "2 0x1000 -", "257 0xffffff9c 0x1000 0x0q" })
        EXPECT_TRUE(opensForWrite(odd)) << odd;
}

TEST(AccessRules, FileManagersFromTheConfiguration)
{
    // Names come out upper case with spaces around commas trimmed. The comment line and CRLF
    // endings are skipped, and a configured list replaces the six names rather than adding to
    // them.
    EXPECT_EQ(kManagers, (std::vector<std::wstring> {L"NAUTILUS", L"NEMO", L"CAJA", L"DOLPHIN", L"THUNAR", L"PCMANFM"}));
    EXPECT_EQ(fileManagersFromConfig("; comment\r\nfilemanagers = krusader, spacefm\r\n"),
              (std::vector<std::wstring> {L"KRUSADER", L"SPACEFM"}));
}
