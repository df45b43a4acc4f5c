// The card area alone, over a recording host and simulated readers: when card support is on,
// what the card controls show with it, the reader choice and the card's insertion and removal.

#include "DesktopForTests.h"
#include "RunStateForTests.h"
#include "RecordingMessages.h"
#include "credentials/card/CardSim.h"
#include "credentials/card/VelmorandeCard.h"
#include "mainwindow/cards/CardArea.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/keys/SessionKeys.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

using namespace vmqtest;

namespace {

// The card controls of the pages, in one widget, and what the area told.
class RecordingCardHost {
public:
    // Builds the controls CardArea looks up by object name, all parented to pages. cbAdminSchutz
    // starts with three key choices, so a test can see whether the card choice is removed or kept.
    explicit RecordingCardHost(QString programFolder)
    {
        run.programFolder = std::move(programFolder);
        for (const char* name : { "cbFirstSmartCard", "cbEmergencySmartCard" })
            add(new QCheckBox(), name);
        for (const char* name : { "btnSelectCardReader", "btnPersonalizeSmartCard", "btnCopySmartCard" })
            add(new QPushButton(), name);
        add(new QLabel(), "lblSmartCardReader");
        add(new QRadioButton(), "rbSmartCard");
        auto* choices = new QComboBox();
        choices->addItems({ "Passwort", "Velmorande Card", "Schlüsseldatei" });
        add(choices, "cbAdminSchutz");
    }

    // Looks a control up by name under pages and returns null if none has that name.
    template <class T = QWidget> T* control(const char* name) { return pages.findChild<T*>(name); }
    // Shown on its page: the pages themselves are never shown here.
    bool shown(const char* name) { return !control(name)->isHidden(); }

    // Members are built in declaration order, so session exists before keys uses it, and pages and
    // messages before desk.
    vmqtest::RunStateForTests run;
    QWidget pages;
    vmq::SessionKeys session;
    vmq::KeyMaterial keys { session };
    vmqtest::RecordingMessages messages;
    // The pages are the window the area finds its controls in.
    vmqtest::DesktopForTests desk { pages, messages };
    // The token as the key source beside the card.
    struct Token : vmq::KeySource {
        // Tests switch this flag to make the token count as a supported key source; ReadKey never
        // yields a key.
        bool support = false;
        bool Support() const override { return support; }
        void HandToPasswordDialog(vmq::TPasswordDlg&) override { }
        bool ReadKey(int) override { return false; }
    } token;

private:
    // The widget is named so the area can find it, and parented to pages, which then owns and
    // deletes it.
    void add(QWidget* widget, const char* name)
    {
        widget->setObjectName(name);
        widget->setParent(&pages);
    }
};

class CardAreaTest : public ::testing::Test {
protected:
    TempSystemRoot root;
    // root is declared first, so it exists when programFolder is built from it.
    QString programFolder = QString::fromStdString(root.sub("program"));

    void SetUp() override { QDir().mkpath(programFolder); }
};

} // namespace

