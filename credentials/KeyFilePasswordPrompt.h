#pragma once

#include "core/SecureString.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace vmq {

// The password of a protected key file: asked once for an existing file, twice (both entries
// equal) for a new one. The edits are overwritten when the password is taken.
class KeyFilePasswordPrompt : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Existing, New };

    KeyFilePasswordPrompt(Kind kind, const QString& caption, QWidget* parent = nullptr);
    ~KeyFilePasswordPrompt() override;

    // The entered password (8-bit text, UTF-8); the edits are wiped.
    SecureString TakePassword();

    // Shows the prompt through the dialog seam; false when it was cancelled.
    static bool Ask(Kind kind, const QString& caption, SecureString& password, QWidget* parent = nullptr);

private:
    void wipeEdits();
    void updateOk();

    Kind m_kind;
    QLineEdit* m_password;
    QLineEdit* m_repeat = nullptr;
    QPushButton* m_ok;
};

} // namespace vmq
