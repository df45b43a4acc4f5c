/*
 * Collects the subject fields of a new certificate in nine length-limited line edits. It accepts
 * only when the last name or the company holds text. The caller checks Accepted() and then reads
 * the getters, which return the edits' raw text.
 */
#include "credentials/TfmCertInfo.h"

#include "core/MessageBoxes.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace vmq {

// CustomizeWindowHint with only WindowTitleHint leaves a title bar without the default window
// buttons, so the dialog closes through its own buttons or Escape.
TfmCertInfo::TfmCertInfo(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("fmCertInfo"));
    setWindowTitle(QStringLiteral("Zertifikat Informationen"));
    auto* layout = new QVBoxLayout(this);
    m_form = new QFormLayout();
    layout->addLayout(m_form);
    edtFirstName = AddField("edtFirstName", QStringLiteral("Vorname"), 20);
    edtLastName = AddField("edtLastName", QStringLiteral("Nachname"), 40);
    edtStreet = AddField("edtStreet", QStringLiteral("Straße/Hausnummer"), 60);
    edtCountry = AddField("edtCountry", QStringLiteral("Land"), 2);
    // The mask takes two letters and turns them to upper case. It is set before the default text
    // so that the text passes through it.
    edtCountry->setInputMask(QStringLiteral(">AA"));
    edtCountry->setText(QStringLiteral("DE"));
    edtPostalCode = AddField("edtPostalCode", QStringLiteral("Postleitzahl"), 5);
    edtCity = AddField("edtCity", QStringLiteral("Ort"), 40);
    edtCompany = AddField("edtCompany", QStringLiteral("Firma"), 40);
    edtDepartment = AddField("edtDepartment", QStringLiteral("Abteilung"), 20);
    edtEmail = AddField("edtEmail", QStringLiteral("Emailadresse"), 40);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("&Abbruch"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(buttons);
    connect(ok, &QPushButton::clicked, this, &TfmCertInfo::btnOKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Rows appear in the order of the calls; maxLength caps how many characters can be typed or
// pasted.
QLineEdit* TfmCertInfo::AddField(const char* name, const QString& caption, int maxLength)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(maxLength);
    m_form->addRow(caption, edit);
    return edit;
}

void TfmCertInfo::btnOKClick()
{
    // Untrimmed on purpose: a blank counts as an entry.
    if (edtLastName->text().isEmpty() && edtCompany->text().isEmpty()) {
        ShowErrorThrough(showError, QStringLiteral("Sie müssen mindesten Ihren Nachnamen oder den Firmennamen eintragen!"));
        return;
    }
    // The flag is set only here, so Accepted() stays false on cancel, on Escape or when validation
    // fails.
    FAccepted = true;
    accept();
}

// The getters read the edits as they stand, whether or not the dialog was accepted; Country holds
// "DE" unless the user changed it.
QString TfmCertInfo::FirstName() const { return edtFirstName->text(); }
QString TfmCertInfo::LastName() const { return edtLastName->text(); }
QString TfmCertInfo::Street() const { return edtStreet->text(); }
QString TfmCertInfo::Country() const { return edtCountry->text(); }
QString TfmCertInfo::PostalCode() const { return edtPostalCode->text(); }
QString TfmCertInfo::City() const { return edtCity->text(); }
QString TfmCertInfo::Company() const { return edtCompany->text(); }
QString TfmCertInfo::Department() const { return edtDepartment->text(); }
QString TfmCertInfo::Email() const { return edtEmail->text(); }

} // namespace vmq
