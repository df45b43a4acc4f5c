/*
 * Drives the key-reading form, the personalise form and the clone form against a simulated reader
 * and cards from CardSim, with scripted message boxes and dialogs playing the user. Each test
 * makes and inserts simulated cards, attaches a form to the fixture's shared card object and then
 * advances the reader by calling PollCard by hand, so insertions and removals reach a form only
 * when the test polls. Every message box is recorded by the fixture's dialogs member and read back
 * through texts(), whose last entry is the newest box. Some tests save a screenshot of a form in a
 * chosen state.
 */
#include "CardSim.h"

#include "core/Encoding.h"
#include "credentials/card/TfmCardPersonalize.h"
#include "credentials/card/TfmClone.h"
#include "credentials/card/TfmVelmorandeCard.h"
#include "credentials/card/VelmorandeCard.h"
#include "platform/DialogSeam.h"
#include "support/Screenshot.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using vmq::SecureString;
using vmq::TVelmorandeCard;
using vmqtest::CardSim;

namespace {

class CardDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts with reader R1 and a fresh card object loaded from the simulator's
        // library folder; if the driver does not load, the test stops here.
        CardSim::Reader("R1");
        card = std::make_unique<TVelmorandeCard>(CardSim::LibraryFolder());
        ASSERT_TRUE(card->DriverLoaded());
        // Boxes that offer Yes are answered Yes and all others Ok, so confirmations such as
        // removing a PIN go ahead without a user.
        dialogs.onMessage([](const vmq::MessageRequest& r) {
            return vmq::MessageAnswer { (r.buttons & vmq::mbYes) ? vmq::mrYes : vmq::mrOk, false };
        });
    }
    // A card with a key record, made through the card itself.
    void cardWithKey(const QString& name, const QStringList& options, SecureString& key)
    {
        CardSim::Make(name, options);
        CardSim::Insert(name);
        // A separate object makes the key, so the fixture's card is left with its reader unopened
        // and unconnected for the test itself.
        TVelmorandeCard maker(CardSim::LibraryFolder());
        ASSERT_TRUE(maker.OpenReader(""));
        ASSERT_TRUE(maker.Connect());
        // With a PIN option the PIN is verified first, taking the value after --pin, e.g. 4711 for
        // {"--pin", "4711"}.
        if (options.contains("--pin"))
            ASSERT_TRUE(maker.VerifyPin(options[options.indexOf("--pin") + 1].toStdString()));
        // The new key comes back through key for later comparison; disconnecting the maker lets
        // the test's own card connect.
        ASSERT_TRUE(maker.CreateCardKey(key));
        EXPECT_TRUE(maker.Disconnect());
    }
    // Texts of every box shown so far, in order, so last() is the newest box and count() tells how
    // often one text appeared.
    QStringList texts() const
    {
        QStringList out;
        for (const auto& m : dialogs.messages())
            out << m.text;
        return out;
    }
    vmqtest::TempSystemRoot root;
    // Records message boxes and dialogs and answers them through the callbacks set in SetUp and in
    // the tests.
    vmq::ScriptedDialogs dialogs;
    std::unique_ptr<TVelmorandeCard> card;
};

} // namespace

// A card without a PIN gives its key with no dialog at all; afterwards the reader is still open
// but the card is disconnected, so a later read must connect again.
TEST_F(CardDialogs, KeyOfACardWithoutPinIsReadWithoutShowingTheDialog)
{
    SecureString key;
    cardWithKey("c1", {}, key);
    SecureString pin;
    SecureString read = vmq::ReadCardKeyWithDialog(nullptr, *card, "Velmorande Card einlesen", false, pin);
    EXPECT_TRUE(read == key);
    EXPECT_TRUE(dialogs.dialogs().empty());
    EXPECT_TRUE(card->ReaderOpen()) << "the reader stays open";
    EXPECT_FALSE(card->Connected());
}

