// The launcher's password dialog and the key-file dialog it opens, driven through their controls
// over a started session (the help document and the key hand-over are the session's).

#include "support/Screenshot.h"
#include "launcher/LauncherPasswordDlg.h"

#include "credentials/KeyFile.h"
#include "credentials/TfmKeyDisk.h"

#include "LauncherSessionTest.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QTextDocumentFragment>
#include <QTimer>

#include <gtest/gtest.h>

using vmq::SecureString;
using vmq::TPasswordDlg;
using vmq::VagantSession;
using vmq::VagantStart;

namespace {

class LauncherPasswordDlgTest : public vmqtest::LauncherSessionTest {
protected:
    void SetUp() override
    {
        LauncherSessionTest::SetUp();
        if (IsSkipped())
            return;
        session = std::make_unique<VagantSession>(environment());
        ASSERT_EQ(VagantStart::ShowWindow, session->Start({ "-v=" + f.drive, "-se", "-nw" }));
    }

    static QString shownText(const QLabel& label) { return QTextDocumentFragment::fromHtml(label.text()).toPlainText(); }

    std::unique_ptr<VagantSession> session;
};

} // namespace

// A file name is text: whatever it holds, the prompt shows it as it is.
TEST_F(LauncherPasswordDlgTest, ThePromptShowsTheDriveNameAsItIs)
{
    for (const QString& name : { QStringLiteral("Reise.vmq"), QStringLiteral("Akte<1> & Co.vmq"),
                                QStringLiteral("<b>fett</b>.vmq") }) {
        SCOPED_TRACE(name.toStdString());
        const QString prompt = QString::fromUtf8("Passwort eingeben für Laufwerk >>") + name + " <<";
        QString shown;
        dialogs.onDialog([&](QDialog& d) {
            auto& dialog = dynamic_cast<TPasswordDlg&>(d);
            shown = shownText(*dialog.findChild<QLabel*>("lblHint"));
            vmqtest::saveShot(dialog, "launcher-password-prompt");
            dialog.findChild<QPushButton*>("btnCancel")->click();
            return d.result();
        });
        SecureString typed;
        EXPECT_FALSE(vmq::RunLauncherPasswordDialog(*session, nullptr, prompt, typed));
        EXPECT_EQ(prompt.toStdString(), shown.toStdString());
    }
}

// The launcher's variant: no focus in the edit by itself, the edit ends empty after OK, and the
// secret comes back whole (the launcher cuts a drive password itself).
TEST_F(LauncherPasswordDlgTest, TheEditIsLeftEmptyAndTheSecretComesBackUncut)
{
    const QString longPassword = QString(150, QLatin1Char('p')) + "$41";
    QString afterOk = "not looked at";
    dialogs.onDialog([&](QDialog& d) {
        auto* edit = d.findChild<QLineEdit*>("edPassword");
        edit->setText(longPassword);
        d.findChild<QPushButton*>("btnOK")->click();
        afterOk = edit->text();
        return d.result();
    });
    SecureString typed;
    ASSERT_TRUE(vmq::RunLauncherPasswordDialog(*session, nullptr, "Passwort", typed));
    EXPECT_EQ(std::string(150, 'p') + "A", std::string(typed.view()));
    EXPECT_TRUE(afterOk.isEmpty()) << afterOk.toStdString();
}

TEST_F(LauncherPasswordDlgTest, ShownOnScreenTheEditDoesNotTakeTheFocus)
{
    dialogs.setShowReal(true);
    QLineEdit* edit = nullptr;
    bool focusChecked = false, focusInEdit = true, focusTimerRunning = true;
    // Once the dialog is on screen and active: where the focus is, and whether a timer would move it.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TPasswordDlg*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isActiveWindow())
            return;
        poll.stop();
        edit = dialog->findChild<QLineEdit*>("edPassword");
        focusInEdit = QApplication::focusWidget() == edit;
        focusTimerRunning = false;
        for (QTimer* t : dialog->findChildren<QTimer*>())
            focusTimerRunning = focusTimerRunning || (t->isSingleShot() && t->isActive());
        focusChecked = true;
        dialog->findChild<QPushButton*>("btnCancel")->click();
    });
    poll.start();
    SecureString typed;
    EXPECT_FALSE(vmq::RunLauncherPasswordDialog(*session, nullptr, "Passwort", typed));
    ASSERT_TRUE(focusChecked);
    EXPECT_FALSE(focusInEdit);
    EXPECT_FALSE(focusTimerRunning);
}

// "Schlüsseldatei": the key-file dialog's open dialog has the launcher's title, its help shows the
// launcher's notes, and a protected key file with a long password opens and hands its key over.
TEST_F(LauncherPasswordDlgTest, TheKeyFileDialogOpensLoadsAndHelps)
{
    const std::string keyFile = f.fx.sub("stick/Akte<b>1.vmk");
    const std::string password(150, 'k');
    {
        SecureString pool(std::string(vmq::KeyFile::PoolSize, 'x'));
        std::string error;
        ASSERT_TRUE(vmq::KeyFile::WriteImage(keyFile, vmq::KeyFile::EncodeProtected(pool, password, 0, 0x7FFFFFFF),
                                             &error))
            << error;
    }
    QString openTitle;
    int passwordDialogs = 0;
    dialogs.onDialog([&](QDialog& d) {
        if (auto* p = qobject_cast<TPasswordDlg*>(&d)) {
            if (++passwordDialogs == 1) {
                p->findChild<QPushButton*>("btnKeyFile")->click(); // the key-file dialog follows
            } else {
                p->findChild<QLineEdit*>("edPassword")->setText(QString::fromStdString(password));
                p->findChild<QPushButton*>("btnOK")->click();
            }
            return d.result();
        }
        if (auto* open = qobject_cast<QFileDialog*>(&d)) {
            openTitle = open->windowTitle();
            return int(QDialog::Rejected);
        }
        if (auto* k = qobject_cast<vmq::TfmKeyDisk*>(&d)) {
            k->findChild<QPushButton*>("btnOeffnen")->click();
            QPushButton* help = nullptr;
            for (QPushButton* b : k->findChildren<QPushButton*>())
                if (b->text() == "&Hilfe" && b->isVisibleTo(k))
                    help = b;
            EXPECT_NE(help, nullptr);
            if (help)
                help->click();
            EXPECT_TRUE(k->OpenKeyFile(QString::fromStdString(keyFile)));
            auto* name = k->findChild<QLabel*>("lblKeyFileName");
            EXPECT_TRUE(name->text().endsWith("Akte<b>1.vmk")) << name->text().toStdString();
            EXPECT_TRUE(name->textFormat() == Qt::PlainText || !Qt::mightBeRichText(name->text()))
                << "the name is shown as markup";
            k->findChild<QPushButton*>("btnUebernehmen")->click();
            return d.result();
        }
        ADD_FAILURE() << d.metaObject()->className();
        return int(QDialog::Rejected);
    });
    SecureString typed;
    EXPECT_TRUE(vmq::RunLauncherPasswordDialog(*session, nullptr, "Passwort", typed));
    EXPECT_EQ("Schlüsseldatei laden", openTitle.toStdString());
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ("Hinweise Velmorande Quor Vagant.pdf", std::filesystem::path(opened[0]).filename());
    EXPECT_EQ(2, passwordDialogs);
    EXPECT_FALSE(session->CachedPasswordIsWiped()) << "no key handed over";
    EXPECT_TRUE(typed.empty());
}
