#pragma once

// Signature checks of the program's own modules. A module's signature is a detached CMS
// SignedData (DER, binary content) over the module's bytes, in "<module>.sig" beside it.
// Trust comes from one pinned anchor only: never from the system's CA bundle or a store the user
// can write.

#include <string>
#include <vector>

namespace vmq {

// "codesign-anchor.pem" in the program's folder.
std::string CodeSigningAnchorPath();

// The signature verifies over the file and its signer chains to an anchor of `anchorPemFile`;
// a signer certificate with an extended key usage must allow code signing. No revocation check.
bool IsFileTrusted(const std::string& file, const std::string& anchorPemFile);
bool IsFileTrusted(const std::string& file);

// Exactly one signer, its signature verifies over the file, and the simple display name of its
// certificate (common name, else organisational unit, organisation, e-mail) equals one of
// `signerNames`, with regard to case.
bool IsFileSignedBy(const std::string& file, const std::vector<std::string>& signerNames);

// Both checks above from one pass over the file.
bool IsFileTrustedAndSignedBy(
    const std::string& file, const std::string& anchorPemFile, const std::vector<std::string>& signerNames);

} // namespace vmq
