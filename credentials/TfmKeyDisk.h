#pragma once

#include "credentials/KeyEntryPause.h"
#include "core/SecureString.h"
#include "credentials/EntropyPool.h"
#include "credentials/KeyFile.h"
#include "credentials/KeyFileReplacement.h"
#include "crypto/HashManager.h"

#include <QDateTime>
#include <QDialog>

#include <functional>

class QCheckBox;
class QDateTimeEdit;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QWidget;

namespace vmq {

// The key-file dialog: a six-page wizard that makes a key file from mouse movement, and a read
// page that opens one (asking for the password of a protected file). The formats and checks
// live in KeyFile and EntropyPool; this form holds the widgets and the state between pages.
class TfmKeyDisk : public QDialog {
    Q_OBJECT
public:
    // Where a valid key goes in UseKeyFile: the main window's SetCachedPassword, the
    // launcher's SetKeyFromKeyFile.
    using KeyReceiver = std::function<void(SecureString key, const QString& keyFile)>;
    // Asks for a password; false when cancelled. `password` may be left empty.
    using PasswordPrompt = std::function<bool(const QString& caption, SecureString& password)>;

    explicit TfmKeyDisk(QWidget* parent = nullptr);
    ~TfmKeyDisk() override;

    // 0 create, 1 read, 2 read without the create toggle.
    void SetKeyDiskMode(int mode);
    void SetKeyFileFolder(const QString& folder);
    // The title of the open dialog of the read page (the launcher has its own).
    void SetOpenDialogTitle(const QString& title) { m_openTitle = title; }
    // The key (KeyFile::KeyOfPool), or empty when the key is invalid or none was read.
    SecureString GetKeyString() const;
    // Zeroes the pool and every key buffer, wipes password and key.
    void WipeKeyDisk();
    [[nodiscard]] bool UseKeyFile(const QString& fileName);

    static int64_t GetKeyFileSize(const QString& path);
    static KeyFile::Kind DetectKeyFileKind(const QString& path);
    [[nodiscard]] bool LoadKeyFile(const QString& name);
    [[nodiscard]] bool LoadKeyFilePlain(const QString& name);
    [[nodiscard]] bool LoadKeyFileProtected(const QString& name);
    [[nodiscard]] bool SaveKeyFile(const QString& name);
    [[nodiscard]] bool SaveKeyFilePlain(const QString& name);
    [[nodiscard]] bool SaveKeyFileProtected(const QString& name);
    // A new key file saved over an existing one waits beside it: the key handed over comes with
    // the existing file's name, and whoever takes the key commits the replacement once the key
    // is in use (or lets it go, which leaves the old file as it was).
    KeyFileReplacement TakeReplacement() { return std::move(m_replacement); }

    // The read page's steps for one file: kind, password when protected, load, show.
    [[nodiscard]] bool OpenKeyFile(const QString& name);

    void SetKeyReceiver(KeyReceiver receiver) { m_receiver = std::move(receiver); }
    void SetExistingPasswordPrompt(PasswordPrompt prompt) { m_askPassword = std::move(prompt); }
    void SetNewPasswordPrompt(PasswordPrompt prompt) { m_askNewPassword = std::move(prompt); }
    void SetClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    void SetRandomSource(EntropyPool::RandomSource random);
    // The help buttons' pages (51111 the wizard, 51222 the read page); by default the program's help.
    std::function<void(int helpContext)> OnHelp;
    // Whether a file lies on a removable medium that is present, for the hint after using it.
    void SetRemovableMediumProbe(std::function<bool(const QString& file)> probe) { m_onRemovableMedium = std::move(probe); }

    int DialogMode() const { return m_mode; }
    int WizardPage() const { return m_page; }
    bool PlainFlag() const { return m_plain; }
    bool Loaded() const { return m_loaded; }
    bool Invalid() const { return m_invalid; }
    QString KeyFileName() const { return m_keyFileName; }
    const EntropyPool& Pool() const { return m_pool; }

    // Handlers of the controls.
    void btnErzeugenClick();
    void btnEinlesenClick();
    void btnWeiterClick();
    void btnZurueckClick();
    void btnOeffnenClick();
    void btnUebernehmenClick();
    void btnAbbrechenClick();
    void EntropyMouseMove(QWidget* control, int x, int y);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyEntryPause m_keyEntryPause; // typed keys stay out of the trigger words
    void buildWidgets();
    QHBoxLayout* buildModeToggles();
    QWidget* buildCreateWizard();
    QWidget* buildKindPage();
    QWidget* buildEntropyPage();
    QWidget* buildCaptionPage(const QString& caption);
    QWidget* buildValidityPage();
    QWidget* buildFinishedPage();
    QHBoxLayout* buildWizardNavigation(QWidget* create);
    QWidget* buildReadPage();
    void showPage(int page);
    void enterPasswordPage();
    void enterValidityPage();
    void enterSavePage();
    void setFinishedText(const QString& html);
    void showReadResult();
    [[nodiscard]] bool readImage(const QString& name, int64_t size, SecureString& image);
    void takeKey(KeyFile::Content& content);
    void showValidity(const QString& from, const QString& to);
    void validFromChanged(const QDateTime& from);
    uint32_t nowDos() const;
    void wipePassword() { m_password.wipe(); }
    SecureString keyFileImage() const;
    [[nodiscard]] bool writeKeyFile(const QString& name, bool beside);

    THashManager keyHash;
    EntropyPool m_pool;
    int m_mode = 1;
    bool m_plain = true;
    int m_page = 1;
    SecureString m_password;
    SecureString m_key;
    KeyFileReplacement m_replacement; // the new file saved over an existing one, until taken
    bool m_loaded = false;
    bool m_invalid = false;
    QString m_keyFileName;
    QString m_keyFileFolder;
    QString m_openTitle = QStringLiteral("Schlüsseldatei öffnen");
    KeyReceiver m_receiver;
    PasswordPrompt m_askPassword;
    PasswordPrompt m_askNewPassword;
    std::function<QDateTime()> m_now;
    std::function<bool(const QString& file)> m_onRemovableMedium;

    QPushButton* btnErzeugen;
    QPushButton* btnEinlesen;
    QStackedWidget* pcMain;
    // create wizard
    QLabel* lblWizardHeader;
    QStackedWidget* pcWizard;
    QRadioButton* rbUnverschluesselt;
    QRadioButton* rbVerschluesselt;
    QLabel* lblEntropyHint;
    QLabel* imgEntropy;
    QProgressBar* pbEntropy;
    QCheckBox* cbUnbegrenzt;
    QDateTimeEdit* dtpValidFrom;
    QDateTimeEdit* dtpValidTo;
    QLabel* lblFinished;
    QPushButton* btnZurueck;
    QPushButton* btnWeiter;
    QPushButton* btnAbbruch;
    // read page
    QPushButton* btnOeffnen;
    QLabel* lblKeyFileName;
    QLineEdit* edtValidFrom;
    QLineEdit* edtValidTo;
    QLineEdit* edtCheckSum;
    QPushButton* btnUebernehmen;
    QPushButton* btnAbbrechen;
};

// For the main window's key-file branch: reads the key file at `path` as the read page does
// (asking for the password of a protected file, showing the dialog's messages) and gives its
// key (KeyFile::KeyOfPool). False, with `key` empty, when the file is not a valid key file or was refused.
[[nodiscard]] bool ReadKeyFileKey(const QString& path, SecureString& key, QWidget* parent = nullptr,
                    TfmKeyDisk::PasswordPrompt askPassword = {});

} // namespace vmq
