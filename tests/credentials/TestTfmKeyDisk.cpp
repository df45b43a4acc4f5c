/*
 * Tests the key-disk form and its helpers. It covers wizard page order, creating plain and
 * password-protected key files from mouse-gathered entropy, validity periods, the errors when
 * reading key files, ReadKeyFileKey, wiping, modes, drive-letter medium checks and the
 * removable-medium hint. The tests drive TfmKeyDisk by calling its button handlers directly, while
 * a ScriptedDialogs instance answers file choosers, password prompts and message boxes. Where
 * randomness is replaced by zeros, the saved pool depends only on the mouse path, so expectedPool
 * can rebuild it. Key files go under VMQ_SYSTEM_ROOT/keys.
 */
#include "credentials/DosDateTime.h"
#include "credentials/EntropyPool.h"
#include "credentials/KeyDiskMedium.h"
#include "credentials/KeyDiskWizard.h"
#include "credentials/KeyFile.h"
#include "credentials/PasswordDlg.h"
#include "credentials/PasswordEditWipe.h"
#include "credentials/TfmKeyDisk.h"
#include "platform/DialogSeam.h"
#include "platform/DriveLetters.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLocale>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include "TestFiles.h"

#include "support/EntropyMoves.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace vmq;
using vmqtest::readAll;
using vmqtest::writeAll;
namespace fs = std::filesystem;

namespace {

// This random source fills with zeros, so nothing but the mouse positions reaches the pool.
void zeroRandom(uint8_t* out, size_t size) { std::fill(out, out + size, 0); }

std::string keyDir()
{
    // VMQ_SYSTEM_ROOT must be set; the keys folder is created on each call if it is missing.
    const std::string dir = std::string(std::getenv("VMQ_SYSTEM_ROOT")) + "/keys";
    fs::create_directories(dir);
    return dir;
}

// 256 pointer moves over the picture, sent as real mouse events.
void moveMouse(TfmKeyDisk& form)
{
    vmqtest::moveMouseOverEntropyPicture(form);
}

// The pool the same moves give, to compare with what was saved.
SecureString expectedPool(TfmKeyDisk& form)
{
    // Replays the same path relative to the picture: move i goes to (i mod 200, 7i mod 150). For
    // example, i = 30 lands at (30, 60) from the picture's corner. The clone keeps the bytes after
    // the local pool is gone.
    auto* picture = form.findChild<QLabel*>("imgEntropy");
    EntropyPool pool(zeroRandom);
    for (int i = 0; i < 256; ++i)
        pool.AddMousePosition(i % 200 + picture->x(), (i * 7) % 150 + picture->y());
    return pool.Bytes().clone();
}

// Scripts the file dialogs (choosing `file`) and the password prompts (typing `password`).
void scriptDialogs(ScriptedDialogs& script, const QString& file, const QString& password, const QString& repeat = {})
{
    // File choosers select the given file and accept. A TPasswordDlg has its wipe pause silenced
    // and must show no card button and a disabled key-file button; the password is typed, OK is
    // clicked, and the dialog's own result is returned. Other dialogs that have an edtPassword get
    // the password, plus the repeat if they have edtRepeat, and are accepted. All remaining
    // dialogs are rejected.
    script.onDialog([=](QDialog& dialog) {
        if (auto* chooser = qobject_cast<QFileDialog*>(&dialog)) {
            chooser->selectFile(file);
            return int(QDialog::Accepted);
        }
        if (auto* passwordDlg = qobject_cast<TPasswordDlg*>(&dialog)) {
            ScopedEditWipePause noPause([](int) {});
            EXPECT_FALSE(passwordDlg->findChild<QPushButton*>("btnSmartCard")->isVisibleTo(passwordDlg));
            EXPECT_FALSE(passwordDlg->findChild<QPushButton*>("btnKeyFile")->isEnabled());
            passwordDlg->findChild<QLineEdit*>("edPassword")->setText(password);
            passwordDlg->findChild<QPushButton*>("btnOK")->click();
            return dialog.result();
        }
        auto* edit = dialog.findChild<QLineEdit*>("edtPassword");
        if (!edit)
            return int(QDialog::Rejected);
        edit->setText(password);
        if (auto* again = dialog.findChild<QLineEdit*>("edtRepeat"))
            again->setText(repeat.isNull() ? password : repeat);
        return int(QDialog::Accepted);
    });
}

// Collects the message-box texts in the order they were shown.
std::vector<QString> texts(const ScriptedDialogs& script)
{
    std::vector<QString> out;
    for (const MessageRequest& m : script.messages())
        out.push_back(m.text);
    return out;
}

} // namespace

