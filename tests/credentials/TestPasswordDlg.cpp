/*
 * Tests the password dialog from start to finish. Each test sets up a TPasswordDlg and runs it
 * through the scripted dialog seam, so a script can type into the edit and press buttons while the
 * dialog is modal. The test then checks the outcome, the password read back, and the recorded
 * sequence of edit texts and wipe pauses. The fixture starts with empty key sources, so only tests
 * that install their own sources reach key files, cards or tokens. The cases cover escape decoding
 * and the 100-character cut, refusal of an empty password, wiping on cancel and on showing again,
 * prompt escaping, the source buttons, the on-screen keyboard and keeping a shown password out of
 * the clipboard.
 */
#include "credentials/KeyboardEntryDlg.h"
#include "credentials/PasswordDlg.h"
#include "credentials/PasswordEditWipe.h"
#include "credentials/TouchKeyboard.h"
#include "platform/DialogSeam.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

using namespace vmq;

namespace {

// Finds a child widget by object name anywhere below parent. A missing name is a non-fatal failure
// that reports the name and returns nullptr, so helpers like Press, which dereference the result
// at once, must only be given names that exist.
template <typename T>
T* Child(QWidget& parent, const char* name)
{
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

QLineEdit* Edit(TPasswordDlg& dlg) { return Child<QLineEdit>(dlg, "edPassword"); }
void Press(TPasswordDlg& dlg, const char* button) { Child<QPushButton>(dlg, button)->click(); }

// A test of the password dialog: runs it through the dialog seam with a script, records the
// edit's texts and the wipe pauses instead of waiting.
class PasswordDlgTest : public testing::Test {
protected:
    // The pause hook records each wipe pause as "pause <ms>" instead of waiting, so the wipe's
    // delays become part of events and can be compared exactly.
    PasswordDlgTest()
        : pause([this](int ms) { events.push_back("pause " + std::to_string(ms)); })
    {
        // An empty TPasswordKeySources means the key-file, card and token buttons have nothing to
        // call unless a test installs sources.
        dlg.SetKeySources(TPasswordKeySources{});
        // The 145-character marker is logged as "marker" and every other text as "text ..."; an
        // emptied edit therefore shows up as "text ", which kWipeSequence expects.
        QObject::connect(Edit(dlg), &QLineEdit::textChanged, [this](const QString& text) {
            events.push_back(text == TPasswordDlg::MarkerText() ? "marker" : "text " + text.toStdString());
        });
    }

    // Replaces the seam's handler on each call, so a test can run the same dialog several times.
    // When the password dialog itself is shown, the script runs while it is modal. A nested
    // TKeyboardEntryDlg goes to onKeyboard if one is set. Any other dialog returns its current
    // result untouched. The returned d.result() is whatever the script's button presses left.
    void Run(const std::function<void()>& script)
    {
        dialogs.onDialog([&](QDialog& d) {
            if (&d == &dlg)
                script();
            else if (auto* form = qobject_cast<TKeyboardEntryDlg*>(&d); form && onKeyboard)
                onKeyboard(*form);
            return d.result();
        });
        execDialog(dlg);
    }

    // Clearing events after setting the text keeps the typing out of the log, so events holds only
    // what the dialog does on OK or cancel.
    void Type(const QString& text)
    {
        Edit(dlg)->setText(text);
        events.clear();
    }

    // events, pause and dialogs are declared before dlg, so they are built before it and destroyed
    // after it; the textChanged lambda and the pause hook refer to them while dlg lives.
    std::vector<std::string> events;
    ScopedEditWipePause pause;
    ScriptedDialogs dialogs;
    TPasswordDlg dlg;
    std::function<void(TKeyboardEntryDlg&)> onKeyboard;
};

// The wipe as the tests expect it: the marker is written, the edit is emptied, three 50 ms pauses
// follow, and the marker is written again and stays in the edit.
const std::vector<std::string> kWipeSequence = {"marker", "text ", "pause 50", "pause 50", "pause 50", "marker"};

} // namespace

TEST_F(PasswordDlgTest, MarkerTextIsTheWipeMarker)
{
    const QString& marker = TPasswordDlg::MarkerText();
    // 145 = 38 leading X + 6 letters + 101 trailing X, as the next check spells out.
    EXPECT_EQ(marker.size(), 145);
    EXPECT_EQ(marker, QString(38, 'X') + "Morvik" + QString(101, 'X'));
}

TEST_F(PasswordDlgTest, TypedPasswordComesBackDecodedAndTheEditIsWiped)
{
    Run([&] {
        // A "$" followed by two hex digits is decoded: "$41" gives 'A' and "$6F" gives 'o'. "$$"
        // gives '$'. "$G1" stays as typed because G is no hex digit. So the typed text becomes
        // "paAss$wo$G1".
        Type("pa$41ss$$w$6F$G1");
        Press(dlg, "btnOK");
    });
    EXPECT_FALSE(dlg.Cancelled());
    EXPECT_EQ(dlg.ReadPassword().view(), "paAss$wo$G1");
    EXPECT_EQ(events, kWipeSequence);
    EXPECT_EQ(Edit(dlg)->text(), TPasswordDlg::MarkerText());
    // A typed password sets none of the three source flags.
    EXPECT_FALSE(dlg.IsKeyFileKey() || dlg.IsCardKey() || dlg.IsTokenKey());
}

TEST_F(PasswordDlgTest, EnterInTheEditIsOk)
{
    Run([&] {
        Type("geheim");
        QTest::keyClick(Edit(dlg), Qt::Key_Return);
    });
    EXPECT_FALSE(dlg.Cancelled());
    EXPECT_EQ(dlg.ReadPassword().view(), "geheim");
}

TEST_F(PasswordDlgTest, PasswordsAreCutToOneHundredCharactersAfterDecoding)
{
    // In the last case 99 'k' plus "$41$42" decodes to 101 characters, and the cut to 100 drops
    // the 'B'; this shows the cut comes after decoding.
    const struct {
        QString typed;
        std::string expected;
    } cases[] = {
        {QString(150, 'k'), std::string(100, 'k')},
        {QString(100, 'k'), std::string(100, 'k')},
        {"$4" + QString(120, 'z'), "$4" + std::string(98, 'z')}, // malformed: kept as typed, then cut
        {QString(99, 'k') + "$41$42", std::string(99, 'k') + "A"},
    };
    // The same dialog is reused for every case; each Run shows it again.
    for (const auto& c : cases) {
        Run([&] {
            Type(c.typed);
            Press(dlg, "btnOK");
        });
        EXPECT_EQ(dlg.ReadPassword().view(), c.expected) << c.typed.toStdString();
    }
}

TEST_F(PasswordDlgTest, EmptyPasswordIsRefused)
{
    // The single information message box is answered with OK, so the dialog returns to the script,
    // which can then cancel.
    dialogs.answer(mrOk);
    Run([&] {
        Type("");
        Press(dlg, "btnOK");
        EXPECT_TRUE(dlg.isVisible()); // still asking
        Press(dlg, "btnCancel");
    });
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.lastMessage().text, "Sie müssen ein Passwort angeben!");
    EXPECT_EQ(dialogs.lastMessage().kind, MessageKind::Information);
    EXPECT_TRUE(dlg.Cancelled());
}

