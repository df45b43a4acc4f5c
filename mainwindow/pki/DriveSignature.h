#pragma once

// Signing a closed drive file and checking its signature: the SHA-1 digest of the file from the
// volume offset + 5,632 (the header, which holds the signature, is not covered) to its end, as
// 40 upper-case hexadecimal digits, signed with the own certificate into the property "sig".
// Runs on a worker thread: it is given what it needs and touches no control.

#include <QString>

#include <cstdint>
#include <string>

namespace vmq {

class DriveProperties;
class TCertificate;

struct TDriveSignatureResult {
    QString error; // empty: signed, or the signature is valid
    int status = 0;
};

class DriveSignature {
public:
    static constexpr int64_t kHeaderBytes = 5632;

    // Signing: 1 start, -1 no own certificate, -2 read-only, -3 volume not located, -4 signing
    // failed, -5 old drive format, -6 not stored. Checking: 0 start, -7 file missing, -8 volume
    // not located, -9 checked, -10 no usable sender certificate, -11 not signed.
    enum Status {
        stSignStart = 1, stNoOwnCertificate = -1, stReadOnly = -2, stSignNoVolume = -3, stSignFailed = -4,
        stOldFormat = -5, stNotStored = -6, stCheckStart = 0, stFileMissing = -7, stCheckNoVolume = -8,
        stChecked = -9, stNoSenderCertificate = -10, stNotSigned = -11
    };

    // The digest text of the file from `start`; false when the file cannot be read.
    static bool DigestText(const std::string& file, int64_t start, std::string& hex);

    // `signer` is the own certificate's copy with its open key (null when it could not be made).
    static TDriveSignatureResult Sign(const DriveProperties& engine, const std::string& file, bool ownCertificate,
        const TCertificate* signer);
    // `sender` is a copy of the partner's certificate (null without one).
    static TDriveSignatureResult Check(const DriveProperties& engine, const std::string& file,
        const TCertificate* sender);
};

} // namespace vmq
