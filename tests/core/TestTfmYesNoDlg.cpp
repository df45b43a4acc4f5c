/*
 * Tests the yes/no message dialog. The button mask picks the shown buttons and lays them out from
 * the right, and Setup sets the texts and icon. The tests also cover the auto-close countdown and
 * the results that buttons, Escape, Enter and closing give. ShowModal goes through a scripted
 * dialog seam that records the request and returns a preset answer. The last tests save
 * screenshots of how the form sizes itself around short, paragraphed and very long texts, and of
 * red-backed warnings.
 */
#include "core/TfmYesNoDlg.h"
#include "support/ColourShown.h"
#include "support/Screenshot.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vmq;

TEST(TfmYesNoDlg, CreationDefaults)
{
    TfmYesNoDlg d;
    EXPECT_EQ(d.size(), QSize(688, 476));
    EXPECT_FALSE(d.AutoClose());
    EXPECT_EQ(d.AutoCloseSeconds(), 30);
    EXPECT_EQ(d.DefaultResult(), mrNo);
    EXPECT_FALSE(d.tmrAutoClose->isActive());
    EXPECT_EQ(d.ButtonMask(), 3);
    EXPECT_EQ(d.IconIndex(), 4);
    EXPECT_TRUE(d.lblHeader->text().contains("Sie starten die Anwendung zum ersten Mal."));
    EXPECT_EQ(d.btnYes->text(), "&Ja");
    EXPECT_EQ(d.btnNo->toolTip(), "Nein");
    EXPECT_EQ(d.btnCancel->text(), "&Abbruch");
    EXPECT_EQ(d.cbDontShowAgain->text(), QString::fromUtf8("Diese Nachricht nicht mehr anzeigen"));
    EXPECT_FALSE(d.cbDontShowAgain->isVisibleTo(&d));
}

TEST(TfmYesNoDlg, ButtonsAreLaidOutFromTheRight)
{
    TfmYesNoDlg d;
    // The rightmost shown button sits at kCancelDesignLeft, and each further one sits one button
    // width plus one gap to its left.
    const int cancel = TfmYesNoDlg::kCancelDesignLeft;
    const int step = TfmYesNoDlg::kButtonWidth + TfmYesNoDlg::kButtonGap;
    struct Row {
        int mask;
        int yes, no, ok, cancel; // x positions, -1 hidden
    } rows[] = {
        {12, -1, -1, cancel - step, cancel},
        {3, cancel - step, cancel, -1, -1},
        {15, cancel - 2 * step, cancel - step, cancel - 3 * step, cancel},
        {4, -1, -1, cancel, -1},
        {11, cancel - 2 * step, cancel - step, -1, cancel},
    };
    for (const Row& r : rows) {
        d.SetButtons(r.mask);
        const std::pair<QPushButton*, int> buttons[] = {{d.btnYes, r.yes}, {d.btnNo, r.no}, {d.btnOK, r.ok}, {d.btnCancel, r.cancel}};
        for (const auto& [b, x] : buttons) {
            EXPECT_EQ(b->isVisibleTo(&d), x >= 0) << r.mask << " " << b->objectName().toStdString();
            if (x >= 0) {
                EXPECT_EQ(b->x(), x) << r.mask << " " << b->objectName().toStdString();
            }
        }
    }
}

TEST(TfmYesNoDlg, SetupCaptionsAndIcons)
{
    TfmYesNoDlg d;
    const QString designHeader = d.lblHeader->text();
    // The captions are taken in the order Yes, No, OK, Cancel. An empty caption keeps the default,
    // an extra entry is ignored, and a caption also becomes the button's tooltip. Icon 0 hides the
    // image.
    d.Setup("", "", {"Öffnen", "", "OK", "Abbruch", "ignored"}, true, 11, 0);
    EXPECT_EQ(d.lblHeader->text(), designHeader); // no header given: the design text stays
    EXPECT_EQ(d.btnYes->text(), QString::fromUtf8("Öffnen"));
    EXPECT_EQ(d.btnYes->toolTip(), QString::fromUtf8("Öffnen"));
    EXPECT_EQ(d.btnNo->text(), "&Nein");
    EXPECT_TRUE(d.cbDontShowAgain->isVisibleTo(&d));
    EXPECT_FALSE(d.imgIcon->isVisibleTo(&d));
    d.Setup("Velmorande Quor Frage", "<b>Text</b>", {}, false, 3, 4);
    EXPECT_EQ(d.lblHeader->text(), "Velmorande Quor Frage");
    EXPECT_EQ(d.lblMessage->text(), "<b>Text</b>");
    EXPECT_TRUE(d.imgIcon->isVisibleTo(&d));
    EXPECT_FALSE(d.imgIcon->pixmap().isNull());
    d.SetIcon(9);
    // An icon index out of range falls back to 0.
    EXPECT_EQ(d.IconIndex(), 0);
}

