#pragma once

#include <QString>

namespace vmq {

// The token provider as the settings load asks for it; the token area implements it.
class TokenLibraryLoader {
public:
    virtual ~TokenLibraryLoader() = default;
    // The provider is loaded and initialised; false: the token support stays off.
    virtual bool LoadTokenLibrary(const QString& library) = 0;
};

} // namespace vmq
