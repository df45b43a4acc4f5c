// The window's token area: the provider from the settings, the "SmartCard/Token" controls, and
// favourites that open when a token is inserted and close when it is pulled, over p11wrap and
// the real engine stand-in.

#include "TfmmainEngineFixture.h"
#include "mainwindow/pages/Navigation.h"

#include "EngineDrive.h"
#include "credentials/TfmInitPKCS11Session.h"
#include "credentials/TfmPKCS11Manager.h"
#include "credentials/pkcs11/PKCS11Utils.h"
#include "mainwindow/create/CreateWizard.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/favourites/TfmFastAccess.h"
#include "mainwindow/cards/TokenArea.h"
#include "mainwindow/cards/CardTokenEvents.h"
#include "core/NetShare.h"
#include "platform/IniFile.h"

#include "support/Screenshot.h"
#include "support/SoftHsm.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>

#include <fstream>

using namespace vmqtest;
using vmq::SecureString;
using namespace std::chrono_literals;

// Lets GoogleTest print QString values in failure messages as quoted text.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// The token settings for the next window (the last one is gone: it saves at its end).
void WriteTokenSettings(const QString& ini, const QString& library, bool active)
{
    vmq::IniFile file(ini);
    EXPECT_TRUE(file.writeString("Token", "Library", library));
    EXPECT_TRUE(file.writeBool("Token", "Active", active));
    // An ASSERT in a void helper only returns from the helper; the calling test goes on, with the
    // failure recorded.
    ASSERT_TRUE(file.save());
}

// Fixture for tests that need SoftHSM2. It makes a token labelled "Quor Test" with PIN 1234 under
// the test root and keeps its slot for the tests.
class TfmmainToken : public TfmmainFixture {
protected:
    CK_SLOT_ID slot = vmq::kNoSlot;
    void SetUp() override
    {
        // Skipped before the base setup, so nothing of the fixture is built without SoftHSM2.
        if (!softHsmInstalled())
            GTEST_SKIP() << "SoftHSM2 is not installed";
        TfmmainFixture::SetUp();
        std::string error;
        ASSERT_TRUE(setUpSoftHsm(root, "Quor Test", "1234", slot, error)) << error;
    }
    // Returns the captions of the key-protection combo in order, so tests can check whether and
    // where "Token" is offered.
    QStringList KeyChoices()
    {
        auto* combo = child<QComboBox>("cbAdminSchutz");
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }
};

} // namespace

TEST_F(TfmmainToken, SettingsSwitchTheProviderOnOnceAndTheBoxSwitchesItOff)
{
    ASSERT_TRUE(window().FormCreate());
    // The first window has no token settings yet, so the provider is off.
    EXPECT_FALSE(window().Tokens().Support());
    EXPECT_EQ(window().Tokens().TokenItemIndex(), -10);
    // The ini path is read before the reset, because only the live window can give it.
    const QString ini = window().Settings()->path();
    fmmain.reset();
    WriteTokenSettings(ini, QString::fromStdString(p11wrapModule()), true);

    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    EXPECT_TRUE(w.Tokens().Support());
    // A count of one shows that loading the settings and starting up did not initialize the module
    // twice.
    EXPECT_EQ(p11wrapInitializations(), 1); // the settings load and the start share it
    EXPECT_EQ(KeyChoices().last(), "Token");
    // The "Token" choice is added last, and the area's index points at it.
    EXPECT_EQ(w.Tokens().TokenItemIndex(), KeyChoices().size() - 1);
    EXPECT_FALSE(child<QPushButton>("btnTokenManager")->isHidden());
    EXPECT_TRUE(child<QWidget>("lblNoToken")->isHidden());
    // Sized and shown so the screenshots have a real layout; a tab bar is only switched if it
    // exists.
    w.resize(1000, 700);
    w.show();
    w.Nav().ShowPage(Page::Settings);
    if (auto* tabs = w.findChild<QTabBar*>("otsOptionen"))
        tabs->setCurrentIndex(3);
    saveShot(w, "w26-options-token");
    w.Nav().ShowPage(Page::Tools);
    if (auto* tabs = w.findChild<QTabBar*>("otsVerwaltung"))
        tabs->setCurrentIndex(2);
    saveShot(w, "w26-tools-token");

    // "Prüfen" on the loaded library answers from it.
    child<QPushButton>("AdvGlowButton5")->click();
    EXPECT_EQ(dialogs.lastMessage().text, "Die DLL scheint eine gültige PKCS#11 Bibliothek zu sein!");
    // The check answered from the library already loaded: no second initialization.
    EXPECT_EQ(p11wrapInitializations(), 1);

    // Unchecking unloads the provider at once: the library pointer is null, the "Token" choice and
    // the card/token tab are gone.
    child<QCheckBox>("cbUsePKCS11Lib")->click(); // off
    EXPECT_FALSE(w.Tokens().Support());
    EXPECT_EQ(w.Tokens().Library(), nullptr);
    EXPECT_FALSE(KeyChoices().contains("Token"));
    EXPECT_TRUE(child<QPushButton>("btnTokenManager")->isHidden());
    EXPECT_EQ(vmq::TabIndexByCaption(child<QTabBar>("otsVerwaltung"), "Velmorande Card/Token"), -1);
    child<QCheckBox>("cbUsePKCS11Lib")->click(); // on again
    EXPECT_TRUE(w.Tokens().Support());
    // Switching on again adds "Token" exactly once, not a duplicate.
    EXPECT_EQ(KeyChoices().count("Token"), 1);
    EXPECT_GE(vmq::TabIndexByCaption(child<QTabBar>("otsVerwaltung"), "Velmorande Card/Token"), 0);
}

