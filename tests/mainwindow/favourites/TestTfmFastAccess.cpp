/*
 * Checks the favourite dialog TfmFastAccess on its own. LoadFrom fills the widgets from a
 * TFastAccessInfo and StoreTo reads them back, with ranges and defaults applied. btnOKClick
 * refuses a missing path or one too long for the list. The actions button switches between the two
 * pages. ScriptedDialogs captures each message box, and showError can take the errors instead.
 */
#include "mainwindow/favourites/TfmFastAccess.h"
#include "platform/DialogSeam.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>

#include <gtest/gtest.h>

using namespace vmq;

TEST(TfmFastAccess, FillsFromAFavouriteAndStoresItBack) {
    TfmFastAccess dlg;
    // Q: is not among the offered letters, so the combo falls back to the last entry, M:.
    dlg.SetLetters({"E:", "K:", "M:"}, "Q:");
    EXPECT_EQ(dlg.cbLetter->currentText(), "M:"); // not offered: the last one
    TFastAccessInfo f;
    f.letter = "K";
    f.path = "/d/tresor.vmq";
    f.caption = "Tresor";
    f.triggerWord = "auf";
    f.readOnly = 1;
    f.openInFileManager = 1;
    f.beforeOpenAction = "a";
    f.waitBeforeOpen = true;
    // 9999 is above the allowed range, so StoreTo gives back the upper bound, 3600.
    f.timeoutBeforeOpen = 9999; // out of range: clamped
    f.afterCloseAction = "b";
    dlg.LoadFrom(f);
    TFastAccessInfo back;
    dlg.StoreTo(back);
    EXPECT_EQ(back.letter, "K");
    EXPECT_EQ(back.path, f.path);
    EXPECT_EQ(back.caption, "Tresor");
    EXPECT_EQ(back.triggerWord, "auf");
    EXPECT_EQ(back.readOnly, 1);
    EXPECT_EQ(back.openInFileManager, 1);
    EXPECT_EQ(back.openAtStart, 0);
    EXPECT_TRUE(back.waitBeforeOpen);
    EXPECT_EQ(back.timeoutBeforeOpen, 3600);
    // f never sets timeoutBeforeClose, and the value stored back is 5.
    EXPECT_EQ(back.timeoutBeforeClose, 5);
    EXPECT_EQ(back.afterCloseAction, "b");

    // An empty caption is stored as the default caption "Neuer Favorit".
    dlg.edCaption->clear();
    dlg.StoreTo(back);
    EXPECT_EQ(back.caption, "Neuer Favorit");
}

TEST(TfmFastAccess, OkNeedsAPathAndActionsToggleThePage) {
    ScriptedDialogs script;
    TfmFastAccess dlg;
    // With no path set, OK shows one message and leaves result() at 0, so the dialog is not
    // accepted.
    dlg.btnOKClick();
    ASSERT_EQ(script.messages().size(), 1u);
    EXPECT_EQ(script.lastMessage().text, "Sie müssen eine Quor Datei festlegen!");
    EXPECT_EQ(dlg.result(), 0);

    // selectPartition is a replaceable hook. Here it returns a fixed device, so no picker opens.
    // The partition button puts that path into the dialog with kind 3, and OK then accepts.
    dlg.selectPartition = [] { return QString("/dev/sdc2"); };
    dlg.btnPartitionClick();
    TFastAccessInfo f;
    dlg.StoreTo(f);
    EXPECT_EQ(f.path, "/dev/sdc2");
    EXPECT_EQ(f.kind, 3);
    dlg.btnOKClick();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);

    // Each press flips between page 0 and page 1, and the button's text follows the page.
    dlg.btnActionsClick();
    EXPECT_EQ(dlg.pages->currentIndex(), 1);
    EXPECT_EQ(dlg.btnActions->text(), "&Zurück");
    dlg.btnActionsClick();
    EXPECT_EQ(dlg.pages->currentIndex(), 0);
    EXPECT_EQ(dlg.btnActions->text(), "A&ktionen");
}

// A path longer than the favourites list can hold is refused when it is entered, with the reason.
TEST(TfmFastAccess, APathTooLongForTheListIsRefusedAtOnce) {
    ScriptedDialogs script;
    TfmFastAccess dlg;
    // The 600-character path is refused, and the 500-character path below is accepted, so the
    // list's limit lies between the two lengths.
    dlg.SetDrive(QString::fromStdString("/" + std::string(600, 'p') + ".vmq"), 0);
    dlg.btnOKClick();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(script.messages().size(), 1u);
    EXPECT_TRUE(script.lastMessage().text.contains("zu lang")) << script.lastMessage().text.toStdString();

    script.clear();
    dlg.SetDrive(QString::fromStdString("/" + std::string(500, 'p') + ".vmq"), 0);
    dlg.btnOKClick();
    EXPECT_TRUE(script.messages().empty());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// Opened by the window, the dialog's errors go through the window's own error box.
TEST(TfmFastAccess, ItsErrorsGoThroughTheWindowsErrorBox) {
    ScriptedDialogs script;
    TfmFastAccess dlg;
    QStringList shown;
    // With showError set, the message goes to this hook and not to the ScriptedDialogs box, so
    // messages() stays empty.
    dlg.showError = [&](const QString& text) { shown << text; };
    dlg.btnOK->click();
    EXPECT_TRUE(script.messages().empty()) << "no plain box";
    EXPECT_EQ(shown, QStringList { QString::fromUtf8("Sie müssen eine Quor Datei festlegen!") });
    EXPECT_NE(dlg.result(), QDialog::Accepted);
}
