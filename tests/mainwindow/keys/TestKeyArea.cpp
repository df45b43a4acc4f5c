// The key area without the window: a recording host for the card, the token and the engine's cache.

#include "credentials/KeyboardEntryDlg.h"
#include "credentials/PasswordDlg.h"
#include "credentials/TouchKeyboard.h"
#include "credentials/WordListFileBuilder.h"
#include "credentials/PasswordEditWipe.h"
#include "credentials/TfmKeyDisk.h"
#include "credentials/TfmNewPwd.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/keys/KeySource.h"
#include "platform/DialogSeam.h"
#include "support/Screenshot.h"

#include "support/EntropyMoves.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QWidget>

#include <string>
#include <vector>

namespace {

// The key-file wizard to its password page: a protected file, and the mouse moved until the
// pool is full.
void startProtectedKeyFile(QDialog& form)
{
    form.findChild<QRadioButton*>("rbVerschluesselt")->setChecked(true);
    form.findChild<QPushButton*>("btnWeiter")->click();
    vmqtest::moveMouseOverEntropyPicture(form);
}

// A card or a token as a key source, recording what the key area asked of it in one log.
class RecordingKeySource : public vmq::KeySource {
public:
    RecordingKeySource(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) { }

    bool support = false, givesKey = true;

    bool Support() const override { return support; }
    void HandToPasswordDialog(vmq::TPasswordDlg&) override { log.push_back(name + " to dialog"); }
    bool ReadKey(int) override
    {
        log.push_back(name);
        return givesKey;
    }

private:
    std::string name;
    std::vector<std::string>& log;
};

// The card and the token beside the key area, and the engine's cache that a batch's end clears.
class RecordingKeyHost {
public:
    std::vector<std::string> log;
    RecordingKeySource card { "card", log }, token { "token", log };
    void connect(vmq::KeyArea& keys)
    {
        keys.SetKeySources(&card, &token);
        QObject::connect(&keys, &vmq::KeyArea::startBatchFinished, [this] { log.push_back("driver cache"); });
    }
};

class KeyAreaAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        keys.Session().MakeSessionPad();
        host.connect(keys);
    }
    // The password dialog is answered with text, or cancelled for an empty one.
    void answerPasswordDialog(const QString& text)
    {
        dialogs.onDialog([text](QDialog& d) {
            if (auto* dlg = qobject_cast<vmq::TPasswordDlg*>(&d)) {
                if (text.isEmpty()) {
                    dlg->findChild<QPushButton*>("btnCancel")->click();
                } else {
                    dlg->findChild<QLineEdit*>("edPassword")->setText(text);
                    dlg->findChild<QPushButton*>("btnOK")->click();
                }
            }
            return d.result();
        });
    }

    vmq::ScriptedDialogs dialogs;
    QWidget window;
    RecordingKeyHost host;
    vmq::ProgramOptions options; // the card is asked first only where a case says so
    vmq::MessageDialogs messages { &window };
    vmq::KeyArea keys { options, messages, &window };
};

TEST_F(KeyAreaAlone, ThePasswordDialogGivesTheKeyAndACancelKeepsNone)
{
    answerPasswordDialog("geheim");
    ASSERT_TRUE(keys.GetPassword(1, false, "Kennwort"));
    EXPECT_TRUE(keys.Material().hasKey());
    EXPECT_EQ(keys.Material().clearCurrentKeyCopy().view(), "geheim");
    EXPECT_EQ(dialogs.dialogs(), (std::vector<QString> { "vmq::TPasswordDlg" }));

    keys.ClearCurrentKey();
    answerPasswordDialog(QString());
    EXPECT_FALSE(keys.GetPassword(1, false, "Kennwort"));
    EXPECT_FALSE(keys.Material().hasKey());
}