TEST(KeyDiskWizard, PageOrder)
{
    // Index 0 is unused. Next goes 1→2→3→4→5, stays at 5, and closes from 6.
    const int next[] = {0, 2, 3, 4, 5, 5, KeyDiskWizard::Close};
    for (int page = 1; page <= 6; ++page)
        EXPECT_EQ(KeyDiskWizard::Next(page), next[page]) << page;
    const int backProtected[] = {0, 1, 1, 1, 3, 4, 5};
    for (int page = 1; page <= 6; ++page) {
        EXPECT_EQ(KeyDiskWizard::Back(page, false), backProtected[page]) << page;
        // With the flag set, Back always returns to page 1; without it, pages 2 and 3 go to 1, and
        // 4, 5 and 6 each go one page back.
        EXPECT_EQ(KeyDiskWizard::Back(page, true), 1) << page;
    }
}

TEST(TfmKeyDisk, WizardMakesAPlainKeyFileAndUsesIt)
{
    ScriptedDialogs script;
    const QString path = QString::fromStdString(keyDir() + "/plain.vmk");
    scriptDialogs(script, path, {});
    // Yes is answered wherever it is offered, and OK elsewhere, so the new key is used at once.
    script.onMessage([](const MessageRequest& m) {
        return MessageAnswer{m.buttons & mbYes ? int(mrYes) : int(mrOk), false};
    });

    TfmKeyDisk form;
    form.SetRandomSource(zeroRandom);
    SecureString received;
    QString receivedFile;
    form.SetKeyReceiver([&](SecureString key, const QString& file) {
        received = std::move(key);
        receivedFile = file;
    });
    form.SetKeyDiskMode(0);
    form.show();
    form.btnWeiterClick();
    ASSERT_EQ(form.WizardPage(), 2);
    // No password prompt comes up for a plain key file: the 256 moves finish the pool and the file
    // is saved right away.
    moveMouse(form);

    const std::string saved = readAll(path.toStdString());
    // A plain key file holds the pool bytes unchanged. The receiver gets its first 100 bytes
    // together with the path.
    EXPECT_EQ(saved, expectedPool(form).view());
    EXPECT_EQ(received.view(), saved.substr(0, 100));
    EXPECT_EQ(receivedFile, path);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    const auto shown = texts(script);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].startsWith("Legen Sie unbedingt eine Sicherungskopie"));
    EXPECT_EQ(shown[1], "Soll die neue Schlüsseldatei sofort benutzt werden?");
    EXPECT_EQ(script.messages()[0].caption, "WICHTIG");
}