// A PIN set before AttachCard is tried as soon as the card is attached, with no dialog loop. The
// right PIN reads the key and is kept; a wrong one shows the status text, opens the PIN panel and
// clears the held PIN, and TryPin with the right PIN then still reads the key.
TEST_F(CardDialogs, HeldPinsRightAndWrong)
{
    SecureString key;
    cardWithKey("c1", { "--pin", "4711" }, key);
    {
        vmq::TfmVelmorandeCard form;
        form.SetPin("4711");
        form.AttachCard(*card);
        EXPECT_TRUE(form.KeyRead());
        EXPECT_TRUE(form.GetKey() == key);
        EXPECT_EQ(form.GetPin().view(), "4711");
    }
    {
        vmq::TfmVelmorandeCard form;
        form.SetPin("0000");
        form.AttachCard(*card);
        EXPECT_FALSE(form.KeyRead());
        EXPECT_EQ(texts().last(), "PIN fehlerhaft");
        EXPECT_TRUE(form.PinPanelVisible());
        EXPECT_TRUE(form.GetPin().empty()) << "a refused PIN is not kept";
        form.TryPin("4711");
        EXPECT_TRUE(form.KeyRead());
    }
}

// AcceptWrongPin makes the simulated card accept any PIN, so the failure here comes after
// verification. Its box reads "PIN Fehlerhaft", capitalised differently from the status text "PIN
// fehlerhaft" that the empty PIN brings back, which tells the two sources apart.
TEST_F(CardDialogs, WrongPinThatTheCardAcceptsFailsTheRead)
{
    SecureString key;
    cardWithKey("c1", { "--pin", "4711" }, key);
    CardSim::AcceptWrongPin("c1");
    vmq::TfmVelmorandeCard form;
    form.AttachCard(*card);
    EXPECT_TRUE(form.StatusText().endsWith(" -- Bitte PIN eingeben!"));
    form.TryPin("9999");
    EXPECT_FALSE(form.KeyRead());
    EXPECT_EQ(texts().last(), "PIN Fehlerhaft");
    // An empty PIN sends nothing: the box shows the text of the status word before.
    form.TryPin("");
    EXPECT_EQ(texts().last(), "PIN fehlerhaft");
}

// Typed as a user types: into the PIN edit, with Enter.
void typePin(QDialog& dialog, const QString& pin)
{
    // The test stops here if the dialog has no line edit named edtPIN.
    auto* edit = dialog.findChild<QLineEdit*>("edtPIN");
    ASSERT_NE(edit, nullptr);
    // Return submits the typed text as Enter would, and the dialog handles it inside keyClick, so
    // checks right after typePin see the result.
    QTest::keyClicks(edit, pin);
    QTest::keyClick(edit, Qt::Key_Return);
}

// While the modal dialog is up the callback acts as the user: one wrong PIN, then the right one,
// and dialog.result() hands back whatever result the right PIN left. Only one error box appears,
// the right PIN resets the card's wrong count to 0 and the accepted PIN is returned through pin.
TEST_F(CardDialogs, AWrongAndThenTheRightPinTypedIntoTheDialogReadTheKey)
{
    SecureString key;
    cardWithKey("c1", { "--pin", "4711" }, key);
    dialogs.onDialog([&](QDialog& dialog) {
        typePin(dialog, "0000");
        EXPECT_NE(CardSim::Show("c1").indexOf("(1 wrong)"), -1) << "one wrong PIN, counted once";
        EXPECT_TRUE(dialog.findChild<QLineEdit*>("edtPIN")->text().isEmpty()) << "the refused PIN is gone";
        vmqtest::saveShot(dialog, "card-key-dialog-wrong-pin");
        typePin(dialog, "4711");
        return dialog.result();
    });
    SecureString pin;
    SecureString read = vmq::ReadCardKeyWithDialog(nullptr, *card, "Velmorande Card einlesen", false, pin);
    EXPECT_TRUE(read == key);
    EXPECT_EQ(pin.view(), "4711");
    EXPECT_EQ(texts().count("PIN fehlerhaft"), 1);
    EXPECT_NE(CardSim::Show("c1").indexOf("(0 wrong)"), -1);
}

