#pragma once

#include "credentials/DictionaryFilter.h"

#include <QString>

#include <string_view>

namespace vmq {

// The hint shown while a "$hh" escape is incomplete.
extern const char* const kDollarEscapeHint;

// What the rating dialogs show for a typed password (escapes not yet decoded).
struct TPasswordRating {
    bool MalformedEscape = false; // only the hint changes
    bool Empty = false;           // the decoded text is empty: no dictionary image
    int Length = 0;               // characters of the decoded text
    int Combined = 0;             // (2 x trunc(100 x score) + bits) / 2
    QString Text;                 // the strength text, or the escape hint
    int Dictionary = 0;           // -1 no word list, 0 not found, 1 variant found, 2 found
};

// Decodes, rates and tests the typed text; every decoded copy is wiped before returning.
TPasswordRating RatePasswordEntry(std::string_view typed, const DictionaryTest& dictionary);

} // namespace vmq
