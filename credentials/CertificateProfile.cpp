/*
 * Builds the program's self-signed RSA certificate and reads its common name back. Make generates
 * the key, passes it with a new X509 to TCertificate::Adopt, then sets the version, a random
 * serial, the subject attributes (common name last), the issuer as a copy of that subject, and the
 * validity span. It adds the public key and the SHA-1 signature last, because the signature covers
 * every field set before it. Every failing step returns through one lambda that records the step's
 * name and clears OpenSSL's error queue.
 */
#include "credentials/CertificateProfile.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <array>
#include <utility>

namespace vmq {

namespace {

// The PrintableString alphabet: ASCII letters, digits and the space and marks listed below;
// anything else, umlauts included, rules it out.
bool IsPrintableStringChar(char16_t c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return QStringView(u" '()+,-./:=?").contains(QChar(c));
}

// Appends the value as a new RDN at the end of the name. X509_NAME_add_entry stores its own copy,
// so the local entry is freed whether adding succeeded or not.
bool AddAttribute(X509_NAME* name, int nid, const QString& value, bool email)
{
    if (value.isEmpty())
        return true; // X.520 attributes hold at least one character: an empty field is left out
    const QByteArray bytes = value.toUtf8();
    // An explicit type writes the bytes as they are; OpenSSL's size table would refuse a
    // common name longer than 64 characters.
    X509_NAME_ENTRY* entry = X509_NAME_ENTRY_create_by_NID(nullptr, nid, CertificateStringType(value, email),
        reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<int>(bytes.size()));
    const bool ok = entry && X509_NAME_add_entry(name, entry, -1, 0) == 1;
    X509_NAME_ENTRY_free(entry);
    return ok;
}

bool SetRandomSerial(X509* cert)
{
    std::array<unsigned char, CertificateProfile::kSerialBytes> bytes {};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return false;
    // Positive and a full 16 bytes long: the first byte is 1..127.
    bytes[0] &= 0x7F;
    // Example: a first byte of 0x80 masks to 0 and becomes 1; 0xC5 becomes 0x45. A leading 0 would
    // shorten the serial to 15 bytes.
    if (bytes[0] == 0)
        bytes[0] = 1;
    // BN_bin2bn reads the bytes big-endian; BN_to_ASN1_INTEGER writes into the certificate's
    // existing serial field.
    BIGNUM* number = BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr);
    const bool ok = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
    BN_free(number);
    return ok;
}

} // namespace

// Example: GivenName "Ida" with an empty Surname gives "Ida  VMQEC", with two blanks, because the
// separator is always added.
QString CertificateCommonName(const TCertSubject& s)
{
    if (!s.GivenName.isEmpty() || !s.Surname.isEmpty())
        return s.GivenName + " " + s.Surname + " VMQEC";
    if (!s.Organisation.isEmpty() || !s.Department.isEmpty())
        return s.Organisation + " " + s.Department + " VMQEC";
    return "Velmorande Quor Encryption Certificate";
}

int CertificateStringType(const QString& value, bool email)
{
    bool printable = true, ascii = true;
    for (QChar c : value) {
        printable = printable && IsPrintableStringChar(c.unicode());
        ascii = ascii && c.unicode() < 128;
    }
    if (email)
        return ascii ? V_ASN1_IA5STRING : V_ASN1_UTF8STRING;
    return printable ? V_ASN1_PRINTABLESTRING : V_ASN1_UTF8STRING;
}

std::unique_ptr<TCertificate> CertificateProfile::Make(const TCertSubject& s, int bits, const QDateTime& now,
    QString* error)
{
    auto fail = [error](const char* text) {
        if (error)
            *error = text;
        ERR_clear_error();
        return std::unique_ptr<TCertificate>();
    };
    // The key size is handed to OpenSSL as given; a size it refuses yields null and the "key
    // generation" error.
    EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
    if (!key)
        return fail("key generation");
    std::unique_ptr<TCertificate> made = TCertificate::Adopt(X509_new(), key);
    if (!made)
        return fail("certificate object");
    X509* cert = made->Cert();
    // Version 1: a certificate without extensions (RFC 5280, 4.1.2.1).
    if (X509_set_version(cert, X509_VERSION_1) != 1 || !SetRandomSerial(cert))
        return fail("serial number");

    // The table's order is the order of the RDNs in the subject; only the NID_pkcs9_emailAddress
    // entry is written with the e-mail string rule.
    const std::pair<int, const QString*> attributes[] = { { NID_givenName, &s.GivenName }, { NID_surname, &s.Surname },
        { NID_streetAddress, &s.Street }, { NID_countryName, &s.Country }, { NID_postalCode, &s.PostalCode },
        { NID_localityName, &s.Locality }, { NID_organizationName, &s.Organisation },
        { NID_organizationalUnitName, &s.Department }, { NID_pkcs9_emailAddress, &s.Email } };
    X509_NAME* name = X509_get_subject_name(cert);
    for (const auto& [nid, value] : attributes)
        if (!AddAttribute(name, nid, *value, nid == NID_pkcs9_emailAddress))
            return fail("subject");
    // The common name is the last RDN, and copying the finished subject into the issuer makes the
    // certificate self-issued.
    if (!AddAttribute(name, NID_commonName, CertificateCommonName(s), false) || X509_set_issuer_name(cert, name) != 1)
        return fail("subject");

    // ASN1_TIME picks GeneralizedTime by itself for dates after 2049.
    time_t start = static_cast<time_t>(now.toSecsSinceEpoch());
    // Both bounds count from the same start: notBefore is now, notAfter is now plus 36,500 days at
    // the same time of day.
    if (!X509_time_adj_ex(X509_getm_notBefore(cert), 0, 0, &start)
        || !X509_time_adj_ex(X509_getm_notAfter(cert), kValidityDays, 0, &start))
        return fail("validity");
    if (X509_set_pubkey(cert, key) != 1 || X509_sign(cert, key, EVP_sha1()) <= 0)
        return fail("signature");
    return made;
}

// Returns empty for a null wrapper or X509, or when the subject has no common name; with a start
// of -1 the search finds the first commonName entry.
QString SubjectCommonName(const TCertificate* cert)
{
    if (!cert || !cert->Cert())
        return QString();
    X509_NAME* name = X509_get_subject_name(cert->Cert());
    const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0)
        return QString();
    unsigned char* utf8 = nullptr;
    // ASN1_STRING_to_UTF8 converts whichever string type the entry uses and allocates the buffer;
    // a negative length means failure and gives empty text.
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
    QString text = length >= 0 ? QString::fromUtf8(reinterpret_cast<const char*>(utf8), length) : QString();
    OPENSSL_free(utf8);
    return text;
}

} // namespace vmq