TEST_F(KeyAreaAlone, TheCardOrTheTokenIsAskedFirstWhenSoSet)
{
    struct Case {
        const char* name;
        bool firstSmartCard, cardSupport, tokenSupport, tokenOpening;
        std::vector<std::string> asked; // the host's log
        size_t dialogsShown;
    };
    const Case cases[] = {
        { "card first", true, true, false, false, { "card" }, 0 },
        { "a token opens its favourites", true, true, true, true, { "token" }, 0 },
        { "no card reader", true, false, false, false, {}, 1 },
        { "password first", false, true, false, false, { "card to dialog" }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options.VelmorandeCard = c.firstSmartCard;
        host.card.support = c.cardSupport;
        host.token.support = c.tokenSupport;
        keys.SetTokenOpening(c.tokenOpening);
        host.log.clear();
        dialogs.clear();
        answerPasswordDialog("geheim");
        EXPECT_TRUE(keys.GetPassword(1, false, "Kennwort"));
        std::vector<std::string> asked;
        for (const std::string& entry : host.log)
            if (entry != "token to dialog")
                asked.push_back(entry);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(dialogs.dialogs().size(), c.dialogsShown);
    }
}

// A new drive key that begins with "###" would read as no key at all: the new-password dialog
// takes it, but it does not become the key. The user is told, the key held before stays, and a
// good password typed next is taken.
TEST_F(KeyAreaAlone, ANewDriveKeyBeginningWithThreeHashesIsRefused)
{
    vmq::ScopedEditWipePause noPause([](int) {});
    QString typed;
    dialogs.onMessage([](const vmq::MessageRequest&) { return vmq::MessageAnswer { vmq::mrOk, false }; });
    dialogs.onDialog([&typed](QDialog& d) {
        if (qobject_cast<vmq::TfmNewPwd*>(&d)) {
            d.findChild<QLineEdit*>("edPassword")->setText(typed);
            d.findChild<QLineEdit*>("edRepeat")->setText(typed);
            d.findChild<QPushButton*>("btnAccept")->click();
        }
        return d.result();
    });
    keys.SetCachedPassword("alt", std::string());
    for (const char* refused : { "###Wald-und-Wiese-17", "$23$23$23Wald-und-Wiese-17" }) {
        SCOPED_TRACE(refused);
        typed = QString::fromUtf8(refused);
        dialogs.clear();
        EXPECT_FALSE(keys.GetPassword(0, false, QString()));
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.lastMessage().text, "Kein gültiges Passwort!!!");
        EXPECT_EQ(keys.Material().clearCurrentKeyCopy().view(), "alt");
    }
    typed = "Wald-und-Wiese-17";
    dialogs.clear();
    EXPECT_TRUE(keys.GetPassword(0, false, QString()));
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(keys.Material().clearCurrentKeyCopy().view(), "Wald-und-Wiese-17");
}

TEST_F(KeyAreaAlone, TheEndOfABatchOfOpensDropsTheCachedPasswordAndTheDriversCache)
{
    keys.SetCachedPassword("geheim", "/k.vmk");
    keys.Material().cacheCurrentKey(); // as the first open of a batch keeps its key for the others
    ASSERT_TRUE(keys.Material().hasCachedPassword());
    keys.FinishStartBatch();
    EXPECT_FALSE(keys.Material().hasCachedPassword());
    EXPECT_EQ(host.log, (std::vector<std::string> { "driver cache" }));
}

} // namespace

