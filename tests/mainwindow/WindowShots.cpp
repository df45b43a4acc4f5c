// Saves offscreen grabs of the window's pages into $VMQ_SHOT_DIR, so that a change that should
// leave the window as it is can be compared picture by picture. Not a test of its own: run it
// before and after (QT_QPA_PLATFORM=offscreen VMQ_SHOT_DIR=/tmp/shots window_shots).

#include "TfmmainEngineFixture.h"
#include "mainwindow/pages/Navigation.h"
#include "support/Screenshot.h"

#include "mainwindow/create/CreateWizard.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "credentials/PasswordEditWipe.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>

#include <filesystem>

using namespace vmqtest;

namespace {

// Saves offscreen pictures of each page and wizard step over the engine fixture, with password
// dialogs answered automatically so no step waits for input.
class WindowShots : public TfmmainEngineFixture {
protected:
    void SetUp() override
    {
        TfmmainEngineFixture::SetUp();
        // A dialog with both edPassword and edRepeat gets the same password in both fields and is
        // accepted through btnAccept; any other dialog is rejected, so every dialog returns at
        // once.
        dialogs.onDialog([](QDialog& d) -> int {
            auto* password = d.findChild<QLineEdit*>("edPassword");
            auto* repeat = d.findChild<QLineEdit*>("edRepeat");
            if (!password || !repeat) {
                d.reject();
                return int(QDialog::Rejected);
            }
            password->setText("Wald-und-Wiese-17");
            repeat->setText("Wald-und-Wiese-17");
            d.findChild<QPushButton*>("btnAccept")->click();
            // The result is whatever the accept click left in the dialog, so a refused password
            // still ends the dialog.
            return d.result();
        });
    }
    // Creates and shows the window at a fixed 1040 by 680, so that pictures from two runs have the
    // same size, then runs pending events so the first layout is done.
    Tfmmain& shown()
    {
        Tfmmain& w = window();
        EXPECT_TRUE(w.FormCreate());
        w.resize(1040, 680);
        w.show();
        QApplication::processEvents();
        return w;
    }
    void shot(Tfmmain& w, const QString& name)
    {
        // Pending events are run first so the last click or tab change is painted before the grab.
        QApplication::processEvents();
        saveShot(w, name);
    }
    // Replaces the wait of the password edit wipe with a callback that does nothing, for as long
    // as the fixture lives.
    vmq::ScopedEditWipePause noWipePauses { [](int) { } };
};

TEST_F(WindowShots, Pages)
{
    Tfmmain& w = shown();
    w.Nav().ShowPage(Page::Home);
    shot(w, "start-page");
    // The right arrow pages the start page to slots 5 to 8; the left arrow returns so later pages
    // start from the first view.
    child<QToolButton>(w, "btnToRight")->click();
    shot(w, "start-page-drives-5-8");
    child<QToolButton>(w, "btnToLeft")->click();

    w.Nav().ShowPage(Page::Settings);
    auto* options = child<QTabBar>(w, "otsOptionen");
    // One picture per options tab, named by its index.
    for (int i = 0; i < options->count(); ++i) {
        options->setCurrentIndex(i);
        shot(w, QString("options-tab-%1").arg(i));
    }

    w.Nav().ShowPage(Page::Tools);
    auto* tools = child<QTabBar>(w, "otsVerwaltung");
    for (int i = 0; i < tools->count(); ++i) {
        tools->setCurrentIndex(i);
        shot(w, QString("tools-tab-%1").arg(i));
    }
    auto* pki = child<QTabBar>(w, "otsPKI");
    // The PKI tab of the tools is found by its caption, so its sub-tabs are visible while they are
    // walked.
    tools->setCurrentIndex(vmq::TabIndexByCaption(tools, "PKI"));
    for (int i = 0; i < pki->count(); ++i) {
        pki->setCurrentIndex(i);
        shot(w, QString("tools-pki-%1").arg(i));
    }
    w.hide();
}

TEST_F(WindowShots, CreateWizard)
{
    Tfmmain& w = shown();
    child<QPushButton>(w, "btnNeuesLaufwerk")->click();
    shot(w, "wizard-step-0");
    child<QPushButton>("btnForward")->click();
    // The folder for the target file is created before the wizard takes it, since TakeTargetFile
    // is asserted to succeed.
    const std::string file = root.sub("home") + "/shot.vmq";
    std::filesystem::create_directories(root.sub("home"));
    ASSERT_TRUE(wizard().TakeTargetFile(QString::fromStdString(file)));
    shot(w, "wizard-step-1");
    child<QPushButton>("btnForward")->click();
    // An 8 size with the ultrafast box ticked is the state pictured on step 2.
    child<QSpinBox>("sedtDiskSize")->setValue(8);
    child<QCheckBox>("cbCreateUltrafast")->setChecked(true);
    shot(w, "wizard-step-2");
    child<QPushButton>("btnForward")->click();
    shot(w, "wizard-step-3");
    child<QPushButton>("btnForward")->click();
    shot(w, "wizard-step-4");
    child<QPushButton>("btnForward")->click();
    // Five forward clicks from step 0 must leave the wizard on status 5.
    ASSERT_EQ(w.Wizard().Status(), 5);
    shot(w, "wizard-step-5");
    w.hide();
}

} // namespace
