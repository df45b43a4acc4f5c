#pragma once

// The personal certificate the program makes: self-signed, the subject as the user entered it,
// valid for 36,500 days, RSA with SHA-1, a random 16-byte serial and no extensions. Each name
// attribute is written with an explicit string type, so no table limit or code page decides it.

#include "credentials/X509Certificate.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace vmq {

// The nine texts of the subject dialog, in its order.
struct TCertSubject {
    QString GivenName, Surname, Street, Country, PostalCode, Locality, Organisation, Department, Email;
};

// Given name and surname, else organisation and department, each followed by "VMQEC"; the
// program's own name when all four are empty.
QString CertificateCommonName(const TCertSubject& subject);

// The ASN.1 string type of a name attribute: PrintableString when the value fits its alphabet,
// else UTF8String; an e-mail address is an IA5String when it is plain ASCII.
int CertificateStringType(const QString& value, bool email);

class CertificateProfile {
public:
    static constexpr int kValidityDays = 36500;
    static constexpr int kSerialBytes = 16;

    // Null on failure, with `error` saying which step failed.
    static std::unique_ptr<TCertificate> Make(const TCertSubject& subject, int bits, const QDateTime& now,
        QString* error = nullptr);
};

// The subject's common name as UTF-8; empty without one.
QString SubjectCommonName(const TCertificate* cert);

} // namespace vmq