TEST_F(TfmmainToken, CheckingAFileThatIsNoProviderClearsTheChoice)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    auto* edit = child<QLineEdit>("edtPKCS11Library");
    auto* box = child<QCheckBox>("cbUsePKCS11Lib");
    // libz is a real shared library but no PKCS#11 provider, so the check fails on it.
    edit->setText("libz.so.1");
    box->setChecked(true);
    child<QPushButton>("AdvGlowButton5")->click();
    EXPECT_EQ(dialogs.lastMessage().text, "Die DLL ist KEINE gültige PKCS#11 Bibliothek!");
    EXPECT_EQ(dialogs.lastMessage().kind, vmq::MessageKind::Error);
    // A failed check clears both the path and the box, not only the message.
    EXPECT_EQ(edit->text(), QString());
    EXPECT_FALSE(box->isChecked());

    // The chooser starts in p11-kit's module folder and offers shared objects.
    dialogs.onDialog([&](QDialog& d) {
        auto* chooser = dynamic_cast<QFileDialog*>(&d);
        EXPECT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->nameFilters(), QStringList { "PKCS11 Bibliothek (*.so *.so.*)" });
        // The handler accepts the chooser with the p11wrap module selected, as a user pick would.
        chooser->selectFile(QString::fromStdString(p11wrapModule()));
        return int(QDialog::Accepted);
    });
    child<QPushButton>("btnPKCS11Library")->click();
    EXPECT_EQ(edit->text(), QString::fromStdString(p11wrapModule()));
    dialogs.clear();
    child<QPushButton>("AdvGlowButton5")->click();
    EXPECT_EQ(dialogs.lastMessage().text, "Die DLL scheint eine gültige PKCS#11 Bibliothek zu sein!");
    // The check only tests the library; the provider stays off until the box is set.
    EXPECT_FALSE(w.Tokens().Support()); // checking alone switches nothing on
}

namespace {

class TfmmainTokenEngine : public TfmmainEngineFixture {
protected:
    CK_SLOT_ID slot = vmq::kNoSlot;
    std::string key;
    std::string drive;

    void SetUp() override
    {
        if (!softHsmInstalled())
            GTEST_SKIP() << "SoftHSM2 is not installed";
        TfmmainEngineFixture::SetUp();
        if (IsSkipped())
            return;
        std::string error;
        ASSERT_TRUE(setUpSoftHsm(root, "Quor Test", "1234", slot, error)) << error;
        // A program key that begins with a zero byte, made while the token is inserted.
        key = std::string(1, '\0') + std::string(99, 'k');
        key[50] = '\0';
        setTokenPresent(slot, true);
        {
            // Scoped so this library and session are gone before any window loads the module.
            vmq::TPKCS11Library library;
            ASSERT_TRUE(library.Load(p11wrapModule(), &error) && library.Initialize(&error)) << error;
            auto session = loggedInSession(library, slot, "1234", &error);
            ASSERT_NE(session, nullptr) << error;
            ASSERT_TRUE(vmq::CreatePKCS11Key(*session, "Laufwerk", key, error)) << error;
        }
        // Pulled again so the window's first event in a test is a fresh insertion.
        setTokenPresent(slot, false);
        drive = fx.sub("Token.vmq");
        // The favourite's network share, recorded: no share is made on this machine.
        vmq::SetNetShareCommandRunner([this](const QString&, const QStringList& arguments) {
            shares << arguments.mid(0, 4).join(' ');
            return 0;
        });
    }
    void TearDown() override
    {
        // The runner is reset before the base teardown, so later tests do not record into a
        // destroyed fixture.
        vmq::SetNetShareCommandRunner({});
        TfmmainEngineFixture::TearDown();
    }
    QStringList shares;

