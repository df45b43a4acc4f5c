// Every dialog a user meets, shown at the size it opens with: its texts and its title fit.

#include "support/LayoutCheck.h"
#include "support/Screenshot.h"
#include "support/TempSystemRoot.h"

#include "core/TfmBusy.h"
#include "core/TfmYesNoDlg.h"
#include "credentials/KeyFilePasswordPrompt.h"
#include "credentials/KeyboardEntryDlg.h"
#include "credentials/PasswordDlg.h"
#include "credentials/TfmCertInfo.h"
#include "credentials/TfmInitPKCS11Session.h"
#include "credentials/TfmKeyDisk.h"
#include "credentials/TfmNewPwd.h"
#include "credentials/TfmPKCS11Manager.h"
#include "credentials/card/TfmCardPersonalize.h"
#include "credentials/card/TfmClone.h"
#include "credentials/card/TfmVelmorandeCard.h"
#include "mainwindow/drivetools/TfmAccessControl.h"
#include "mainwindow/favourites/TfmFastAccess.h"
#include "mainwindow/partitions/TfmPartitionSelector.h"
#include "mainwindow/upkeep/TfmAbout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace vmq;
using namespace vmqtest;

namespace {

// A window manager puts its icon and three buttons beside the title.
const int kTitleBarButtons = 100;

// Width a dialog needs for its title: the title is measured in the bold variant of the application
// font, and kTitleBarButtons is added for the icon and buttons. For example, a title that measures
// 180 px needs a dialog at least 280 px wide.
int titleWidth(const QWidget& window)
{
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(window.windowTitle()) + kTitleBarButtons;
}

// For each dialog the test builds it, shows it at its opening size, lets events run, saves a
// screenshot and checks two things: that no text is clipped and that the width is enough for the
// title. The name labels both the failure messages and the screenshot file.
TEST(DialogLayout, EveryDialogShowsItsTextsAndTitleWhole)
{
    // Created before any dialog is built and kept until the test ends, so every dialog below is
    // constructed while it exists.
    TempSystemRoot root;
    // The list holds factories, not objects: each dialog is built only when its turn comes and is
    // gone before the next one is made.
    const std::vector<std::pair<const char*, std::function<QDialog*()>>> dialogs = {
        { "busy", [] { return new TfmBusy(); } },
        { "yes-no", [] { return new TfmYesNoDlg(); } },
        { "key-file-password", [] { return new KeyFilePasswordPrompt("Passwort der Schlüsseldatei"); } },
        { "keyboard", [] { return new TKeyboardEntryDlg(); } },
        { "password", [] { return new TPasswordDlg(); } },
        { "cert-info", [] { return new TfmCertInfo(); } },
        { "token-session", [] { return new TfmInitPKCS11Session(); } },
        { "key-disk", [] { return new TfmKeyDisk(); } },
        { "new-password", [] { return new TfmNewPwd(); } },
        { "token-manager", [] { return new TfmPKCS11Manager(); } },
        { "card-personalize", [] { return new TfmCardPersonalize(); } },
        { "card-clone", [] { return new TfmClone(); } },
        { "card", [] { return new TfmVelmorandeCard(); } },
        { "access-control", [] { return new TfmAccessControl(); } },
        { "favourite", [] { return new TfmFastAccess(); } },
        { "partitions", [] { return new TfmPartitionSelector(); } },
        { "about", [] { return new TfmAbout(); } },
    };
    for (const auto& [name, make] : dialogs) {
        // The unique_ptr owns the dialog from `new`, so it is deleted at the end of each loop
        // pass, including after a failed EXPECT.
        std::unique_ptr<QDialog> dialog(make());
        dialog->show();
        // Lets the show and layout events run, so width and label geometry are final before they
        // are measured.
        QApplication::processEvents();
        saveShot(*dialog, QString("dialog-%1").arg(name));
        // Joining every clipped text with "; " and comparing against "" makes a failure print all
        // clipped texts at once, followed by the dialog's name.
        EXPECT_EQ(clippedTexts(*dialog).join("; ").toStdString(), "") << name;
        // On failure the message names the dialog and prints the title that did not fit.
        EXPECT_GE(dialog->width(), titleWidth(*dialog)) << name << ": " << dialog->windowTitle().toStdString();
        dialog->hide();
    }
}

} // namespace