// Three hosts in turn: with no simulated reader, with a reader but NoSmartCard.txt in the program
// folder, and with the reader and no file; only the last gets support.
TEST_F(CardAreaTest, SupportNeedsAReaderAndNoBlockingFileAndTheControlsFollowIt)
{
    {
        RecordingCardHost host(programFolder);
        // The area loads its card library from the simulation's folder, so the readers made by
        // CardSim are the ones it sees.
        vmq::CardArea area(host.run, host.keys, host.desk.desktop, host.messages, CardSim::LibraryFolder());
        area.SetTokenSource(&host.token);
        // No CardSim::Reader call has run yet, so no reader exists and support stays off.
        area.InitSmartCardSupport();
        EXPECT_FALSE(area.Support()) << "no reader";
        for (const char* name : { "cbFirstSmartCard", "lblSmartCardReader", "btnSelectCardReader", "cbEmergencySmartCard" })
            EXPECT_FALSE(host.shown(name)) << name;
        // Without support the card leaves the key choices, with the token the emergency box stays.
        host.token.support = true;
        area.ShowCardReaderState();
        // findText returning -1 means the card choice was removed from the key choices.
        EXPECT_EQ(host.control<QComboBox>("cbAdminSchutz")->findText("Velmorande Card"), -1);
        EXPECT_FALSE(host.shown("rbSmartCard"));
        EXPECT_FALSE(host.shown("btnPersonalizeSmartCard"));
        EXPECT_TRUE(host.shown("cbEmergencySmartCard"));
    }
    // From here reader R1 exists for the later hosts.
    CardSim::Reader("R1");
    QFile blocking(programFolder + "/NoSmartCard.txt");
    ASSERT_TRUE(blocking.open(QIODevice::WriteOnly));
    // An empty NoSmartCard.txt is enough to keep support off even with a reader present.
    blocking.close();
    {
        RecordingCardHost host(programFolder);
        vmq::CardArea area(host.run, host.keys, host.desk.desktop, host.messages, CardSim::LibraryFolder());
        area.SetTokenSource(&host.token);
        area.InitSmartCardSupport();
        EXPECT_FALSE(area.Support());
    }
    QFile::remove(programFolder + "/NoSmartCard.txt");
    RecordingCardHost host(programFolder);
    vmq::CardArea area(host.run, host.keys, host.desk.desktop, host.messages, CardSim::LibraryFolder());
    area.SetTokenSource(&host.token);
    // A PIN remembered before InitSmartCardSupport must be gone after it.
    host.keys.rememberCardPin("4711");
    area.InitSmartCardSupport();
    ASSERT_TRUE(area.Support());
    EXPECT_FALSE(host.keys.hasRememberedCardPin()) << "no PIN outlives the start";
    EXPECT_EQ(host.control<QLabel>("lblSmartCardReader")->text(), "R1");
    EXPECT_EQ(host.control<QPushButton>("btnPersonalizeSmartCard")->text(), "Velmorande Card personalisieren");
    EXPECT_EQ(host.control<QPushButton>("btnCopySmartCard")->text(), "Velmorande Card klonen");
    EXPECT_EQ(host.control<QPushButton>("btnSelectCardReader")->text(), "SmartCard Lesegerät auswählen");
    for (const char* name : { "cbFirstSmartCard", "lblSmartCardReader", "btnSelectCardReader", "cbEmergencySmartCard" })
        EXPECT_TRUE(host.shown(name)) << name;
    // Starting with support leaves the reader open until Disconnect below.
    EXPECT_TRUE(area.Card()->ReaderOpen());
    area.ShowCardReaderState();
    EXPECT_GE(host.control<QComboBox>("cbAdminSchutz")->findText("Velmorande Card"), 0);
    EXPECT_TRUE(host.shown("rbSmartCard"));

    // Choosing a reader only tells that a restart is needed, once.
    area.btnSelectCardReaderClick();
    EXPECT_EQ(host.messages.infos(), QStringList { "Die Änderungen werden erst nach einem Neustart von Velmorande Quor wirksam!" });
    area.Disconnect();
    EXPECT_FALSE(area.Card()->ReaderOpen());
}

// Insertion and removal are seen through PollCard: each poll after a CardSim change is expected to
// emit the matching signal before it returns.
TEST_F(CardAreaTest, InsertionAndRemovalAreToldAndTheRemovalForgetsThePin)
{
    CardSim::Reader("R1");
    // A card made by CardSim::Make is accepted by ConnectForEvents as one of the program's own.
    CardSim::Make("c1");
    RecordingCardHost host(programFolder);
    vmq::CardArea area(host.run, host.keys, host.desk.desktop, host.messages, CardSim::LibraryFolder());
    area.SetTokenSource(&host.token);
    int inserted = 0, removed = 0;
    // Counters record how many times each signal fires, so a repeated emission would show.
    QObject::connect(&area, &vmq::CardArea::cardInserted, [&] { ++inserted; });
    QObject::connect(&area, &vmq::CardArea::cardRemoved, [&] { ++removed; });
    area.InitSmartCardSupport();
    ASSERT_TRUE(area.Support());

    CardSim::Insert("c1");
    area.Card()->PollCard();
    ASSERT_EQ(inserted, 1);
    EXPECT_TRUE(area.Present());
    EXPECT_TRUE(area.ConnectForEvents()) << "a card of ours";
    host.keys.rememberCardPin("4711");
    // The PIN remembered just before the removal must be forgotten by it.
    CardSim::Remove();
    area.Card()->PollCard();
    ASSERT_EQ(removed, 1);
    EXPECT_FALSE(area.Present());
    EXPECT_FALSE(host.keys.hasRememberedCardPin());
    EXPECT_FALSE(area.ConnectForEvents()) << "no card";
}
