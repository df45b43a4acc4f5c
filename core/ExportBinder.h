#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace vmq {

// Fills export pointers one by one from a source of addresses; at the first name that has no
// address it runs the clean-up and raises MissingError carrying exactly that name.
template <class MissingError>
class ExportBinder {
public:
    using SymbolResolver = std::function<void*(const char* exportName)>;

    ExportBinder(const SymbolResolver& resolve, std::function<void()> onMissing)
        : m_resolve(resolve), m_onMissing(std::move(onMissing))
    {
    }

    template <class Field>
    void operator()(Field& field, const char* name) const
    {
        static_assert(std::is_pointer_v<Field>, "an export field is a function pointer");
        void* address = m_resolve(name);
        if (!address) {
            m_onMissing();
            throw MissingError(name);
        }
        field = reinterpret_cast<Field>(address);
    }

private:
    const SymbolResolver& m_resolve;
    std::function<void()> m_onMissing;
};

} // namespace vmq

// The names of an export list (an X-macro of contracts/), in its order.
#define VMQ_EXPORT_NAME_TEXT(name) #name,
#define VMQ_EXPORT_NAMES(list) std::vector<std::string> { list(VMQ_EXPORT_NAME_TEXT) }
// Binds each export of a list into the field of its name, through the ExportBinder `bind`.
#define VMQ_BIND_EXPORT_FIELD(name) bind(name, #name);
