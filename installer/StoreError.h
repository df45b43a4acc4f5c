#pragma once

#include <stdexcept>
#include <string>

namespace vmq {

// Raised by the payload store: a duplicated item name, a damaged compressed item, a target
// file that cannot be created.
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace vmq
