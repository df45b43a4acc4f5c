/*
 * Lets the user choose a token slot of the library given by SetLibrary and log in, by PIN or by
 * the token's secure authentication. Showing the dialog or pressing Aktualisieren refills the
 * token list through FillTokens. OK checks again that the slot exists and holds a token, opens a
 * session, logs out any earlier login and logs in. The PIN edit is wiped on every outcome of OK,
 * in done and in the destructor. Only a logged-in session is kept, for TakeSession.
 */
#include "credentials/TfmInitPKCS11Session.h"

#include "core/MessageBoxes.h"
#include "credentials/PasswordDlg.h"
#include "credentials/PasswordEditWipe.h"
#include "credentials/SecretLineEdit.h"
#include "credentials/pkcs11/PKCS11Utils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace vmq {

namespace {

// Sets the object name and returns the same widget, so creating, naming and assigning fit in one
// expression.
template <class W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QString ErrorName(const std::string& error) { return QString::fromStdString(error); }

} // namespace

TfmInitPKCS11Session::TfmInitPKCS11Session(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfmInitPKCS11Session"));
    setWindowTitle(QStringLiteral("Token Sitzung öffnen"));
    auto* layout = new QVBoxLayout(this);
    lblInfo = named(new QLabel(QStringLiteral("Bitte wählen Sie den gewünschten Token aus und geben Sie die PIN ein!")),
        "lblInfo");
    lblInfo->setWordWrap(true);
    layout->addWidget(lblInfo);

    auto* grid = new QGridLayout();
    lblToken = named(new QLabel(QStringLiteral("&Token:")), "lblToken");
    cbToken = named(new QComboBox(), "cbToken");
    lblToken->setBuddy(cbToken);
    lblPIN = named(new QLabel(QStringLiteral("&PIN:")), "lblPIN");
    edtPIN = named(new TSecretLineEdit(), "edtPIN");
    edtPIN->setEchoMode(QLineEdit::Password);
    lblPIN->setBuddy(edtPIN);
    grid->addWidget(lblToken, 0, 0);
    grid->addWidget(cbToken, 0, 1);
    grid->addWidget(lblPIN, 1, 0);
    grid->addWidget(edtPIN, 1, 1);
    layout->addLayout(grid);
    cbSecureAuth = named(new QCheckBox(QStringLiteral("Sichere &Authentifizierung nutzen (z.B. PIN Pad Eingabe)")),
        "cbSecureAuth");
    layout->addWidget(cbSecureAuth);

    auto* buttons = new QHBoxLayout();
    btnSkip = named(new QPushButton(QStringLiteral("Ü&berspringen")), "btnSkip");
    btnSkip->hide();
    btnRefresh = named(new QPushButton(QStringLiteral("A&ktualisieren")), "btnRefresh");
    btnOK = named(new QPushButton(QStringLiteral("&OK")), "btnOK");
    btnCancel = named(new QPushButton(QStringLiteral("A&bbruch")), "btnCancel");
    btnOK->setDefault(true);
    buttons->addWidget(btnSkip);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnRefresh);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &TfmInitPKCS11Session::btnOKClick);
    connect(btnRefresh, &QPushButton::clicked, this, &TfmInitPKCS11Session::FillTokens);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cbSecureAuth, &QCheckBox::toggled, this, &TfmInitPKCS11Session::cbSecureAuthClick);
}

TfmInitPKCS11Session::~TfmInitPKCS11Session() { WipePin(); }

void TfmInitPKCS11Session::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only a show the program requests refills the list. A spontaneous show from the window
    // system, such as restoring the window, keeps the user's choice.
    if (!event->spontaneous())
        FillTokens();
}

