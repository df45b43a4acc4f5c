// Showing folders, drives and web pages, alone over recorded messages: what is started, and
// what the user is told when nothing could show it.

#include "RecordingMessages.h"
#include "mainwindow/services/LinkOpener.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotTable.h"
#include "platform/DriveLetters.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QUrl>

namespace {

class LinkOpenerTest : public ::testing::Test {
protected:
    vmqtest::TempSystemRoot root;
    void SetUp() override
    {
        table[0].Letter.clear(); // a slot without a letter
        table[2].Letter = "E";
    }
    vmq::ProgramOptions options;
    vmq::SlotTable table;
    vmqtest::RecordingMessages messages;
    std::vector<QStringList> started;
    bool starts = true;
    std::vector<QUrl> opened;
    bool opens = true;
    LinkOpener links { messages, options, table,
        [this](const vmq::FileManagerLauncher::Command& command) {
            started.push_back(QStringList { command.program } + command.arguments);
            return starts;
        },
        [this](const QUrl& url) {
            opened.push_back(url);
            return opens;
        } };
};

} // namespace

TEST_F(LinkOpenerTest, FoldersAndDrivesGoToTheFileManagerAndAFailureSaysWhereToLook)
{
    // Slots out of range or without a letter: nothing to show, nothing failed.
    for (int slot : { -1, 0, 8 })
        EXPECT_TRUE(links.OpenSlotInFileManager(slot)) << slot;
    EXPECT_TRUE(started.empty());

    const QString folder = QString::fromStdString(root.sub("Laufwerk"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(vmq::DriveLetters::assign('E', folder.toStdString()));
    const QString mountPoint = QString::fromStdString(vmq::DriveLetters::mountPoint('E'));
    EXPECT_TRUE(links.OpenSlotInFileManager(2));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], QStringList({ "xdg-open", mountPoint }));

    // A missing folder is no failure to report; one that is there but not shown is.
    EXPECT_FALSE(links.OpenInFileManager(folder + "/fehlt"));
    EXPECT_TRUE(messages.told.isEmpty());
    starts = false;
    EXPECT_FALSE(links.OpenInFileManager(folder + "/"));
    EXPECT_EQ(started.back(), QStringList({ "xdg-open", folder }));
    EXPECT_EQ(messages.told, QStringList { "error: " + vmq::FileManagerLauncher::FolderNotShownText(folder + "/") });
}

TEST_F(LinkOpenerTest, AWebLinkAsksForTheConnectionWhenToldAndReportsABrowserThatFailed)
{
    links.OpenWebLink("https://example.org/videos", true);
    ASSERT_EQ(messages.told.size(), 1);
    EXPECT_TRUE(messages.told[0].startsWith("inform 2: Stellen Sie bitte sicher, dass eine Verbindung zum Internet besteht."));
    EXPECT_EQ(opened, std::vector<QUrl> { QUrl("https://example.org/videos") });

    opens = false;
    links.OpenWebLink("https://example.org", false);
    ASSERT_EQ(messages.told.size(), 2);
    EXPECT_TRUE(messages.told[1].startsWith("error: Die Webseite von Velmorande kann nicht erreicht werden."));
}