// A key file made with a password longer than a drive password may be is opened with that same
// password again: made through the key-file wizard, read back through the key-file dialog.
TEST_F(KeyAreaAlone, AKeyFileMadeWithALongPasswordOpensWithIt)
{
    vmq::ScopedEditWipePause noPause([](int) {});
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath("lang.vmk");
    const QString password = QString(140, 'k') + QString::fromUtf8("äöüßÄÖÜ€éè"); // 150 characters, 161 bytes
    ASSERT_EQ(password.size(), 150);
    bool making = true;
    dialogs.onMessage([](const vmq::MessageRequest& m) {
        return vmq::MessageAnswer { (m.buttons & vmq::mbYes) ? int(vmq::mrYes) : int(vmq::mrOk), false };
    });
    dialogs.onDialog([&](QDialog& d) {
        if (auto* chooser = qobject_cast<QFileDialog*>(&d)) {
            chooser->selectFile(file);
            return int(QDialog::Accepted);
        }
        if (qobject_cast<vmq::TfmNewPwd*>(&d) || qobject_cast<vmq::TPasswordDlg*>(&d)) {
            d.findChild<QLineEdit*>("edPassword")->setText(password);
            if (auto* repeat = d.findChild<QLineEdit*>("edRepeat"))
                repeat->setText(password);
            d.findChild<QPushButton*>(qobject_cast<vmq::TfmNewPwd*>(&d) ? "btnAccept" : "btnOK")->click();
            return d.result();
        }
        if (qobject_cast<vmq::TfmKeyDisk*>(&d) && making) {
            startProtectedKeyFile(d);
            d.findChild<QPushButton*>("btnWeiter")->click(); // the password page, to the validity
            d.findChild<QPushButton*>("btnWeiter")->click(); // saved, and used at once
        } else if (auto* reader = qobject_cast<vmq::TfmKeyDisk*>(&d)) {
            // The main window's reading mode keeps the way to make a new key file.
            EXPECT_EQ(reader->DialogMode(), 1);
            auto* create = d.findChild<QPushButton*>("btnErzeugen");
            EXPECT_TRUE(create && create->isVisible());
            vmqtest::saveShot(d, "keyfile-read-from-window");
            d.findChild<QPushButton*>("btnOeffnen")->click();
            d.findChild<QPushButton*>("btnUebernehmen")->click();
        }
        return d.result();
    });
    ASSERT_TRUE(keys.GetKeyDisk(false));
    const vmq::SecureString made = keys.Material().clearCurrentKeyCopy();
    EXPECT_EQ(made.size(), 100u);

    making = false;
    keys.ClearCurrentKey();
    dialogs.clear();
    ASSERT_TRUE(keys.GetKeyDisk(true));
    for (const vmq::MessageRequest& m : dialogs.messages())
        EXPECT_NE(m.text, QString::fromUtf8("Das von Ihnen angegebene Schlüsselpasswort ist falsch!"));
    EXPECT_EQ(keys.Material().clearCurrentKeyCopy().view(), made.view());
    EXPECT_EQ(keys.Material().keyFilePath, file.toStdString()) << "the key arrives with its file";
}

// A new key file's password that the dialog accepts but that decodes to nothing is told as
// such, not taken for a cancel.
TEST_F(KeyAreaAlone, AKeyFilePasswordThatDecodesToNothingIsTold)
{
    vmq::ScopedEditWipePause noPause([](int) {});
    int wizardPage = 0;
    dialogs.onMessage([](const vmq::MessageRequest&) { return vmq::MessageAnswer { vmq::mrOk, false }; });
    dialogs.onDialog([&](QDialog& d) {
        if (auto* newPassword = qobject_cast<vmq::TfmNewPwd*>(&d)) {
            d.findChild<QLineEdit*>("edPassword")->setText("ab$");
            d.findChild<QLineEdit*>("edRepeat")->setText("ab$");
            d.findChild<QPushButton*>("btnAccept")->click();
            return newPassword->result();
        }
        if (auto* form = qobject_cast<vmq::TfmKeyDisk*>(&d)) {
            startProtectedKeyFile(d);
            wizardPage = form->WizardPage();
            EXPECT_FALSE(d.findChild<QPushButton*>("btnWeiter")->isEnabled());
        }
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(keys.GetKeyDisk(false));
    EXPECT_EQ(wizardPage, 3);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.lastMessage().text, "Kein gültiges Passwort!!!");
}

// The word list the window loads rates what is clicked on the keyboard of the password dialog,
// as it rates a new password: a word not in the list is not shown as found.
TEST_F(KeyAreaAlone, ThePasswordDialogsKeyboardRatesAgainstTheLoadedWordList)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string list = folder.filePath("VelmorandeWordList.dic").toStdString();
    vmqtest::WriteWordListFile(list, { "geheim", "passwort" });
    keys.LoadWordList(QString::fromStdString(list));

    bool rated = false;
    dialogs.onDialog([&](QDialog& d) {
        if (auto* password = qobject_cast<vmq::TPasswordDlg*>(&d)) {
            password->findChild<QPushButton*>("btnKeyboard")->click();
        } else if (auto* keyboard = qobject_cast<vmq::TKeyboardEntryDlg*>(&d)) {
            for (int key : { 27, 27, 27 })
                keyboard->Keyboard()->KeyButton(key)->click();
            rated = true;
            EXPECT_TRUE(keyboard->findChild<QLabel*>("imgWordFound")->isHidden());
            EXPECT_FALSE(keyboard->findChild<QLabel*>("imgWordNotFound")->isHidden());
        }
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(keys.GetPassword(1, false, "Kennwort"));
    EXPECT_TRUE(rated);
}