TEST(TfmKeyDisk, WizardMakesAProtectedKeyFileThatReadsBack)
{
    ScriptedDialogs script;
    const QString path = QString::fromStdString(keyDir() + "/prot.vmk");
    scriptDialogs(script, path, "Passwort1");
    // No is answered to "use it now", so the wizard moves on to its finished page instead of
    // closing.
    script.onMessage([](const MessageRequest& m) { return MessageAnswer{m.buttons & mbYes ? int(mrNo) : int(mrOk), false}; });

    SecureString pool;
    {
        TfmKeyDisk form;
        form.SetRandomSource(zeroRandom);
        form.SetKeyDiskMode(0);
        form.show();
        form.findChild<QRadioButton*>("rbVerschluesselt")->setChecked(true);
        form.btnWeiterClick();
        moveMouse(form);
        ASSERT_EQ(form.WizardPage(), 3);
        pool = expectedPool(form);
        form.btnWeiterClick();
        ASSERT_EQ(form.WizardPage(), 4);
        EXPECT_TRUE(form.findChild<QCheckBox*>("cbUnbegrenzt")->isChecked());
        form.btnWeiterClick(); // saves, then "no" to using it now
        ASSERT_EQ(form.WizardPage(), 6);
        EXPECT_TRUE(form.findChild<QLabel*>("lblFinished")->text().contains("erfolgreich erstellt"));
        EXPECT_TRUE(form.findChild<QLabel*>("lblFinished")->text().contains("<font color=\"#ff0000\">WICHTIG"))
            << "the warning line is red";
        form.btnWeiterClick();
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
    const std::string saved = readAll(path.toStdString());
    // A protected file is 284 bytes; ReadPageMessages uses one byte less to trigger the format
    // error.
    ASSERT_EQ(saved.size(), 284u);
    KeyFile::Content content;
    ASSERT_EQ(KeyFile::DecodeProtected(saved, "Passwort1", 0x7FFFFFFF, content), KeyFile::Status::Ok);
    EXPECT_TRUE(content.unlimited);
    EXPECT_EQ(content.key.view(), pool.view().substr(0, 100));

    script.clear();
    TfmKeyDisk reader;
    reader.SetKeyDiskMode(1);
    EXPECT_TRUE(reader.OpenKeyFile(path));
    EXPECT_EQ(reader.GetKeyString().view(), pool.view().substr(0, 100));
    EXPECT_EQ(reader.findChild<QLabel*>("lblKeyFileName")->text(), path);
    // A protected file opened in mode 1 shows the unlimited validity in the validity field and
    // raises no message.
    EXPECT_EQ(reader.findChild<QLineEdit*>("edtValidFrom")->text(), "unbegrenzt");
    EXPECT_TRUE(script.messages().empty());
}

TEST(TfmKeyDisk, WizardWritesTheChosenValidityPeriod)
{
    ScriptedDialogs script;
    const QString path = QString::fromStdString(keyDir() + "/limited.vmk");
    scriptDialogs(script, path, "pw");
    script.onMessage([](const MessageRequest& m) { return MessageAnswer{m.buttons & mbYes ? int(mrNo) : int(mrOk), false}; });

    // A fixed start time. SetClock later places "now" inside the period and then after it.
    const QDateTime from(QDate(2046, 3, 1), QTime(10, 0, 0));
    {
        TfmKeyDisk form;
        form.SetKeyDiskMode(0);
        form.findChild<QRadioButton*>("rbVerschluesselt")->setChecked(true);
        form.btnWeiterClick();
        moveMouse(form);
        form.btnWeiterClick();
        ASSERT_EQ(form.WizardPage(), 4);
        auto* unlimited = form.findChild<QCheckBox*>("cbUnbegrenzt");
        auto* validFrom = form.findChild<QDateTimeEdit*>("dtpValidFrom");
        auto* validTo = form.findChild<QDateTimeEdit*>("dtpValidTo");
        EXPECT_FALSE(validFrom->isEnabled());
        unlimited->setChecked(false);
        // Unchecking the unlimited box is what enables the two date pickers.
        EXPECT_TRUE(validFrom->isEnabled() && validTo->isEnabled());
        validFrom->setDateTime(from);
        EXPECT_EQ(validTo->dateTime(), from.addDays(1)) << "valid-to follows valid-from";
        EXPECT_EQ(validTo->minimumDate(), from.date().addDays(1));
        form.btnWeiterClick();
        ASSERT_EQ(form.WizardPage(), 6);
    }
    KeyFile::Content content;
    // Decoding succeeds with a time one hour into the period, and the stored bounds are the chosen
    // start and start plus one day.
    ASSERT_EQ(KeyFile::DecodeProtected(readAll(path.toStdString()), "pw", ToDosDateTime(from.addSecs(3600)), content),
              KeyFile::Status::Ok);
    EXPECT_EQ(content.validFrom, ToDosDateTime(from));
    EXPECT_EQ(content.validTo, ToDosDateTime(from.addDays(1)));

    script.clear();
    script.onMessage([](const MessageRequest&) { return MessageAnswer{mrOk, false}; });
    TfmKeyDisk reader;
    reader.SetClock([&] { return from.addSecs(60); });
    ASSERT_TRUE(reader.OpenKeyFile(path));
    EXPECT_EQ(reader.findChild<QLineEdit*>("edtValidFrom")->text(), QLocale().toString(from.date(), QLocale::ShortFormat));
    reader.SetClock([&] { return from.addDays(2); });
    // Two days after the start the period is over: opening fails, the expiry message is shown, and
    // the valid-to field reads the invalid text.
    EXPECT_FALSE(reader.OpenKeyFile(path));
    EXPECT_EQ(script.lastMessage().text, "Ihre Schlüsseldatei ist abgelaufen!");
    EXPECT_EQ(reader.findChild<QLineEdit*>("edtValidTo")->text(), "ungültig");
}

TEST(TfmKeyDisk, CancelledOrEmptyPasswordsStopTheWizard)
{
    ScriptedDialogs script;
    // Every dialog is rejected, so the password prompt after the mouse page counts as cancelled.
    script.onDialog([](QDialog&) { return int(QDialog::Rejected); });
    TfmKeyDisk form;
    form.SetKeyDiskMode(0);
    form.findChild<QRadioButton*>("rbVerschluesselt")->setChecked(true);
    form.btnWeiterClick();
    moveMouse(form);
    EXPECT_EQ(form.WizardPage(), 1) << "a cancelled password goes back to the first page";

    scriptDialogs(script, {}, "");
    // An empty password passed both entries, but it gives the invalid-password message and leaves
    // the wizard on page 3 with Weiter disabled.
    script.answer(mrOk);
    form.btnWeiterClick();
    moveMouse(form);
    EXPECT_EQ(form.WizardPage(), 3);
    EXPECT_EQ(script.lastMessage().text, "Kein gültiges Passwort!!!");
    EXPECT_EQ(script.lastMessage().caption, "Velmorande Quor");
    EXPECT_FALSE(form.findChild<QPushButton*>("btnWeiter")->isEnabled());

    script.clear();
    scriptDialogs(script, {}, "eins", "zwei");
    // Going back and forward again reaches the password prompt once more with the mismatched
    // entries.
    form.btnZurueckClick();
    form.btnWeiterClick();
    moveMouse(form);
    EXPECT_EQ(form.WizardPage(), 1) << "two different entries count as cancelled";
}

TEST(TfmKeyDisk, OverwritingAsksFirstAndNoKeepsTheOldFile)
{
    ScriptedDialogs script;
    const std::string path = keyDir() + "/old.vmk";
    const std::string old(256, 'A');
    writeAll(path, old);
    scriptDialogs(script, QString::fromStdString(path), {});
    // No is answered to the overwrite question, which must leave the old 256 bytes in place.
    script.answer(mrNo);

    TfmKeyDisk form;
    form.SetKeyDiskMode(0);
    form.btnWeiterClick();
    moveMouse(form);
    ASSERT_FALSE(script.messages().empty());
    EXPECT_TRUE(script.messages()[0].text.contains("gibt es bereits"));
    EXPECT_EQ(script.messages()[0].defaultResult, int(mrNo)) << "the answer that keeps the old file is the default";
    EXPECT_EQ(readAll(path), old);
    EXPECT_EQ(form.WizardPage(), 1) << "declining acts as back";
}

TEST(TfmKeyDisk, ReadPageMessages)
{
    const std::string dir = keyDir();
    writeAll(dir + "/short.vmk", std::string(283, 'x'));
    const SecureString pool(std::string(256, '\x42'));
    std::string error;
    ASSERT_TRUE(KeyFile::WriteImage(dir + "/p.vmk", KeyFile::EncodeProtected(pool, "pw", 1, 1), &error));
    // These are DOS date-time values: years since 1980 from bit 25 up, month 1 at bit 21, day 1 at
    // bit 16, time zero. Offsets 40 and 41 give a period already over; 100 and 101 give one not
    // yet begun.
    const uint32_t past = (40u << 25) | (1u << 21) | (1u << 16), past2 = (41u << 25) | (1u << 21) | (1u << 16);
    ASSERT_TRUE(KeyFile::WriteImage(dir + "/expired.vmk", KeyFile::EncodeProtected(pool, "pw", past, past2), &error));
    const uint32_t future = (100u << 25) | (1u << 21) | (1u << 16), future2 = (101u << 25) | (1u << 21) | (1u << 16);
    ASSERT_TRUE(KeyFile::WriteImage(dir + "/future.vmk", KeyFile::EncodeProtected(pool, "pw", future, future2), &error));

    struct Case {
        const char* file;
        const char* password;
        const char* message;
        bool asked;
    } cases[] = {
        {"short.vmk", "pw", "Schlüsseldatei hat falsches Format!", false},
        {"p.vmk", "falsch", "Das von Ihnen angegebene Schlüsselpasswort ist falsch!", true},
        {"expired.vmk", "pw", "Ihre Schlüsseldatei ist abgelaufen!", true},
        {"future.vmk", "pw", "Ihre Schlüsseldatei ist noch nicht gültig!", true},
    };
    for (const Case& c : cases) {
        ScriptedDialogs script;
        int asked = 0;
        script.answer(mrOk);
        TfmKeyDisk form;
        // This hook replaces the password dialog. It counts calls, checks the caption, and
        // supplies the case's password.
        form.SetExistingPasswordPrompt([&](const QString& caption, SecureString& password) {
            ++asked;
            EXPECT_EQ(caption, "Passwort für Schlüsseldatei");
            password.assign(c.password);
            return true;
        });
        EXPECT_FALSE(form.OpenKeyFile(QString::fromStdString(dir + "/" + c.file))) << c.file;
        EXPECT_EQ(asked, c.asked ? 1 : 0) << c.file;
        ASSERT_EQ(script.messages().size(), 1u) << c.file;
        EXPECT_EQ(script.lastMessage().text, c.message) << c.file;
        EXPECT_TRUE(form.GetKeyString().empty()) << c.file;
        script.answer(mrOk);
        // After a failed read there is no key, so taking it over shows the invalid-key message.
        form.btnUebernehmenClick();
        EXPECT_EQ(script.lastMessage().text, "Schlüssel ist nicht gültig!") << c.file;
    }
}

TEST(TfmKeyDisk, ReadKeyFileKeyForTheMainWindow)
{
    const std::string dir = keyDir();
    std::string keyBytes(256, '\0');
    for (size_t i = 0; i < 256; ++i)
        keyBytes[i] = char(i);
    const SecureString pool(keyBytes);
    std::string error;
    ASSERT_TRUE(KeyFile::WriteImage(dir + "/m.vmk", KeyFile::EncodePlain(pool), &error));
    ASSERT_TRUE(KeyFile::WriteImage(dir + "/mp.vmk", KeyFile::EncodeProtected(pool, "pw", 3, 3), &error));

    ScriptedDialogs script;
    SecureString key;
    // A plain file yields its first 100 bytes. Because every byte value occurs, the key starts
    // with a zero byte.
    ASSERT_TRUE(ReadKeyFileKey(QString::fromStdString(dir + "/m.vmk"), key));
    EXPECT_EQ(key.size(), 100u);
    EXPECT_EQ(key.view(), keyBytes.substr(0, 100)) << "a key that begins with a zero byte stays whole";

    scriptDialogs(script, {}, "pw");
    // The protected file goes through the scripted TPasswordDlg with "pw".
    ASSERT_TRUE(ReadKeyFileKey(QString::fromStdString(dir + "/mp.vmk"), key));
    EXPECT_EQ(key.view(), keyBytes.substr(0, 100));

    script.answer(mrOk);
    auto cancelled = [](const QString&, SecureString&) { return false; };
    // A prompt that returns false makes the read fail and leaves the key empty.
    EXPECT_FALSE(ReadKeyFileKey(QString::fromStdString(dir + "/mp.vmk"), key, nullptr, cancelled));
    EXPECT_TRUE(key.empty());
    // A missing file is reported with the same wrong-format message as a short one.
    EXPECT_FALSE(ReadKeyFileKey(QString::fromStdString(dir + "/missing.vmk"), key));
    EXPECT_EQ(script.lastMessage().text, "Schlüsseldatei hat falsches Format!");
}

TEST(TfmKeyDisk, WipeKeyDiskForgetsTheKey)
{
    const std::string dir = keyDir();
    std::string error;
    ASSERT_TRUE(KeyFile::WriteImage(dir + "/w.vmk", KeyFile::EncodePlain(SecureString(std::string(256, 'w'))), &error));
    TfmKeyDisk form;
    ASSERT_TRUE(form.OpenKeyFile(QString::fromStdString(dir + "/w.vmk")));
    EXPECT_FALSE(form.GetKeyString().empty());
    form.WipeKeyDisk();
    EXPECT_TRUE(form.GetKeyString().empty());
    // Wiping clears both the key and the entropy pool's count.
    EXPECT_EQ(form.Pool().Count(), 0);
}

TEST(TfmKeyDisk, ModeTwoHidesTheCreateToggle)
{
    TfmKeyDisk form;
    form.SetKeyDiskMode(2);
    form.show();
    // Mode 2 hides the create toggle and presets reading; switching to mode 1 shows the toggle
    // again.
    EXPECT_FALSE(form.findChild<QPushButton*>("btnErzeugen")->isVisible());
    EXPECT_TRUE(form.findChild<QPushButton*>("btnEinlesen")->isChecked());
    form.SetKeyDiskMode(1);
    EXPECT_TRUE(form.findChild<QPushButton*>("btnErzeugen")->isVisible());
}

TEST(DriveHasMedium, MountedLettersOnly)
{
    const std::string root = std::getenv("VMQ_SYSTEM_ROOT");
    fs::create_directories(root + "/empty-mount");
    // Letters are mapped to folders through DriveLetters; E gets an existing empty folder and F a
    // path that does not exist.
    ASSERT_TRUE(DriveLetters::assign('E', root + "/empty-mount"));
    ASSERT_TRUE(DriveLetters::assign('F', root + "/gone"));
    // Letters are matched regardless of case, and a letter only has a medium when something is
    // mounted there.
    EXPECT_TRUE(DriveHasMedium('c')) << "C: is /";
    EXPECT_FALSE(DriveHasMedium('E')) << "a folder with nothing mounted";
    EXPECT_FALSE(DriveHasMedium('f')) << "a mount point that does not exist";
    EXPECT_FALSE(DriveHasMedium('Q')) << "a free letter";
    EXPECT_FALSE(IsRemovableDrive('E'));
    // Each non-letter must throw EConvertError with this exact text; returning normally is a
    // failure.
    for (char bad : {'1', '[', '@', ' '}) {
        try {
            DriveHasMedium(bad);
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "Not a valid drive ID");
        }
    }
}

