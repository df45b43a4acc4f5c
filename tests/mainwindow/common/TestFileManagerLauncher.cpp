/*
 * Checks how FileManagerLauncher turns a program path and a parameter template into a program and
 * an argument list, and when it falls back to xdg-open. A recording starter can replace the real
 * one, so no process runs; the real starter is run against a shell script that writes its
 * arguments to a file. Folders are opened by path, or by a drive letter that DriveLetters maps to
 * a mount point. Failures of xdg-open, for folders and for the HelpFile page, are reported through
 * a callback only after the process ends with a non-zero code.
 */
#include "mainwindow/common/FileManagerLauncher.h"

#include "mainwindow/slots/SlotDropRules.h"
#include "core/HelpFile.h"
#include "platform/AtomicFile.h"
#include "platform/DriveLetters.h"
#include "support/FakeXdgOpen.h"
#include "support/TempSystemRoot.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>

#include <functional>

using vmq::FileManagerLauncher;
using namespace std::chrono_literals;

namespace {

// Each test gets its own temporary root. The blank in the folder name shows whether the folder
// stays one argument.
class FileManagerLauncherTest : public ::testing::Test {
protected:
    vmqtest::TempSystemRoot root;
    QString folder = QString::fromStdString(root.sub("drive with blank"));
    QString fm = QString::fromStdString(root.sub("bin/fm"));
    std::vector<FileManagerLauncher::Command> started;

    void SetUp() override
    {
        QDir().mkpath(folder);
        // The script writes args.tmp and then renames it to args, so a test that waits for args
        // never reads a half-written file.
        QDir().mkpath(QFileInfo(fm).absolutePath());
        // Writes each argument on a line of its own.
        EXPECT_TRUE(vmq::AtomicFile::write(fm.toStdString(),
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.tmp\"\n"
            "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n",
            nullptr, 0755));
    }
    // The starter records each command and reports success, so OpenFolder and OpenLetter can be
    // checked without starting anything.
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
    // The placeholder matches regardless of case (%lw%, %LW%, %Lw%) and is replaced inside larger
    // arguments. Empty params give the folder alone, and params without the placeholder give no
    // folder. Double quotes keep blanks inside one argument. The semicolon case shows the params
    // are split on blanks only.
    for (const Case& c : cases) {
        const FileManagerLauncher::Command cmd = FileManagerLauncher(fm, c.params).CommandFor(folder);
        EXPECT_EQ(cmd.program, fm);
        EXPECT_EQ(cmd.arguments, c.arguments) << c.params.toStdString();
    }
}

TEST_F(FileManagerLauncherTest, WithoutAnExistingAlternativeTheDesktopOpensTheFolder)
{
    // Both an empty program and a path that does not exist fall back to xdg-open with the folder
    // alone, and the template's --tab is dropped.
    for (const QString& program : { QString(), QString::fromStdString(root.sub("bin/missing")) }) {
        const auto cmd = FileManagerLauncher(program, "--tab %lw%").CommandFor(folder);
        EXPECT_EQ(cmd.program, "xdg-open");
        EXPECT_EQ(cmd.arguments, QStringList { folder });
    }
}

TEST_F(FileManagerLauncherTest, OpensOnlyExistingFoldersWithoutTheTrailingSlash)
{
    auto l = recording(QString(), QString());
    // A missing folder and an empty path fail before the starter is called, so only the third call
    // is recorded, with its trailing slash removed.
    EXPECT_FALSE(l.OpenFolder(folder + "/nothing"));
    EXPECT_FALSE(l.OpenFolder(""));
    EXPECT_TRUE(l.OpenFolder(folder + "/"));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].arguments, QStringList { folder });
}

TEST_F(FileManagerLauncherTest, ALetterOpensItsMountPoint)
{
    // K is mapped to the folder, but the expected argument is the mount point DriveLetters reports
    // for K, not the folder path.
    ASSERT_TRUE(vmq::DriveLetters::assign('K', folder.toStdString()));
    auto l = recording(fm, "-p %lw%");
    EXPECT_TRUE(l.OpenLetter('K'));
    EXPECT_FALSE(l.OpenLetter('Q')); // free letter
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].arguments, (QStringList { "-p", QString::fromStdString(vmq::DriveLetters::mountPoint('K')) }));
}

