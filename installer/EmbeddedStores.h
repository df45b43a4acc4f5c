#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vmq {

// Stores linked into the program by vmq_embed_payload_store(); the generated source of each
// registers its bytes under the store's name before main() runs.
struct EmbeddedStoreRegistration {
    EmbeddedStoreRegistration(const char* name, const unsigned char* begin, const unsigned char* end);
};

// The bytes of the linked store `name`; empty when the program carries no such store.
std::span<const uint8_t> FindEmbeddedStore(std::string_view name);

} // namespace vmq