// c1 goes in last and is polled, so it is the card the reader knows. The first dialog locks c1
// with three wrong PINs, then c2 is inserted and polled without any removal being seen; c2's PIN
// then adds no box about c1 and the status asks for a PIN again. Rejecting makes the first call
// return an empty key, and a second dialog reads c2's key, leaving c2 at 0 wrong and c1 at 3.
TEST_F(CardDialogs, ACardSwappedBetweenTwoPollsIsAskedForItsOwnPin)
{
    SecureString key;
    cardWithKey("c2", { "--pin", "1234" }, key);
    SecureString other;
    cardWithKey("c1", { "--pin", "4711" }, other);
    ASSERT_TRUE(card->OpenReader(""));
    card->PollCard();
    int round = 0;
    dialogs.onDialog([&](QDialog& dialog) {
        // The dialog passed in is the key form itself, so it is cast to reach its PIN panel and
        // status text.
        auto& form = static_cast<vmq::TfmVelmorandeCard&>(dialog);
        EXPECT_TRUE(form.PinPanelVisible()) << "round " << round << ": " << form.StatusText().toStdString();
        // round counts dialogs: round 0 scripts the lockout and the swap, each later round just
        // types c2's PIN.
        if (round++ == 0) {
            // Locked by three wrong PINs; then the other card goes in before the poll sees a removal.
            for (int i = 0; i < 3; ++i)
                typePin(dialog, "0000");
            EXPECT_EQ(texts().last(), "Karte gesperrt (PIN Fehler)");
            const QStringList before = texts();
            CardSim::Insert("c2");
            card->PollCard();
            typePin(dialog, "1234");
            EXPECT_EQ(texts(), before) << "no word of the card before";
            EXPECT_EQ(form.StatusText(), "Karte verfügbar -- Bitte PIN eingeben!");
            // Rejecting ends the first dialog without a key.
            return int(QDialog::Rejected);
        }
        typePin(dialog, "1234");
        return dialog.result();
    });
    SecureString pin;
    EXPECT_TRUE(vmq::ReadCardKeyWithDialog(nullptr, *card, "Velmorande Card einlesen", false, pin).empty());
    // A new dialog for the card now in the reader asks for its PIN at once.
    SecureString read = vmq::ReadCardKeyWithDialog(nullptr, *card, "Velmorande Card einlesen", false, pin);
    EXPECT_TRUE(read == key);
    EXPECT_NE(CardSim::Show("c2").indexOf("(0 wrong)"), -1);
    EXPECT_NE(CardSim::Show("c1").indexOf("(3 wrong)"), -1);
}

// With the fourth argument true and a blank card, the call makes a 100-byte key; the PIN 9999
// passed in is cleared on return, so no PIN is kept for a card that made its own key.
TEST_F(CardDialogs, AKeyTheCardMadeLeavesNoPinHeld)
{
    CardSim::Make("blank");
    CardSim::Insert("blank");
    SecureString pin("9999");
    SecureString made = vmq::ReadCardKeyWithDialog(nullptr, *card, "Velmorande Card einlesen", true, pin);
    EXPECT_EQ(made.size(), 100u);
    EXPECT_TRUE(pin.empty()) << "after the card made a key no PIN is held";
}

// Attached to a blank card the form reports no key and returns an empty one; only the call with
// permission to make a key makes one, announced in a box whose caption is checked as well.
TEST_F(CardDialogs, NoKeyRecordWithAndWithoutPermission)
{
    CardSim::Make("blank");
    CardSim::Insert("blank");
    {
        vmq::TfmVelmorandeCard form;
        form.AttachCard(*card);
        EXPECT_EQ(form.StatusText(), "Karte verfügbar -- Kein Schlüssel vorhanden!");
        EXPECT_TRUE(form.GetKey().empty());
    }
    SecureString pin;
    SecureString made = vmq::ReadCardKeyWithDialog(nullptr, *card, "Velmorande Card einlesen", true, pin);
    EXPECT_EQ(made.size(), 100u);
    EXPECT_EQ(texts().last(), "Neuer 800 BIT Schlüssel wurde erstellt");
    EXPECT_EQ(dialogs.messages().back().caption, "Velmorande Quor");
}

// With the card out the form shows the insert prompt; once the insertion is polled it asks for the
// PIN. Cancel leaves neither a key nor a read.
TEST_F(CardDialogs, WaitsForTheCardAndSkipsTheInsertionItReadItself)
{
    SecureString key;
    cardWithKey("c1", { "--pin", "1" }, key);
    CardSim::Remove();
    vmq::TfmVelmorandeCard form;
    form.AttachCard(*card);
    EXPECT_EQ(form.StatusText(), "Bitte Karte einlegen...");
    CardSim::Insert("c1");
    card->PollCard();
    EXPECT_EQ(form.StatusText(), "Karte verfügbar -- Bitte PIN eingeben!");
    vmqtest::saveShot(form, "card-key-dialog");
    form.Cancel();
    EXPECT_TRUE(form.GetKey().empty());
    EXPECT_FALSE(form.KeyRead());

}

