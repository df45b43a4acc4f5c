// The smart card in the main window: card support at start, the card buttons, and drives made
// and opened with a simulated card over the real engine stand-in.

#include "EngineDrive.h"
#include "RecordingEngine.h"
#include "TfmmainEngineFixture.h"
#include "WriterElsewhere.h"
#include "support/FakeXdgOpen.h"
#include "credentials/card/CardSim.h"

#include "credentials/PasswordDlg.h"
#include "credentials/card/TfmCardPersonalize.h"
#include "credentials/card/TfmClone.h"
#include "credentials/card/TfmVelmorandeCard.h"
#include "credentials/card/VelmorandeCard.h"
#include "mainwindow/cards/CardArea.h"
#include "mainwindow/cards/CardTokenEvents.h"
#include "mainwindow/favourites/FavouriteListFile.h"
#include "mainwindow/favourites/FavouritesBar.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "platform/DriveLetters.h"
#include "support/Screenshot.h"
#include "support/WaitUntil.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>

using namespace vmqtest;
using vmq::SecureString;

namespace {

// Fixture for tests that need only the simulated card library. It points the window's card
// services at CardSim's library folder after the base setup and leaves the reader to each test, so
// a test that never calls CardSim::Reader starts with no reader.
class TfmmainCard : public TfmmainFixture {
protected:
    void SetUp() override
    {
        TfmmainFixture::SetUp();
        // Set before any test calls window(), so FormCreate looks for the card library in
        // CardSim's folder.
        services.cardLibraryFolder = CardSim::LibraryFolder();
    }
};

class TfmmainCardWithEngine : public TfmmainEngineFixture {
protected:
    void SetUp() override
    {
        TfmmainEngineFixture::SetUp();
        // A GTEST_SKIP in the base SetUp only returns from that function, so this check keeps the
        // card setup from running for a skipped test.
        if (IsSkipped())
            return;
        services.cardLibraryFolder = CardSim::LibraryFolder();
        // The reader exists before any card is made or inserted, so CardSim::Make and Insert in
        // the tests have somewhere to go.
        CardSim::Reader("R1");
    }
    // The password dialog's card button, with the card dialog run by `onCard`.
    void answerPasswordDialogWithCard(std::function<void(vmq::TfmVelmorandeCard&)> onCard)
    {
        // One handler answers both dialogs. The password dialog comes first, and its card button
        // opens the card dialog, which reaches this same handler while the password dialog is
        // still open.
        dialogs.onDialog([onCard](QDialog& d) -> int {
            if (auto* card = qobject_cast<vmq::TfmVelmorandeCard*>(&d)) {
                if (onCard)
                    onCard(*card);
                // The card dialog's answer depends only on whether a key was read, so a wrong or
                // missing PIN ends in Rejected.
                return card->KeyRead() ? QDialog::Accepted : QDialog::Rejected;
            }
            if (auto* password = qobject_cast<vmq::TPasswordDlg*>(&d)) {
                password->findChild<QPushButton*>("btnSmartCard")->click();
                // The password dialog is accepted unless the card step left it cancelled.
                return password->Cancelled() ? QDialog::Rejected : QDialog::Accepted;
            }
            // Any other dialog is refused, so an unexpected one cannot open a drive.
            return QDialog::Rejected;
        });
    }
};

} // namespace

// Three windows in a row, each started from fresh state: no reader; a reader plus an empty
// NoSmartCard.txt in the program folder; and a reader alone. Only the last has card support.
TEST_F(TfmmainCard, CardSupportNeedsLibrariesAReaderAndNoBlockingFile)
{
    {
        Tfmmain& w = window();
        ASSERT_TRUE(w.FormCreate());
        EXPECT_FALSE(w.Cards().Support()) << "no reader";
        EXPECT_TRUE(child<QPushButton>("btnPersonalizeSmartCard")->isHidden());
    }
    // The window is destroyed between phases so the next FormCreate decides card support anew.
    fmmain.reset();
    CardSim::Reader("R1");
    writeProgramFile("NoSmartCard.txt", "");
    {
        Tfmmain& w = window();
        ASSERT_TRUE(w.FormCreate());
        EXPECT_FALSE(w.Cards().Support());
    }
    fmmain.reset();
    // Removing the blocking file is the only change from the second phase, so support here shows
    // the file alone blocked it.
    QFile::remove(programFolder + "/NoSmartCard.txt");
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    EXPECT_TRUE(w.Cards().Support());
    EXPECT_EQ(child<QLabel>("lblSmartCardReader")->text(), "R1");
    EXPECT_EQ(child<QPushButton>("btnPersonalizeSmartCard")->text(), "Velmorande Card personalisieren");
    EXPECT_EQ(child<QPushButton>("btnCopySmartCard")->text(), "Velmorande Card klonen");
    EXPECT_EQ(child<QPushButton>("btnSelectCardReader")->text(), "SmartCard Lesegerät auswählen");
    // FormCreate has already opened the reader; no button was pressed.
    EXPECT_TRUE(w.Cards().Card()->ReaderOpen());
    vmqtest::saveShot(*child<QPushButton>("btnPersonalizeSmartCard")->parentWidget(), "tools-card-panel");
}