TEST_F(PasswordDlgTest, CancelWipesEverything)
{
    // A card PIN set before the run must be cleared by cancel as well.
    dlg.SetCardPin("1234");
    Run([&] {
        Type("halb getippt");
        Press(dlg, "btnCancel");
    });
    EXPECT_TRUE(dlg.Cancelled());
    EXPECT_TRUE(dlg.ReadPassword().empty());
    EXPECT_TRUE(dlg.GetCardPin().empty());
    EXPECT_EQ(events, kWipeSequence);

    // Escape cancels as well.
    Run([&] {
        Type("x");
        // Escape on the edit is enough to cancel, and the same marker wipe leaves the marker in
        // the edit.
        QTest::keyClick(Edit(dlg), Qt::Key_Escape);
    });
    EXPECT_TRUE(dlg.Cancelled());
    EXPECT_EQ(Edit(dlg)->text(), TPasswordDlg::MarkerText());
}

TEST_F(PasswordDlgTest, ShowingAgainForgetsTheLastSecret)
{
    Run([&] {
        Type("erstes");
        Press(dlg, "btnOK");
    });
    ASSERT_FALSE(dlg.Cancelled());
    // The check runs while the dialog is being shown again, before any button is pressed: showing
    // it already resets it to cancelled, and returning without a press leaves it so.
    Run([&] { EXPECT_TRUE(dlg.Cancelled()); });
    EXPECT_TRUE(dlg.ReadPassword().empty());
}

