// The message dialog family alone, over a plain parent window: each kind's title, buttons and
// markers, the quiet flag, the numbered messages hidden for good, the three-button question and
// the one-line input.

#include "mainwindow/common/MessageDialogs.h"
#include "platform/DialogSeam.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QInputDialog>
#include <QSignalSpy>
#include <QWidget>

#include <array>

using namespace vmqtest;

// ScriptedDialogs records each message box and plays back the answers queued with answer(). The
// spy counts messagesHiddenChanged from the family under test.
class MessageDialogsAlone : public ::testing::Test {
protected:
    TempSystemRoot root;
    vmq::ScriptedDialogs dialogs;
    QWidget parent;
    vmq::MessageDialogs messages { &parent };
    QSignalSpy hiddenChanged { &messages, &vmq::MessageDialogs::messagesHiddenChanged };
};

TEST_F(MessageDialogsAlone, EachKindHasItsTitleButtonsAndMarkers)
{
    messages.ShowInfoMessage("(FS)schwarz(FE) und bunt");
    EXPECT_EQ(dialogs.lastMessage().caption, "Velmorande Quor Info");
    EXPECT_EQ(dialogs.lastMessage().buttons, unsigned(vmq::mbOK));
    // (FS) and (FE) become a black FONT tag, and the rest of the text is kept as it is.
    EXPECT_EQ(dialogs.lastMessage().text, "<FONT color=\"#000000\">schwarz</FONT> und bunt");
    EXPECT_TRUE(dialogs.lastMessage().checkBoxText.isEmpty());
    messages.ShowWarningMessage("w");
    EXPECT_EQ(dialogs.lastMessage().caption, "Velmorande Quor Warnung");
    messages.ShowErrorMessage("e");
    EXPECT_EQ(dialogs.lastMessage().caption, "Velmorande Quor Fehler");
    dialogs.answer(vmq::mrYes);
    EXPECT_EQ(messages.AskQuestion("q?"), vmq::mrYes);
    EXPECT_EQ(dialogs.lastMessage().caption, "Velmorande Quor Frage");
    EXPECT_EQ(dialogs.lastMessage().buttons, unsigned(vmq::mbYes | vmq::mbNo));
    dialogs.answer(vmq::mrNo);
    // A caption passed to ShowMessageDialog is used as given, and the queued answer is returned.
    EXPECT_EQ(messages.ShowMessageDialog("Eigener Titel", "", vmq::mbYes | vmq::mbNo, 4), vmq::mrNo);
    EXPECT_EQ(dialogs.lastMessage().caption, "Eigener Titel");
    EXPECT_TRUE(dialogs.lastMessage().text.isEmpty());
}

TEST_F(MessageDialogsAlone, QuietFlagSilencesTheWholeFamily)
{
    messages.SetQuiet(true);
    messages.MessageIDArray().Hide(3);
    EXPECT_EQ(messages.AskQuestion("q?"), 0);
    // In quiet mode every call answers 0, even for message 3, which is hidden and has a stored
    // answer.
    EXPECT_EQ(messages.AskWithDontShowAgain("q?", 3, vmq::mrYes, false, 0, vmq::mrYes, false), 0);
    EXPECT_EQ(messages.InformWithDontShowAgain("i", 5), 0);
    bool first = true, second = true, none = false;
    // In quiet mode only the none flag is set, as after a cancel.
    messages.AskWithButtons("q?", "Öffnen", "Nachricht", "Abbruch", first, second, none, false, 0, 0);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(none);
    messages.ShowErrorMessage("e");
    QString text = "bleibt";
    EXPECT_FALSE(messages.InputQuery("Titel", "Frage", text));
    EXPECT_EQ(text, "bleibt");
    // Nothing reached the dialog seam, neither a message box nor the input dialog.
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_TRUE(dialogs.dialogs().empty());
}

