/*
 * Tests the message-box helpers through ScriptedDialogs, which answers each box with the result
 * set by answer() and keeps the request for lastMessage(). With setShowReal a real QMessageBox is
 * shown instead, pressed by a zero-time timer. The cases cover captions and button sets in the
 * task-dialog and plain forms, the yes/no helper, text reflow and the default button.
 */
#include "core/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vmq;

TEST(MessageBoxes, TaskDialogTitlesButtonsAndResults)
{
    ScriptedDialogs script;
    struct Row {
        TMsgDlgType type;
        unsigned buttons;
        QString caption;
        unsigned shownButtons;
    } rows[] = {
        {mtWarning, mbOK, "Warnung", mbOK},
        {mtError, mbOK | mbCancel, "Fehler", mbOK | mbCancel},
        {mtInformation, mbOK, "Information", mbOK},
        {mtConfirmation, mbYes | mbNo | mbCancel, "Bestätigen", mbYes | mbNo | mbCancel},
        {mtCustom, mbAbort | mbRetry | mbIgnore, QApplication::applicationDisplayName(), mbClose | mbRetry},
    };
    for (const Row& r : rows) {
        script.answer(mrRetry);
        // The scripted answer comes back whatever buttons were asked for.
        EXPECT_EQ(MessageBoxEx("Text", r.type, r.buttons, 0), mrRetry);
        const MessageRequest& m = script.lastMessage();
        EXPECT_EQ(m.source, "TaskDialog");
        EXPECT_EQ(int(m.kind), int(r.type));
        EXPECT_EQ(m.caption, r.caption);
        EXPECT_EQ(m.buttons, r.shownButtons) << r.caption.toStdString();
    }
}

TEST(MessageBoxes, OkAndYesNoHelpers)
{
    ScriptedDialogs script;
    script.answer(mrOk);
    EXPECT_EQ(MessageBoxOk("Fertig.", mtInformation), mrOk);
    EXPECT_EQ(script.lastMessage().buttons, unsigned(mbOK));
    EXPECT_EQ(script.lastMessage().kind, MessageKind::Information);

    struct Row {
        int answer;
        bool want;
    } rows[] = {{mrYes, true}, {mrNo, false}, {mrCancel, false}, {mrNone, false}};
    for (const Row& r : rows) {
        script.answer(r.answer);
        EXPECT_EQ(AskYesNo("Weiter?"), r.want) << r.answer;
        EXPECT_EQ(script.lastMessage().kind, MessageKind::Confirmation);
        // Each call asks as a confirmation with exactly Yes and No.
        EXPECT_EQ(script.lastMessage().buttons, unsigned(mbYes | mbNo));
    }
}

TEST(MessageBoxes, WithoutTheTaskDialogThePlainDialogShowsEveryButton)
{
    ScriptedDialogs script;
    // Switched off, so the calls go to the plain dialog; it is switched back at the end, or later
    // tests would get the plain dialog too.
    SetTaskDialogAvailable(false);
    script.answer(mrOk);
    EXPECT_EQ(MessageBoxOk("Text", mtWarning), mrOk);
    EXPECT_EQ(script.lastMessage().source, "MessageDlg");
    EXPECT_EQ(script.lastMessage().buttons, unsigned(mbOK));
    script.answer(mrAbort);
    EXPECT_EQ(MessageBoxEx("Text", mtError, mbAbort | mbIgnore, 0), mrAbort);
    // The plain dialog keeps Abort and Ignore as they were asked for.
    EXPECT_EQ(script.lastMessage().buttons, unsigned(mbAbort | mbIgnore));
    SetTaskDialogAvailable(true);
}

TEST(MessageBoxes, TextIsReflowedIntoParagraphs)
{
    struct Row {
        QString in, out;
    } rows[] = {
        {"Zeile eins\r\nZeile zwei", "Zeile eins Zeile zwei"},
        {"a \r\n b", "a b"},
        {"Absatz eins\r\n\r\nAbsatz zwei\r\nweiter", "Absatz eins\r\n\r\nAbsatz zwei weiter"},
        {"a\n\n\nb", "a\r\n\r\nb"},
        {"ohne", "ohne"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ReflowMessageText(r.in), r.out) << r.in.toStdString();
    ScriptedDialogs script;
    script.answer(mrOk);
    MessageBoxOk("eins\r\nzwei", mtInformation);
    EXPECT_EQ(script.lastMessage().text, "eins zwei"); // this system is of version class 7
}

TEST(MessageBoxes, TheRealBoxMapsItsButtons)
{
    ScriptedDialogs script;
    // The real QMessageBox is shown, so its own buttons decide the result.
    script.setShowReal(true);
    struct Row {
        bool taskDialog;
        unsigned buttons;
        QMessageBox::StandardButton press;
        int want;
    } rows[] = {
        {true, mbYes | mbNo, QMessageBox::No, mrNo},
        {true, mbAbort | mbRetry, QMessageBox::Close, mrClose}, // Abort is shown as Close
        {true, mbOK | mbCancel, QMessageBox::Cancel, mrCancel},
        {false, mbAbort | mbRetry, QMessageBox::Abort, mrAbort},
        {false, mbIgnore, QMessageBox::Ignore, mrIgnore},
    };
    for (const Row& r : rows) {
        SetTaskDialogAvailable(r.taskDialog);
        bool pressed = false;
        // A zero-time timer fires inside the box's modal loop, after the box is open; pressed
        // shows that the wanted button was there.
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w))
                    if (QAbstractButton* b = box->button(r.press)) {
                        pressed = true;
                        b->click();
                    }
        });
        EXPECT_EQ(MessageBoxEx("Text", mtConfirmation, r.buttons, 0), r.want);
        EXPECT_TRUE(pressed);
    }
    SetTaskDialogAvailable(true);
}

// A question whose safe answer is "No" has that answer on Enter, in the real box too.
TEST(MessageBoxes, TheDefaultAnswerIsTheDefaultButton)
{
    ScriptedDialogs script;
    script.setShowReal(true);
    for (int wanted : { int(mrNo), int(mrYes) }) {
        QString defaultButton;
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    // The second argument of AskYesNo chooses which button Enter would press.
                    defaultButton = box->defaultButton() == box->button(QMessageBox::No) ? "No" : "Yes";
                    box->button(QMessageBox::No)->click();
                }
        });
        // Both boxes are answered with No, so AskYesNo returns false; only the default button
        // differs.
        EXPECT_FALSE(AskYesNo("Ersetzen?", wanted));
        EXPECT_EQ(defaultButton, wanted == mrNo ? "No" : "Yes");
        EXPECT_EQ(script.lastMessage().defaultResult, wanted);
    }
}