TEST_F(PasswordDlgTest, PromptSetsHintAndCaption)
{
    // The prompt is text, a drive's name in it too: what looks like markup is shown as it is.
    dlg.SetPrompt("<b>Laufwerk</b> >>  <i>daten.vmq</i> ");
    EXPECT_EQ(Child<QLabel>(dlg, "lblHint")->text(),
              "<BLINK><P align=\"center\">&lt;b&gt;Laufwerk&lt;/b&gt; &gt;&gt;  &lt;i&gt;daten.vmq&lt;/i&gt; </P></BLINK>");
    // The caption uses the text after ">> " with '<' and '>' removed and the trailing blank gone,
    // behind a fixed prefix. The hint label gets the whole prompt HTML-escaped inside fixed
    // markup.
    EXPECT_EQ(dlg.windowTitle(), "Passwort für Velmorande Quor - idaten.vmq/i");
    dlg.SetPrompt("Passwort für Schlüsseldatei");
    EXPECT_EQ(dlg.windowTitle(), "Passwort für Velmorande Quor - Passwort für Schlüsseldatei");
    dlg.SetPrompt("Laufwerk >> ");
    // With nothing after ">> ", the whole prompt goes into the caption unchanged, trailing blank
    // included.
    EXPECT_EQ(dlg.windowTitle(), "Passwort für Velmorande Quor - Laufwerk >> ");
}

TEST_F(PasswordDlgTest, SourceButtonsAreConfigurable)
{
    dlg.SetKeyFileEnabled(false);
    dlg.SetSmartCardVisible(false);
    dlg.SetTokenVisible(true);
    EXPECT_FALSE(Child<QPushButton>(dlg, "btnKeyFile")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(dlg, "btnSmartCard")->isHidden());
    EXPECT_FALSE(Child<QPushButton>(dlg, "btnToken")->isHidden());
}

// The key-file reader receives the folder given to SetKeyFileFolder. Its 100-character result (6 +
// 94) is handed out as read: "$41$42" is not decoded, unlike typed input.
TEST_F(PasswordDlgTest, KeyFromAKeyFileIsHandedOutUnchanged)
{
    QString folderAsked;
    TPasswordKeySources sources;
    sources.ReadKeyFile = [&](QWidget*, const QString& folder) {
        folderAsked = folder;
        return SecureString("$41$42" + std::string(94, 'k'));
    };
    dlg.SetKeySources(sources);
    dlg.SetKeyFileFolder("/schluessel");
    Run([&] { Press(dlg, "btnKeyFile"); });
    EXPECT_EQ(folderAsked, "/schluessel");
    EXPECT_FALSE(dlg.Cancelled());
    EXPECT_TRUE(dlg.IsKeyFileKey());
    EXPECT_EQ(dlg.ReadPassword().view(), "$41$42" + std::string(94, 'k'));

    // A reader that returns an empty key leaves the dialog cancelled.
    sources.ReadKeyFile = [](QWidget*, const QString&) { return SecureString(); };
    dlg.SetKeySources(sources);
    Run([&] { Press(dlg, "btnKeyFile"); });
    EXPECT_TRUE(dlg.Cancelled());
}