    // The window with token support; favourite 1 is the drive under K:, bound to the token.
    Tfmmain& Start(bool withFavourite = true)
    {
        {
            Tfmmain& probe = window();
            EXPECT_TRUE(probe.FormCreate());
            makeDrive(*probe.Engine(), fx, drive, SecureString(key));
            const QString ini = probe.Settings()->path();
            // ShutdownCleanup runs before the reset, so the first window has finished before its
            // settings are overwritten.
            probe.ShutdownCleanup();
            fmmain.reset();
            WriteTokenSettings(ini, QString::fromStdString(p11wrapModule()), true);
        }
        Tfmmain& w = window();
        EXPECT_TRUE(w.FormCreate());
        EXPECT_TRUE(w.Tokens().Support());
        w.Tokens().SetNoEventPause(50);
        // This first handler fills the favourite form: the drive under K:, opened on insertion,
        // closed on removal, and shared.
        dialogs.onDialog([&](QDialog& d) {
            shown << d.objectName();
            auto* form = dynamic_cast<TfmFastAccess*>(&d);
            if (!form)
                return 0;
            form->SetDrive(QString::fromStdString(drive), 0);
            form->cbLetter->setCurrentIndex(form->cbLetter->findText("K:"));
            form->edCaption->setText("Token");
            form->cbOpenOnCard->setChecked(true);
            form->cbCloseOnCardRemoval->setChecked(true);
            form->cbShare->setChecked(true);
            return int(QDialog::Accepted);
        });
        if (withFavourite) {
            favouriteButton(w, 0)->click();
            EXPECT_TRUE(w.CardEvents().HasCardBoundFavourites());
        }
        // Cleared so the list holds only dialogs shown after Start returns.
        shown.clear();
        // The session dialog with the PIN, then the token manager choosing the key.
        dialogs.onDialog([this](QDialog& d) {
            shown << d.objectName();
            if (auto* session = dynamic_cast<vmq::TfmInitPKCS11Session*>(&d)) {
                d.findChild<QLineEdit*>("edtPIN")->setText("1234");
                session->btnOKClick();
                return d.result();
            }
            if (dynamic_cast<vmq::TfmPKCS11Manager*>(&d)) {
                auto* list = d.findChild<QListWidget*>("lbTokenKeys");
                if (list->count() > 0)
                    list->item(0)->setSelected(true);
                d.findChild<QAction*>("actUse")->trigger();
                return d.result();
            }
            return 0;
        });
        return w;
    }
    QStringList shown;
};

} // namespace

TEST_F(TfmmainTokenEngine, InsertingTheTokenOpensTheFavouriteAndPullingItClosesIt)
{
    Tfmmain& w = Start();
    // On the create page an insertion opens nothing.
    w.Nav().ShowPage(Page::Create);
    // On the create page the insertion must open nothing; the never-true wait lets a full second
    // of polling pass.
    setTokenPresent(slot, true);
    waitUntil([] { return false; }, 1s);
    EXPECT_TRUE(w.SlotsArea().Slots()[0].IsFree());
    EXPECT_TRUE(shown.isEmpty());
    w.Nav().ShowPage(Page::Home);
    // Pulled again, so the next insertion on the home page is a new event.
    setTokenPresent(slot, false);
    waitUntil([] { return false; }, 1s);

    setTokenPresent(slot, true);
    // On failure the last message is printed to show why the open stopped.
    ASSERT_TRUE(waitUntil([&] { return w.SlotsArea().Slots()[0].Letter == "K"; }, 20s))
        << (dialogs.messages().empty() ? std::string() : dialogs.lastMessage().text.toStdString());
    EXPECT_EQ(shown, (QStringList { "TfmInitPKCS11Session", "TfmPKCS11Manager" }));
    EXPECT_EQ(readFile(vmq::DriveLetters::mountPoint('K') + "/brief.txt"), "Sehr geehrte Damen und Herren");
    // The checkbox is checked during the opening loop and unchecked again afterwards.
    EXPECT_FALSE(child<QCheckBox>(w, "cbFirstSmartCard")->isChecked()); // restored after the loop
    EXPECT_FALSE(w.CardEvents().TokenOpen());
    // The favourite is shared under its caption and letter, at the drive's root.
    EXPECT_EQ(shares, QStringList { "usershare add Token_K " + QString::fromStdString(vmq::DriveLetters::mountPoint('K')) });
    shares.clear();

    // Pulled with a file still open: the emergency option closes it anyway.
    child<QCheckBox>(w, "cbEmergencySmartCard")->setChecked(true);
    // A file held open on K: would normally stop the close; the emergency option is set first so
    // the close still goes ahead.
    std::ifstream held(vmq::DriveLetters::mountPoint('K') + "/brief.txt");
    ASSERT_TRUE(held.is_open());
    setTokenPresent(slot, false);
    EXPECT_TRUE(waitUntil([&] { return w.SlotsArea().Slots()[0].IsFree(); }, 20s));
    EXPECT_FALSE(vmq::DriveLetters::isUsed('K'));
    // Only the delete is recorded, since shares was cleared after the add.
    EXPECT_EQ(shares, QStringList { "usershare delete Token_K" }); // unshared before the close
}

