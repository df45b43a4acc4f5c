/*
 * Rates a UTF-8 password by its code page 1252 bytes in three ways. PasswordBitStrength multiplies
 * the length by log2 of the alphabet that the used character classes span, rounding up.
 * PasswordStrengthLevel and PasswordStrengthText map those bits to one of nine levels and German
 * texts. QualityScoreCp multiplies the byte entropy by log10 of the length and by the summed
 * keyboard and difference entropies, scales by 1/64 and caps at 1. CombinedPasswordRating merges
 * bits and score into the number the dialogs show. Each public entry converts with ToCodePage1252
 * itself, and the intermediate byte strings are SecureString values.
 */
#include "credentials/PasswordStrength.h"

#include "core/SecureString.h"
#include "credentials/CodePage1252.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace vmq {

namespace {

bool IsLowerLetter(uint8_t c) { return c >= 'a' && c <= 'z'; }
bool IsUpperLetter(uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool IsDigitChar(uint8_t c) { return c >= '0' && c <= '9'; }
// Tests membership in a fixed set of byte values. The blank and "$" fall outside it, so
// PasswordBitStrength puts them in the other class, as letters and digits go to their own classes
// first.
bool IsSpecialChar(uint8_t c)
{
    if ((c >= 33 && c <= 35) || (c >= 37 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96)
        || (c >= 123 && c <= 126))
        return true;
    switch (c) {
    case 128: case 167: case 176: case 180: case 196: case 214: case 220: case 223: case 228:
    case 246: case 252:
        return true;
    default:
        return false;
    }
}

// The German keyboard rows, unshifted then shifted, in code page 1252.
const std::string_view kKeyboardOrder =
    "^1234567890\xDF\xB4"
    "qwertzuiop\xFC+"
    "asdfghjkl\xF6\xE4#"
    "<yxcvbnm,.-"
    "\xB0!\"\xA7$%&/()=?`"
    "QWERTZUIOP\xDC*"
    "ASDFGHJKL\xD6\xC4'"
    ">YXCVBNM;:_";

// Adapts a SecureString to ByteEntropy, reading each char as an unsigned byte.
long double EntropyOf(const SecureString& bytes)
{
    return ByteEntropy(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<long>(bytes.size()));
}

// Entropy of the absolute byte differences of neighbours. For "ace" both differences are 2, so the
// result is 0, and strings shorter than two bytes also give 0.
long double DifferenceEntropyCp(const SecureString& s)
{
    if (s.size() < 2)
        return 0;
    SecureString diffs;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        const int a = static_cast<uint8_t>(s[i]);
        const int b = static_cast<uint8_t>(s[i + 1]);
        diffs.push_back(static_cast<char>(std::abs(a - b)));
    }
    return EntropyOf(diffs);
}

long double KeyboardEntropyCp(const SecureString& s)
{
    if (s.size() < 2)
        return 0;
    SecureString positions;
    for (size_t i = 0; i < s.size(); ++i) {
        // A byte found in the keyboard table becomes its position plus one; a byte not in it keeps
        // its own value.
        const size_t at = kKeyboardOrder.find(s[i]);
        positions.push_back(at == std::string_view::npos ? s[i] : static_cast<char>(at + 1));
    }
    SecureString diffs;
    // The signed difference is kept as a byte: positions 2 and 5 give -3, which ByteEntropy counts
    // as 253, while 5 then 2 gives 3. Direction therefore matters here, unlike in
    // DifferenceEntropyCp.
    for (size_t i = 0; i + 1 < positions.size(); ++i)
        diffs.push_back(static_cast<char>(static_cast<uint8_t>(positions[i]) - static_cast<uint8_t>(positions[i + 1])));
    return EntropyOf(diffs);
}

} // namespace

// Counts each of the 256 byte values and sums -p·log2(p) over the values present. For "aab", p is
// 2/3 and 1/3, giving about 0.918 bits per byte; the result lies between 0 and 8.
long double ByteEntropy(const uint8_t* bytes, long count)
{
    if (count <= 0)
        return 0;
    std::array<long, 256> counts{};
    for (long i = 0; i < count; ++i)
        ++counts[bytes[i]];
    long double entropy = 0;
    for (long c : counts) {
        if (c == 0)
            continue;
        const long double p = static_cast<long double>(c) / count;
        entropy += -p * std::log(p) / std::log(2.0L);
    }
    return entropy;
}

long double DifferenceEntropy(std::string_view password) { return DifferenceEntropyCp(ToCodePage1252(password)); }

long double KeyboardEntropy(std::string_view password) { return KeyboardEntropyCp(ToCodePage1252(password)); }