TEST_F(MessageDialogsAlone, DontShowAgainHidesTheMessageAndTellsIt)
{
    dialogs.answer(vmq::mrNo, true); // ticks the box and answers No
    // The user answers No, but the ticked box hides message 6 and emits
    // messagesHiddenChanged(true) once.
    EXPECT_EQ(messages.AskWithDontShowAgain("Soll ...?", 6, vmq::mrYes, true, 10, vmq::mrYes, false), vmq::mrNo);
    EXPECT_EQ(dialogs.lastMessage().checkBoxText, "Diese Nachricht nicht mehr anzeigen");
    EXPECT_EQ(dialogs.lastMessage().autoCloseSeconds, 10);
    EXPECT_EQ(dialogs.lastMessage().defaultResult, vmq::mrYes);
    EXPECT_FALSE(messages.MessageIDArray().IsShown(6));
    ASSERT_EQ(hiddenChanged.count(), 1);
    EXPECT_TRUE(hiddenChanged.takeFirst().at(0).toBool());
    // Hidden: the stored answer comes back without a dialog.
    const size_t shown = dialogs.messages().size();
    // While message 6 is hidden, the call returns mrYes, taken from its own arguments, though the
    // user answered No last time, and no dialog is shown.
    EXPECT_EQ(messages.AskWithDontShowAgain("Soll ...?", 6, vmq::mrYes, true, 10, vmq::mrYes, false), vmq::mrYes);
    EXPECT_EQ(dialogs.messages().size(), shown);

    // Without its check box the question is never hidden, ticked or not.
    dialogs.answer(vmq::mrYes, true);
    // With the fourth argument false no check box is offered, so the ticked answer hides nothing
    // and the dialog's own answer is returned.
    EXPECT_EQ(messages.AskWithDontShowAgain("Noch?", 7, vmq::mrNo, false, 0, vmq::mrYes, true), vmq::mrYes);
    EXPECT_TRUE(dialogs.lastMessage().checkBoxText.isEmpty());
    EXPECT_TRUE(messages.MessageIDArray().IsShown(7));
    EXPECT_EQ(hiddenChanged.count(), 0);

    dialogs.answer(vmq::mrOk, true);
    messages.InformWithDontShowAgain("Hinweis", 2);
    EXPECT_FALSE(messages.MessageIDArray().IsShown(2));
    EXPECT_EQ(messages.InformWithDontShowAgain("Hinweis", 2), 0);
    // Hiding message 2 emitted again although message 6 was already hidden. The repeated inform
    // returned 0 with no dialog and no further signal.
    EXPECT_EQ(hiddenChanged.count(), 1);

    hiddenChanged.clear();
    // The reset shows every message again and emits once with false.
    messages.btnResetMessageIDArrayClick();
    EXPECT_TRUE(messages.MessageIDArray().IsShown(6));
    EXPECT_TRUE(messages.MessageIDArray().IsShown(2));
    ASSERT_EQ(hiddenChanged.count(), 1);
    EXPECT_FALSE(hiddenChanged.takeFirst().at(0).toBool());
}

TEST_F(MessageDialogsAlone, AskWithButtonsReportsTheChoiceInThreeFlags)
{
    const std::pair<int, std::array<bool, 3>> cases[] = {
        { vmq::mrYes, { true, false, false } },
        { vmq::mrNo, { false, true, false } },
        { vmq::mrCancel, { false, false, true } },
        { vmq::mrNone, { false, false, true } },
    };
    // Yes sets first, No sets second; Cancel and None both set only none.
    for (const auto& [answer, flags] : cases) {
        dialogs.answer(answer);
        bool first = false, second = false, none = false;
        messages.AskWithButtons("Nachricht?", "Öffnen", "Nachricht", "Abbruch", first, second, none, true, 10,
            vmq::mrCancel);
        EXPECT_EQ(first, flags[0]) << answer;
        EXPECT_EQ(second, flags[1]) << answer;
        EXPECT_EQ(none, flags[2]) << answer;
    }
    // The last question offered Yes, No and Cancel, with the given captions, auto-close seconds
    // and default result.
    EXPECT_EQ(dialogs.lastMessage().buttons, unsigned(vmq::mbYes | vmq::mbNo | vmq::mbCancel));
    EXPECT_TRUE(dialogs.lastMessage().buttonCaptions.contains("Öffnen"));
    EXPECT_EQ(dialogs.lastMessage().autoCloseSeconds, 10);
    EXPECT_EQ(dialogs.lastMessage().defaultResult, vmq::mrCancel);
}

TEST_F(MessageDialogsAlone, InputQueryGivesTheTypedTextOnlyWhenAccepted)
{
    for (const int result : { int(QDialog::Accepted), int(QDialog::Rejected) }) {
        QString prompt;
        // The scripted dialog reads the prompt, types "neu" and returns the result. The caller's
        // text changes only on Accepted, and the return value tells whether it was accepted.
        dialogs.onDialog([&](QDialog& d) {
            auto& box = static_cast<QInputDialog&>(d);
            prompt = box.windowTitle() + "|" + box.labelText() + "|" + box.textValue();
            box.setTextValue("neu");
            return result;
        });
        QString text = "alt";
        EXPECT_EQ(messages.InputQuery("Titel", "Frage", text), result == QDialog::Accepted);
        EXPECT_EQ(prompt, "Titel|Frage|alt");
        EXPECT_EQ(text, result == QDialog::Accepted ? "neu" : "alt");
    }
}
