/*
 * Checks how FileManagerLauncher turns a program and a parameter string into a command for a
 * folder, and when it falls back to xdg-open. It also checks that folders and drive letters open
 * through a replaceable starter, and that the real program gets its argument vector unchanged. The
 * fixture makes a folder whose name has a blank, plus a script that writes each argument it
 * receives to a file and only then renames it. It ends with the drag and drop rules for slots.
 */
#include "mainwindow/frame/FileManagerLauncher.h"

#include "mainwindow/slots/SlotDropRules.h"
#include "platform/AtomicFile.h"
#include "platform/DriveLetters.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>

using vmq::FileManagerLauncher;

namespace {

class FileManagerLauncherTest : public ::testing::Test {
protected:
    vmqtest::TempSystemRoot root;
    // The blank in the name shows that the folder always stays one argument.
    QString folder = QString::fromStdString(root.sub("drive with blank"));
    QString fm = QString::fromStdString(root.sub("bin/fm"));
    // Commands collected by the recording starter instead of being launched.
    std::vector<FileManagerLauncher::Command> started;

    void SetUp() override
    {
        QDir().mkpath(folder);
        QDir().mkpath(QFileInfo(fm).absolutePath());
        // Writes each argument on a line of its own.
        vmq::AtomicFile::write(fm.toStdString(),
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.tmp\"\n"
            "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n",
            nullptr, 0755);
    }
    // Returns a launcher whose starter only records each command and reports success, so no
    // process runs.
    FileManagerLauncher recording(const QString& program, const QString& params)
    {
        FileManagerLauncher l(program, params);
        l.SetStarter([this](const FileManagerLauncher::Command& c) {
            started.push_back(c);
            return true;
        });
        return l;
    }
};

TEST_F(FileManagerLauncherTest, PlaceholderIsReplacedInsideEachArgument)
{
    struct Case {
        QString params;
        QStringList arguments;
    } cases[] = {
        { "", { folder } },
        { "%lw%", { folder } },
        { "--tab %LW% --select=%Lw%/x", { "--tab", folder, "--select=" + folder + "/x" } },
        { "\"--title=Laufwerk %lw%\" -n", { "--title=Laufwerk " + folder, "-n" } },
        { "--no-target", { "--no-target" } },
        // Shell syntax stays text: nothing is run, the folder is one argument.
        { "%lw%;rm -rf / $(id)", { folder + ";rm", "-rf", "/", "$(id)" } },
    };
    for (const Case& c : cases) {
        // CommandFor only builds the command and starts nothing.
        const FileManagerLauncher::Command cmd = FileManagerLauncher(fm, c.params).CommandFor(folder);
        EXPECT_EQ(cmd.program, fm);
        EXPECT_EQ(cmd.arguments, c.arguments) << c.params.toStdString();
    }
}

TEST_F(FileManagerLauncherTest, WithoutAnExistingAlternativeTheDesktopOpensTheFolder)
{
    // An empty program and a path that does not exist both fall back to xdg-open, and the
    // parameters are dropped.
    for (const QString& program : { QString(), QString::fromStdString(root.sub("bin/missing")) }) {
        const auto cmd = FileManagerLauncher(program, "--tab %lw%").CommandFor(folder);
        EXPECT_EQ(cmd.program, "xdg-open");
        EXPECT_EQ(cmd.arguments, QStringList { folder });
    }
}

TEST_F(FileManagerLauncherTest, OpensOnlyExistingFoldersWithoutTheTrailingSlash)
{
    auto l = recording(QString(), QString());
    EXPECT_FALSE(l.OpenFolder(folder + "/nothing"));
    EXPECT_FALSE(l.OpenFolder(""));
    // The trailing slash is stripped, so the argument equals the folder. Only this call reaches
    // the starter.
    EXPECT_TRUE(l.OpenFolder(folder + "/"));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].arguments, QStringList { folder });
}

TEST_F(FileManagerLauncherTest, ALetterOpensItsMountPoint)
{
    ASSERT_TRUE(vmq::DriveLetters::assign('K', folder.toStdString()));
    auto l = recording(fm, "-p %lw%");
    EXPECT_TRUE(l.OpenLetter('K'));
    // 'Q' has no mount point, so it returns false and records nothing.
    EXPECT_FALSE(l.OpenLetter('Q')); // free letter
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].arguments, (QStringList { "-p", QString::fromStdString(vmq::DriveLetters::mountPoint('K')) }));
}

TEST_F(FileManagerLauncherTest, StartsTheRealProgramWithItsArgumentVector)
{
    // No shell expands the quoted $HOME, so the program receives it literally.
    FileManagerLauncher l(fm, "--open \"%lw%\" \"$HOME\"");
    ASSERT_TRUE(l.OpenFolder(folder));
    const QString args = QString::fromStdString(root.sub("bin/args"));
    // Polls for at most 500 × 10 ms = 5 s. Because the script renames the file last, the file
    // appears only once it is complete.
    for (int i = 0; i < 500 && !QFile::exists(args); ++i)
        QThread::msleep(10);
    QFile f(args);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), "--open\n" + folder.toStdString() + "\n$HOME\n");
    EXPECT_FALSE(FileManagerLauncher::StartDetached({ "no-such-file-manager-here", {} }));
}

TEST(SlotDropRules, LinkExactlyForOneFileOverAFreeSlot)
{
    using vmq::SlotDropRules;
    struct Case {
        bool onSlot;
        int files;
        bool free;
        bool link;
    } cases[] = {
        { true, 1, true, true },
        { true, 1, false, false },
        { true, 2, true, false },
        { true, 0, true, false },
        { false, 1, true, false },
    };
    // Link needs all three: the drop is over a slot, exactly one file is dragged, and the slot is
    // free. Zero or two files, or a drop off the slot, give no link.
    for (const Case& c : cases)
        EXPECT_EQ(SlotDropRules::DragEffect(c.onSlot, c.files, c.free) == SlotDropRules::Effect::Link, c.link);
    // These calls share the same slot, file count and free flag. Only the fourth flag differs, and
    // it flips the result.
    EXPECT_TRUE(SlotDropRules::OpensOnDrop(true, 1, true, false));
    EXPECT_FALSE(SlotDropRules::OpensOnDrop(true, 1, true, true));
}

} // namespace
