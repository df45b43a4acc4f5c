/*
 * Tests the password-strength functions. Bit strength is the rounded-up product of length and log2
 * of the alphabet formed by the character classes present. These bits map to nine levels, each
 * with its own text. A quality score is built from byte, keyboard and difference entropies, and a
 * combined rating mixes score and bits. ByteEntropy is also checked on raw bytes. The inline
 * comments trace several of the expected numbers.
 */
#include "credentials/PasswordStrength.h"

#include <gtest/gtest.h>

#include <string>

using namespace vmq;

namespace {

// One row: a password, its expected rounded-up bit strength, and the level those bits map to.
struct BitCase {
    std::string password;
    int bits;
    int level;
};

} // namespace

TEST(PasswordStrength, BitStrengthFromClassesAndLength)
{
    // Class sizes are lowercase 26, uppercase 26, digits 10, special 43 and other 151. For
    // example, "abc!" gives 4 × log2(69) = 24.4, rounded up to 25, and "abc$" gives 4 × log2(177)
    // = 29.9, rounded up to 30.
    const BitCase cases[] = {
        {"abc", 15, 1},                    // 3 x log2 26 = 14.1
        {std::string(20, 'q'), 95, 4},     // 20 x 4.70 = 94.0
        {std::string(21, 'q'), 99, 5},
        {"abc!", 25, 1},                   // special characters add 43
        {"abc$", 30, 1},                   // the dollar sign is "other": 26 + 151
        {"abc d", 38, 1},                  // so is the blank
        {"Ab1!", 27, 1},                   // 26 + 26 + 10 + 43 = 105
        {"Ab1!$", 40, 2},                  // all classes: alphabet 256, exactly 8 bits a character
        {"1234567", 24, 1},
        {"aä", 13, 1},                     // umlauts are special characters: 26 + 43
        {"a€", 13, 1},
        {"a§°´ßÄÖÜöü", 62, 2},
        {"aé", 15, 1},                     // other code-page letters are not: 26 + 151
    };
    // Each row also checks that the text out-parameter equals the text for the same bit count.
    for (const BitCase& c : cases) {
        std::string text;
        EXPECT_EQ(PasswordBitStrength(c.password, &text), c.bits) << c.password;
        EXPECT_EQ(PasswordStrengthLevel(c.bits), c.level) << c.password;
        EXPECT_EQ(text, PasswordStrengthText(c.bits)) << c.password;
    }
}

// An empty password gives 0 bits, and its text is the no-password message rather than the text
// shared with other level-1 values.
TEST(PasswordStrength, EmptyPasswordHasNoBitsAndItsOwnText)
{
    std::string text;
    EXPECT_EQ(PasswordBitStrength("", &text), 0);
    EXPECT_EQ(text, "Sie haben kein Passwort angegeben");
}

TEST(PasswordStrength, LevelBoundaries)
{
    // Each level starts at 40, 64, 80, 96, 128, 160, 196 or 256 bits; below 40 is level 1, and
    // everything from 256 up is level 9.
    const std::pair<int, int> cases[] = {{0, 1},   {39, 1},  {40, 2},  {63, 2},  {64, 3},  {79, 3},
                                         {80, 4},  {95, 4},  {96, 5},  {127, 5}, {128, 6}, {159, 6},
                                         {160, 7}, {195, 7}, {196, 8}, {255, 8}, {256, 9}, {1000, 9}};
    for (auto [bits, level] : cases)
        EXPECT_EQ(PasswordStrengthLevel(bits), level) << bits;
    EXPECT_EQ(PasswordStrengthText(39), "Das Passwort bietet keinerlei Schutz");
    EXPECT_EQ(PasswordStrengthText(256), "Das Passwort bietet maximalen Schutz");
    EXPECT_EQ(PasswordStrengthText(200), "Das Passwort bietet guten Schutz. Daten aus dem Bereich der "
                                         "Geheimdiplomatie besitzen eine entsprechende Sicherheitsanforderung.");
    EXPECT_TRUE(PasswordStrengthText(100).starts_with("Das Passwort bietet Schutz für Informationen, die für Jahrzehnte"));
}

TEST(PasswordStrength, QualityScoreKnownValues)
{
    const std::pair<std::string, double> cases[] = {
        {"", 0},
        {"x", 0},                // log10 of 1 is 0
        {"aaaaaaaa", 0},         // one repeated character: no byte entropy
        {"ab", 0},               // one neighbour pair: both difference entropies are 0
        {"abc", 0.0118159265},
        {"qwertz", 0.0604053532}, // a keyboard walk: keyboard entropy 0, difference entropy only
        {"Passwort1", 0.2527145931},
        {"Tr0ub4dor&3", 0.3330007195},
        {"aB3$xY9!kLmN0pQr", 0.4896607964},
    };
    for (const auto& [password, score] : cases)
        EXPECT_NEAR(PasswordQualityScore(password), score, 1e-9) << password;
    // Two of the score's components are checked directly: the keyboard walk "qwertz" has no
    // keyboard entropy, and "Passwort1" has exactly 3 bits of difference entropy.
    EXPECT_NEAR(static_cast<double>(KeyboardEntropy("qwertz")), 0.0, 1e-12);
    EXPECT_NEAR(static_cast<double>(DifferenceEntropy("Passwort1")), 3.0, 1e-12);
}

TEST(PasswordStrength, QualityScoreIsLimitedToOne)
{
    const std::string varied = "Zq9#Lm2$Xv7!Rt4%Kp1&Wn8(Hb3)Jc6=Fd5?Gs0+";
    // The 40-character mixed password scores exactly 1.0.
    EXPECT_DOUBLE_EQ(PasswordQualityScore(varied), 1.0);
}

TEST(PasswordStrength, CombinedRatingOfTheDialogs)
{
    // (2 x trunc(100 x 0.0118) + 15) / 2 = 8
    EXPECT_EQ(CombinedPasswordRating("abc"), 8);
    // (2 x 25 + ceil(9 x log2 62) = 54) / 2 = 52
    EXPECT_EQ(CombinedPasswordRating("Passwort1"), 52);
    // An empty password rates 0.
    EXPECT_EQ(CombinedPasswordRating(""), 0);
}

TEST(PasswordStrength, ByteEntropy)
{
    const uint8_t four[] = {1, 2, 3, 4};
    const uint8_t pairs[] = {7, 7, 9, 9};
    // This is Shannon entropy in bits per byte: four distinct values give log2(4) = 2, and two
    // values each seen twice give 1.
    EXPECT_DOUBLE_EQ(static_cast<double>(ByteEntropy(four, 4)), 2.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(ByteEntropy(pairs, 4)), 1.0);
    // A zero or negative length gives 0.
    EXPECT_EQ(ByteEntropy(four, 0), 0);
    EXPECT_EQ(ByteEntropy(four, -3), 0);
}