TEST_F(FileManagerLauncherTest, StartsTheRealProgramWithItsArgumentVector)
{
    // No shell runs the command: the quotes only group words, and $HOME reaches the program as
    // literal text, as the args file shows.
    FileManagerLauncher l(fm, "--open \"%lw%\" \"$HOME\"");
    ASSERT_TRUE(l.OpenFolder(folder));
    const QString args = QString::fromStdString(root.sub("bin/args"));
    ASSERT_TRUE(vmqtest::waitUntil([&] { return QFile::exists(args); }));
    QFile f(args);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), "--open\n" + folder.toStdString() + "\n$HOME\n");
    // A program that cannot be found makes Start return false.
    EXPECT_FALSE(FileManagerLauncher::Start({ "no-such-file-manager-here", {} }));
}

// xdg-open starts fine and ends with 3 when the desktop has nothing to show a folder or page:
// that is reported afterwards, with a text that names the folder or page; a 0 is not.
TEST_F(FileManagerLauncherTest, WhatXdgOpenCouldNotShowIsReportedWhenItEnds)
{
    vmqtest::FakeXdgOpen xdg(root.sub("fakebin"));
    ASSERT_TRUE(vmq::DriveLetters::assign('K', folder.toStdString()));
    const QString mountPoint = QString::fromStdString(vmq::DriveLetters::mountPoint('K'));
    const QString help = QString::fromStdString(root.sub("Hilfe"));
    QDir().mkpath(help);
    EXPECT_TRUE(vmq::AtomicFile::write((help + "/index.html").toStdString(), "<p>Hilfe</p>", nullptr, 0644));
    vmq::HelpFile::SetFolder(help);
    vmq::HelpFile::SetOpener(nullptr);

    QStringList reported;
    struct Case {
        const char* name;
        std::function<bool()> open;
        QString target;
        QString text;
    } cases[] = {
        { "folder",
            [&] {
                FileManagerLauncher l { QString(), QString() };
                l.WhenFailed([&] { reported << FileManagerLauncher::FolderNotShownText(folder); });
                return l.OpenFolder(folder);
            },
            folder, "Kann Explorer nicht finden!\r\n\r\nÖffnen Sie den Ordner selbst: " + folder },
        { "letter",
            [&] {
                FileManagerLauncher l { QString(), QString() };
                l.WhenFailed([&] { reported << FileManagerLauncher::NotStartedText('K'); });
                return l.OpenLetter('K');
            },
            mountPoint, "Kann Explorer nicht finden!\r\n\r\nDas Laufwerk ist eingehängt unter: " + mountPoint },
        { "help page",
            [&] {
                vmq::HelpFile::SetFailureHandler([&](const QString& text) { reported << text; });
                return vmq::HelpFile::ShowContents();
            },
            help + "/index.html", "Kann Browser nicht finden!\r\n\r\nÖffnen Sie die Hilfeseite selbst: " + help + "/index.html" },
    };
    // Each case runs with exit code 3 and then with 0. The open call returns true both times,
    // because xdg-open did start; the report can only follow the process's end.
    for (const Case& c : cases) {
        for (int exitCode : { 3, 0 }) {
            SCOPED_TRACE(std::string(c.name) + ", exit " + std::to_string(exitCode));
            reported.clear();
            xdg.exitWith(exitCode);
            ASSERT_TRUE(c.open()) << "a started xdg-open is a start";
            ASSERT_TRUE(vmqtest::waitUntil([&] { return !xdg.target().isEmpty(); }));
            EXPECT_EQ(xdg.target(), c.target);
            if (exitCode) {
                ASSERT_TRUE(vmqtest::waitUntil([&] { return !reported.isEmpty(); }));
                EXPECT_EQ(reported, QStringList { c.text });
            } else {
                // No event marks that no report is coming, so the test waits a fixed 500 ms and
                // then checks that the list is still empty.
                vmqtest::waitUntil([] { return false; }, 500ms); // long enough for its end to be seen
                EXPECT_TRUE(reported.isEmpty());
            }
        }
    }
    // The handler was set through a static setter and would outlive this test, so it is cleared.
    vmq::HelpFile::SetFailureHandler(nullptr);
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
    // Link is given only for exactly one file over a free slot; two files, no file, a taken slot
    // or a position off any slot give another effect.
    for (const Case& c : cases)
        EXPECT_EQ(SlotDropRules::DragEffect(c.onSlot, c.files, c.free) == SlotDropRules::Effect::Link, c.link);
    // With the same first three arguments, a drop opens only while the fourth argument is false.
    EXPECT_TRUE(SlotDropRules::OpensOnDrop(true, 1, true, false));
    EXPECT_FALSE(SlotDropRules::OpensOnDrop(true, 1, true, true));
}

} // namespace
