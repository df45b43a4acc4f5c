/*
 * Tests the new-password dialog TfmNewPwd by setting the texts of its child widgets, found by
 * object name, and checking its labels, strength bar, accept button and the password it hands
 * back. The fixture installs a dictionary hook and a caps-lock probe into the dialog. Wipe pauses
 * are recorded through ScopedEditWipePause rather than waited out. Modal runs go through
 * ScriptedDialogs, which calls the handler while the dialog counts as open. Tests that need the
 * dialog's result use Run or their own onDialog handler before execDialog. The others only set
 * edit texts and read widgets, which update as soon as a text changes.
 */
#include "core/HelpFile.h"
#include "credentials/KeyboardEntryDlg.h"
#include "credentials/PasswordEditWipe.h"
#include "credentials/PasswordStrength.h"
#include "credentials/TfmNewPwd.h"
#include "credentials/TouchKeyboard.h"
#include "platform/DialogSeam.h"
#include "support/Screenshot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <functional>
#include <string>
#include <vector>

using namespace vmq;

namespace {

// A missing widget adds a failure to the current test, tagged with the name, and the null pointer
// is still returned to the caller.
template <typename T>
T* Child(QWidget& parent, const char* name)
{
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Runs the dialog through the dialog seam with a script; the wipe pauses are recorded, not waited.
class NewPwdTest : public testing::Test {
protected:
    // The pause hook appends each requested wipe pause, in milliseconds, to pauses. pauses is
    // declared before pause, so it already exists when the hook is first called.
    NewPwdTest()
        : pause([this](int ms) { pauses.push_back(ms); })
    {
        // The hook calls the member dictionary at the moment of use. A test can therefore swap
        // dictionary later and the dialog sees the new answers.
        dlg.SetDictionaryTest([this](std::string_view pw) { return dictionary(pw); });
        // The probe always reports caps lock off, so the results do not depend on the machine's
        // keyboard state.
        dlg.SetCapsLockProbe([] { return false; });
    }

    void Run(const std::function<void()>& script)
    {
        // The dialog identity check lets nested dialogs, such as message boxes, fall through to
        // their own result. Returning d.result() means the button the script clicked decides the
        // outcome of execDialog.
        dialogs.onDialog([&](QDialog& d) {
            if (&d == &dlg)
                script();
            return d.result();
        });
        execDialog(dlg);
    }

    QLineEdit* Password() { return Child<QLineEdit>(dlg, "edPassword"); }
    QLineEdit* Repeat() { return Child<QLineEdit>(dlg, "edRepeat"); }
    QPushButton* Accept() { return Child<QPushButton>(dlg, "btnAccept"); }
    QString Rating() { return Child<QLabel>(dlg, "lblRating")->text(); }
    QString KeyLength() { return Child<QLabel>(dlg, "lblKeyLength")->text(); }
    int Bar() { return Child<QProgressBar>(dlg, "pbStrength")->value(); }
    bool WordFoundShown() { return !Child<QLabel>(dlg, "imgWordFound")->isHidden(); }
    bool WordNotFoundShown() { return !Child<QLabel>(dlg, "imgWordNotFound")->isHidden(); }

    void TypeBoth(const QString& text)
    {
        Password()->setText(text);
        Repeat()->setText(text);
    }

    // 0 is the default answer, and it shows the not-found image (see
    // RatingShowsLengthBitsBarAndText). 2, 1 and -1 are used in DictionaryHitsOverrideTheRating.
    std::function<int(std::string_view)> dictionary = [](std::string_view) { return 0; };
    std::vector<int> pauses;
    ScopedEditWipePause pause;
    ScriptedDialogs dialogs;
    TfmNewPwd dlg;
};

} // namespace

TEST_F(NewPwdTest, StartsCancelledWithItsTexts)
{
    EXPECT_TRUE(dlg.Cancelled());
    EXPECT_TRUE(dlg.ReadPassword().empty());
    EXPECT_EQ(dlg.windowTitle(), "Passworteingabe");
    EXPECT_EQ(Rating(), "Sie haben kein Passwort angegeben!");
    EXPECT_FALSE(Accept()->isEnabled());
    // The bar's maximum of 256 lets it show the rating in bits directly;
    // RatingShowsLengthBitsBarAndText sets the bar to the combined rating.
    EXPECT_EQ(Child<QProgressBar>(dlg, "pbStrength")->maximum(), 256);
    EXPECT_EQ(TfmNewPwd::FillerText().size(), 96);
    int extra = 0;
    // Before any run, GetExtraResult reports false and sets its output to -1.
    EXPECT_FALSE(dlg.GetExtraResult(extra));
    EXPECT_EQ(extra, -1);
    dlg.SetCaption("Passwort für Schlüsseldatei");
    EXPECT_EQ(dlg.windowTitle(), "Passwort für Schlüsseldatei");
}

TEST_F(NewPwdTest, HelpOpensItsContext)
{
    std::vector<QUrl> opened;
    vmq::HelpFile::SetFolder("/hilfe");
    vmq::HelpFile::SetOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    Child<QPushButton>(dlg, "btnHelp")->click();
    // The opener is reset before the assertions, so a failing ASSERT cannot leave the global hook
    // holding a reference to the local vector opened.
    vmq::HelpFile::SetOpener(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    // No page of its own in that folder: the contents.
    EXPECT_EQ(opened[0], QUrl::fromLocalFile("/hilfe/index.html"));
    // The help context travels as a dynamic property on the help button.
    EXPECT_EQ(Child<QPushButton>(dlg, "btnHelp")->property("helpContext").toInt(), 30001);
}

// The comparison is case-sensitive, a prefix is not enough, an empty pair never enables the
// button, and a single equal character does.
TEST_F(NewPwdTest, AcceptIsEnabledOnlyForEqualNonEmptyTexts)
{
    const struct {
        QString first, second;
        bool enabled;
    } cases[] = {
        {"geheim", "geheim", true},  {"geheim", "Geheim", false}, {"geheim", "gehei", false},
        {"", "", false},             {"a", "a", true},
    };
    for (const auto& c : cases) {
        Password()->setText(c.first);
        Repeat()->setText(c.second);
        EXPECT_EQ(Accept()->isEnabled(), c.enabled) << c.first.toStdString() << "/" << c.second.toStdString();
        // CheckEquality must agree with the button state in every case.
        EXPECT_EQ(dlg.CheckEquality(), c.enabled);
    }
}

TEST_F(NewPwdTest, RatingShowsLengthBitsBarAndText)
{
    const std::string password = "Tr0ub4dor&3x";
    Password()->setText(QString::fromStdString(password));
    const int combined = CombinedPasswordRating(password);
    EXPECT_GT(combined, 0);
    // The length label counts characters: "Tr0ub4dor&3x" has 12.
    EXPECT_EQ(Child<QLabel>(dlg, "lblLength")->text(), "(12 Zeichen)");
    // The key length label, the bar and the rating text all come from the same
    // CombinedPasswordRating value.
    EXPECT_EQ(KeyLength(), QString("Schlüssellänge %1 [Bit]").arg(combined));
    EXPECT_EQ(Bar(), combined);
    EXPECT_EQ(Rating().toStdString(), PasswordStrengthText(combined));
    EXPECT_FALSE(WordFoundShown());
    EXPECT_TRUE(WordNotFoundShown());
}

TEST_F(NewPwdTest, DictionaryHitsOverrideTheRating)
{
    const struct {
        int d;
        QString text; // empty: the strength text stays
        bool barZero;
    } cases[] = {
        {2, "Wort vermutlich direkt in Hackerwörterbuch enthalten - Kein Schutz - Potentiell sehr unsicheres Passwort", true},
        {1, "Wort vermutlich leicht abgewandelt in Hackerwörterbuch enthalten - Potentiell unsicheres Passwort", true},
        {-1, "", false}, // no word list: red and the found image, but the bar keeps its value
    };
    for (const auto& c : cases) {
        // A dictionary answer of 2 (direct hit) or 1 (altered hit) replaces the text and zeroes
        // the bar and the key length. An answer of -1 keeps both but still turns the label red and
        // shows the found image.
        dictionary = [d = c.d](std::string_view) { return d; };
        // Clearing first makes the edit's text really change on every pass, so the rating is
        // recomputed with the newly swapped dictionary hook.
        Password()->clear();
        Password()->setText("Sommer2024!");
        const int combined = CombinedPasswordRating("Sommer2024!");
        if (c.text.isEmpty())
            EXPECT_EQ(Rating().toStdString(), PasswordStrengthText(combined));
        else
            EXPECT_EQ(Rating(), c.text);
        EXPECT_EQ(Bar(), c.barZero ? 0 : combined) << c.d;
        EXPECT_EQ(KeyLength(), QString("Schlüssellänge %1 [Bit]").arg(c.barZero ? 0 : combined));
        EXPECT_TRUE(WordFoundShown());
        EXPECT_FALSE(WordNotFoundShown());
        EXPECT_TRUE(Child<QLabel>(dlg, "lblRating")->styleSheet().contains("red"));
    }
    // An empty password hides both dictionary images.
    Password()->clear(); // empty: no image at all
    EXPECT_FALSE(WordFoundShown() || WordNotFoundShown());
}

TEST_F(NewPwdTest, TrailingDollarShowsTheEscapeHintAndReadsEmpty)
{
    // A trailing '$' starts a hex character escape. The rating switches to a hint while the length
    // label keeps its previous value.
    Password()->setText("abc");
    const QString lengthBefore = Child<QLabel>(dlg, "lblLength")->text();
    Password()->setText("abc$");
    EXPECT_TRUE(Rating().startsWith("Sie leiten gerade die Eingabe eines Hexadezimalen ASCII-Zeichencodes ein."));
    EXPECT_EQ(Child<QLabel>(dlg, "lblLength")->text(), lengthBefore); // nothing else changes
    // Accepting while an escape is unfinished is not a cancel, yet the read-back password is
    // empty.
    Run([&] {
        Repeat()->setText("abc$");
        Accept()->click();
    });
    EXPECT_FALSE(dlg.Cancelled());
    EXPECT_TRUE(dlg.ReadPassword().empty());
}

TEST_F(NewPwdTest, AcceptKeepsTheDecodedPasswordAndWipesTheEdits)
{
    Run([&] {
        // Decoding traced: "pa" stays, "$41" becomes 'A', "ss" stays, "$$" becomes one '$', "w"
        // stays, giving "paAss$w".
        TypeBoth("pa$41ss$$w");
        Accept()->click();
    });
    EXPECT_FALSE(dlg.Cancelled());
    EXPECT_EQ(dlg.ReadPassword().view(), "paAss$w");
    // After acceptance both edits hold the 96-character filler instead of the password.
    EXPECT_EQ(Password()->text(), TfmNewPwd::FillerText());
    EXPECT_EQ(Repeat()->text(), TfmNewPwd::FillerText());
    EXPECT_EQ(pauses, (std::vector<int>{50, 50, 50}));

    // WipeAll also empties the password kept by the dialog.
    dlg.WipeAll();
    EXPECT_TRUE(dlg.ReadPassword().empty());
}

// The keyboard's entry goes into both edits, each with a buffer of its own, so that wiping one
// edit zeroes what that edit holds; a text that a caller handed to an edit and keeps stays his.
TEST_F(NewPwdTest, TheKeyboardsEntryGivesEachEditItsOwnBuffer)
{
    const QString kept = QString::fromUtf8("behalten");
    dialogs.onDialog([&](QDialog& d) {
        // The keyboard dialog gets key 27 clicked three times and then Enter, so three characters
        // reach the edits.
        if (auto* keyboard = qobject_cast<TKeyboardEntryDlg*>(&d)) {
            for (int key : {27, 27, 27, TKeyboardLayout::kEnterKey})
                keyboard->Keyboard()->KeyButton(key)->click();
        } else if (&d == &dlg) {
            Child<QPushButton>(dlg, "btnKeyboard")->click();
            const QString held1 = Password()->text();
            const QString held2 = Repeat()->text();
            EXPECT_EQ(held1.size(), 3);
            EXPECT_EQ(held1, held2);
            // Comparing constData pointers shows that the two edits do not share one string
            // buffer.
            EXPECT_NE(held1.constData(), held2.constData()) << "both edits were given one buffer";
            Accept()->click();
        }
        return d.result();
    });
    execDialog(dlg);
    EXPECT_FALSE(dlg.Cancelled());
    EXPECT_EQ(dlg.ReadPassword().size(), 3u);

    // The text kept by the caller must still read "behalten" after the wipe, so the wipe may
    // overwrite only the edit's own copy.
    QLineEdit other;
    other.setText(kept);
    WipePasswordEditsAtOnce({&other}, TfmNewPwd::FillerText());
    EXPECT_EQ(kept, QString::fromUtf8("behalten"));
}

TEST_F(NewPwdTest, CancelWipesAndReadsEmpty)
{
    Run([&] {
        TypeBoth("geheim");
        Child<QPushButton>(dlg, "btnCancel")->click();
    });
    // Cancel wipes the edits with the filler just like Accept, and the read-back password stays
    // empty.
    EXPECT_TRUE(dlg.Cancelled());
    EXPECT_TRUE(dlg.ReadPassword().empty());
    EXPECT_EQ(Password()->text(), TfmNewPwd::FillerText());
}

TEST_F(NewPwdTest, EnterInTheRepeatEditExplainsWhatIsMissing)
{
    const struct {
        QString first, second, message;
    } cases[] = {
        {"geheim", "anders", "Die Angaben in den beiden Passwortfeldern stimmen nicht überein!"},
        {"", "", "Sie müssen ein Passwort angeben!"},
    };
    for (const auto& c : cases) {
        // The scripted dialogs are reset and told to answer every message with OK, so each case
        // sees exactly one message of its own.
        dialogs.clear();
        dialogs.answer(mrOk);
        Password()->setText(c.first);
        Repeat()->setText(c.second);
        QTest::keyClick(Repeat(), Qt::Key_Return);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.lastMessage().text, c.message);
        EXPECT_EQ(dialogs.lastMessage().kind, MessageKind::Error);
    }
    // Enter in the password edit empties the repeat edit.
    Repeat()->setText("x");
    // Enter in the first edit empties the repeat edit.
    QTest::keyClick(Password(), Qt::Key_Return);
    EXPECT_TRUE(Repeat()->text().isEmpty());
}

TEST_F(NewPwdTest, StarSwitchesBothEditsBetweenMaskedAndPlain)
{
    EXPECT_EQ(Password()->echoMode(), QLineEdit::Password);
    // One button switches the echo mode of both edits together.
    Child<QPushButton>(dlg, "btnShowPassword")->click();
    EXPECT_EQ(Password()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(Repeat()->echoMode(), QLineEdit::Normal);
    Child<QPushButton>(dlg, "btnShowPassword")->click();
    EXPECT_EQ(Repeat()->echoMode(), QLineEdit::Password);
}

TEST_F(NewPwdTest, TheWholeRatingTextShowsAlsoWhenItIsLong)
{
    dlg.show();
    QApplication::processEvents();
    const int startHeight = dlg.height();
    QLabel* rating = Child<QLabel>(dlg, "lblRating");
    bool sawLongText = false;
    // From weak to very strong: every strength text, the longest among them.
    const QString mixed = "k9#Lq!2vZ@7wXe4pR%8mN^3tY&6uB*1Hs(5Dj)0Fg+Wc=Ao";
    // Growing the password one character at a time walks from weak to very strong, so the label
    // shows every strength text, the longest among them.
    for (int length = 1; length <= mixed.size(); ++length) {
        const QString password = mixed.left(length);
        Password()->setText(password);
        QApplication::processEvents();
        // The text containing "Wirtschaftsgeheimnisse" is the long one; a screenshot is saved when
        // it appears.
        if (rating->text().contains("Wirtschaftsgeheimnisse")) {
            sawLongText = true;
            vmqtest::saveShot(dlg, "w19-new-password-long-rating");
        }
        // The label must be at least as tall as its wrapped text needs at its current width, and
        // it must stay inside the dialog.
        EXPECT_GE(rating->height(), rating->heightForWidth(rating->width())) << password.toStdString();
        EXPECT_LE(rating->geometry().bottom(), dlg.height()) << password.toStdString();
    }
    EXPECT_TRUE(sawLongText);
    // The dialog may grow to fit the text but never ends up shorter than it started.
    EXPECT_GE(dlg.height(), startHeight);
}
