#pragma once

// The data area's sector ciphers. All of them are safe to use from several threads at once.

#include "SecureBytes.h"
#include "VolumeAccess.h"

#include <memory>

namespace vmqe {

enum class AesBackend {
    Auto,      // the processor's AES instructions when present and switched on in the settings
    Hardware,  // OpenSSL's EVP aes-256-xts
    Software   // OpenSSL's table-driven AES block function under our own XTS
};

// `masterKey` is the 64-byte key of the drive (or of the hidden drive). Returns null for an
// unknown algorithm or sector size.
std::unique_ptr<SectorCipher> makeSectorCipher(uint32_t algorithm, const SecureBytes& masterKey, uint32_t sectorSize,
                                               AesBackend backend = AesBackend::Auto);

// Whether the Auto backend of this process uses the AES instructions.
bool autoBackendUsesAesNi();

} // namespace vmqe
