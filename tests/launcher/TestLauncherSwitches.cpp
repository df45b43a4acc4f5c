/*
 * Tests how LauncherSwitches::Parse reads prefixed, case-insensitive switches and the value
 * switches -v=, -k= and -d=. It also tests how CopyCommandLineSwitches and CopyArguments rebuild
 * those switches for a copy of the launcher, and that Parse reads CopyArguments' output back. The
 * last test covers the random alphanumeric string and in-place reversal helpers.
 */
#include "launcher/LauncherStrings.h"
#include "launcher/LauncherSwitches.h"

#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>

using vmq::CopyHandOver;
using vmq::LauncherSwitches;

namespace {

void touch(const std::string& path) { std::ofstream(path) << "x"; }

} // namespace

TEST(LauncherSwitches, PlainSwitchesMatchWholeInAnyCase)
{
    // Each entry sets one flag, with either '-' or '/' as prefix and in any case. -sx sets none of
    // the checked flags.
    auto s = LauncherSwitches::Parse({ "-S", "/TS", "-nw", "-Se", "/f", "-r", "-I", "-y", "-C", "-sx", "-elev=" }, "/");
    EXPECT_TRUE(s.autoStart && s.lastLetter && s.noWarning && s.noExplorer && s.fixedDisk && s.readOnly);
    EXPECT_TRUE(s.skipSizeTest && s.driverHandedOver && s.temporaryCopy && s.elevated);
    // A switch with no prefix, a doubled prefix, or an extra value does not match.
    auto none = LauncherSwitches::Parse({ "s", "-sx", "--s", "-s=1" }, "/");
    EXPECT_FALSE(none.autoStart || none.lastLetter || none.noWarning || none.readOnly || none.elevated);
}

TEST(LauncherSwitches, DriveFileFallsBackToProgramFolderAndKeyFileMustExist)
{
    vmqtest::TempSystemRoot root;
    const std::string program = root.sub("stick/");
    std::filesystem::create_directories(program);
    touch(program + "drive.vmq");
    touch(root.sub("key.vmk"));

    // The relative -v= value is joined to the program folder, which ends in '/'. The -D= value is
    // kept as given, lowercase.
    auto s = LauncherSwitches::Parse({ "-v=drive.vmq", "-k=" + root.sub("key.vmk"), "-D=h" }, program);
    EXPECT_EQ(program + "drive.vmq", s.driveFile);
    EXPECT_EQ(root.sub("key.vmk"), s.keyFile);
    EXPECT_EQ("h", s.wantedLetter);

    // A drive file or key file that does not exist leaves its field empty.
    auto missing = LauncherSwitches::Parse({ "-v=nothere.vmq", "-k=" + root.sub("none.vmk") }, program);
    EXPECT_EQ("", missing.driveFile);
    EXPECT_EQ("", missing.keyFile);

    // An absolute -v= path ignores the program folder "/elsewhere/".
    auto absolute = LauncherSwitches::Parse({ "-v=" + program + "drive.vmq" }, "/elsewhere/");
    EXPECT_EQ(program + "drive.vmq", absolute.driveFile);
    std::string longValue(700, 'a');
    // Values are cut: 700 characters give a 666-character letter string.
    EXPECT_EQ(666u, LauncherSwitches::Parse({ "-d=" + longValue }, "/").wantedLetter.size());
}

TEST(LauncherSwitches, CopyOfGluedLauncherGetsSeparateSwitchesAndItsStarter)
{
    vmqtest::TempSystemRoot root;
    touch(root.sub("key.vmk"));
    LauncherSwitches s;
    s.noWarning = true;
    s.fixedDisk = true;
    // CopyHandOver {true, false} adds -i, and -c appears in both cases. The -v= value is the
    // quoted launcher path, and the string starts and ends with a space.
    EXPECT_EQ(" -nw -f -i -c -v=\"/stick/VMQuorVagant\" ",
              vmq::CopyCommandLineSwitches(s, CopyHandOver { true, false }, "/stick/VMQuorVagant"));

    LauncherSwitches all;
    all.autoStart = all.lastLetter = all.noWarning = all.fixedDisk = all.readOnly = all.noExplorer = true;
    all.wantedLetter = "K";
    all.keyFile = root.sub("key.vmk");
    // With {false, true}, -y appears between -r and -se, so the order is fixed. The key file must
    // exist, which is why it was touched above.
    EXPECT_EQ(" -s -ts -nw -f -r -y -se -c -d=K -k=\"" + root.sub("key.vmk") + "\" -v=\"/x\" ",
              vmq::CopyCommandLineSwitches(all, CopyHandOver { false, true }, "/x"));
    // CopyArguments gives the same switches as a list, and Parse turns them back into the flags.
    auto parsed = LauncherSwitches::Parse(vmq::CopyArguments(all, CopyHandOver { false, true }, "/x"), "/");
    EXPECT_TRUE(parsed.temporaryCopy && parsed.driverHandedOver && parsed.readOnly && parsed.noExplorer);
    EXPECT_EQ(root.sub("key.vmk"), parsed.keyFile);
}

TEST(LauncherStrings, RandomAlnumAndReverse)
{
    // Checks that every character is ASCII alphanumeric. Two draws of 8 characters are expected to
    // differ.
    std::string r = vmq::RandomAlnumString(8);
    ASSERT_EQ(8u, r.size());
    for (char c : r)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 128) << c;
    EXPECT_NE(r, vmq::RandomAlnumString(8));
    std::string t = "abc1";
    vmq::ReverseStringInPlace(t);
    EXPECT_EQ("1cba", t);
    std::string empty;
    // Reversing an empty string leaves it empty.
    vmq::ReverseStringInPlace(empty);
    EXPECT_EQ("", empty);
}
