/*
 * Table-driven tests of the text helpers: splitting, cutting at a delimiter, case-insensitive
 * lookup, wildcard matching and dollar-hex decoding. They also cover byte counts as words, random
 * alphanumeric keys, GUID text, command-line switches, integer parsing, placeholder formatting and
 * rewriting colours in Qt rich text. Each row pairs an input with the result wanted, and the row's
 * text is printed when a check fails.
 */
#include "core/TextHelpers.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace vmq;

// Empty pieces inside the text are kept, but one trailing empty piece is dropped: "a,,b," gives a,
// empty, b, and "," gives a single empty piece. Empty text gives no pieces, an empty delimiter
// gives the whole text, and trim strips blanks and tabs from each piece.
TEST(TextHelpers, SplitByStringAndChar)
{
    struct Row {
        std::string text, delimiter;
        bool trim;
        StringList want;
    } rows[] = {
        {"PA###x###NN", "###", false, {"PA", "x", "NN"}},
        {"a######b", "###", false, {"a", "", "b"}},
        {"a###", "###", false, {"a"}},
        {"", "###", false, {}},
        {" a ### b\t", "###", true, {"a", "b"}},
        {" a ### b\t", "###", false, {" a ", " b\t"}},
        {"abc", "", false, {"abc"}},
        {"a,,b,", ",", false, {"a", "", "b"}},
        {",", ",", false, {""}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(TKVStringPlus::SplitByString(r.text, r.delimiter, r.trim), r.want) << r.text;
        // SplitByChar must agree with SplitByString on every row whose delimiter is one character
        // long.
        if (r.delimiter.size() == 1) {
            EXPECT_EQ(TKVStringPlus::SplitByChar(r.text, r.delimiter[0], r.trim), r.want) << r.text;
        }
    }
}

// Text is cut at the first delimiter. Without a match, TextBefore and TextAfterOrAll give the
// whole text and TextAfter gives empty. An empty delimiter counts as a match at the start.
TEST(TextHelpers, TextBeforeAndAfter)
{
    struct Row {
        std::string text, delimiter, before, afterOrAll, after;
    } rows[] = {
        {"key=value=x", "=", "key", "value=x", "value=x"},
        {"novalue", "=", "novalue", "novalue", ""},
        {"abc", "", "", "abc", ""},
        {"=start", "=", "", "start", "start"},
        {"a::b", "::", "a", "b", "b"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(TextBefore(r.text, r.delimiter), r.before) << r.text;
        EXPECT_EQ(TextAfterOrAll(r.text, r.delimiter), r.afterOrAll) << r.text;
        EXPECT_EQ(TextAfter(r.text, r.delimiter), r.after) << r.text;
    }
}

TEST(TextHelpers, SmallTextRoutines)
{
    // Case is folded beyond ASCII too, so "größe" matches; the first match wins, at index 1.
    EXPECT_EQ(IndexOfTextCI("GRÖßE", {"a", "größe", "GRÖßE"}), 1);
    EXPECT_EQ(IndexOfTextCI("x", {"a"}), -1);
    EXPECT_EQ(RemoveCharSet("a-b_c-d", "-_"), "abcd");
    EXPECT_EQ(ReverseText("abc"), "cba");
    // Characters are reversed as whole UTF-8 sequences, so ö and € survive.
    EXPECT_EQ(ReverseText("aö€b"), "b€öa");
    EXPECT_EQ(ReverseText(""), "");
    std::string z("ab\0cd", 5);
    // Everything from the first zero byte onward is cut away.
    TrimAtZero(z);
    EXPECT_EQ(z, "ab");
    // Zero bytes, tabs, blanks, CR and LF are stripped from both ends.
    EXPECT_EQ(TrimText(std::string("\0\t x y \r\n", 9)), "x y");
}

// * matches any run, even an empty one, and ? matches exactly one character. The pattern must
// cover the rest of the text, and case matters. The start is 1-based: start 3 in "x.vmq" matches
// "vmq" against the text from its 'v' onward.
TEST(TextHelpers, MatchesWildcard)
{
    struct Row {
        const char* pattern;
        const char* text;
        int start;
        bool want;
    } rows[] = {
        {"*.vmq", "drive.vmq", 1, true},   {"*.vmq", "drive.vmqy", 1, false}, {"*.vmq*", "drive.vmqy", 1, true},
        {"d?ive.*", "drive.x", 1, true},   {"d?ive", "dive", 1, false},        {"*", "", 1, true},
        {"", "", 1, true},                 {"", "a", 1, false},                {"a*b*c", "axxbyyc", 1, true},
        {"a*b*c", "axxbyy", 1, false},     {"vmq", "x.vmq", 3, true},          {"VMQ", "vmq", 1, false},
        {"*a", "banana", 1, true},         {"?", "", 1, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(MatchesWildcard(r.pattern, r.text, r.start), r.want) << r.pattern << " ~ " << r.text;
}

// A $ with two hex digits in either case gives one byte, so "A$41$$" becomes "AA$" with count 3,
// and $$ gives one $. The count is the output length. A $ before a non-hex letter, as in $G1, is
// kept as written. Each row with -1 leaves the text as it was. Zero bytes are kept, and the
// std::string and SecureString versions agree.
TEST(TextHelpers, DecodeDollarHex)
{
    struct Row {
        std::string in, out;
        int count;
    } rows[] = {
        {"A$41$$", "AA$", 3}, {"$4", "$4", -1},    {"$G1$41", "$G1A", 4}, {"plain", "plain", 5},
        {"$", "$", -1},       {"ab$", "ab$", -1},  {"$$", "$", 1},        {"$4$", "$4$", -1},
        {"$6a$6A", "jj", 2},  {"$00x", std::string("\0x", 2), 2},         {"", "", 0},
    };
    for (const Row& r : rows) {
        std::string plain;
        EXPECT_EQ(DecodeDollarHex(r.in, plain), r.count) << r.in;
        EXPECT_EQ(plain, r.out) << r.in;
        SecureString key;
        EXPECT_EQ(DecodeDollarHex(r.in, key), r.count);
        EXPECT_EQ(key.view(), r.out);
    }
}

// Language 0 gives German words, 1 English and 2 French. 1,610,612,736 is 1.5 × 2^30, so it reads
// as 1 gigabyte and 512 megabytes. Units that come out zero are left out, gigabytes are the
// largest unit, and zero or negative counts give empty text.
TEST(TextHelpers, ByteCountToText)
{
    struct Row {
        int language;
        bool shortForm;
        int64_t count;
        std::string want;
    } rows[] = {
        {0, false, 1610612736, "1 Gigabyte und 512 Megabyte"},
        {1, true, 1610612736, "1 GB 512 MB"},
        {0, false, 1023, "1023 Byte"},
        {0, false, 1024, "1 Kilobyte"},
        {2, false, 1025, "1 Kilooctets et 1 Octets"},
        {2, true, (int64_t(3) << 30) + (int64_t(5) << 10), "3 Go 5 Ko"},
        {1, false, (int64_t(1) << 20) + 1, "1 Megabyte and 1 Byte"},
        {0, false, 0, ""},
        {0, false, -5, ""},
        {0, true, int64_t(2048) << 30, "2048 GB"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ByteCountToText(r.language, r.shortForm, r.count), r.want) << r.count;
    EXPECT_EQ(ByteCountToTextDeEn(true, false, 2048), "2 Kilobyte");
    // With its first argument false, it gives the German text.
    EXPECT_EQ(ByteCountToTextDeEn(false, false, 1610612736), "1 Gigabyte und 512 Megabyte");
}

TEST(TextHelpers, RandomAlphanumericDrawsEveryCharacterOfTheAlphabet)
{
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // A length of 0 gives an empty key.
    EXPECT_EQ(RandomAlphanumeric(0).size(), 0u);
    EXPECT_EQ(RandomAlphanumeric(100).size(), 100u);
    std::map<char, int> seen;
    const int n = 62000;
    SecureString s = RandomAlphanumeric(n);
    for (char c : s.view())
        ++seen[c];
    // All 62 letters and digits must turn up in the 62,000 draws.
    EXPECT_EQ(seen.size(), 62u);
    for (const auto& [c, k] : seen) {
        EXPECT_NE(alphabet.find(c), std::string::npos);
        // 1000 expected per character; a biased draw (e.g. modulo of a byte) shows far outside.
        EXPECT_GT(k, 820) << c;
        // Each count is binomial with a standard deviation of about √(62000 × 1/62 × 61/62) ≈ 31,
        // so ±180 lies more than five deviations out.
        EXPECT_LT(k, 1180) << c;
    }
    EXPECT_NE(RandomAlphanumeric(100).view(), RandomAlphanumeric(100).view());
}

TEST(TextHelpers, NewGuidText)
{
    std::set<std::string> guids;
    for (int i = 0; i < 20; ++i) {
        std::string g = NewGuidText();
        // Braces, 32 uppercase hex digits and 4 dashes make 38 characters.
        ASSERT_EQ(g.size(), 38u);
        EXPECT_EQ(g.front(), '{');
        EXPECT_EQ(g.back(), '}');
        for (int dash : {9, 14, 19, 24})
            EXPECT_EQ(g[dash], '-');
        for (char c : g)
            EXPECT_TRUE(std::string("{}-0123456789ABCDEF").find(c) != std::string::npos) << g;
        guids.insert(g);
    }
    EXPECT_EQ(guids.size(), 20u);
}

TEST(TextHelpers, GetSwitchValue)
{
    // The first element is the program and is never searched. Switches start with / or -, and the
    // long value is 700 characters.
    const StringList args = {"/opt/VMQuor8", "/ELEV=3", "-f=first", "-f=second", "-q", "-long=" + std::string(700, 'x'),
                             "plain=1"};
    struct Row {
        const char* name;
        int mode;
        bool found;
        std::string value;
    } rows[] = {
        {"elev", 1, true, "3"},       {"elev", 0, false, ""},  {"ELEV", 0, true, "3"}, {"f", 0, true, "first"},
        {"q", 1, false, ""},          {"plain", 1, false, ""}, {"el", 1, false, ""},
        {"long", 0, true, std::string(666, 'x')},
    };
    for (const Row& r : rows) {
        std::string v;
        EXPECT_EQ(GetSwitchValue(r.name, r.mode, v, args), r.found) << r.name;
        if (r.found) {
            EXPECT_EQ(v, r.value) << r.name;
        }
    }
    std::string v;
    EXPECT_FALSE(GetSwitchValue("opt", 1, v, {"/opt=1"})); // the program itself is not an argument
    EXPECT_FALSE(ProgramArguments().empty());
}

TEST(TextHelpers, ParseIntegerText)
{
    EXPECT_EQ(ParseIntegerText("42", false), 42);
    EXPECT_EQ(ParseIntegerText("-17", false), -17);
    EXPECT_EQ(ParseIntegerText(" 3 ", false), 3);
    // With true the text is read as hex, so 1F gives 31 and a leading minus still counts.
    EXPECT_EQ(ParseIntegerText("1F", true), 31);
    EXPECT_EQ(ParseIntegerText("-ff", true), -255);
    // Reading stops at the first character that is not part of the number; empty text gives 0.
    EXPECT_EQ(ParseIntegerText("2 (Build 1)", false), 2);
    EXPECT_EQ(ParseIntegerText("", false), 0);
}

TEST(TextHelpers, FormatPlaceholdersInOnePass)
{
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << QString("v%1").arg(i);
    struct Row {
        QString text;
        QStringList values;
        QString want;
    } rows[] = {
        {"%1 und %2", {"a", "b"}, "a und b"},
        {"%2 %1 %2", {"a", "b"}, "b a b"},
        {"%1", {"%2"}, "%2"},                       // a value is never expanded again
        {"%1|%2", {"%2", "x"}, "%2|x"},
        {"%10 %1", ten, "v10 v1"},                  // "%1" does not eat the start of "%10"
        {"%3 %0 % %x 100%", {"a"}, "%3 %0 % %x 100%"},
        {"%11", ten, "%11"},
        {"", {"a"}, ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FormatPlaceholders(r.text, r.values), r.want) << r.text.toStdString();
    // The overload that takes values of any type turns each into text: 4.5 stays "4.5".
    EXPECT_EQ(FormatPlaceholders(QString("%1 von %2: %3"), 3, 4.5, QString("ok")), "3 von 4.5: ok");
}

// Colour names beginning with cl inside a font tag's color attribute become Qt hex colours, with
// case ignored: clred gives #ff0000 and clNavy #000080. Unknown names and the same words outside
// attributes stay. A font tag's bgcolor becomes a background-color style at the end of the tag and
// goes in front of any existing style with a semicolon. Single quotes are read too, while bgcolor
// on other tags stays as written.
TEST(TextHelpers, MakerColourNamesBecomeColoursQtKnows)
{
    struct Row {
        QString html, want;
    } rows[] = {
        {"<font color=\"clred\">WICHTIG</font>", "<font color=\"#ff0000\">WICHTIG</font>"},
        {"<font color=\"clNavy\">a</font> <font color=\"clred\">b</font>",
            "<font color=\"#000080\">a</font> <font color=\"#ff0000\">b</font>"},
        {"<font color=\"#123456\">c</font>", "<font color=\"#123456\">c</font>"}, // own values stay
        {"clred steht im Text", "clred steht im Text"},                           // only colour values
        {"<font color=\"clunknown\">d</font>", "<font color=\"clunknown\">d</font>"},
        // A background colour on the font tag, which Qt would ignore, becomes a style it draws.
        {"<FONT bgcolor=\"#FF0000\" color=\"#FFFFFF\"> WARNUNG</FONT>",
            "<FONT color=\"#FFFFFF\" style=\"background-color:#FF0000\"> WARNUNG</FONT>"},
        {"<b><FONT color=\"#FFFFFF\" bgcolor=\"#FF0000\">HOCH</FONT></b>",
            "<b><FONT color=\"#FFFFFF\" style=\"background-color:#FF0000\">HOCH</FONT></b>"},
        {"<font bgcolor=\"clred\" size=\"12\">x</font>", "<font size=\"12\" style=\"background-color:#ff0000\">x</font>"},
        {"<font bgcolor='#00FF00' style=\"color:red\">y</font>", "<font style=\"background-color:#00FF00;color:red\">y</font>"},
        {"<td bgcolor=\"#FF0000\">z</td> bgcolor=\"#FF0000\"", "<td bgcolor=\"#FF0000\">z</td> bgcolor=\"#FF0000\""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(WithQtColours(r.html).toStdString(), r.want.toStdString());
}