TEST_F(TfmmainCard, CardButtonsOpenTheirWindows)
{
    CardSim::Reader("R1");
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    ASSERT_TRUE(w.Cards().Support());
    w.Cards().btnPersonalizeSmartCardClick();
    w.Cards().btnCopySmartCardClick();
    // Each click opens exactly one dialog, and dialogs are recorded by class name in call order.
    ASSERT_EQ(dialogs.dialogs().size(), 2u);
    EXPECT_EQ(dialogs.dialogs()[0], "vmq::TfmCardPersonalize");
    EXPECT_EQ(dialogs.dialogs()[1], "vmq::TfmClone");
    // R1 is the only simulated reader, so selecting one leaves the label unchanged and only the
    // restart notice is shown.
    w.Cards().btnSelectCardReaderClick();
    EXPECT_EQ(child<QLabel>("lblSmartCardReader")->text(), "R1");
    EXPECT_EQ(dialogs.lastMessage().text, "Die Änderungen werden erst nach einem Neustart von Velmorande Quor wirksam!");
}

// The card's favourites open when it comes, one after the other, each past the workgroup: a writer
// elsewhere on the first and "Abbruch" end the round, the second is not even tried; an open the
// engine refuses is told and the round goes on to the next.
TEST_F(TfmmainCard, InsertingTheCardOpensItsFavouritesUntilTheWorkgroupStopsTheRound)
{
    CardSim::Reader("R1");
    CardSim::Make("c1");
    // The recording engine mounts nothing. It records each mount and answers from its per-file
    // probes and its queued mount results.
    auto recording = std::make_shared<RecordingEngine>();
    services.openCloseEngine = recording;
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    ASSERT_TRUE(w.Cards().Support());
    vmq::FavouriteList list;
    std::string files[2];
    for (int i = 0; i < 2; ++i) {
        files[i] = root.sub(i == 0 ? "Erstes.vmq" : "Zweites.vmq");
        // Real 4096-byte files, so each favourite path exists on disk.
        std::ofstream(files[i]) << std::string(4096, 'd');
        recording->probes[files[i]] = { 0, 0, 5 };
        list.places[i].letter = i == 0 ? "K" : "L";
        list.places[i].path = files[i];
        list.places[i].caption = list.places[i].letter;
        // Both favourites are bound to the card, so one insertion should try both, in list order.
        list.places[i].openOnCard = 1;
    }
    // The list is saved and then loaded through the favourites area, so the window holds exactly
    // these two entries.
    ASSERT_TRUE(vmq::FavouriteListFile::Save((w.DataFolder() + "Fast8.lst").toStdString(), list));
    ASSERT_TRUE(w.FavouritesArea().LoadFavourites(w.DataFolder() + "Fast8.lst"));
    // A writer elsewhere on the first file is what makes the window ask the write-conflict
    // question.
    holdOpenElsewhere(w, files[0]);
    // The key is typed; the card's own dialog is left unanswered.
    dialogs.onDialog([](QDialog& d) {
        if (auto* password = qobject_cast<vmq::TPasswordDlg*>(&d)) {
            password->findChild<QLineEdit*>("edPassword")->setText("k");
            password->findChild<QPushButton*>("btnOK")->click();
        }
        // Returning the dialog's own result leaves the card dialog unanswered, as the comment
        // above says.
        return d.result();
    });

    // First round: the conflict is answered with Cancel.
    answerWriteConflict(dialogs, vmq::mrCancel);
    CardSim::Insert("c1");
    // Insertion is handled through the reader poll, not inside Insert, so the test waits for the
    // first message.
    ASSERT_TRUE(waitUntil([&] { return !dialogs.messages().empty(); }));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.messages()[0].text.startsWith(kWriteConflictQuestionStart));
    // Cancel ends the round before any mount, so the second favourite is never tried.
    EXPECT_TRUE(recording->mounts.empty());
    EXPECT_TRUE(dialogs.dialogs().empty()) << "no key is asked for";

    // The removal is seen by the poll before the card comes again.
    bool removed = false;
    // The window's own removal handler is kept and called first, so removal is still handled; the
    // flag only lets the test wait for it.
    auto removal = w.Cards().Card()->OnCardRemoved;
    w.Cards().Card()->OnCardRemoved = [&] {
        removal();
        removed = true;
    };
    CardSim::Remove();
    ASSERT_TRUE(waitUntil([&] { return removed; }));
    // Cleared so the second round's messages are counted on their own.
    dialogs.clear();
    answerWriteConflict(dialogs, vmq::mrYes);
    // The first mount returns error 41 and the second returns 0.
    recording->mountResults = { 41, 0 };
    CardSim::Insert("c1");
    // Two mounts prove the round went on after the refused first open.
    ASSERT_TRUE(waitUntil([&] { return recording->mounts.size() == 2; }));
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_TRUE(dialogs.messages()[0].text.startsWith(kWriteConflictQuestionStart));
    EXPECT_EQ(dialogs.messages()[1].text, QString::fromStdString(vmq::TVMQEngine::EngineErrorText(41)));
    EXPECT_EQ(recording->mounts[0].file, files[0]);
    EXPECT_EQ(recording->mounts[1].file, files[1]);
    // The refused file holds no slot, while the second file got one.
    EXPECT_EQ(w.SlotsArea().Slots().SlotIndexOfPath(files[0]), -1);
    EXPECT_GE(w.SlotsArea().Slots().SlotIndexOfPath(files[1]), 0);
}

