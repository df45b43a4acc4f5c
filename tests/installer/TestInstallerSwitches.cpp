/*
 * Tests three small installer pieces. InstallerSwitches parsing turns parameters into uninstall,
 * silent and entry flags. The mapping between installer exit codes and 8-bit process statuses is
 * checked both ways. The uninstall entry's command line quotes the program path when it contains a
 * blank.
 */
#include "installer/InstallerSwitches.h"

#include "installer/EngineInstaller.h"
#include "installer/InstallerExitCode.h"
#include "support/TempSystemRoot.h"

#include <cstdlib>

#include <gtest/gtest.h>

using vmq::InstallerSwitches;

TEST(InstallerSwitches, OneLetterAfterADashOrSlashInAnyCase)
{
    // One row per parameter list with the three flags it must produce; writeUninstallEntry
    // defaults to true.
    struct Case {
        QStringList parameters;
        bool uninstall, silent, entry;
    } cases[] = {
        {{"-s"}, false, true, true},
        {{"/S"}, false, true, true},
        {{"/s", "/u"}, true, true, true},
        {{"-R"}, false, false, false},
        {{"s"}, false, false, true},
        {{"--s"}, false, false, true},
        {{"/su"}, false, false, true},
        {{"-u", "C:\\x", "-x", ""}, true, false, true},
        {{}, false, false, true},
    };
    // Per the table, a switch is exactly one letter after a single dash or slash, in either case.
    // "s", "--s" and "/su" are ignored, and "-R" turns the entry off. Unknown switches and plain
    // values do not stop "-u" from counting.
    for (const Case& c : cases) {
        const InstallerSwitches s = InstallerSwitches::Parse(c.parameters);
        const QString shown = c.parameters.join(' ');
        EXPECT_EQ(s.uninstall, c.uninstall) << shown.toStdString();
        EXPECT_EQ(s.silent, c.silent) << shown.toStdString();
        EXPECT_EQ(s.writeUninstallEntry, c.entry) << shown.toStdString();
    }
    InstallerSwitches all = InstallerSwitches::Parse({"/u", "-s", "/r"});
    // Parameters gives the switches back in a fixed order and upper case, whatever order they came
    // in.
    EXPECT_EQ(all.Parameters(), QStringList({"-S", "-U", "-R"}));
}

TEST(InstallerExitCode, ScriptsSeeEightBits)
{
    EXPECT_EQ(vmq::ProcessExitStatus(vmq::iecDone), 0);
    EXPECT_EQ(vmq::ProcessExitStatus(vmq::iecLibraryFailed), 253);
    EXPECT_EQ(vmq::ProcessExitStatus(vmq::iecNoRights), 252);
    EXPECT_EQ(vmq::ProcessExitStatus(vmq::iecDriverTooNew), 251);
    EXPECT_EQ(vmq::ProcessExitStatus(vmq::iecSilentFailed), 249);
    EXPECT_EQ(vmq::ProcessExitStatus(vmq::iecNotNT), 248);
    // The reverse mapping turns status 250 back into iecUnmountFailed.
    EXPECT_EQ(vmq::ExitCodeOfStatus(250), vmq::iecUnmountFailed);
}

// The entry's command line starts the copy in the Windows folder; a blank in its path is quoted.
TEST(InstallerUninstallEntry, CommandLineQuotesABlankInThePath)
{
    vmqtest::TempSystemRoot root;
    // With no blank in the root, the path is not quoted.
    EXPECT_EQ(vmq::EngineInstaller::UninstallString().toStdString(), root.path() + "/VMQN8Engine.exe /s /u");
    const std::string spaced = root.sub("Mein System");
    ::setenv("VMQ_SYSTEM_ROOT", spaced.c_str(), 1);
    EXPECT_EQ(vmq::EngineInstaller::UninstallString().toStdString(), "\"" + spaced + "/VMQN8Engine.exe\" /s /u");
    ::setenv("VMQ_SYSTEM_ROOT", root.path().c_str(), 1);
}
