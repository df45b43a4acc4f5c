// The readable description of a certificate, line by line.

#include "credentials/CertBasedEncryption.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QDateTime>

namespace vmq {

namespace {

// Each byte becomes two uppercase hex digits followed by a space, so {0x0A, 0xFF} gives "0A FF "
// with a trailing space.
QString HexBytes(const unsigned char* data, int length)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text += QString::asprintf("%02X ", data[i]);
    return text;
}

// A missing value, such as an absent unique id, gives an empty line rather than no line, so later
// line positions stay fixed.
QString HexBytes(const ASN1_STRING* value)
{
    return value ? HexBytes(ASN1_STRING_get0_data(value), ASN1_STRING_length(value)) : QString();
}

// The number is written as big-endian magnitude bytes. Zero or a null number gives an empty
// string.
QString HexBignum(const BIGNUM* number)
{
    if (!number)
        return QString();
    std::string bytes(static_cast<size_t>(BN_num_bytes(number)), '\0');
    BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
    return HexBytes(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
}

// Only these identifiers get names; every other one, including NID_undef, yields "Unknown".
QString AlgorithmName(int nid)
{
    switch (nid) {
    case NID_rsaEncryption:
        return QStringLiteral("RSA Encr.");
    case NID_md2WithRSAEncryption:
        return QStringLiteral("MD2 with RSA Encr.");
    case NID_md5WithRSAEncryption:
        return QStringLiteral("MD5 with RSA Encr.");
    case NID_sha1WithRSAEncryption:
        return QStringLiteral("SHA1 with RSA Encr.");
    case NID_dsa:
        return QStringLiteral("DSA");
    case NID_dsaWithSHA1:
        return QStringLiteral("DSA with SHA1");
    case NID_dhKeyAgreement:
        return QStringLiteral("DH");
    default:
        return QStringLiteral("Unknown");
    }
}

// Adds one line per entry as "short name=value", for example "CN=Example". An unknown type shows
// "?" and a failed UTF-8 conversion leaves the value empty. The number of lines depends on the
// name.
void AddNameEntries(X509_NAME* name, QStringList& lines)
{
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const char* type = OBJ_nid2sn(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)));
        unsigned char* utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        const QString value = length >= 0 ? QString::fromUtf8(reinterpret_cast<char*>(utf8), length) : QString();
        OPENSSL_free(utf8);
        lines << QString::fromLatin1(type ? type : "?") + '=' + value;
    }
}

// The certificate time is read as UTC and shown in local time as "dd.MM.yyyy hh:mm:ss". Unreadable
// time gives an empty line.
QString TimeText(const ASN1_TIME* time)
{
    struct tm parts {};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return QString();
    const QDateTime utc(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
        QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
    return utc.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// EVP_PKEY_get_bn_param allocates the BIGNUM when given null, so the caller owns the result and
// must free it. A parameter the key lacks leaves it null.
BIGNUM* Param(EVP_PKEY* key, const char* name)
{
    BIGNUM* value = nullptr;
    EVP_PKEY_get_bn_param(key, name, &value);
    return value;
}

void AddKeyLines(EVP_PKEY* key, QStringList& lines)
{
    if (!key)
        return;
    // Each parameter becomes its own "caption + hex" line, and the BIGNUM is freed after
    // formatting.
    const auto add = [&](const char* caption, const char* param) {
        BIGNUM* value = Param(key, param);
        lines << QString::fromLatin1(caption) + HexBignum(value);
        BN_free(value);
    };
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA: {
        BIGNUM* n = Param(key, OSSL_PKEY_PARAM_RSA_N);
        BIGNUM* e = Param(key, OSSL_PKEY_PARAM_RSA_E);
        // RSA puts modulus and exponent into a single list entry joined by CR LF, unlike the
        // one-line-per-parameter DSA and DH cases.
        lines << QStringLiteral("RSAModulus = ") + HexBignum(n) + QStringLiteral("\r\nRSAPublicKey = ") + HexBignum(e);
        BN_free(n);
        BN_free(e);
        break;
    }
    case EVP_PKEY_DSA:
        add("DSSP = ", OSSL_PKEY_PARAM_FFC_P);
        add("DSSQ = ", OSSL_PKEY_PARAM_FFC_Q);
        add("DSSG = ", OSSL_PKEY_PARAM_FFC_G);
        add("DSSY = ", OSSL_PKEY_PARAM_PUB_KEY);
        break;
    case EVP_PKEY_DH:
        add("DHP = ", OSSL_PKEY_PARAM_FFC_P);
        add("DHG = ", OSSL_PKEY_PARAM_FFC_G);
        add("DHY = ", OSSL_PKEY_PARAM_PUB_KEY);
        break;
    default:
        // Any other key type adds no lines, not even the bit count that follows.
        return;
    }
    lines << QString::number(EVP_PKEY_get_bits(key));
}

bool SameIssuerAndSubject(X509* cert)
{
    if (X509_NAME_cmp(X509_get_issuer_name(cert), X509_get_subject_name(cert)) != 0)
        return false;
    const ASN1_OCTET_STRING* subjectKey = X509_get0_subject_key_id(cert);
    const ASN1_OCTET_STRING* authorityKey = X509_get0_authority_key_id(cert);
    // Names must match. Key identifiers are compared only when both are present, so a missing one
    // does not prevent a self-issued result.
    return !subjectKey || !authorityKey || ASN1_OCTET_STRING_cmp(subjectKey, authorityKey) == 0;
}

} // namespace