TEST(TfmYesNoDlg, CountdownClosesWithTheDefaultResult)
{
    TfmYesNoDlg d;
    d.SetAutoClose(true);
    d.SetAutoCloseSeconds(3);
    d.SetDefaultResult(mrNo);
    d.SetButtons(3);
    d.show(); // the show handler starts the countdown
    EXPECT_TRUE(d.tmrAutoClose->isActive());
    EXPECT_EQ(d.focusWidget(), d.btnNo); // the default button has the focus
    // Each timer call counts one second down: from 3 to 2 here, and a third call closes the
    // dialog.
    d.tmrAutoCloseTimer();
    EXPECT_EQ(d.lblCountdown->text(), QString::fromUtf8("<P align=\"center\">Schließe Fenster automatisch in 2 Sekunden</P>"));
    d.tmrAutoCloseTimer();
    EXPECT_TRUE(d.lblCountdown->text().contains(" 1 Sekunden"));
    EXPECT_TRUE(d.isVisible());
    d.tmrAutoCloseTimer();
    EXPECT_FALSE(d.isVisible());
    // Closing by the countdown gives the default result, stops the timer and resets the elapsed
    // count.
    EXPECT_EQ(d.result(), mrNo);
    EXPECT_FALSE(d.tmrAutoClose->isActive());
    EXPECT_FALSE(d.AutoClose()); // closing turns it off
    EXPECT_EQ(d.ElapsedSeconds(), 0);
}

TEST(TfmYesNoDlg, ButtonsEscapeAndClosingGiveTheirResults)
{
    struct Row {
        int mask;
        const char* action;
        int want;
    } rows[] = {
        {15, "btnYes", mrYes}, {15, "btnNo", mrNo},  {15, "btnOK", mrOk}, {15, "btnCancel", mrCancel},
        {3, "escape", mrNo},   {15, "escape", mrCancel}, {3, "close", mrCancel},
    };
    for (const Row& r : rows) {
        TfmYesNoDlg d;
        d.SetButtons(r.mask);
        d.show();
        const std::string action = r.action;
        if (action == "escape")
            QTest::keyClick(&d, Qt::Key_Escape);
        else if (action == "close")
            d.close();
        else
            d.findChild<QPushButton*>(r.action)->click();
        EXPECT_EQ(d.result(), r.want) << r.action << " mask " << r.mask;
        EXPECT_FALSE(d.isVisible());
    }
}

TEST(TfmYesNoDlg, ShowModalGoesThroughTheSeam)
{
    ScriptedDialogs script;
    // The scripted answer is Yes, and true ticks the check box.
    script.answer(mrYes, true);
    TfmYesNoDlg d;
    d.SetAutoClose(true);
    d.SetAutoCloseSeconds(10);
    d.SetDefaultResult(mrYes);
    d.Setup("Velmorande Quor Frage", "Soll versucht werden, die Laufwerke zu schließen?", {}, true, 3, 4);
    EXPECT_EQ(d.ShowModal(), mrYes);
    EXPECT_TRUE(d.CheckBoxChecked()); // the caller reads the box after the dialog closed
    const MessageRequest& shown = script.lastMessage();
    EXPECT_EQ(shown.source, "TfmYesNoDlg");
    EXPECT_EQ(shown.kind, MessageKind::Confirmation);
    EXPECT_EQ(shown.caption, "Velmorande Quor Frage");
    EXPECT_EQ(shown.text, QString::fromUtf8("Soll versucht werden, die Laufwerke zu schließen?"));
    EXPECT_EQ(shown.buttons, 3u);
    EXPECT_EQ(shown.defaultResult, mrYes);
    EXPECT_EQ(shown.autoCloseSeconds, 10);
    EXPECT_EQ(shown.checkBoxText, QString::fromUtf8("Diese Nachricht nicht mehr anzeigen"));

    // The icon index picks the message kind, and icon 4 above picked Confirmation.
    const std::pair<int, MessageKind> kinds[] = {{1, MessageKind::Warning}, {2, MessageKind::Information},
                                                 {3, MessageKind::Error}, {0, MessageKind::Custom}};
    for (const auto& [icon, kind] : kinds) {
        TfmYesNoDlg e;
        e.Setup("T", "M", {}, false, 4, icon);
        script.answer(mrOk);
        EXPECT_EQ(e.ShowModal(), mrOk);
        EXPECT_EQ(script.lastMessage().kind, kind);
        EXPECT_TRUE(script.lastMessage().checkBoxText.isEmpty());
        // Without auto-close, the request carries 0 seconds rather than the default 30, and
        // without the check box no check box text.
        EXPECT_EQ(script.lastMessage().autoCloseSeconds, 0);
    }
}

