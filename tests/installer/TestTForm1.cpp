/*
 * Drives the installer window TForm1 through its pages. It uses the fixture's setup and a dialogs
 * recorder that answers and records message boxes. Covers three runs: cancelling on the notes
 * page, installing from the second page, and opening in uninstall mode. While the form is open,
 * the temporary engine sits in an extraction folder, which must be gone once the form ends or
 * finishes.
 */
#include "InstallerFixture.h"

#include "core/MessageBoxes.h"
#include "installer/InstallerExitCode.h"
#include "installer/TForm1.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>

using namespace installertest;

namespace {

class TForm1Test : public InstallerFixture {
protected:
    // Looks a widget up by object name; when none exists, it records a failed expectation and
    // returns nullptr.
    template <class T>
    T* child(vmq::TForm1& form, const char* name)
    {
        T* w = form.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Takes the first QStackedWidget in the form and returns its visible page.
    QWidget* currentPage(vmq::TForm1& form) { return form.findChild<QStackedWidget*>()->currentWidget(); }
};

TEST_F(TForm1Test, CancelOnTheNotesPageEndsWithNothingLeft)
{
    {
        vmq::TForm1 form(setup());
        // An empty parameter list opens the form in install mode on the notes page.
        ASSERT_TRUE(form.FormCreate({}));
        EXPECT_EQ(form.size(), QSize(690, 505));
        EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(form.windowTitle(), "Velmorande Quor Engine Installer");
        EXPECT_EQ(currentPage(form)->objectName(), "pnlReadme");
        EXPECT_TRUE(child<QTextEdit>(form, "edtHinweise")->toPlainText().contains("VMQE8Quor"));
        EXPECT_FALSE(extractionFolders().empty()); // the temporary engine, while the window lives
        // Declining the licence ends with exit code 0 and removes the extraction folder at once,
        // while the form still exists.
        child<QPushButton>(form, "btnDenyLicence")->click();
        EXPECT_EQ(form.InstallerExitCode(), 0);
        EXPECT_TRUE(extractionFolders().empty());
    }
    // Nothing was installed, and no message box was shown.
    EXPECT_FALSE(std::filesystem::exists(systemFile("ZORA19.dll")));
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(TForm1Test, InstallsFromTheSecondPageAndShowsTheResult)
{
    vmq::TForm1 form(setup());
    ASSERT_TRUE(form.FormCreate({}));
    auto* multi = child<QPushButton>(form, "btnMulti");
    auto* mmo = child<QTextEdit>(form, "mmo");
    child<QPushButton>(form, "btnReadmeWeiter")->click();
    EXPECT_EQ(currentPage(form)->objectName(), "pnlInstall");
    EXPECT_EQ(child<QLabel>(form, "lblInstallTitle")->text(), "ENGINE INSTALLATION");
    EXPECT_EQ(multi->text(), "&Installieren");
    EXPECT_TRUE(mmo->toPlainText().contains("Lizenzbedingungen"));
    // Saves a picture of the install page under the fixture root for inspection; the result is not
    // checked.
    form.grab().save(QString::fromStdString(fx.sub("install-page.png")));

    // The recorder will answer the next message box with mrOk.
    dialogs.answer(vmq::mrOk);
    const int heightBefore = mmo->height();
    multi->click();
    EXPECT_EQ(multi->text(), "&Fertig");
    EXPECT_FALSE(child<QPushButton>(form, "btnLastcancel")->isVisibleTo(&form));
    // After installing, the log memo is taller than before.
    EXPECT_GT(mmo->height(), heightBefore);
    // The log starts with the deinitialisation step and reports starting the driver.
    EXPECT_TRUE(mmo->toPlainText().startsWith("Deinitialisiere Quor Bibliotheken"));
    EXPECT_TRUE(mmo->toPlainText().contains("Starte Treiber ZORA1964.sys"));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.lastMessage().kind, vmq::MessageKind::Information);
    // The expected text goes through ReflowMessageText, so the comparison matches the reflowed
    // form of the message.
    EXPECT_EQ(dialogs.lastMessage().text.toStdString(),
              vmq::ReflowMessageText(QString::fromUtf8("Der Installationsvorgang wurde erfolgreich abgeschlossen. \r\n\r\n"
                                                       "Unter Windows Windows XP, Vista und Windows 7/8 ist kein Neustart nötig."))
                  .toStdString());
    EXPECT_TRUE(form.isEnabled());
    EXPECT_EQ(form.InstallerExitCode(), 0);
    // The second click on the same button finishes, which removes the extraction folder; the
    // installed library stays.
    multi->click(); // "&Fertig"
    EXPECT_TRUE(extractionFolders().empty());
    EXPECT_TRUE(std::filesystem::exists(systemFile("ZORA19.dll")));
}

TEST_F(TForm1Test, UninstallModeOpensOnTheInstallationPage)
{
    vmq::TForm1 form(setup());
    // "-u" opens directly on the installation page in uninstall mode, skipping the notes page.
    ASSERT_TRUE(form.FormCreate({"-u"}));
    EXPECT_EQ(currentPage(form)->objectName(), "pnlInstall");
    EXPECT_EQ(child<QLabel>(form, "lblInstallTitle")->text(), "ENGINE DEINSTALLATION");
    EXPECT_EQ(child<QPushButton>(form, "btnMulti")->text(), "&Deinstallieren");
    EXPECT_TRUE(child<QTextEdit>(form, "mmo")->toPlainText().contains("entfernen"));
    // MultiAction tells which action the multi button performs.
    EXPECT_EQ(form.MultiAction(), vmq::EngineInstaller::MultiAction::UnInstall);

    dialogs.answer(vmq::mrOk);
    child<QPushButton>(form, "btnMulti")->click();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.lastMessage().text.startsWith("Der Deinstallationsvorgang wurde erfolgreich abgeschlossen. "));
}

} // namespace
