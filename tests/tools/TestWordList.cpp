/*
 * Checks the built word list file in two ways. The dictionary filter must give the expected result
 * for common words, case variants and a long random password. The Bloom filter must take few of
 * 20000 random 12-character texts for words.
 */
#include "credentials/BloomFilter.h"
#include "credentials/CodePage1252.h"
#include "credentials/DictionaryFilter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// VMQ_BIN_DIR is set by the build, so the test reads the list that the build wrote.
const std::string WordListPath = std::string(VMQ_BIN_DIR) + "/VelmorandeWordList.dic";

std::string randomText(std::mt19937& random, size_t length)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // sizeof counts the terminating null (63), so the range 0..61 covers exactly the 62
    // characters.
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text.push_back(letters[pick(random)]);
    return text;
}

} // namespace

TEST(WordList, TheBuiltListKnowsCommonWordsAndPasswords)
{
    vmq::TDictionaryFilter filter;
    ASSERT_TRUE(filter.LoadWordList(WordListPath)) << WordListPath;
    struct Case {
        const char* text;
        int result;
    };
    // Lower-case and mixed-case forms expect 2, the all-capitals form expects 1, and the long
    // random password expects 0.
    for (const Case c : {Case{"Schmetterling", 2}, Case{"Straße", 2}, Case{"schmetterling", 2}, Case{"SCHMETTERLING", 1},
             Case{"butterfly", 2}, Case{"trustno1", 2}, Case{"letmein", 2}, Case{"qwerty", 2},
             Case{"Xq7#vLp2!mZr9@Tc4$Wb8&Hn3*Jd6%Fs1^Gk5", 0}})
        EXPECT_EQ(filter.CheckPasswordInDictionary(c.text), c.result) << c.text;
}

TEST(WordList, RandomTextsAreRarelyTakenForWords)
{
    vmq::TBloomFilter filter(WordListPath);
    // A fixed seed gives the same texts on each run, so the hit count is repeatable.
    std::mt19937 random(20261216);
    int hits = 0;
    const int samples = 20000;
    // The bound is 20000 * 2 / 1000 = 40 hits.
    for (int i = 0; i < samples; ++i)
        hits += filter.Contains(randomText(random, 12)) ? 1 : 0;
    // Sized for 0.1 %; twice that leaves room for the sample's spread.
    EXPECT_LE(hits, samples * 2 / 1000) << hits << " of " << samples;
}