// The card enters the reader after a poll has seen it empty, so the form connects by itself on
// attach. The next poll reports that same insertion, which is skipped once and leaves the card
// disconnected; a real removal and insertion after that is read again, connecting and opening the
// PIN panel.
TEST_F(CardDialogs, TheInsertionOfTheCardTheDialogConnectedItselfIsSkippedOnce)
{
    SecureString key;
    cardWithKey("c1", { "--pin", "1" }, key);
    CardSim::Remove();
    ASSERT_TRUE(card->OpenReader(""));
    card->PollCard();
    // In the reader before the poll has seen it: the dialog connects by itself, then the poll
    // reports the insertion of that same card.
    CardSim::Insert("c1");
    vmq::TfmVelmorandeCard form;
    form.AttachCard(*card);
    ASSERT_TRUE(card->Connected());
    // Disconnecting first shows that the following poll does not reconnect.
    card->Disconnect();
    card->PollCard();
    EXPECT_FALSE(card->Connected()) << "the skipped insertion does not read the card again";
    CardSim::Remove();
    card->PollCard();
    CardSim::Insert("c1");
    card->PollCard();
    EXPECT_TRUE(card->Connected()) << "the next insertion is read";
    EXPECT_TRUE(form.PinPanelVisible());
}

// Owner data is written and protected with master PIN m1 through a separate object. The form then
// shows the stored surname read-only, with key deletion off and the protect button offering to
// lift protection, until btnSetCurrentMasterClick takes the master PIN and enables them. A removal
// clears and disables the owner fields and both owner pages; reinsertion enables the pages again.
TEST_F(CardDialogs, PersonaliseGuardsOwnerFieldsByTheMasterPin)
{
    CardSim::Make("c1", { "--master", "m1" });
    CardSim::Insert("c1");
    {
        TVelmorandeCard maker(CardSim::LibraryFolder());
        ASSERT_TRUE(maker.OpenReader("") && maker.Connect());
        ASSERT_TRUE(maker.VerifyMasterPin("m1"));
        ASSERT_TRUE(maker.WriteOwnerField(TVelmorandeCard::Surname, "Muster"));
        ASSERT_TRUE(maker.SetInfoProtection(true));
        EXPECT_TRUE(maker.Disconnect());
    }
    vmq::TfmCardPersonalize form;
    form.AttachCard(*card);
    auto* surname = form.findChild<QLineEdit*>("edtSurname");
    ASSERT_NE(surname, nullptr);
    EXPECT_EQ(surname->text(), "Muster");
    EXPECT_FALSE(surname->isEnabled());
    EXPECT_EQ(form.findChild<QLabel*>("lblMasterpininfo")->text(), "Zum Ändern bitte Master Pin eingeben!");
    EXPECT_FALSE(form.findChild<QPushButton*>("btnDeleteKeys")->isEnabled());
    EXPECT_EQ(form.findChild<QPushButton*>("btnProtectUserInfo")->text(), "Schutz deaktivieren");

    form.findChild<QLineEdit*>("edtMasterPIN")->setText("m1");
    form.btnSetCurrentMasterClick();
    EXPECT_TRUE(surname->isEnabled());
    EXPECT_TRUE(form.findChild<QPushButton*>("btnDeleteKeys")->isEnabled());
    EXPECT_TRUE(form.findChild<QPushButton*>("btnProtectUserInfo")->isEnabled());
    EXPECT_EQ(form.StatusBarText(), "<font color=\"clgreen\"><b>Karte verfügbar</b></font>");
    vmqtest::saveShot(form, "card-personalise");

    card->PollCard(); // the skipped insertion of the card already read
    CardSim::Remove();
    card->PollCard();
    EXPECT_TRUE(surname->text().isEmpty());
    EXPECT_FALSE(surname->isEnabled());
    EXPECT_FALSE(form.findChild<QPushButton*>("btnStorePersonData1")->isEnabled());
    EXPECT_EQ(form.StatusBarText(), "<font color=\"clred\"><b>Bitte Karte einlegen</b></font>");
    // Exactly two owner pages are expected; the loops below check each of them.
    auto* ownerPages = form.findChild<QTabWidget*>("pagerOwner");
    ASSERT_EQ(ownerPages->count(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(ownerPages->widget(i)->isEnabled()) << "owner page " << i;
    vmqtest::saveShot(form, "card-personalise-removed");
    CardSim::Insert("c1");
    card->PollCard();
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(ownerPages->widget(i)->isEnabled()) << "owner page " << i;
}

// The protect button stays disabled until the master PIN is given; each click then toggles the
// card's protection, announces it in a box and flips the button text. CardSim::Fail with 0xE4 and
// 0x6581 makes the next toggle fail: the box shows the status table's text for 0x6581 and
// protection stays off.
TEST_F(CardDialogs, PersonaliseSwitchesTheOwnerFieldProtectionBothWays)
{
    CardSim::Make("c1", { "--master", "m1" });
    CardSim::Insert("c1");
    vmq::TfmCardPersonalize form;
    form.AttachCard(*card);
    auto* protect = form.findChild<QPushButton*>("btnProtectUserInfo");
    EXPECT_FALSE(protect->isEnabled()) << "only with the master PIN presented";
    form.findChild<QLineEdit*>("edtMasterPIN")->setText("m1");
    form.btnSetCurrentMasterClick();
    ASSERT_TRUE(protect->isEnabled());
    ASSERT_EQ(protect->text(), "Schutz aktivieren");
    form.btnProtectUserInfoClick();
    EXPECT_EQ(texts().last(), "Nutzerinformationen mit Master-PIN vor Veränderung geschützt!");
    EXPECT_NE(CardSim::Show("c1").indexOf("owner fields protected: yes"), -1);
    EXPECT_EQ(protect->text(), "Schutz deaktivieren");
    form.btnProtectUserInfoClick();
    EXPECT_EQ(texts().last(), "Schutz der Nutzerinformationen mit Master-PIN aufgehoben!");
    EXPECT_NE(CardSim::Show("c1").indexOf("owner fields protected: no"), -1);
    EXPECT_EQ(protect->text(), "Schutz aktivieren");

    CardSim::Fail("c1", 0xE4, 0x6581);
    form.btnProtectUserInfoClick();
    EXPECT_EQ(texts().last(), "Write to EEPROM ERROR");
    EXPECT_NE(CardSim::Show("c1").indexOf("owner fields protected: no"), -1);
}

// Three wrong tries through a separate object lock the PIN. btnResetClick is refused by the card
// until the master PIN has been set on the form; then it lifts the lock back to 0 wrong, and the
// old PIN 4711 reads the same key again.
TEST_F(CardDialogs, PersonaliseLiftsThePinLockWithTheMasterPin)
{
    SecureString key;
    cardWithKey("c1", { "--pin", "4711", "--master", "m1" }, key);
    {
        TVelmorandeCard user(CardSim::LibraryFolder());
        ASSERT_TRUE(user.OpenReader("") && user.Connect());
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(user.VerifyPin("0000"));
        EXPECT_TRUE(user.Disconnect());
    }
    ASSERT_NE(CardSim::Show("c1").indexOf("(3 wrong)"), -1);
    {
        vmq::TfmCardPersonalize form;
        form.AttachCard(*card);
        form.btnResetClick();
        EXPECT_EQ(texts().last(), "PIN erforderlich") << "without the master PIN the card refuses";
        EXPECT_NE(CardSim::Show("c1").indexOf("(3 wrong)"), -1);
        form.findChild<QLineEdit*>("edtMasterPIN")->setText("m1");
        form.btnSetCurrentMasterClick();
        form.btnResetClick();
        EXPECT_EQ(texts().last(), "PIN-Sperre aufgehoben!");
        EXPECT_NE(CardSim::Show("c1").indexOf("(0 wrong)"), -1);
    }
    SecureString pin("4711");
    EXPECT_TRUE(vmq::ReadCardKeyWithDialog(nullptr, *card, "Velmorande Card einlesen", false, pin) == key)
        << "the PIN opens the key again";
}

// AcceptWrongPin makes the card accept any PIN, so the wrong current PIN 2222 is caught by the
// form itself. The second click still carries 2222 yet reports the mismatch, so the new fields are
// checked before the current PIN. With the right PIN and both new fields empty the confirmation
// box appears, is answered Yes by SetUp, and the PIN is removed.
TEST_F(CardDialogs, PersonalisePinChanges)
{
    CardSim::Make("c1", { "--pin", "1111" });
    CardSim::Insert("c1");
    CardSim::AcceptWrongPin("c1");
    vmq::TfmCardPersonalize form;
    form.AttachCard(*card);
    // Shorthand for filling the line edit with the given object name.
    auto set = [&](const char* name, const QString& text) { form.findChild<QLineEdit*>(name)->setText(text); };
    set("edtPIN", "2222");
    set("edtp1", "3333");
    set("edtp2", "3333");
    form.Button1Click();
    EXPECT_EQ(texts().last(), "Die eingegebene aktuelle PIN ist nicht korrekt!!!");

    set("edtp1", "3333");
    set("edtp2", "3334");
    form.Button1Click();
    EXPECT_EQ(texts().last(), "Die Angaben in den Feldern neu und neu (WDh.)\r\nstimmen nicht überein!");

    // Both new fields empty, confirmed: the PIN is removed.
    set("edtPIN", "1111");
    set("edtp1", "");
    set("edtp2", "");
    form.Button1Click();
    EXPECT_TRUE(texts().contains("Sind Sie sicher, dass Sie eine vorhandene PIN entfernen möchten?"));
    EXPECT_EQ(texts().last(), "PIN erfolgreich geändert!");
    EXPECT_EQ(form.findChild<QLabel*>("lblPinSchutz")->text(), "Die Karte ist zur Zeit nicht durch eine PIN geschützt.");

    // The first master PIN is confirmed with a box; changing it later only sets the status bar.
    set("edtm1", "m1");
    set("edtm2", "m1");
    form.Button2Click();
    EXPECT_EQ(texts().last(), "Master-PIN erfolgreich geändert!");
    // Counting boxes shows that changing an existing master PIN adds exactly one box, the warning,
    // and no success box.
    const size_t before = dialogs.messages().size();
    set("edtMasterPIN", "m1");
    set("edtm1", "m2");
    set("edtm2", "m2");
    form.Button2Click();
    EXPECT_EQ(dialogs.messages().size(), before + 1) << "only the warning";
    EXPECT_TRUE(texts().last().startsWith("WARNUNG: Bitte notieren Sie sich die Master PIN!"));
}

// CardSim::Fail makes one owner-field write fail; the whole save then returns false, shows that
// status text and gives no success box, so a failure in any single write fails the save.
TEST_F(CardDialogs, SavingOwnerDataCountsEveryWrite)
{
    CardSim::Make("c1");
    CardSim::Insert("c1");
    CardSim::Fail("c1", 0x32, 0x6581);
    vmq::TfmCardPersonalize form;
    form.AttachCard(*card);
    EXPECT_FALSE(form.SaveOwnerData());
    EXPECT_EQ(texts().last(), "Write to EEPROM ERROR");
    EXPECT_FALSE(texts().contains("Nutzerinformationen gespeichert"));
}

TEST_F(CardDialogs, DeletingTheKey)
{
    // No key record: the owner data and the master PIN go all the same.
    CardSim::Make("c1", { "--master", "m1" });
    CardSim::Insert("c1");
    {
        vmq::TfmCardPersonalize form;
        form.AttachCard(*card);
        form.findChild<QLineEdit*>("edtMasterPIN")->setText("m1");
        form.btnSetCurrentMasterClick();
        form.findChild<QLineEdit*>("edtSurname")->setText("Muster");
        // The surname is stored first so the deletion has owner data to clear.
        ASSERT_TRUE(form.SaveOwnerData());
        form.btnDeleteKeysClick();
        EXPECT_EQ(texts().last(), "Daten und Schlüssel gelöscht");
        EXPECT_TRUE(form.findChild<QLineEdit*>("edtSurname")->text().isEmpty());
        EXPECT_NE(CardSim::Show("c1").indexOf("master pin: none"), -1);
    }
    // A key that the card does not delete keeps the master PIN and the owner data.
    SecureString key;
    // The first card comes out before c2 is made and inserted.
    CardSim::Remove();
    cardWithKey("c2", { "--master", "m2" }, key);
    // The deletion command fails with the status table's text for 0x6581, and the master PIN and
    // the one key record stay on the card.
    CardSim::Fail("c2", 0xE3, 0x6581);
    vmq::TfmCardPersonalize form;
    form.AttachCard(*card);
    form.findChild<QLineEdit*>("edtMasterPIN")->setText("m2");
    form.btnSetCurrentMasterClick();
    form.btnDeleteKeysClick();
    EXPECT_EQ(texts().last(), "Write to EEPROM ERROR");
    EXPECT_NE(CardSim::Show("c2").indexOf("master pin: set"), -1);
    EXPECT_NE(CardSim::Show("c2").indexOf("(1 with a key)"), -1);
}

// The PIN 12 loads the source key and the memo shows StringCrc32 of it as a decimal number. After
// removal the form asks for a blank card and refuses the source again because it has a PIN. Each
// blank inserted in turn receives the key while the form keeps holding it. After btnResetClick a
// copy read as a source shows the same checksum, and the other copy is refused because it already
// has a key.
TEST_F(CardDialogs, CloneOntoTwoBlankCards)
{
    SecureString key;
    cardWithKey("source", { "--pin", "12" }, key);
    CardSim::Make("blank1");
    CardSim::Make("blank2");
    vmq::TfmClone form;
    form.AttachCard(*card);
    EXPECT_TRUE(form.PinPanelVisible());
    form.btnPINOKClick("12");
    ASSERT_TRUE(form.KeyLoaded());
    EXPECT_EQ(form.ClonePhase(), vmq::TfmClone::KeyHeld);
    const QString crc = QString::number(vmq::StringCrc32(key.view()));
    EXPECT_EQ(form.MemoText(), crc);

    card->PollCard(); // the skipped insertion of the source card
    CardSim::Remove();
    card->PollCard();
    EXPECT_EQ(form.StatusText(), "Bitte leere Velmorande Card einlegen!");
    CardSim::Insert("source");
    card->PollCard();
    EXPECT_TRUE(form.StatusText().contains("Bitte eine Karte ohne PIN Schutz einlegen!"));

    // Each pass removes the previous card and polls before inserting the next, since the form acts
    // only on polled insertions.
    for (const char* blank : { "blank1", "blank2" }) {
        CardSim::Remove();
        card->PollCard();
        CardSim::Insert(blank);
        card->PollCard();
        EXPECT_EQ(form.StatusText(), "Schlüssel der Velmorande Card wurde übertragen!") << blank;
        EXPECT_EQ(form.ClonePhase(), vmq::TfmClone::KeyHeld);
    }
    vmqtest::saveShot(form, "card-clone");
    CardSim::Remove();
    card->PollCard();
    // Read as a source, the copy shows the same checksum.
    form.btnResetClick();
    CardSim::Insert("blank2");
    card->PollCard();
    EXPECT_EQ(form.MemoText(), crc);
    CardSim::Remove();
    card->PollCard();
    CardSim::Insert("blank1");
    card->PollCard();
    EXPECT_TRUE(form.StatusText().contains("Velmorande Card enthält bereits einen Schlüssel!"));
}

// A card without a key leaves the form waiting for a source. A new source made with a key and
// polled moves it to KeyHeld. A target made to fail on command 0x06 stops in Writing, where
// insertions are ignored; only removing the card returns the form to WaitingForSource.
TEST_F(CardDialogs, CloneEdgeCases)
{
    CardSim::Make("empty");
    CardSim::Insert("empty");
    vmq::TfmClone form;
    form.AttachCard(*card);
    EXPECT_TRUE(form.StatusText().endsWith(" -- Kein Schlüssel vorhanden!"));
    EXPECT_EQ(form.ClonePhase(), vmq::TfmClone::WaitingForSource);
    // Polls away the skipped insertion of the empty card before its removal.
    card->PollCard();
    CardSim::Remove();
    card->PollCard();

    SecureString key;
    // cardWithKey inserts the new source; the poll that follows lets the form read it.
    cardWithKey("source", {}, key);
    card->PollCard();
    ASSERT_EQ(form.ClonePhase(), vmq::TfmClone::KeyHeld);
    CardSim::Remove();
    card->PollCard();
    CardSim::Make("target");
    CardSim::Fail("target", 0x06, 0x6581);
    CardSim::Insert("target");
    card->PollCard();
    EXPECT_EQ(form.ClonePhase(), vmq::TfmClone::Writing) << "the name write failed";
    // Disconnecting and calling CardInserted directly shows that the form ignores insertions while
    // in Writing.
    card->Disconnect();
    form.CardInserted();
    EXPECT_EQ(form.ClonePhase(), vmq::TfmClone::Writing) << "insertions do nothing now";
    CardSim::Remove();
    card->PollCard();
    EXPECT_EQ(form.ClonePhase(), vmq::TfmClone::WaitingForSource);
}
