// The certificate page alone, over the services made for a test: what its handlers refuse before
// any engine work, the partner's certificate from the clipboard, and the own certificate's settings.

#include "AreaServices.h"
#include "credentials/CertificateProfile.h"
#include "credentials/CertBasedEncryption.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/keys/SessionKeys.h"
#include "mainwindow/pki/PkiPage.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "support/FakeDriveEngine.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include <memory>

using namespace vmqtest;

namespace {

class PkiPageAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.messages.onTold = [this](const QString& line) { told << line; };
        services.chooser.alsoInto = &told;
        dialogs.onDialog([this](QDialog& d) {
            shown.push_back(d.metaObject()->className());
            return int(QDialog::Rejected);
        });
    }
    TempSystemRoot root;
    vmq::ScriptedDialogs dialogs;
    FakeDriveEngine engine;
    AreaServices services { engine }; // both checks on open are on
    QStringList told; // the messages and the drive choices, in order
    std::unique_ptr<vmq::IniFile> settings;
    PkiPage page { engine, services.drives, services.keys, services.chooser, services.slotChoice, services.messages,
        services.options };
    QStringList shown;
};

const QString kNeedCertificate = "info: Um Quor Laufwerke signieren und versenden zu können benötigen Sie ein "
                                 "<b>ZERTIFIKAT</b>. <br><br>Velmorande Quor erzeugt ein Zertifikat und legt dieses "
                                 "als geschütztes Objekt ab. <br><br>Bitte wählen Sie die <b><FONT color=\"#FFFFFF\" "
                                 "bgcolor=\"#FF0000\">Sicherheitsstufe HOCH</FONT></b>!";

// Every change of tab brings its panel: a click, and the arrow keys on the tab bar.
TEST_F(PkiPageAlone, EveryChangeOfTabBringsItsPanel)
{
    page.resize(800, 500);
    page.show();
    QApplication::processEvents();
    auto* tabs = page.findChild<QTabBar*>("otsPKI");
    auto* panels = page.findChild<QStackedWidget*>("pnlPKIPages");
    ASSERT_TRUE(tabs && panels);
    const auto front = [&] { return panels->currentWidget()->objectName().toStdString(); };
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    EXPECT_EQ(front(), "pnlSendEncrypted");
    tabs->setFocus();
    QTest::keyClick(tabs, Qt::Key_Right);
    EXPECT_EQ(tabs->currentIndex(), 3);
    EXPECT_EQ(front(), "pnlReceiveEncrypted");
    QTest::keyClick(tabs, Qt::Key_Left);
    QTest::keyClick(tabs, Qt::Key_Left);
    EXPECT_EQ(front(), "pnlVerifySignature");
    page.ShowFirstTab();
    EXPECT_EQ(front(), "pnlSignieren");
    EXPECT_EQ(tabs->currentIndex(), 0);
}

