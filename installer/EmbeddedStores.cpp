/*
 * Keeps a map from names to the bytes of stores linked into the program; registration objects fill
 * it during static initialization, and lookups by name read it afterwards.
 */
#include "installer/EmbeddedStores.h"

#include <map>
#include <string>

namespace vmq {

namespace {
// Filled by static registrations before main(), read afterwards only.
std::map<std::string, std::span<const uint8_t>, std::less<>>& registry()
{
    // A function-local static is built on first use, so registrations from other files work
    // whatever order they are initialized in.
    static std::map<std::string, std::span<const uint8_t>, std::less<>> stores;
    return stores;
}
} // namespace

EmbeddedStoreRegistration::EmbeddedStoreRegistration(const char* name, const unsigned char* begin,
                                                     const unsigned char* end)
{
    registry()[name] = std::span<const uint8_t>(begin, size_t(end - begin));
}

std::span<const uint8_t> FindEmbeddedStore(std::string_view name)
{
    const auto it = registry().find(name);
    return it == registry().end() ? std::span<const uint8_t>() : it->second;
}

} // namespace vmq
