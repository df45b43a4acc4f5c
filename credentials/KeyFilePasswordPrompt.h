#pragma once

#include "credentials/KeyEntryPause.h"
#include "core/SecureString.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace vmq {

// The password of a new protected key file, asked twice (both entries must be equal). The edits
// are overwritten when the password is taken. (The password of an existing file is asked by the
// password dialog.)
class KeyFilePasswordPrompt : public QDialog {
    Q_OBJECT
public:
    explicit KeyFilePasswordPrompt(const QString& caption, QWidget* parent = nullptr);
    ~KeyFilePasswordPrompt() override;

    // The entered password (8-bit text, UTF-8); the edits are wiped.
    SecureString TakePassword();

    // Shows the prompt through the dialog seam; false when it was cancelled.
    [[nodiscard]] static bool Ask(const QString& caption, SecureString& password, QWidget* parent = nullptr);

private:
    KeyEntryPause m_keyEntryPause; // typed keys stay out of the trigger words
    void wipeEdits();
    void updateOk();

    QLineEdit* m_password;
    QLineEdit* m_repeat;
    QPushButton* m_ok;
};

} // namespace vmq