TEST_F(TfmmainTokenEngine, TheTokenManagerButtonManagesKeysOnTheHeldSession)
{
    Tfmmain& w = Start();
    setTokenPresent(slot, true);
    ASSERT_TRUE(waitUntil([&] { return w.SlotsArea().Slots()[0].Letter == "K"; }, 20s));
    shown.clear();
    // The session of the insertion is held: the manager opens on it without asking again.
    dialogs.onDialog([this](QDialog& d) {
        shown << d.objectName();
        auto* manager = dynamic_cast<vmq::TfmPKCS11Manager*>(&d);
        EXPECT_NE(manager, nullptr);
        if (manager) {
            EXPECT_EQ(manager->Mode(), 2);
            EXPECT_EQ(d.findChild<QListWidget*>("lbTokenKeys")->count(), 1);
        }
        return int(QDialog::Accepted);
    });
    child<QPushButton>(w, "btnTokenManager")->click();
    EXPECT_EQ(shown, QStringList { "TfmPKCS11Manager" });
    // Unloading with the watcher inside the module and the session open is quick.
    QElapsedTimer timer;
    timer.start();
    child<QCheckBox>(w, "cbUsePKCS11Lib")->click();
    EXPECT_LT(timer.elapsed(), 1500);
    EXPECT_FALSE(w.Tokens().Support());
}

TEST_F(TfmmainTokenEngine, TheWizardMakesADriveWithATokenKeyThatHoldsZeroBytes)
{
    // Without the favourite, inserting the token opens no drive, and the wizard alone uses it.
    Tfmmain& w = Start(false);
    setTokenPresent(slot, true);
    child<QPushButton>(w, "btnNeuesLaufwerk")->click();
    child<QPushButton>(w, "btnForward")->click();
    const std::string made = fx.sub("Neu.vmq");
    // The target file is given straight to the wizard instead of through a file chooser.
    ASSERT_TRUE(child<CreateWizard>(w, "pnlErstellen")->TakeTargetFile(QString::fromStdString(made)));
    child<QPushButton>(w, "btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 2);
    child<QSpinBox>(w, "sedtDiskSize")->setValue(32);
    child<QCheckBox>(w, "cbCreateUltrafast")->setChecked(true);
    child<QPushButton>(w, "btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 3);
    auto* rbToken = child<QRadioButton>(w, "rbToken");
    EXPECT_FALSE(rbToken->isHidden());
    rbToken->setChecked(true);
    // Choosing the token key runs the session dialog and then the manager before the wizard moves
    // on.
    child<QPushButton>(w, "btnForward")->click(); // the session dialog, then the manager in mode 1
    ASSERT_EQ(w.Wizard().Status(), 4) << (dialogs.messages().empty() ? std::string() : dialogs.lastMessage().text.toStdString());
    EXPECT_EQ(shown, (QStringList { "TfmInitPKCS11Session", "TfmPKCS11Manager" }));
    child<QPushButton>(w, "btnForward")->click();
    ASSERT_EQ(w.Wizard().Status(), 5);

    // The new drive opens with the token's key as it is, zero bytes and all.
    int32_t cache = 0, readOnly = 0, force = 0;
    const SecureString keyText = vmq::EngineKeyText(SecureString(key));
    ASSERT_EQ(w.Engine()->KalvoMountWithOffset(0, "R", made.c_str(), &cache, &readOnly, keyText.c_str()), 0);
    EXPECT_EQ(w.Engine()->UnMount("R", &force), 0);
}