// The hint to take the medium away asks about the key file's own path: a stick the desktop
// mounted under /media has no drive letter.
TEST(TfmKeyDisk, TheRemovableMediumHintFollowsTheFilesPath)
{
    const std::string dir = keyDir();
    std::string error;
    const QString path = QString::fromStdString(dir + "/stick.vmk");
    ASSERT_TRUE(KeyFile::WriteImage(path.toStdString(), KeyFile::EncodePlain(SecureString(std::string(256, 's'))), &error));
    for (const bool removable : {true, false}) {
        ScriptedDialogs script;
        QStringList asked;
        TfmKeyDisk form;
        // The probe is given the key file's own path, not a drive letter. The hint appears only
        // when the probe returns true.
        form.SetRemovableMediumProbe([&](const QString& file) {
            asked << file;
            return removable;
        });
        form.SetKeyReceiver([](SecureString, const QString&) {});
        ASSERT_TRUE(form.OpenKeyFile(path));
        form.findChild<QPushButton*>("btnUebernehmen")->click();
        EXPECT_EQ(asked, QStringList({path}));
        if (removable) {
            ASSERT_EQ(script.messages().size(), 1u);
            EXPECT_EQ(script.lastMessage().caption, "Hinweis");
            EXPECT_EQ(script.lastMessage().text, "Sie können den Datenträger mit Schlüsseldatei jetzt entfernen");
        } else {
            EXPECT_TRUE(script.messages().empty());
        }
    }
    EXPECT_FALSE(IsOnRemovableMedium(dir)) << "the test's folder is on no stick";
}
