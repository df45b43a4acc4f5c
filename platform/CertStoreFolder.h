#pragma once

// The certificate stores "MY", "ROOT", "CA" and "SPC" as folders: the user's in his data folder
// (written), the machine's under the system root (read too). A certificate is
// "<thumbprint>.der"; its private key, when stored, only the passphrase-protected
// "<thumbprint>.p12" beside it. Folders 0700, files 0600, each written whole through a temporary
// file. Store names and thumbprints are checked, so no name leaves its store folder.

#include <string>
#include <vector>

namespace vmq {

class CertStoreFolder {
public:
    struct Entry {
        std::string thumbprint; // 40 lower-case hexadecimal digits
        std::string der;
        std::string pkcs12; // empty: no private key stored
        bool machine = false;
    };

    static bool IsStoreName(const std::string& store); // "MY", "ROOT", "CA", "SPC" in any case
    static bool IsThumbprint(const std::string& text); // 40 hexadecimal digits

    static std::string UserStoreFolder(const std::string& store);
    static std::string MachineStoreFolder(const std::string& store);

    // The user's entries first, then the machine's that the user's do not hold.
    static std::vector<Entry> List(const std::string& store);
    [[nodiscard]] static bool Find(const std::string& store, const std::string& thumbprint, Entry& entry);
    [[nodiscard]] static bool Add(const std::string& store, const Entry& entry, std::string* error = nullptr);
    [[nodiscard]] static bool Remove(const std::string& store, const std::string& thumbprint);
};

} // namespace vmq