void TfmInitPKCS11Session::FillTokens()
{
    // FillTokenCombo returns how many tokens it put into the combo. With none, OK and the
    // secure-auth box are disabled and focus goes to Aktualisieren.
    const int tokens = FillTokenCombo(FLibrary, *cbToken);
    const bool any = tokens > 0;
    cbSecureAuth->setEnabled(any);
    btnOK->setEnabled(any);
    // The PIN stays disabled while secure authentication is checked, matching cbSecureAuthClick.
    const bool pinEnabled = any && !cbSecureAuth->isChecked();
    lblPIN->setEnabled(pinEnabled);
    edtPIN->setEnabled(pinEnabled);
    if (!any) {
        btnRefresh->setFocus();
        return;
    }
    btnOK->setDefault(true);
    if (cbToken->isEnabled())
        cbToken->setFocus();
    else
        edtPIN->setFocus();
}

void TfmInitPKCS11Session::cbSecureAuthClick(bool checked)
{
    lblPIN->setEnabled(!checked);
    edtPIN->setEnabled(!checked);
}

void TfmInitPKCS11Session::ShowError(const QString& text) { MessageBoxOk(text, mtError); }

void TfmInitPKCS11Session::btnOKClick()
{
    const CK_SLOT_ID slot = SelectedSlotID(*cbToken);
    std::vector<CK_SLOT_ID> slotIds;
    // The slot is looked up in a fresh slot list because the combo may be stale. A slot gone since
    // the list was filled leads to an error and a refill instead of a session on a missing slot.
    const bool known = FLibrary && slot != kNoSlot && FLibrary->SlotList(slotIds)
        && std::find(slotIds.begin(), slotIds.end(), slot) != slotIds.end();
    if (!known) {
        WipePin();
        ShowError(QStringLiteral("Slot wurde entfernt; Token nicht länger verfügbar. Bitte wählen Sie den Token nochmals "
                                 "aus und versuchen Sie es erneut!"));
        FillTokens();
        return;
    }
    if (!FLibrary->TokenPresent(slot)) {
        WipePin();
        ShowError(QStringLiteral("Token nicht länger verfügbar. Bitte wählen Sie den Token nochmals aus und versuchen Sie "
                                 "es erneut!"));
        FillTokens();
        return;
    }
    auto session = std::make_unique<TPKCS11Session>(*FLibrary, slot);
    std::string error;
    if (!session->Open(&error)) {
        WipePin();
        ShowError(QStringLiteral("Session für Token in Slot %1 kann nicht initiiert werden").arg(qulonglong(slot))
            + QStringLiteral("\r\n\r\n") + ErrorName(error));
        return;
    }
    // Ends any login still active on the token. The return value is not checked, so a token that
    // was not logged in does not stop the flow.
    session->Functions()->C_Logout(session->Handle());
    bool loggedIn;
    if (cbSecureAuth->isChecked()) {
        // With secure authentication, Login gets no PIN.
        loggedIn = session->Login(nullptr, &error);
    } else {
        // The PIN passes through a UTF-8 byte array, which is zero-filled right after the copy
        // into the SecureString.
        QByteArray typed = edtPIN->text().toUtf8();
        SecureString pin(typed.constData(), size_t(typed.size()));
        typed.fill('\0');
        loggedIn = session->Login(&pin, &error);
    }
    WipePin();
    if (!loggedIn) {
        session.reset();
        ShowError(QStringLiteral("Login fehlgeschlagen") + QStringLiteral("\r\n\r\n") + ErrorName(error));
        return;
    }
    // The session moves into FSession only after a successful login; on failure, the reset above
    // drops it.
    FSession = std::move(session);
    accept();
}

void TfmInitPKCS11Session::WipePin()
{
    if (!edtPIN)
        return;
    WipePasswordEditsAtOnce({ edtPIN }, TPasswordDlg::MarkerText());
    edtPIN->clear();
}

// Every way of closing ends in done: OK, Abbruch, Escape or the window's close button. So the PIN
// is wiped before the dialog hides.
void TfmInitPKCS11Session::done(int result)
{
    WipePin();
    QDialog::done(result);
}

} // namespace vmq