TEST_F(PkiPageAlone, HandlersRefuseWhatTheyLack)
{
    struct Case {
        const char* name;
        void (PkiPage::*handler)();
        QStringList told;
        QStringList shown;
    };
    const std::vector<Case> cases = {
        // Signing and receiving need the own certificate: its creation is offered (the form, cancelled here).
        { "sign", &PkiPage::btnSignClick, { kNeedCertificate }, { "vmq::TfmCertInfo" } },
        { "receive", &PkiPage::btnDecryptReceivedClick, { kNeedCertificate }, { "vmq::TfmCertInfo" } },
        { "verify", &PkiPage::btncheckSigClick,
            { "error: Sie müssen das <b>Zertifikat (den Öffentlichen Schlüssel)</b> des Senders laden!" }, {} },
        { "send", &PkiPage::btnPrepareSendClick, { "error: Die Laufwerksdatei existiert nicht!" }, {} },
        { "choose", &PkiPage::btnOpenVolumeToSignClick,
            { "choose file: Um das Laufwerk zu signieren, muss es geschlossen werden." }, {} },
        // Nothing to show or save without a certificate.
        { "own info", &PkiPage::lblCertificateStatusClick, {}, {} },
        { "partner info", &PkiPage::lblPubKeyClick, {}, {} },
        { "save own", &PkiPage::btnSavePublicClick, {}, {} },
        { "save partner", &PkiPage::btnSaveForeignPublicKeyClick, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        shown.clear();
        (page.*c.handler)();
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(shown, c.shown);
    }
    EXPECT_EQ(page.OwnCertificateObject(), nullptr);
    EXPECT_TRUE(services.openClose->mounts.empty()) << "no drive opened";
}

// The subject form refuses an entry without a name or company in the window's error box.
TEST_F(PkiPageAlone, TheSubjectFormsErrorGoesThroughTheWindowsErrorBox)
{
    dialogs.onDialog([](QDialog& d) {
        d.findChild<QPushButton*>("btnOK")->click();
        return d.result();
    });
    page.findChild<QPushButton*>("btnSetTimeout")->click();
    EXPECT_TRUE(dialogs.messages().empty()) << "no plain box";
    EXPECT_EQ(told, QStringList { "error: Sie müssen mindesten Ihren Nachnamen oder den Firmennamen eintragen!" });
    EXPECT_EQ(page.OwnCertificateObject(), nullptr);
}

TEST_F(PkiPageAlone, PartnerCertificateFromTheClipboard)
{
    QApplication::clipboard()->clear();
    page.FlatSpeedButton1Click();
    EXPECT_EQ(told, QStringList { "info: Es befindet sich kein Schlüssel in der Zwischenablage!" });

    told.clear();
    QApplication::clipboard()->setText("kein Zertifikat");
    page.FlatSpeedButton1Click();
    EXPECT_EQ(told,
        QStringList { "info: Es befindet sich kein Schlüssel mit gültigem Format in der Zwischenablage!" });
    EXPECT_EQ(page.PartnerCertificateObject(), nullptr);

    // A certificate amid other text: the part between its markers is taken.
    const std::unique_ptr<vmq::TCertificate> made
        = vmq::CertificateProfile::Make({ "Erika", "Muster" }, 1024, QDateTime::currentDateTimeUtc());
    ASSERT_NE(made, nullptr);
    told.clear();
    QApplication::clipboard()->setText(
        "Hallo,\nanbei mein Schlüssel:\n" + QString::fromStdString(vmq::CertificateToPEMText(made.get())) + "\nGruß");
    page.FlatSpeedButton1Click();
    ASSERT_NE(page.PartnerCertificateObject(), nullptr);
    EXPECT_EQ(page.PartnerCertificateObject()->Der(), made->Der());
    EXPECT_EQ(page.PartnerCommonNameShown(), vmq::SubjectCommonName(made.get()));
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(told[0].startsWith("Zertifikatinformation: ")) << told[0].toStdString();
    EXPECT_TRUE(told[1].startsWith("warning: ")) << told[1].toStdString();
    // The partner's certificate carries no private key, and the page's own stays empty.
    EXPECT_EQ(page.OwnCertificateObject(), nullptr);
    QApplication::clipboard()->clear();
}

TEST_F(PkiPageAlone, OwnCertificateSettings)
{
    const QString data = QString::fromStdString(root.sub("data")) + "/";
    QDir().mkpath(data);
    settings = std::make_unique<vmq::IniFile>(data + "VMQuor8.ini");

    // Neither store name nor thumbprint may lead out of the store: both are dropped.
    ASSERT_TRUE(settings->writeString("Certificate", "Fingerprint", "../../etc/passwd"));
    ASSERT_TRUE(settings->writeString("Certificate", "WinStore", "../Fremd"));
    page.LoadCertificateSettings(settings.get(), data, data + "VMQuor8.ini");
    EXPECT_EQ(page.OwnCertificateStore(), "MY");
    EXPECT_EQ(page.OwnFingerprint(), "");
    EXPECT_EQ(page.OwnCertificateObject(), nullptr);

    // Without a fingerprint of its own, the previous version's is taken over once, and written.
    ASSERT_TRUE(settings->writeString("Certificate", "Fingerprint", ""));
    ASSERT_TRUE(settings->writeString("Certificate", "WinStore", "MY"));
    {
        vmq::IniFile previous(data + "VMQuor7.ini");
        ASSERT_TRUE(previous.writeString("Certificate", "Fingerprint", "00112233445566778899AABBCCDDEEFF00112233"));
        ASSERT_TRUE(previous.writeString("Certificate", "WinStore", "CA"));
    }
    page.LoadCertificateSettings(settings.get(), data, data + "VMQuor8.ini");
    EXPECT_EQ(settings->readString("Certificate", "Fingerprint"), "00112233445566778899AABBCCDDEEFF00112233");
    EXPECT_EQ(page.OwnCertificateStore(), "CA");
    // No such certificate in the store: the page has none, and says so.
    EXPECT_EQ(page.OwnFingerprint(), "");
    EXPECT_EQ(page.OwnCertificateObject(), nullptr);
    EXPECT_TRUE(told.isEmpty()) << told.join("\n").toStdString();
}

TEST_F(PkiPageAlone, NoOfferOnOpenWithoutAnEngine)
{
    engine.loaded = false;
    EXPECT_FALSE(page.OfferSignatureOrKeyExchange(root.sub("home") + "/drive.vmq", false));
    EXPECT_FALSE(page.HasNamedProperty(root.sub("home") + "/drive.vmq", "sig"));
    EXPECT_TRUE(told.isEmpty());
    EXPECT_TRUE(engine.calls.empty());
}

} // namespace
