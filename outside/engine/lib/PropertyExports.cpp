// Named properties in a drive's header, read and written without its key.

#include "ExportSupport.h"

#include <cstring>

using namespace vmqe;

namespace {

// Null is BadParameter; empty names and names longer than kMaxPropertyName bytes are OutOfRange.
int checkName(const char* name, std::string& out)
{
    if (!name)
        return rc::BadParameter;
    size_t n = std::strlen(name);
    if (n == 0 || n > kMaxPropertyName)
        return rc::OutOfRange;
    out.assign(name, n);
    return rc::Ok;
}

} // namespace

VMQE_EXPORT int32_t VMQGetNamedPropertyWithOffset(const char* path, const char* name, void* buffer, int32_t* size,
                                                  int64_t volumeOffset)
{
    return guarded(__func__, [&]() -> int32_t {
        std::string n;
        if (int r = checkName(name, n))
            return r;
        // size goes in as the buffer's capacity and comes out as the value's length; buffer may be
        // null only for a capacity of 0, which lets a caller ask for the length first.
        if (!size || *size < 0 || (!buffer && *size > 0))
            return rc::BadParameter;
        VolumeHeader h;
        if (int r = HeaderAccess::read(path, volumeOffset, h))
            return r;
        const NamedProperty* p = h.findProperty(n);
        if (!p)
            return rc::OutOfRange;
        // If the buffer is too small, the needed length is written back and the buffer stays
        // untouched: a 12-byte value with *size 8 returns BufferTooSmall and sets *size to 12.
        if (p->value.size() > size_t(*size)) {
            *size = int32_t(p->value.size());
            return rc::BufferTooSmall;
        }
        // An empty value copies nothing, so a null buffer with size 0 succeeds.
        if (!p->value.empty())
            std::memcpy(buffer, p->value.data(), p->value.size());
        *size = int32_t(p->value.size());
        return rc::Ok;
    });
}

VMQE_EXPORT int32_t VMQSetNamedPropertyWithOffset(const char* path, const char* name, const void* value,
                                                  int32_t* length, int64_t volumeOffset)
{
    return guarded(__func__, [&]() -> int32_t {
        std::string n;
        if (int r = checkName(name, n))
            return r;
        if (!length || *length < 0 || (!value && *length > 0))
            return rc::BadParameter;
        // A value larger than the whole area can never fit; it is refused before the header is
        // opened.
        if (size_t(*length) > kPropertyAreaSize)
            return rc::PropertyAreaFull;
        const auto* bytes = static_cast<const uint8_t*>(value);
        std::vector<uint8_t> v(bytes, bytes + *length);
        return HeaderAccess::modify(path, volumeOffset, [&](VolumeHeader& h) -> int {
            if (h.version < 5)
                return rc::OldFormat;
            bool replaced = false;
            // Every property with this name gets the value, not only the first.
            for (auto& p : h.properties)
                if (p.name == n) {
                    p.value = v;
                    replaced = true;
                }
            if (!replaced)
                h.properties.push_back({n, v});
            // The total is checked after the change, so a value that fits alone can still overflow
            // the area along with the others.
            return h.propertyBytes() > kPropertyAreaSize ? rc::PropertyAreaFull : rc::Ok;
        });
    });
}

VMQE_EXPORT int32_t VMQDeleteNamedPropertyWithOffset(const char* path, const char* name, int64_t volumeOffset)
{
    return guarded(__func__, [&]() -> int32_t {
        std::string n;
        if (int r = checkName(name, n))
            return r;
        return HeaderAccess::modify(path, volumeOffset, [&](VolumeHeader& h) -> int {
            if (h.version < 5)
                return rc::OldFormat;
            size_t before = h.properties.size();
            // All properties with the name are removed; if none was there, OutOfRange.
            std::erase_if(h.properties, [&](const NamedProperty& p) { return p.name == n; });
            return h.properties.size() == before ? rc::OutOfRange : rc::Ok;
        });
    });
}
