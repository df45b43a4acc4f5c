/*
 * Asks twice for the password of a new protected key file and keeps OK enabled only while both
 * entries are the same. Ask runs the dialog through the seam, always takes the password so that
 * both edits are wiped, and returns false on cancel or mismatch. The destructor wipes the edits
 * again.
 */
#include "credentials/KeyFilePasswordPrompt.h"

#include "platform/DialogSeam.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace vmq {

KeyFilePasswordPrompt::KeyFilePasswordPrompt(const QString& caption, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(caption);
    auto* form = new QFormLayout(this);
    m_password = new QLineEdit(this);
    m_password->setObjectName("edtPassword");
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Passwort"), m_password);
    m_repeat = new QLineEdit(this);
    m_repeat->setObjectName("edtRepeat");
    m_repeat->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Passwort (Wiederholung)"), m_repeat);
    // Both edits are connected to updateOk, so OK follows a change in either one.
    connect(m_repeat, &QLineEdit::textChanged, this, &KeyFilePasswordPrompt::updateOk);
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Abbruch"), QDialogButtonBox::RejectRole);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_password, &QLineEdit::textChanged, this, &KeyFilePasswordPrompt::updateOk);
    // Both edits start empty and equal, so OK starts enabled.
    updateOk();
}

KeyFilePasswordPrompt::~KeyFilePasswordPrompt()
{
    wipeEdits();
}

void KeyFilePasswordPrompt::updateOk()
{
    m_ok->setEnabled(m_password->text() == m_repeat->text());
}

void KeyFilePasswordPrompt::wipeEdits()
{
    for (QLineEdit* edit : {m_password, m_repeat}) {
        // The text is replaced by as many X as it had characters before the edit is cleared.
        edit->setText(QString(edit->text().size(), QChar('X')));
        edit->clear();
    }
}

SecureString KeyFilePasswordPrompt::TakePassword()
{
    QByteArray bytes = m_password->text().toUtf8();
    SecureString password(std::string_view(bytes.constData(), size_t(bytes.size())));
    // The UTF-8 copy is zero-filled once it has been copied into the SecureString.
    bytes.fill('\0');
    wipeEdits();
    return password;
}

bool KeyFilePasswordPrompt::Ask(const QString& caption, SecureString& password, QWidget* parent)
{
    KeyFilePasswordPrompt prompt(caption, parent);
    const int result = execDialog(prompt);
    // Compared before TakePassword, which wipes both edits and would make them equal.
    const bool same = prompt.m_repeat->text() == prompt.m_password->text();
    password = prompt.TakePassword();
    // The password was taken even on cancel so that the edits were wiped; here it is discarded.
    if (result != QDialog::Accepted || !same) {
        password.wipe();
        return false;
    }
    return true;
}

} // namespace vmq
