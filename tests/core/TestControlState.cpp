/*
 * Tests how EnableControlTree enables or disables a widget and its children according to their
 * kind, and how a TfmBusy window shows its texts and reports a cancel. The tree is built by hand:
 * a frame holding a group box (with an edit, two labels, a rich edit and a combo box) and a tab
 * widget whose page holds a button.
 */
#include "core/ControlState.h"
#include "core/TfmBusy.h"

#include "platform/DialogSeam.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vmq;

TEST(ControlState, EnableControlTreeFollowsTheControlKinds)
{
    QWidget form;
    auto* panel = new QFrame(&form);
    auto* group = new QGroupBox("Gruppe", panel);
    auto* edit = new QLineEdit(group);
    auto* label = new QLabel("&Name", group);
    label->setBuddy(edit);
    auto* other = new QLabel("frei", group);
    auto* rich = new QTextEdit(group);
    auto* combo = new QComboBox(group);
    auto* tabs = new QTabWidget(panel);
    auto* page = new QWidget;
    tabs->addTab(page, "Seite");
    auto* button = new QPushButton("Los", page);

    // Disabling leaves the frame and the tab widget enabled but disables their controls; the
    // edit's base colour becomes the style's button colour.
    EnableControlTree(panel, false, false);
    EXPECT_TRUE(panel->isEnabled());       // panels stay enabled
    EXPECT_FALSE(group->isEnabled());
    EXPECT_FALSE(edit->isEnabledTo(group));
    EXPECT_FALSE(combo->isEnabledTo(group));
    EXPECT_TRUE(rich->isEnabledTo(group)); // a rich edit stays enabled, read-only
    EXPECT_TRUE(rich->isReadOnly());
    EXPECT_TRUE(tabs->isEnabled());        // page controls stay enabled
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(edit->palette().color(QPalette::Base), edit->style()->standardPalette().color(QPalette::Button));

    EnableControlTree(panel, true, false);
    EXPECT_TRUE(group->isEnabled());
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_FALSE(rich->isReadOnly());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(edit->palette().color(QPalette::Base), edit->style()->standardPalette().color(QPalette::Base));

    // The third argument makes a label whose buddy is the edit follow the edit's state.
    EnableControlTree(edit, false, true); // its buddy label follows, other labels do not
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(label->isEnabled());
    EXPECT_TRUE(other->isEnabled());
    // A null widget must be accepted without effect.
    EnableControlTree(nullptr, true, true);

    QAction action("Aktion");
    SetActionEnabled(&action, false);
    EXPECT_FALSE(action.isEnabled());
    SetActionEnabled(&action, true);
    EXPECT_TRUE(action.isEnabled());
}

TEST(TfmBusy, CancelSetsTheFlagAndTheWindowIsReachable)
{
    ScriptedDialogs script;
    TfmBusy* seen = nullptr;
    // The scripted seam calls this for each window shown, which hands the test the same object the
    // user would see.
    script.onWindow([&](QWidget& w) { seen = qobject_cast<TfmBusy*>(&w); });
    TfmBusy busy;
    EXPECT_EQ(busy.windowTitle(), "Bitte warten...");
    EXPECT_EQ(busy.size(), QSize(256, 157));
    EXPECT_EQ(busy.btnCancel->text(), "&Abbruch");
    busy.SetMainText("Generiere Zertifikat");
    busy.SetMessageText("Dies kann einige Minuten dauern!");
    EXPECT_EQ(busy.lblMain->text(), "Generiere Zertifikat");
    EXPECT_TRUE(busy.lblMain->font().bold());
    EXPECT_TRUE(busy.lblMessage->wordWrap());
    EXPECT_FALSE(busy.Cancelled());
    busy.Show();
    EXPECT_EQ(seen, &busy);
    EXPECT_TRUE(busy.isVisible());
    // Clicking Cancel on the shown window sets the flag that Cancelled reads.
    seen->btnCancel->click();
    EXPECT_TRUE(busy.Cancelled());
}
