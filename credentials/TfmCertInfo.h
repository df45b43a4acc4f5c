#pragma once

// The subject of a new certificate, as the user enters it.

#include "core/MessageBoxes.h"

#include <QDialog>

class QFormLayout;
class QLineEdit;

namespace vmq {

class TfmCertInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfmCertInfo(QWidget* parent = nullptr);

    // Closed with OK and valid input.
    bool Accepted() const { return FAccepted; }
    void btnOKClick();

    QString FirstName() const;
    QString LastName() const;
    QString Street() const;
    QString Country() const;
    QString PostalCode() const;
    QString City() const;
    QString Company() const;
    QString Department() const;
    QString Email() const;

    // The window's error box; the plain one when the dialog stands alone.
    ErrorBox showError;

private:
    QLineEdit* AddField(const char* name, const QString& caption, int maxLength);
    bool FAccepted = false;
    QLineEdit *edtFirstName = nullptr, *edtLastName = nullptr, *edtStreet = nullptr, *edtCountry = nullptr,
              *edtPostalCode = nullptr, *edtCity = nullptr, *edtCompany = nullptr, *edtDepartment = nullptr,
              *edtEmail = nullptr;
    QFormLayout* m_form = nullptr;
};

} // namespace vmq
