#pragma once

#include <string>

namespace vmq {

// Before a drive is opened, its signature is offered for checking, or a key offered for it by
// certificate is taken (skipSignature: only that); the offer may open the drive itself. The
// certificates page implements it.
class SignatureOffer {
public:
    virtual ~SignatureOffer() = default;
    virtual bool OfferSignatureOrKeyExchange(const std::string& file, bool skipSignature) = 0;
};

} // namespace vmq