// Fills lines in a fixed order after the variable-length issuer and subject entries: DER length,
// signature algorithm, serial, version, the two unique ids, signature, key algorithm, self-issued
// flag, validity start and end, key lines, self-signed text, private key text, and a closing empty
// line. A null certificate adds nothing.
void GetCertificateInfo(const TCertificate* cert, QStringList& lines)
{
    if (!cert || !cert->Cert())
        return;
    X509* x = cert->Cert();
    AddNameEntries(X509_get_issuer_name(x), lines);
    AddNameEntries(X509_get_subject_name(x), lines);
    // With a null output pointer, i2d_X509 only returns the encoded length.
    lines << QString::number(i2d_X509(x, nullptr));
    lines << AlgorithmName(X509_get_signature_nid(x));
    lines << HexBytes(X509_get0_serialNumber(x));
    // X509_get_version is zero-based, so a version 3 certificate shows "3".
    lines << QString::number(X509_get_version(x) + 1);
    const ASN1_BIT_STRING* issuerUid = nullptr;
    const ASN1_BIT_STRING* subjectUid = nullptr;
    X509_get0_uids(x, &issuerUid, &subjectUid);
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, x);
    lines << HexBytes(issuerUid) << HexBytes(subjectUid) << HexBytes(signature);
    EVP_PKEY* key = X509_get0_pubkey(x);
    // The key's base id is passed as an identifier: EVP_PKEY_DSA and EVP_PKEY_DH equal NID_dsa and
    // NID_dhKeyAgreement, so they get named. A missing key shows "Unknown".
    lines << AlgorithmName(key ? EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA ? NID_rsaEncryption
                                                                                : EVP_PKEY_get_base_id(key)
                               : NID_undef);
    const bool selfIssued = SameIssuerAndSubject(x);
    lines << (selfIssued ? QStringLiteral("True") : QStringLiteral("False"));
    lines << TimeText(X509_get0_notBefore(x)) << TimeText(X509_get0_notAfter(x));
    AddKeyLines(key, lines);
    // Self-signed additionally requires that the signature verifies with the certificate's own
    // public key.
    const bool selfSigned = selfIssued && key && X509_verify(x, key) == 1;
    lines << (selfSigned ? QStringLiteral("Certificate is self signed") : QStringLiteral("Certificate is not self signed"));
    lines << (cert->HasPrivateKey() ? QStringLiteral("Private Key exists") : QStringLiteral("Private Key does not exist"));
    // The empty string marks the end of this certificate's block.
    lines << QString();
}

} // namespace vmq
