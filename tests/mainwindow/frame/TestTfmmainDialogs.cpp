#include "TfmmainFixture.h"

#include <QPushButton>

using namespace vmqtest;

class TfmmainDialogs : public TfmmainFixture { };

TEST_F(TfmmainDialogs, EachKindHasItsTitleButtonsAndMarkers)
{
    Tfmmain& w = window();
    w.ShowInfoMessage("(FS)schwarz(FE) und bunt");
    EXPECT_EQ(dialogs.lastMessage().caption, "Velmorande Quor Info");
    EXPECT_EQ(dialogs.lastMessage().buttons, unsigned(vmq::mbOK));
    EXPECT_EQ(dialogs.lastMessage().text, "<FONT color=\"#000000\">schwarz</FONT> und bunt");
    EXPECT_TRUE(dialogs.lastMessage().checkBoxText.isEmpty());
    w.ShowWarningMessage("w");
    EXPECT_EQ(dialogs.lastMessage().caption, "Velmorande Quor Warnung");
    w.ShowErrorMessage("e");
    EXPECT_EQ(dialogs.lastMessage().caption, "Velmorande Quor Fehler");
    dialogs.answer(vmq::mrYes);
    EXPECT_EQ(w.AskQuestion("q?"), vmq::mrYes);
    EXPECT_EQ(dialogs.lastMessage().caption, "Velmorande Quor Frage");
    EXPECT_EQ(dialogs.lastMessage().buttons, unsigned(vmq::mbYes | vmq::mbNo));
}

TEST_F(TfmmainDialogs, QuietFlagSilencesTheWholeFamily)
{
    Tfmmain& w = window();
    w.SetQuiet(true);
    w.MessageIDArray().Hide(3);
    EXPECT_EQ(w.AskQuestion("q?"), 0);
    EXPECT_EQ(w.AskWithDontShowAgain("q?", 3, vmq::mrYes, false, 0, vmq::mrYes, false), 0);
    EXPECT_EQ(w.InformWithDontShowAgain("i", 5), 0);
    bool first = true, second = true, none = false;
    w.AskWithButtons("q?", "Öffnen", "Nachricht", "Abbruch", first, second, none, false, 0, 0);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(none);
    w.ShowErrorMessage("e");
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(TfmmainDialogs, DontShowAgainStoresTheHiddenStateNotTheAnswer)
{
    Tfmmain& w = window();
    EXPECT_FALSE(child<QPushButton>(w, "btnResetMessageIDArray")->isEnabled());
    dialogs.answer(vmq::mrNo, true); // ticks the box and answers No
    EXPECT_EQ(w.AskWithDontShowAgain("Soll ...?", 6, vmq::mrYes, true, 10, vmq::mrYes, false), vmq::mrNo);
    EXPECT_EQ(dialogs.lastMessage().checkBoxText, "Diese Nachricht nicht mehr anzeigen");
    EXPECT_EQ(dialogs.lastMessage().autoCloseSeconds, 10);
    EXPECT_EQ(dialogs.lastMessage().defaultResult, vmq::mrYes);
    EXPECT_FALSE(w.MessageIDArray().IsShown(6));
    EXPECT_TRUE(child<QPushButton>(w, "btnResetMessageIDArray")->isEnabled());
    const size_t shown = dialogs.messages().size();
    EXPECT_EQ(w.AskWithDontShowAgain("Soll ...?", 6, vmq::mrYes, true, 10, vmq::mrYes, false), vmq::mrYes);
    EXPECT_EQ(dialogs.messages().size(), shown); // hidden: nothing shown

    dialogs.answer(vmq::mrOk, true);
    w.InformWithDontShowAgain("Hinweis", 2);
    EXPECT_FALSE(w.MessageIDArray().IsShown(2));
    EXPECT_EQ(w.InformWithDontShowAgain("Hinweis", 2), 0);

    child<QPushButton>(w, "btnResetMessageIDArray")->click();
    EXPECT_TRUE(w.MessageIDArray().IsShown(6));
    EXPECT_TRUE(w.MessageIDArray().IsShown(2));
    EXPECT_FALSE(child<QPushButton>(w, "btnResetMessageIDArray")->isEnabled());
}

TEST_F(TfmmainDialogs, AskWithButtonsReportsTheChoiceInThreeFlags)
{
    Tfmmain& w = window();
    const std::pair<int, std::array<bool, 3>> cases[] = {
        { vmq::mrYes, { true, false, false } },
        { vmq::mrNo, { false, true, false } },
        { vmq::mrCancel, { false, false, true } },
        { vmq::mrNone, { false, false, true } },
    };
    for (const auto& [answer, flags] : cases) {
        dialogs.answer(answer);
        bool first = false, second = false, none = false;
        w.AskWithButtons("Nachricht?", "Öffnen", "Nachricht", "Abbruch", first, second, none, true, 10, vmq::mrCancel);
        EXPECT_EQ(first, flags[0]) << answer;
        EXPECT_EQ(second, flags[1]) << answer;
        EXPECT_EQ(none, flags[2]) << answer;
    }
    EXPECT_EQ(dialogs.lastMessage().buttons, unsigned(vmq::mbYes | vmq::mbNo | vmq::mbCancel));
    EXPECT_TRUE(dialogs.lastMessage().buttonCaptions.contains("Öffnen"));
}
