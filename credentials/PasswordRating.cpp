/*
 * Rates a password as typed in an entry dialog: it decodes the "$hh" escapes first and fills a
 * TPasswordRating from the decoded text.
 */
#include "credentials/PasswordRating.h"

#include "core/SecureString.h"
#include "core/TextHelpers.h"
#include "credentials/CodePage1252.h"
#include "credentials/PasswordStrength.h"

namespace vmq {

const char* const kDollarEscapeHint =
    "Sie leiten gerade die Eingabe eines Hexadezimalen ASCII-Zeichencodes ein. Wenn Sie das "
    "Dollarzeichen ($) wünschen, geben Sie dieses erneut ein, ansonsten bitte einen gültigen ASCII-Code";

TPasswordRating RatePasswordEntry(std::string_view typed, const DictionaryTest& dictionary)
{
    TPasswordRating rating;
    SecureString decoded;
    // A negative result means a malformed escape; only that flag and the hint are set.
    if (DecodeDollarHex(typed, decoded) < 0) {
        rating.MalformedEscape = true;
        rating.Text = QString::fromUtf8(kDollarEscapeHint);
        return rating;
    }
    rating.Empty = decoded.empty();
    // The length is counted in code page 1252 bytes of the decoded text, not in its UTF-8 size.
    rating.Length = static_cast<int>(ToCodePage1252(decoded.view()).size());
    rating.Combined = CombinedPasswordRating(decoded.view());
    rating.Text = QString::fromStdString(PasswordStrengthText(rating.Combined));
    // The value is -1 when no dictionary test is given.
    rating.Dictionary = dictionary ? dictionary(decoded.view()) : -1;
    return rating;
}

} // namespace vmq
