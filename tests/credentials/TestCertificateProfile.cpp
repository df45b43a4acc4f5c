/*
 * Checks how CertificateProfile builds a self-signed certificate: the common name formed from the
 * subject fields, the ASN.1 string type picked for each value, and the certificate's signature,
 * version, key size, subject order, serial and validity span. A local helper reads the subject
 * name back out of the X509 object as NID, string type and UTF-8 text, so the order and encodings
 * Make writes can be compared entry by entry. The last test also runs a made certificate through
 * the text signing and verifying of CertBasedEncryption.
 */
#include "credentials/CertificateProfile.h"

#include "credentials/CertBasedEncryption.h"

#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

using namespace vmq;

namespace {

// One subject entry as read back: its attribute NID, the ASN.1 string type tag it was written
// with, and its value converted to UTF-8.
struct Entry {
    int nid;
    int type;
    QString value;
};

// Walks the subject name in stored order, which matters because the tests compare entry i with
// expected entry i.
std::vector<Entry> SubjectEntries(X509* cert)
{
    std::vector<Entry> entries;
    X509_NAME* name = X509_get_subject_name(cert);
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
        ASN1_STRING* data = X509_NAME_ENTRY_get_data(e);
        unsigned char* utf8 = nullptr;
        // ASN1_STRING_to_UTF8 allocates the buffer and returns its byte count; the copy into the
        // QString has to happen before OPENSSL_free releases it.
        const int length = ASN1_STRING_to_UTF8(&utf8, data);
        entries.push_back({ OBJ_obj2nid(X509_NAME_ENTRY_get_object(e)), ASN1_STRING_type(data),
            QString::fromUtf8(reinterpret_cast<char*>(utf8), length) });
        OPENSSL_free(utf8);
    }
    return entries;
}

} // namespace

