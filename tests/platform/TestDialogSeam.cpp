/*
 * Checks how runMessage, execDialog and showWindow consult the live ScriptedDialogs objects.
 * Queued answers are used in order, then an onMessage handler. Every request is recorded, and
 * messages nobody answers give mrNone and are counted. Scripts nest, with the inner one answering
 * while it lives. Without a script on the offscreen platform, messages give mrNone and dialogs are
 * rejected without waiting.
 */
#include "platform/DialogSeam.h"

#include <QDialog>
#include <QLineEdit>
#include <QShowEvent>

#include <gtest/gtest.h>

using namespace vmq;

namespace {

class NameDialog : public QDialog {
public:
    NameDialog()
        : edit(new QLineEdit(this))
    {
    }
    QLineEdit* edit;
    bool shown = false;

protected:
    void showEvent(QShowEvent* e) override
    {
        shown = true;
        QDialog::showEvent(e);
    }
};

// Asks a yes/no confirmation. The lambda supplies the answer a real dialog would give, but the
// tests expect either the script's answer or mrNone, never `realAnswer`.
int ask(const QString& text, int realAnswer)
{
    MessageRequest r;
    r.source = "test";
    r.kind = MessageKind::Confirmation;
    r.caption = "Frage";
    r.text = text;
    r.buttons = mbYes | mbNo;
    return runMessage(r, [&] { return MessageAnswer{realAnswer, false}; }).result;
}

} // namespace

TEST(DialogSeam, ScriptedMessagesAreRecordedAndAnsweredInOrder)
{
    ScriptedDialogs script;
    script.answer(mrYes);
    script.answer(mrNo);
    EXPECT_EQ(ask("one", mrOk), mrYes);
    EXPECT_EQ(ask("two", mrOk), mrNo);
    // The handler is added after the queue is used up and chooses its answer from the message
    // text.
    script.onMessage([](const MessageRequest& r) { return MessageAnswer{r.text == "three" ? mrCancel : mrOk, true}; });
    EXPECT_EQ(ask("three", mrOk), mrCancel);
    ASSERT_EQ(script.messages().size(), 3u);
    EXPECT_EQ(script.messages()[0].text, "one");
    EXPECT_EQ(script.lastMessage().kind, MessageKind::Confirmation);
    EXPECT_EQ(script.lastMessage().buttons, unsigned(mbYes | mbNo));
    EXPECT_EQ(script.unanswered(), 0);
}

TEST(DialogSeam, AnUnansweredMessageGivesZeroAndIsCounted)
{
    ScriptedDialogs script;
    // With a script that has no answer and no handler, the message gives mrNone and counts as
    // unanswered.
    EXPECT_EQ(ask("nobody", mrOk), mrNone);
    EXPECT_EQ(script.unanswered(), 1);
}

TEST(DialogSeam, ScriptsNestAndTheOffscreenPlatformNeverBlocks)
{
    {
        ScriptedDialogs outer;
        outer.answer(mrOk);
        {
            ScriptedDialogs inner;
            inner.answer(mrNo);
            // The inner script answers while it lives; once it is destroyed, the outer one answers
            // again.
            EXPECT_EQ(ask("inner", mrYes), mrNo);
        }
        EXPECT_EQ(ask("outer", mrYes), mrOk);
    }
    // No script: on the offscreen platform nothing is shown and nothing waits.
    EXPECT_EQ(ask("alone", mrYes), mrNone);
    NameDialog d;
    EXPECT_EQ(execDialog(d), QDialog::Rejected);
}

TEST(DialogSeam, ModalFormsAreShownAndHandedToTheScript)
{
    ScriptedDialogs script;
    NameDialog d;
    // The handler receives the form already shown, with showEvent run and the form visible, so it
    // can fill fields as a user would. execDialog returns the handler's result and leaves the form
    // hidden.
    script.onDialog([](QDialog& dialog) {
        auto& form = dynamic_cast<NameDialog&>(dialog);
        EXPECT_TRUE(form.shown);
        EXPECT_TRUE(form.isVisible());
        form.edit->setText("typed");
        form.accept();
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(execDialog(d), QDialog::Accepted);
    EXPECT_EQ(d.edit->text(), "typed");
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_EQ(script.dialogs().size(), 1u);

    // The handler may return Rejected without calling reject, and that value is what execDialog
    // gives.
    script.onDialog([](QDialog&) { return int(QDialog::Rejected); });
    EXPECT_EQ(execDialog(d), QDialog::Rejected);

    QWidget window;
    bool seen = false;
    // showWindow hands the handler the same widget and still shows it.
    script.onWindow([&](QWidget& w) { seen = &w == &window; });
    showWindow(window);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(window.isVisible());
}