TEST_F(TfmmainCardWithEngine, ADriveMadeWithANewCardKeyOpensWithCardAndPin)
{
    // This card needs PIN 4711 before it gives or makes a key.
    CardSim::Make("c1", { "--pin", "4711" });
    CardSim::Insert("c1");
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    ASSERT_TRUE(w.Cards().Support());

    // A new key: the card makes one once its PIN is given (a wrong one first).
    dialogs.onDialog([](QDialog& d) -> int {
        auto* card = qobject_cast<vmq::TfmVelmorandeCard*>(&d);
        if (!card)
            return QDialog::Rejected;
        // The wrong PIN comes first, so the error message is the first one recorded.
        card->TryPin("0000");
        card->TryPin("4711");
        return card->KeyRead() ? QDialog::Accepted : QDialog::Rejected;
    });
    ASSERT_TRUE(w.Cards().ReadCardKey(false));
    EXPECT_EQ(dialogs.messages().front().text, "PIN fehlerhaft");
    const SecureString key = w.Keys().Material().clearCurrentKeyCopy();
    // The card-made key is 100 bytes long.
    ASSERT_EQ(key.size(), 100u);
    EXPECT_FALSE(w.Keys().Material().hasRememberedCardPin()) << "after the card made a key no PIN is held";
    // The key is cleared so the later open must read it from the card again.
    w.Keys().ClearCurrentKey();

    const std::string drive = fx.sub("Karte.vmq");
    makeDrive(*w.Engine(), fx, drive, key);

    // Opening: the password dialog's card button; the card dialog asks for the PIN, which is kept.
    answerPasswordDialogWithCard([&](vmq::TfmVelmorandeCard& card) { card.TryPin("4711"); });
    ASSERT_TRUE(w.Drives().MountDrive(openRequest(QString::fromStdString(drive), QString(), false)));
    EXPECT_TRUE(w.Keys().Material().hasRememberedCardPin());
    // The remembered PIN is held scrambled: the plain digits do not appear in it.
    EXPECT_EQ(w.Keys().Material().scrambledCardPin().view().find("4711"), std::string_view::npos);
    // The first slot's letter, lower-cased, names the fixture's link to the mounted drive. Reading
    // the file through it proves the drive opened with the card's key.
    EXPECT_EQ(vmqtest::readFile(fx.letterLink(static_cast<char>(std::tolower(w.SlotsArea().Slots()[0].Letter[0]))) + "/brief.txt"),
        "Sehr geehrte Damen und Herren");
}

TEST_F(TfmmainCardWithEngine, ACardKeyWithAZeroByteOpens)
{
    // A 100-byte key with zero bytes at 0 and 57, so code that treated the key as a C string would
    // cut it short at the first byte.
    std::string raw(100, 'x');
    raw[0] = '\0';
    raw[57] = '\0';
    CardSim::Make("c1");
    CardSim::Insert("c1");
    {
        // Scoped so this second handle disconnects before the window opens the reader.
        vmq::TVelmorandeCard maker(CardSim::LibraryFolder());
        ASSERT_TRUE(maker.OpenReader("") && maker.Connect());
        ASSERT_TRUE(maker.CopyKeyToCard(SecureString(raw)));
        EXPECT_TRUE(maker.Disconnect());
    }
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    const std::string drive = fx.sub("Null.vmq");
    makeDrive(*w.Engine(), fx, drive, SecureString(raw));
    // The card was made without a PIN, so the card dialog is given nothing to do.
    answerPasswordDialogWithCard(nullptr);
    ASSERT_TRUE(w.Drives().MountDrive(openRequest(QString::fromStdString(drive), QString(), false)));
    EXPECT_EQ(w.SlotsArea().OpenDriveCount(), 1);
}
