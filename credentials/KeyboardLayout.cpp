/*
 * Builds the on-screen keyboard's standard captions from a fixed table and rearranges them by a
 * layout number. The constructor fills FSaved with the standard layout and copies it into FKeys.
 * ApplyLayoutNumber always starts again from FSaved and swaps captions using a generator seeded by
 * the number, while Restore copies FSaved back. IsFixedKey and KeyValue name the keys that never
 * move and the values of the command keys, and KeyText reads the text FKeys gives for a shift and
 * AltGr state.
 */
#include "credentials/KeyboardLayout.h"

#include <utility>

namespace vmq {

namespace {

// One table row: the unshifted caption, then the shift and AltGr characters, either of which is
// empty when the key has none.
struct KeyDef {
    const char* caption;
    const char* shift;
    const char* altGr;
};

// Rows from top: the number row, Q row, A row, Y row, the bottom row, then the left column.
constexpr KeyDef kStandard[TKeyboardLayout::kKeyCount] = {
    {"^", "°", ""},   {"1", "!", ""},  {"2", "\"", "²"}, {"3", "§", "³"}, {"4", "$", ""},
    {"5", "%", ""},   {"6", "&", ""},  {"7", "/", "{"},  {"8", "(", "["}, {"9", ")", "]"},
    {"0", "=", "}"},  {"ß", "?", "\\"}, {"´", "`", ""},  {"Löschen", "", ""},
    {"Q", "", "@"},   {"W", "", ""},   {"E", "", "€"},   {"R", "", ""},  {"T", "", ""},
    {"Z", "", ""},    {"U", "", ""},   {"I", "", ""},    {"O", "", ""},  {"P", "", ""},
    {"Ü", "", ""},    {"+", "*", "~"}, {"Eingabe", "", ""},
    {"A", "", ""},    {"S", "", ""},   {"D", "", ""},    {"F", "", ""},  {"G", "", ""},
    {"H", "", ""},    {"J", "", ""},   {"K", "", ""},    {"L", "", ""},  {"Ö", "", ""},
    {"Ä", "", ""},    {"#", "'", ""},
    {"Shift", "", ""}, {"<", ">", "|"}, {"Y", "", ""},   {"X", "", ""},  {"C", "", ""},
    {"V", "", ""},    {"B", "", ""},   {"N", "", ""},    {"M", "", ""},  {",", ";", ""},
    {".", ":", ""},   {"-", "_", ""},  {"Shift", "", ""},
    {"strg", "", ""}, {" ", "", ""},   {"Alt Gr", "", ""}, {"strg", "", ""},
    {"Mischen", "", ""}, {"Abbruch", "", ""},
};

bool IsLetterCaption(const QString& caption)
{
    // Only a single uppercase letter counts, so the lowercase "ß" and named keys such as "Shift"
    // take the shift-caption path in KeyText.
    return caption.size() == 1 && caption[0].isLetter() && caption[0].isUpper();
}

} // namespace

// FSaved is declared before FKeys, so it is built first and FKeys starts as its copy.
TKeyboardLayout::TKeyboardLayout()
    : FSaved(StandardLayout()), FKeys(FSaved)
{
}

std::array<TShuffleInfo, TKeyboardLayout::kKeyCount> TKeyboardLayout::StandardLayout()
{
    std::array<TShuffleInfo, kKeyCount> keys;
    for (int i = 0; i < kKeyCount; ++i) {
        keys[i].Caption = QString::fromUtf8(kStandard[i].caption);
        keys[i].ShiftCaption = QString::fromUtf8(kStandard[i].shift);
        keys[i].AltGrCaption = QString::fromUtf8(kStandard[i].altGr);
        // KeyIndex keeps the table position; ApplyLayoutNumber swaps only the three captions, so
        // KeyIndex never changes.
        keys[i].KeyIndex = i;
        keys[i].ImageIndex = -1;
    }
    return keys;
}

bool TKeyboardLayout::IsFixedKey(int index)
{
    // Delete (13), Enter (26) and left Shift (39), plus every index from right Shift (51) up to
    // Cancel (57): ten keys of the 58.
    return index == kDeleteKey || index == kEnterKey || index == kLeftShiftKey || index >= kRightShiftKey;
}

int TKeyboardLayout::KeyValue(int index)
{
    switch (index) {
    case kDeleteKey: return kValueDelete;
    case kEnterKey: return kValueEnter;
    case kShuffleKey: return kValueShuffle;
    case kCancelKey: return kValueCancel;
    // Character keys, space, Shift, Ctrl and AltGr all give 0.
    default: return 0;
    }
}

void TKeyboardLayout::Restore() { FKeys = FSaved; }

void TKeyboardLayout::ApplyLayoutNumber(uint32_t n)
{
    if (n == 0) {
        Restore();
        return;
    }
    // Always shuffle from the standard layout, so a number means one layout.
    FKeys = FSaved;
    // The same seed gives the same sequence, so a given n always yields the same arrangement.
    std::mt19937 random(n);
    // Each free key p below 50 swaps with a free key q above it; a fixed p is skipped and keeps
    // its captions.
    for (int p = 0; p < 50; ++p) {
        if (IsFixedKey(p))
            continue;
        int q = 0;
        do {
            // random() % (54 - p) lies in 0..53-p, so q lies in p+1..54; for p = 0 that is 1..54.
            // A q that lands on a fixed key is drawn again.
            q = p + 1 + static_cast<int>(random() % static_cast<uint32_t>(54 - p)); // p < q < 55
        } while (IsFixedKey(q));
        std::swap(FKeys[p].Caption, FKeys[q].Caption);
        std::swap(FKeys[p].ShiftCaption, FKeys[q].ShiftCaption);
        std::swap(FKeys[p].AltGrCaption, FKeys[q].AltGrCaption);
    }
}

QString TKeyboardLayout::KeyText(int index, bool shift, bool altGr) const
{
    // Command keys (non-zero KeyValue) and the modifier keys give no text, and out-of-range
    // indices are rejected before FKeys is read.
    if (index < 0 || index >= kKeyCount || KeyValue(index) != 0 || index == kLeftShiftKey
        || index == kRightShiftKey || index == kLeftCtrlKey || index == kRightCtrlKey || index == kAltGrKey)
        return QString();
    const TShuffleInfo& key = FKeys[index];
    // AltGr wins over shift and returns the AltGr caption even when it is empty.
    if (altGr)
        return key.AltGrCaption;
    if (IsLetterCaption(key.Caption))
        return shift ? key.Caption : key.Caption.toLower();
    // A shifted key without a shift caption falls back to its caption, as the space key does.
    if (shift && !key.ShiftCaption.isEmpty())
        return key.ShiftCaption;
    return key.Caption;
}

} // namespace vmq
