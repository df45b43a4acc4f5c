/*
 * Tests ElevatedRestart with fake pkexec scripts. WaitForHandOver must tell an elevation that
 * became the program from one that was refused, and Start must carry the display and the user's
 * folders across pkexec's emptied environment. The fixture writes the scripts, start launches the
 * fake pkexec detached and keeps its pid, and TearDown kills that pid.
 */
#include "core/ElevatedRestart.h"

#include "platform/AtomicFile.h"
#include "support/TempSystemRoot.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <csignal>
#include <sys/stat.h>
#include <cstdlib>
#include <fstream>

using vmq::ElevatedRestart;

namespace {

class ElevatedRestartTest : public ::testing::Test {
protected:
    vmqtest::TempSystemRoot root;
    std::string pkexec = root.sub("pkexec");
    std::string program = root.sub("VMQuor8");
    qint64 pid = 0;

    void SetUp() override
    {
        // Stands in for pkexec: refuses for "-refuse", else becomes the program it was given.
        ASSERT_TRUE(vmq::AtomicFile::write(pkexec,
            "#!/bin/sh\nsleep 0.2\n[ \"$2\" = \"-elev=refuse\" ] && exit 126\nexec \"$@\"\n", nullptr, 0755));
        ASSERT_TRUE(vmq::AtomicFile::write(program, "#!/bin/sh\nexec sleep 30\n", nullptr, 0755));
    }
    void TearDown() override
    {
        if (pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    qint64 start(const QString& action)
    {
        // The fake pkexec receives the program followed by the text that Parameters builds for the
        // action.
        EXPECT_TRUE(QProcess::startDetached(QString::fromStdString(pkexec),
            QProcess::splitCommand(QString::fromStdString(program) + ElevatedRestart::Parameters(action)), QString(),
            &pid));
        return pid;
    }
};

TEST_F(ElevatedRestartTest, AcceptedElevationIsAHandOver)
{
    int idles = 0;
    // The idle callback is counted to show that waiting kept calling it.
    EXPECT_TRUE(ElevatedRestart::WaitForHandOver(start("rf"), "pkexec", 10000, [&] { ++idles; }));
    EXPECT_GT(idles, 0); // the window kept being served while the password was asked
}

TEST_F(ElevatedRestartTest, RefusedElevationIsNoHandOver)
{
    EXPECT_FALSE(ElevatedRestart::WaitForHandOver(start("refuse"), "pkexec", 10000));
    // A pid of 0 names no process, so there is nothing to wait for.
    EXPECT_FALSE(ElevatedRestart::WaitForHandOver(0));
}

// pkexec starts its program with an empty environment; the window must still reach the user's
// display, folders and system root.
TEST_F(ElevatedRestartTest, ElevatedProgramKeepsTheDisplayAndTheUsersFolders)
{
    const std::string bin = root.sub("bin");
    const std::string seen = root.sub("seen.txt");
    ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
    // Found first through PATH, this pkexec clears the whole environment with env -i before
    // running its arguments.
    ASSERT_TRUE(vmq::AtomicFile::write(bin + "/pkexec", "#!/bin/sh\nexec env -i \"$@\"\n", nullptr, 0755));
    // The program writes to a side file and renames it, so the reader never sees a half-written
    // file.
    ASSERT_TRUE(vmq::AtomicFile::write(program,
        "#!/bin/sh\n{ echo \"$1\"; echo \"$DISPLAY\"; echo \"$VMQ_SYSTEM_ROOT\"; echo \"$HOME\"; } > '" + seen + ".new'\n"
        "mv '" + seen + ".new' '" + seen + "'\n",
        nullptr, 0755));
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    ::setenv("DISPLAY", ":42", 1);
    pid = ElevatedRestart::Start(QString::fromStdString(program), "rf", true);
    ::setenv("PATH", oldPath.c_str(), 1);
    ASSERT_GT(pid, 0);
    vmqtest::waitUntil([&] { return bool(std::ifstream(seen)); });
    std::ifstream in(seen);
    std::string argument, display, systemRoot, home;
    std::getline(in, argument);
    std::getline(in, display);
    std::getline(in, systemRoot);
    std::getline(in, home);
    EXPECT_EQ(argument, "-elev=rf");
    EXPECT_EQ(display, ":42");
    EXPECT_EQ(systemRoot, std::getenv("VMQ_SYSTEM_ROOT"));
    EXPECT_EQ(home, std::getenv("HOME"));
}

} // namespace
