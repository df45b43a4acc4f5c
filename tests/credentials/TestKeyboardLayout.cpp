/*
 * Tests TKeyboardLayout's key table and the TKeyboardEntry buffer. Each of the kKeyCount keys has
 * a plain, a shift and an AltGr caption, and KeyText gives the text a key types with the chosen
 * modifiers. KeyText returns empty for special keys such as Shift, strg, delete and enter, and for
 * a missing AltGr symbol. ApplyLayoutNumber moves the non-fixed keys in an order that depends only
 * on the number, and 0 restores the standard layout. TKeyboardEntry collects single characters up
 * to 100 bytes, and Take hands them out as a SecureString and empties the buffer.
 */
#include "credentials/KeyboardEntry.h"
#include "credentials/KeyboardLayout.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>

using namespace vmq;

namespace {

// Joins each key's three captions with "|", so comparing or sorting the lists treats a whole key
// as one unit and catches a shuffle that split a key's captions apart.
QStringList Captions(const TKeyboardLayout& layout)
{
    QStringList captions;
    for (int i = 0; i < TKeyboardLayout::kKeyCount; ++i)
        captions << layout.Key(i).Caption + "|" + layout.Key(i).ShiftCaption + "|" + layout.Key(i).AltGrCaption;
    return captions;
}

} // namespace

TEST(KeyboardLayout, StandardQwertzLayout)
{
    const TKeyboardLayout layout;
    // These are positions in the standard layout, including the special keys, whose captions are
    // words rather than symbols.
    const std::pair<int, const char*> keys[] = {
        {0, "^"},      {13, "Löschen"}, {14, "Q"},     {19, "Z"},      {26, "Eingabe"}, {27, "A"},
        {36, "Ö"},     {39, "Shift"},   {41, "Y"},     {51, "Shift"},  {52, "strg"},    {54, "Alt Gr"},
        {56, "Mischen"}, {57, "Abbruch"},
    };
    for (auto [index, caption] : keys)
        EXPECT_EQ(layout.Key(index).Caption, QString::fromUtf8(caption)) << index;
    EXPECT_EQ(layout.Key(2).ShiftCaption, "\"");
    EXPECT_EQ(layout.Key(11).AltGrCaption, "\\");
    EXPECT_EQ(layout.Key(40).AltGrCaption, "|");
}

TEST(KeyboardLayout, KeyTextsByShiftAndAltGr)
{
    const TKeyboardLayout layout;
    struct Case {
        int key;
        bool shift, altGr;
        const char* text;
    } cases[] = {
        {27, false, false, "a"}, {27, true, false, "A"},  {36, false, false, "ö"}, {36, true, false, "Ö"},
        {4, false, false, "4"},  {4, true, false, "$"},   {14, false, true, "@"},  {16, false, true, "€"},
        {15, false, true, ""},   {53, false, false, " "}, {53, true, false, " "},  {11, true, false, "?"},
        {39, false, false, ""},  {52, false, false, ""},  {13, false, false, ""},  {26, false, false, ""},
    };
    // Letters come out lower case unless shifted, space types the same either way, key 15 has no
    // AltGr symbol, and the last four special keys type nothing.
    for (const Case& c : cases)
        EXPECT_EQ(layout.KeyText(c.key, c.shift, c.altGr), QString::fromUtf8(c.text)) << c.key;
}

TEST(KeyboardLayout, ShuffleIsRepeatableAndKeepsTheSpecialKeys)
{
    const QStringList standard = Captions(TKeyboardLayout());
    TKeyboardLayout a, b;
    a.ApplyLayoutNumber(4711);
    b.ApplyLayoutNumber(4711);
    const QStringList shuffled = Captions(a);
    // Two separate objects given the same number end up with the same layout, so the shuffle
    // depends on the number alone.
    EXPECT_EQ(shuffled, Captions(b));
    EXPECT_NE(shuffled, standard);

    int moved = 0;
    for (int i = 0; i < TKeyboardLayout::kKeyCount; ++i) {
        // Fixed keys stay where they are in every shuffle.
        if (TKeyboardLayout::IsFixedKey(i)) {
            EXPECT_EQ(shuffled[i], standard[i]) << i;
        } else if (shuffled[i] != standard[i]) {
            ++moved;
        }
    }
    // This is a loose lower bound: it only shows that the shuffle moved many of the free keys.
    EXPECT_GT(moved, 20);
    QStringList sortedA = shuffled, sortedB = standard;
    std::sort(sortedA.begin(), sortedA.end());
    std::sort(sortedB.begin(), sortedB.end());
    EXPECT_EQ(sortedA, sortedB); // the same keys, only elsewhere

    // A number means one layout, whatever was shown before; 0 brings the standard back.
    a.ApplyLayoutNumber(99);
    EXPECT_NE(Captions(a), shuffled);
    a.ApplyLayoutNumber(4711);
    EXPECT_EQ(Captions(a), shuffled);
    a.ApplyLayoutNumber(0);
    EXPECT_EQ(Captions(a), standard);
}

TEST(KeyboardLayout, ShuffledKeysProduceTheirNewCaptions)
{
    TKeyboardLayout layout;
    // After a shuffle, KeyText follows the caption a key now carries, not the key's position.
    layout.ApplyLayoutNumber(12345);
    for (int i = 0; i < TKeyboardLayout::kKeyCount; ++i) {
        if (layout.Key(i).Caption == "A") {
            EXPECT_EQ(layout.KeyText(i, false, false), "a");
        }
        if (layout.Key(i).Caption == "4") {
            EXPECT_EQ(layout.KeyText(i, true, false), "$");
        }
    }
}

TEST(KeyboardEntry, HoldsUpToOneHundredBytesOfSingleCharacters)
{
    TKeyboardEntry entry;
    // Append takes exactly one character, whatever its byte length: "ä" counts as one character
    // but two UTF-8 bytes.
    EXPECT_TRUE(entry.Append("a"));
    EXPECT_TRUE(entry.Append("ä"));    // one character, two bytes
    EXPECT_FALSE(entry.Append(""));
    EXPECT_FALSE(entry.Append("ab"));  // longer than one character
    EXPECT_FALSE(entry.Append("Shift"));
    EXPECT_EQ(entry.CharacterCount(), 2u);
    EXPECT_EQ(entry.ByteCount(), 3u);
    EXPECT_EQ(entry.Text().view(), "aä");

    // Fills the buffer with "x" until it refuses: 3 bytes plus 97 "x" make 100 bytes, and 2 plus
    // 97 make 99 characters.
    while (entry.Append("x")) {
    }
    EXPECT_EQ(entry.ByteCount(), 100u);
    // "ä" needs two bytes and none are left, so it is refused whole rather than cut.
    EXPECT_FALSE(entry.Append("ä")); // would not fit
    EXPECT_EQ(entry.CharacterCount(), 99u);

    // Take moves out all 100 bytes and leaves the entry empty.
    const SecureString taken = entry.Take();
    EXPECT_EQ(taken.size(), 100u);
    EXPECT_EQ(entry.ByteCount(), 0u);
    EXPECT_TRUE(entry.Text().empty());
}
