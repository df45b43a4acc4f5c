/*
 * Checks how a ticked don't-show-again box on a scripted dialog reaches the message-id store, and
 * how the options page's reset button is enabled only while some id is hidden.
 */
#include "TfmmainFixture.h"
#include "mainwindow/common/MessageDialogs.h"

#include <QPushButton>

using namespace vmqtest;

// The dialog family itself is tested alone; here its wiring to the options page's reset button.
class TfmmainDialogs : public TfmmainFixture { };

TEST_F(TfmmainDialogs, DontShowAgainStoresTheHiddenStateNotTheAnswer)
{
    Tfmmain& w = window();
    EXPECT_FALSE(child<QPushButton>(w, "btnResetMessageIDArray")->isEnabled());
    dialogs.answer(vmq::mrNo, true); // ticks the box and answers No
    // The No comes from the scripted answer. The 10-second auto close and the Yes default are
    // taken from the call's own arguments.
    EXPECT_EQ(w.Messages().AskWithDontShowAgain("Soll ...?", 6, vmq::mrYes, true, 10, vmq::mrYes, false), vmq::mrNo);
    EXPECT_EQ(dialogs.lastMessage().checkBoxText, "Diese Nachricht nicht mehr anzeigen");
    EXPECT_EQ(dialogs.lastMessage().autoCloseSeconds, 10);
    EXPECT_EQ(dialogs.lastMessage().defaultResult, vmq::mrYes);
    EXPECT_FALSE(w.Messages().MessageIDArray().IsShown(6));
    EXPECT_TRUE(child<QPushButton>(w, "btnResetMessageIDArray")->isEnabled());
    const size_t shown = dialogs.messages().size();
    // Once id 6 is hidden, the same call returns Yes (the default it passes), not the No that was
    // answered before.
    EXPECT_EQ(w.Messages().AskWithDontShowAgain("Soll ...?", 6, vmq::mrYes, true, 10, vmq::mrYes, false), vmq::mrYes);
    EXPECT_EQ(dialogs.messages().size(), shown); // hidden: nothing shown

    dialogs.answer(vmq::mrOk, true);
    w.Messages().InformWithDontShowAgain("Hinweis", 2);
    EXPECT_FALSE(w.Messages().MessageIDArray().IsShown(2));
    // A hidden information message returns 0 and adds no dialog.
    EXPECT_EQ(w.Messages().InformWithDontShowAgain("Hinweis", 2), 0);

    child<QPushButton>(w, "btnResetMessageIDArray")->click();
    EXPECT_TRUE(w.Messages().MessageIDArray().IsShown(6));
    EXPECT_TRUE(w.Messages().MessageIDArray().IsShown(2));
    EXPECT_FALSE(child<QPushButton>(w, "btnResetMessageIDArray")->isEnabled());
}
