/*
 * Checks ElevatedRestart::WaitForHandOver against scripts written into a temporary system root.
 * After a short delay, the pkexec script either exits with 126 for the refused action or replaces
 * itself with the program, which sleeps. An accepted elevation therefore leaves a running process
 * and counts as a hand-over, while a refused one exits and does not.
 */
#include "mainwindow/ElevatedRestart.h"

#include "platform/AtomicFile.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <csignal>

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
        vmq::AtomicFile::write(pkexec,
            "#!/bin/sh\nsleep 0.2\n[ \"$2\" = \"-elev=refuse\" ] && exit 126\nexec \"$@\"\n", nullptr, 0755);
        vmq::AtomicFile::write(program, "#!/bin/sh\nexec sleep 30\n", nullptr, 0755);
    }
    void TearDown() override
    {
        // Kills the sleeping program so no process outlives the test; pid stays 0 when nothing was
        // started.
        if (pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    // Runs the pkexec script with the program path and the restart parameters split into separate
    // arguments, and returns the pid that was started.
    qint64 start(const QString& action)
    {
        EXPECT_TRUE(QProcess::startDetached(QString::fromStdString(pkexec),
            QProcess::splitCommand(QString::fromStdString(program) + ElevatedRestart::Parameters(action)), QString(),
            &pid));
        return pid;
    }
};

TEST_F(ElevatedRestartTest, AcceptedElevationIsAHandOver)
{
    int idles = 0;
    EXPECT_TRUE(ElevatedRestart::WaitForHandOver(start("rf"), "pkexec", 10000, [&] { ++idles; }));
    EXPECT_GT(idles, 0); // the window kept being served while the password was asked
}

TEST_F(ElevatedRestartTest, RefusedElevationIsNoHandOver)
{
    EXPECT_FALSE(ElevatedRestart::WaitForHandOver(start("refuse"), "pkexec", 10000));
    // A pid of 0 is never a hand-over.
    EXPECT_FALSE(ElevatedRestart::WaitForHandOver(0));
}

} // namespace