TEST_F(PasswordDlgTest, KeyFileButtonRunsTheKeyFileDialog)
{
    // With the real sources, the key-file button opens a TfmKeyDisk. Run's handler returns that
    // dialog's untouched result, so no key comes back and the password dialog closes cancelled;
    // dialogs() lists the class names in the order they were shown.
    dlg.SetKeySources(PasswordKeySources());
    Run([&] { Press(dlg, "btnKeyFile"); }); // the key-file dialog is closed without a key
    EXPECT_EQ(dialogs.dialogs(), (std::vector<QString>{"vmq::TPasswordDlg", "vmq::TfmKeyDisk"}));
    EXPECT_TRUE(dlg.Cancelled());
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(PasswordDlgTest, CardKeyAndItsPin)
{
    // A zeroed, aligned buffer serves only as an address for the card. The fake reader compares
    // that address and never reads the object.
    alignas(16) char cardObject[64] = {};
    auto* card = reinterpret_cast<TVelmorandeCard*>(cardObject);
    std::string pinOffered;
    std::string pinEntered = "9876";
    TPasswordKeySources sources;
    // The fake records the PIN it is offered, overwrites it with pinEntered, and returns 100 bytes
    // of 0x01 as the key.
    sources.ReadCard = [&](QWidget*, TVelmorandeCard& c, SecureString& pin) {
        EXPECT_EQ(&c, card);
        pinOffered = std::string(pin.view());
        pin.assign(pinEntered);
        return SecureString(std::string(100, '\x01'));
    };
    dlg.SetKeySources(sources);

    // Without a card object the button does nothing and the dialog stays.
    Run([&] {
        Press(dlg, "btnSmartCard");
        EXPECT_TRUE(dlg.isVisible());
        Press(dlg, "btnCancel");
    });
    EXPECT_TRUE(pinOffered.empty());

    // Once a card is set, the PIN from SetCardPin goes to the reader, and the PIN the reader
    // writes back is what GetCardPin returns afterwards.
    dlg.SetCard(card);
    dlg.SetCardPin("1111");
    Run([&] { Press(dlg, "btnSmartCard"); });
    EXPECT_EQ(pinOffered, "1111");
    EXPECT_FALSE(dlg.Cancelled());
    EXPECT_TRUE(dlg.IsCardKey());
    EXPECT_EQ(dlg.ReadPassword().view(), std::string(100, '\x01'));
    EXPECT_EQ(dlg.GetCardPin().view(), "9876");

    // A read that returns an empty PIN clears the PIN.
    pinEntered.clear();
    Run([&] { Press(dlg, "btnSmartCard"); });
    EXPECT_TRUE(dlg.GetCardPin().empty());
}

TEST_F(PasswordDlgTest, TokenWithoutAKeyLeavesTheDialogCancelled)
{
    // The library is again just a zeroed buffer used for its address. The fake reader expects a
    // null session and returns no key.
    alignas(16) char libraryObject[64] = {};
    int asked = 0;
    TPasswordKeySources sources;
    sources.ReadToken = [&](QWidget*, TPKCS11Library&, TPKCS11Session* session) {
        ++asked;
        EXPECT_EQ(session, nullptr);
        return SecureString(); // the session dialog was cancelled
    };
    dlg.SetKeySources(sources);
    dlg.SetPKCS11Library(reinterpret_cast<TPKCS11Library*>(libraryObject));
    Run([&] { Press(dlg, "btnToken"); });
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(dlg.Cancelled());
    // Unlike the card button without a card object, an empty token read closes the dialog as
    // cancelled.
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(PasswordDlgTest, OnScreenKeyboardEntryIsDecoded)
{
    onKeyboard = [](TKeyboardEntryDlg& form) {
        for (int key : {TKeyboardLayout::kLeftShiftKey, 4, 4, 1, 27, TKeyboardLayout::kEnterKey}) // "$41a"
            form.Keyboard()->KeyButton(key)->click();
    };
    Run([&] { Press(dlg, "btnKeyboard"); });
    EXPECT_EQ(dialogs.dialogs(), (std::vector<QString>{"vmq::TPasswordDlg", "vmq::TKeyboardEntryDlg"}));
    EXPECT_FALSE(dlg.Cancelled());
    // The on-screen keyboard's "$41a" comes back as "Aa", so keyboard entry goes through the same
    // escape decoding as typed text.
    EXPECT_EQ(dlg.ReadPassword().view(), "Aa");

    // The keyboard's cancel key cancels the password dialog too and leaves no password.
    onKeyboard = [](TKeyboardEntryDlg& form) { form.Keyboard()->KeyButton(TKeyboardLayout::kCancelKey)->click(); };
    Run([&] { Press(dlg, "btnKeyboard"); });
    EXPECT_TRUE(dlg.Cancelled());
    EXPECT_TRUE(dlg.ReadPassword().empty());
}

TEST_F(PasswordDlgTest, ShownPasswordNeverReachesTheClipboard)
{
    // The clipboard is preset so the final check can tell that no copy or cut reached it.
    QApplication::clipboard()->setText("vorher");
    Run([&] {
        Type("geheim");
        Press(dlg, "btnShowPassword");
        EXPECT_EQ(Edit(dlg)->echoMode(), QLineEdit::Normal);
        Edit(dlg)->selectAll();
        // Even with the password shown in clear text, selectAll selects nothing, so copy and cut
        // have nothing to take.
        EXPECT_FALSE(Edit(dlg)->hasSelectedText());
        QTest::keyClick(Edit(dlg), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Edit(dlg), Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(Edit(dlg), Qt::Key_X, Qt::ControlModifier);
        Press(dlg, "btnShowPassword");
        EXPECT_EQ(Edit(dlg)->echoMode(), QLineEdit::Password);
        Press(dlg, "btnOK");
    });
    EXPECT_EQ(QApplication::clipboard()->text(), "vorher");
    // The password is still whole, so Ctrl+X removed nothing from the edit.
    EXPECT_EQ(dlg.ReadPassword().view(), "geheim");
}