// Each threshold is the first value of the next level: 39 bits give level 1, 40 give 2, 64 give 3,
// and 256 or more give 9.
int PasswordStrengthLevel(int bits)
{
    if (bits < 40) return 1;
    if (bits < 64) return 2;
    if (bits < 80) return 3;
    if (bits < 96) return 4;
    if (bits < 128) return 5;
    if (bits < 160) return 6;
    if (bits < 196) return 7;
    if (bits < 256) return 8;
    return 9;
}

std::string PasswordStrengthText(int bits)
{
    switch (PasswordStrengthLevel(bits)) {
    case 1:
        return "Das Passwort bietet keinerlei Schutz";
    case 2:
        return "Das Passwort bietet für extrem kurzlebige Informationen Schutz. Zum Beispiel kann ein "
               "Passwort dieser Güte für militärtaktische Informationen genutzt werden, die nach Minuten "
               "oder Stunden ihre Geheimhaltungsbedürftigkeit verlieren";
    case 3:
        return "Das Passwort bietet Schutz für Informationen, die für einige Tage bis Wochen geschützt "
               "werden sollen. Ein Passwort dieser Güte ist geeignet um z.B. Informationen über neue "
               "Produkte, Firmenzusammenschlüsse oder Zinssatzänderungen zu verschlüsseln";
    case 4:
        return "Das Passwort bietet für Informationen Schutz, die über Jahre hinweg geheimgehalten werden "
               "sollen. Langfristige Geschäftsplannungen könnten mit einem solchen Passwort geschützt werden";
    case 5:
        return "Das Passwort bietet Schutz für Informationen, die für Jahrzehnte geheimgehalten werden "
               "sollen. Das Passwort ist gut geeignet, um Wirtschaftsgeheimnisse wie z.B. das Rezept für "
               "Coca-Cola zu schützen.";
    case 6:
        return "Das Passwort bietet Schutz um Daten über einen Zeitraum von ca. 40 Jahren zu schützen. "
               "Daten über die Wasserstoffbombe haben eine entsprechende Sicherheitsanforderung.";
    case 7:
        return "Das Passwort bietet Schutz um Daten über einen Zeitraum von ca. 50 Jahren zu schützen. "
               "Daten mit entsprechenden Sicherheitsanforderungen sind z.B. personenbezogene Daten.";
    case 8:
        return "Das Passwort bietet guten Schutz. Daten aus dem Bereich der Geheimdiplomatie besitzen "
               "eine entsprechende Sicherheitsanforderung.";
    default:
        return "Das Passwort bietet maximalen Schutz";
    }
}

int PasswordBitStrength(std::string_view password, std::string* ratingText)
{
    const SecureString s = ToCodePage1252(password);
    if (s.empty()) {
        if (ratingText)
            *ratingText = "Sie haben kein Passwort angegeben";
        return 0;
    }
    bool lower = false, upper = false, digit = false, special = false, other = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(s[i]);
        if (IsLowerLetter(c))
            lower = true;
        else if (IsUpperLetter(c))
            upper = true;
        else if (IsDigitChar(c))
            digit = true;
        else if (IsSpecialChar(c))
            special = true;
        else
            other = true;
    }
    // The special class adds 43 for its 42 members; the blank and "$" count as other characters.
    const int alphabet = (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) + (special ? 43 : 0)
                         + (other ? 151 : 0);
    // Example: "abc1" spans 26 + 10 = 36 characters; 4 × log2 36 ≈ 20.7, rounded up to 21 bits,
    // which is level 1.
    const int bits = static_cast<int>(std::ceil(static_cast<long double>(s.size()) * std::log2(static_cast<long double>(alphabet))));
    if (ratingText)
        *ratingText = PasswordStrengthText(bits);
    return bits;
}

namespace {

long double QualityScoreCp(const SecureString& s)
{
    const long double h = EntropyOf(s);
    // A zero byte entropy, from a single byte or one byte repeated, returns 0 before the other
    // entropies are computed.
    if (h == 0)
        return 0;
    const long double k = KeyboardEntropyCp(s) + DifferenceEntropyCp(s);
    long double score = std::fabs(h * std::log10(static_cast<long double>(s.size())) * k / 64);
    if (score > 1)
        score = 1;
    return score;
}

} // namespace

double PasswordQualityScore(std::string_view password)
{
    return static_cast<double>(QualityScoreCp(ToCodePage1252(password)));
}

int CombinedPasswordRating(std::string_view password)
{
    const int bits = PasswordBitStrength(password);
    const int score100 = static_cast<int>(std::trunc(100.0L * QualityScoreCp(ToCodePage1252(password))));
    // Integer division truncates. A score of 0.567 becomes 56, and with 21 bits (112 + 21) / 2
    // gives 66.
    return (2 * score100 + bits) / 2;
}

} // namespace vmq
