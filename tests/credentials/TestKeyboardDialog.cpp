/*
 * Tests the on-screen password keyboard in two ways. TKeyboardDialog is run through the dialog
 * seam, where a scripted handler clicks key buttons by index, and the test then reads Execute's
 * return value and GetPassword. TKeyboardEntryDlg is also built directly to test its layout-number
 * field, shuffle key, random window title, length and rating labels, and show button. Key indices
 * come from TKeyboardLayout: index 27 types "a", index 1 types "1", and index 4 types "4", or "$"
 * after a shift.
 */
#include "credentials/KeyboardDialog.h"
#include "credentials/KeyboardEntryDlg.h"
#include "credentials/TouchKeyboard.h"
#include "platform/DialogSeam.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <initializer_list>

using namespace vmq;

namespace {

// Clicks the keys in the given order. Shift affects only the next key, so shift, 4, 4, 1 types
// "$41".
void Click(TKeyboardEntryDlg& form, std::initializer_list<int> keys)
{
    for (int key : keys)
        form.Keyboard()->KeyButton(key)->click();
}

// Finds a child widget by object name. If none is found, the test records a failure naming the
// widget, but null is still returned to the caller.
template <typename T>
T* Child(QWidget& parent, const char* name)
{
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Runs the keyboard with `script` acting on its form; returns Execute's result.
bool RunKeyboard(TKeyboardDialog& keyboard, const std::function<void(TKeyboardEntryDlg&)>& script)
{
    // The seam takes over the modal run. The handler returns whatever result the script's clicks
    // left on the dialog, so Execute returns true after Enter and false after the cancel key.
    ScriptedDialogs dialogs;
    dialogs.onDialog([&](QDialog& d) {
        // The cast is null when the dialog shown is not the entry form. In that case the script is
        // skipped and only the failure is recorded.
        auto* form = qobject_cast<TKeyboardEntryDlg*>(&d);
        EXPECT_NE(form, nullptr);
        if (form)
            script(*form);
        return d.result();
    });
    return keyboard.Execute(0);
}

// These are positions in TKeyboardLayout's key table: 4 is the "4"/"$" key, 1 types "1", and 27
// types "a".
constexpr int kShift = TKeyboardLayout::kLeftShiftKey, kFour = 4, kOne = 1, kA = 27;
constexpr int kDelete = TKeyboardLayout::kDeleteKey, kEnter = TKeyboardLayout::kEnterKey;

} // namespace

TEST(KeyboardDialog, ClickedEntryIsHandedOutAndTheFormWiped)
{
    TKeyboardDialog keyboard;
    const bool ok = RunKeyboard(keyboard, [](TKeyboardEntryDlg& form) {
        Click(form, {kShift, kFour, kFour, kOne}); // "$41"
        // The display shows one asterisk per typed character, so three key presses after the shift
        // give three asterisks.
        EXPECT_EQ(Child<QLineEdit>(form, "edDisplay")->text(), "***");
        Click(form, {kEnter});
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(keyboard.GetPassword().view(), "$41");
    // Wiping clears the stored password in place, so GetPassword is empty afterwards.
    keyboard.WipePassword();
    EXPECT_TRUE(keyboard.GetPassword().empty());
}

TEST(KeyboardDialog, CancelLeavesNoPassword)
{
    TKeyboardDialog keyboard;
    ASSERT_TRUE(RunKeyboard(keyboard, [](TKeyboardEntryDlg& form) { Click(form, {kA, kEnter}); }));
    EXPECT_EQ(keyboard.GetPassword().view(), "a");
    // The same dialog is run a second time and ends with the cancel key. The "a" kept from the
    // first run is cleared rather than left in place.
    EXPECT_FALSE(RunKeyboard(keyboard, [](TKeyboardEntryDlg& form) {
        Click(form, {kA, kA, TKeyboardLayout::kCancelKey});
    }));
    EXPECT_TRUE(keyboard.GetPassword().empty());
}

TEST(KeyboardDialog, DeleteKeyEmptiesTheEntry)
{
    TKeyboardDialog keyboard;
    ASSERT_TRUE(RunKeyboard(keyboard, [](TKeyboardEntryDlg& form) {
        // Delete clears the whole entry, not just the last character: two "a" presses followed by
        // delete leave the display empty.
        Click(form, {kA, kA, kDelete});
        EXPECT_EQ(Child<QLineEdit>(form, "edDisplay")->text(), "");
        Click(form, {kOne, kEnter});
    }));
    EXPECT_EQ(keyboard.GetPassword().view(), "1");
}

TEST(KeyboardEntryDlg, LayoutNumberShufflesTheKeys)
{
    TKeyboardEntryDlg form;
    auto* layoutField = Child<QLineEdit>(form, "edLayout");
    auto* apply = Child<QPushButton>(form, "btnLayout");
    QPushButton* keyA = form.Keyboard()->KeyButton(kA);
    // The field starts at 0, which is the standard layout.
    EXPECT_EQ(layoutField->text(), "0");
    const QString standard = keyA->text();

    layoutField->setText("815");
    apply->click();
    // This is the caption now at position 27 after applying layout 815, and the key button's text
    // follows it.
    const QString shuffled = form.Keyboard()->Layout().Key(kA).Caption;
    EXPECT_NE(keyA->text(), standard);
    // The clicked key types what it now shows.
    Click(form, {kA});
    // Captions are upper case while an unshifted key types lower case, so the typed entry is
    // compared with the lowered caption.
    EXPECT_EQ(form.TakeEntry().view(), shuffled.toLower().toStdString());

    // "Mischen" does the same as the button; the same number the same layout.
    form.Keyboard()->KeyButton(TKeyboardLayout::kShuffleKey)->click();
    EXPECT_EQ(form.Keyboard()->Layout().Key(kA).Caption, shuffled);
    layoutField->setText("0");
    apply->click();
    EXPECT_EQ(keyA->text(), standard);
    // Only digits are taken.
    layoutField->clear();
    // Typed keys go through the field's input filter, so the 'x' is dropped and only the digits
    // remain.
    QTest::keyClicks(layoutField, "12x3");
    EXPECT_EQ(layoutField->text(), "123");
}

TEST(KeyboardEntryDlg, RandomTitle)
{
    // Each window title is checked character by character against this 102-character alphabet.
    EXPECT_EQ(TKeyboardEntryDlg::CaptionAlphabet().size(), 102);
    bool differs = false;
    QString first;
    // Eight separate forms are built. The test only needs one title to differ from the first,
    // which shows the title is drawn anew for each form.
    for (int i = 0; i < 8; ++i) {
        TKeyboardEntryDlg form;
        const QString title = form.windowTitle();
        EXPECT_LT(title.size(), 50);
        for (QChar c : title)
            EXPECT_TRUE(TKeyboardEntryDlg::CaptionAlphabet().contains(c));
        if (i == 0)
            first = title;
        else if (title != first)
            differs = true;
    }
    EXPECT_TRUE(differs);
}

TEST(KeyboardEntryDlg, RatingWithDictionaryAndEscapes)
{
    TKeyboardEntryDlg form;
    int answer = 0;
    // The injected check returns `answer` as it stands when called. The rating texts below show
    // that 0 means not found, 2 means found as is, and 1 means found slightly changed.
    form.SetDictionaryTest([&](std::string_view) { return answer; });
    auto* rating = Child<QLabel>(form, "lblRating");
    auto* length = Child<QLabel>(form, "lblLength");
    auto* found = Child<QLabel>(form, "imgWordFound");
    auto* notFound = Child<QLabel>(form, "imgWordNotFound");
    EXPECT_TRUE(found->isHidden());
    EXPECT_TRUE(notFound->isHidden());

    // Three "a" presses with no dictionary hit: the not-found image is shown and the rating says
    // the entry gives no protection.
    Click(form, {kA, kA, kA});
    EXPECT_EQ(length->text(), "(3 Zeichen)");
    EXPECT_EQ(rating->text(), "Das Passwort bietet keinerlei Schutz");
    EXPECT_TRUE(found->isHidden());
    EXPECT_FALSE(notFound->isHidden());

    answer = 2;
    Click(form, {kA});
    EXPECT_EQ(rating->text(), "Wort direkt in Wörterbuch gefunden - Kein Schutz - Sehr unsicheres Passwort");
    EXPECT_FALSE(found->isHidden());
    EXPECT_TRUE(notFound->isHidden());
    answer = 1;
    Click(form, {kA});
    EXPECT_EQ(rating->text(), "Wort leicht abgewandelt in Wörterbuch gefunden - Kein Schutz - Unsicheres Passwort");

    // "$4" is an escape still being typed: only the hint changes.
    answer = 0;
    // Five "a" have been typed, then shift, 4, 4 adds "$4". The length stays at five because an
    // unfinished escape counts for nothing until it is decoded.
    Click(form, {kShift, kFour, kFour});
    EXPECT_TRUE(rating->text().startsWith("Sie leiten gerade die Eingabe eines Hexadezimalen ASCII-Zeichencodes ein."));
    EXPECT_EQ(length->text(), "(5 Zeichen)");
    Click(form, {kOne}); // "aaaaa$41": six characters decoded
    EXPECT_EQ(length->text(), "(6 Zeichen)");
}

TEST(KeyboardEntryDlg, QuestionMarkShowsTheEntry)
{
    // Every message box is answered with OK and recorded, so the test can read what was shown.
    ScriptedDialogs dialogs;
    dialogs.answer(mrOk);
    TKeyboardEntryDlg form;
    auto* show = Child<QPushButton>(form, "btnShow");
    show->click();
    EXPECT_TRUE(dialogs.messages().empty()); // nothing entered, nothing shown
    // Shift affects only the "a", so the entry is "A1".
    Click(form, {kShift, kA, kOne});
    show->click();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.lastMessage().caption, "Passwort");
    EXPECT_EQ(dialogs.lastMessage().text, "A1");
    EXPECT_EQ(dialogs.lastMessage().kind, MessageKind::Information);
}
