#include "launcher/LauncherStrings.h"

#include "core/TextHelpers.h"

#include <algorithm>

namespace vmq {

// Drawn from the CSPRNG rather than a clock-seeded generator: the name must not be guessable.
std::string RandomAlnumString(int n)
{
    if (n <= 0)
        return std::string();
    SecureString drawn = RandomAlphanumeric(n);
    return std::string(drawn.c_str(), drawn.size());
}

void ReverseStringInPlace(std::string& text) { std::reverse(text.begin(), text.end()); }

} // namespace vmq