TEST(CertificateProfile, CommonNameRules)
{
    // Each case pairs a subject with its exact common name. A person's names win over organization
    // and unit, and the two parts are joined with a space even when one is empty: an empty given
    // name leaves a leading space and an empty unit a double space. A subject with none of the
    // four gets a fixed title without the suffix.
    const struct {
        TCertSubject subject;
        const char* commonName;
    } cases[] = {
        { { "Jörg", "Müller", "", "DE", "", "", "Firma", "Abteilung", "" }, "Jörg Müller VMQEC" },
        { { "", "Müller", "", "DE", "", "", "", "", "" }, " Müller VMQEC" },
        { { "", "", "", "DE", "", "", "Velmorande AG", "Einkauf", "" }, "Velmorande AG Einkauf VMQEC" },
        { { "", "", "", "DE", "", "", "Velmorande AG", "", "" }, "Velmorande AG  VMQEC" },
        { { "", "", "", "DE", "", "", "", "", "" }, "Velmorande Quor Encryption Certificate" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CertificateCommonName(c.subject), QString::fromUtf8(c.commonName)) << c.commonName;
}

TEST(CertificateProfile, StringTypeFitsTheValue)
{
    // Value, whether it is the e-mail field, and the expected type: PrintableString when every
    // character is allowed there, IA5String for an ASCII e-mail address, UTF8String otherwise.
    const struct {
        const char* value;
        bool email;
        int type;
    } cases[] = {
        { "Max Mustermann", false, V_ASN1_PRINTABLESTRING },
        { "DE", false, V_ASN1_PRINTABLESTRING },
        { "Hauptweg 12 (Hinterhaus), 2.OG", false, V_ASN1_PRINTABLESTRING },
        { "Jörg Müller", false, V_ASN1_UTF8STRING },
        { "Straße", false, V_ASN1_UTF8STRING },
        { "max@example.de", false, V_ASN1_UTF8STRING }, // "@" is no PrintableString character
        { "max@example.de", true, V_ASN1_IA5STRING },
        { "jörg@müller.de", true, V_ASN1_UTF8STRING },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CertificateStringType(QString::fromUtf8(c.value), c.email), c.type) << c.value;
}

TEST(CertificateProfile, MadeCertificateFollowsTheProfile)
{
    const TCertSubject subject { "Jörg", "Müller", "Straße 1", "DE", "80331", "München", "Velmorande", "IT",
        "joerg@example.de" };
    // A fixed instant makes the notBefore comparison below exact to the second.
    const QDateTime now = QDateTime::fromString("2026-12-16T05:00:00Z", Qt::ISODate);
    QString error;
    // 1024 is the RSA key size in bits, checked again through EVP_PKEY_get_bits; error receives
    // the reason whenever Make returns null.
    std::unique_ptr<TCertificate> cert = CertificateProfile::Make(subject, 1024, now, &error);
    ASSERT_TRUE(cert) << error.toStdString();
    X509* x = cert->Cert();
    ASSERT_NE(cert->Key(), nullptr);

    // Self-signed: issuer equals subject, the signature verifies with the certificate's own key,
    // and it is a version 1 certificate with no extensions.
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(x), X509_get_issuer_name(x)), 0);
    EXPECT_EQ(X509_verify(x, cert->Key()), 1);
    EXPECT_EQ(X509_get_signature_nid(x), NID_sha1WithRSAEncryption);
    EXPECT_EQ(X509_get_ext_count(x), 0);
    EXPECT_EQ(X509_get_version(x), X509_VERSION_1);
    EXPECT_EQ(EVP_PKEY_get_bits(cert->Key()), 1024);

    const std::vector<Entry> entries = SubjectEntries(x);
    // Expected order and types: every field in TCertSubject order with the common name last; ASCII
    // values such as postal code, organization and unit fall to PrintableString, values with
    // umlauts or ß take UTF8String, and the e-mail address IA5String.
    const std::vector<std::pair<int, int>> expected = { { NID_givenName, V_ASN1_UTF8STRING },
        { NID_surname, V_ASN1_UTF8STRING }, { NID_streetAddress, V_ASN1_UTF8STRING },
        { NID_countryName, V_ASN1_PRINTABLESTRING }, { NID_postalCode, V_ASN1_PRINTABLESTRING },
        { NID_localityName, V_ASN1_UTF8STRING }, { NID_organizationName, V_ASN1_PRINTABLESTRING },
        { NID_organizationalUnitName, V_ASN1_PRINTABLESTRING }, { NID_pkcs9_emailAddress, V_ASN1_IA5STRING },
        { NID_commonName, V_ASN1_UTF8STRING } };
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].nid, expected[i].first) << i;
        EXPECT_EQ(entries[i].type, expected[i].second) << i;
    }
    // entries[1] is the surname, read back through UTF-8 to show the umlaut survives the encoding.
    EXPECT_EQ(entries[1].value, "Müller");
    EXPECT_EQ(SubjectCommonName(cert.get()), "Jörg Müller VMQEC");

    // 16 bytes, positive.
    const ASN1_INTEGER* serial = X509_get0_serialNumber(x);
    // The serial's content is 16 bytes and its type a plain INTEGER; a negative serial would carry
    // V_ASN1_NEG_INTEGER instead.
    EXPECT_EQ(ASN1_STRING_length(serial), 16);
    EXPECT_EQ(ASN1_STRING_type(serial), V_ASN1_INTEGER);

    // From now to 36,500 days later; the end lies after 2049 and is a GeneralizedTime.
    int days = 0, seconds = 0;
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(x), X509_get0_notAfter(x)), 1);
    // The span is exactly 36,500 days with no leftover seconds.
    EXPECT_EQ(days, 36500);
    EXPECT_EQ(seconds, 0);
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(x)), V_ASN1_GENERALIZEDTIME);
    // notBefore stays within UTCTime's range, so only the end switches to GeneralizedTime.
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notBefore(x)), V_ASN1_UTCTIME);
    EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notBefore(x), now.toSecsSinceEpoch()), 0);

    // It parses back from its DER form, and two certificates never share a serial.
    std::unique_ptr<TCertificate> again = TCertificate::FromDer(cert->Der());
    ASSERT_TRUE(again);
    std::unique_ptr<TCertificate> second = CertificateProfile::Make(subject, 1024, now);
    ASSERT_TRUE(second);
    // Two makes with identical inputs still differ in serial, so the serial cannot come from the
    // subject and time alone.
    EXPECT_NE(ASN1_INTEGER_cmp(serial, X509_get0_serialNumber(second->Cert())), 0);
}

TEST(CertificateProfile, LongAndEmptyFieldsAreWrittenAsFormed)
{
    // 20 + 40 characters and the suffix: 67 characters, more than OpenSSL's table allows a common name.
    const TCertSubject subject { QString(20, 'A'), QString(40, 'B'), "", "DE", "", "", "", "", "" };
    // Only given name, surname and country are set; the other six fields are empty.
    std::unique_ptr<TCertificate> cert = CertificateProfile::Make(subject, 1024, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(cert);
    // 20 A's, a space, 40 B's, a space and the five-character suffix: 20 + 1 + 40 + 1 + 5 = 67.
    EXPECT_EQ(SubjectCommonName(cert.get()).size(), 67);
    // Empty fields are left out: X.520 attributes hold at least one character.
    EXPECT_EQ(SubjectEntries(cert->Cert()).size(), 4u);
    ASSERT_TRUE(TCertificate::FromDer(cert->Der()));

    // The made certificate signs and verifies like any other.
    std::string signature;
    // The same 40-character text is signed and then verified against the same certificate.
    ASSERT_TRUE(SignTextWithCertificate(cert.get(), "0123456789ABCDEF0123456789ABCDEF01234567", false, signature, false));
    EXPECT_TRUE(VerifyTextSignature(cert.get(), "0123456789ABCDEF0123456789ABCDEF01234567", signature));
}