TEST(TfmYesNoDlg, NumberedAnchorsOpenHelpTopics)
{
    int opened = -1;
    // The opener is static and outlives the dialog, so the test clears it at the end.
    TfmYesNoDlg::SetHelpTopicOpener([&](int topic) { opened = topic; });
    TfmYesNoDlg d;
    d.lblMessageAnchorClick("123");
    EXPECT_EQ(opened, 123);
    // An anchor that is not a number is left alone and calls no opener.
    d.lblMessageAnchorClick("https://example.invalid/");
    EXPECT_EQ(opened, 123);
    TfmYesNoDlg::SetHelpTopicOpener([](int) { throw std::runtime_error("no help"); });
    // An error raised by the opener does not escape the click handler.
    EXPECT_NO_THROW(d.lblMessageAnchorClick("7"));
    TfmYesNoDlg::SetHelpTopicOpener(nullptr);
}

TEST(TfmYesNoDlg, EnterPressesTheDefaultButton)
{
    struct Row {
        int mask;
        int defaultResult;
        int want;
    } rows[] = {
        {TfmYesNoDlg::bmOK, mrNo, mrOk}, // the default result's button is not shown: the first one that is
        {TfmYesNoDlg::bmYes | TfmYesNoDlg::bmNo, mrYes, mrYes},
        {TfmYesNoDlg::bmYes | TfmYesNoDlg::bmNo, mrNo, mrNo},
        {TfmYesNoDlg::bmYes | TfmYesNoDlg::bmNo | TfmYesNoDlg::bmCancel, mrCancel, mrCancel},
    };
    for (const Row& r : rows) {
        TfmYesNoDlg d;
        d.SetButtons(r.mask);
        d.SetDefaultResult(r.defaultResult);
        d.show();
        QTest::keyClick(&d, Qt::Key_Return);
        EXPECT_EQ(d.result(), r.want) << "mask " << r.mask;
        EXPECT_FALSE(d.isVisible());
    }
}

TEST(TfmYesNoDlg, TheFormFitsItsTextAndKeepsParagraphs)
{
    TfmYesNoDlg small;
    small.Setup("Velmorande Quor Info", "Eine Zeile.", {}, false, TfmYesNoDlg::bmOK, 2);
    small.show();
    EXPECT_LT(small.height(), 300);
    EXPECT_GT(small.btnOK->y(), small.scrMessage->geometry().bottom());
    EXPECT_LE(small.btnOK->geometry().bottom(), small.height());
    vmqtest::saveShot(small, "w19-message-one-line");

    TfmYesNoDlg paragraphs;
    paragraphs.Setup("", "Erster Absatz.\r\n\r\nZweiter Absatz.", {}, false, TfmYesNoDlg::bmOK, 2);
    // Each CR LF becomes <br>, so an empty line stays a paragraph gap in the rich text.
    EXPECT_EQ(paragraphs.lblMessage->text(), "Erster Absatz.<br><br>Zweiter Absatz.");
    paragraphs.show();
    EXPECT_GT(paragraphs.height(), small.height()); // the paragraphs take their lines
    vmqtest::saveShot(paragraphs, "w19-message-paragraphs");

    // A very long text stops growing the form and scrolls.
    QString longText;
    for (int i = 0; i < 200; ++i)
        longText += QString("Zeile %1\r\n").arg(i);
    TfmYesNoDlg big;
    big.Setup("", longText, {}, true, TfmYesNoDlg::bmYes | TfmYesNoDlg::bmNo, 4);
    big.show();
    // The form grows at most to 800 pixels high; beyond that the message area scrolls, and the
    // check box stays above the buttons.
    EXPECT_LE(big.height(), 800);
    EXPECT_TRUE(big.scrMessage->verticalScrollBar()->maximum() > 0);
    EXPECT_GT(big.btnYes->y(), big.cbDontShowAgain->y());
    vmqtest::saveShot(big, "w19-message-long");
}

// A warning written white on red (the font tag's background colour) shows so in the message.
TEST(TfmYesNoDlg, WhiteOnRedWarningsShowInTheMessage)
{
    TfmYesNoDlg d;
    d.Setup(QString(), QStringLiteral("<FONT bgcolor=\"#FF0000\" color=\"#FFFFFF\"> WARNUNG</FONT> Sie sind im Begriff "
                                      "eine Partition in ein Quor Laufwerk umzuwandeln."),
        {}, false, 3, 1);
    d.show();
    // Pending events are processed so the label is laid out and drawn before the screenshot and
    // the colour check.
    QApplication::processEvents();
    vmqtest::saveShot(d, "yesno-warning");
    EXPECT_TRUE(vmqtest::showsWhiteOnRed(*d.lblMessage));
    d.hide();
}
