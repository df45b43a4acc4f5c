/*
 * Tests a password against the Bloom-filter word list. The text is first turned into code-page
 * 1252 bytes. Then the exact text is checked (result 2), and after it upper case, lower case and
 * the text without its first character (result 1). Last the same variants are checked with all
 * digits removed. ProgramWordList holds the single list that the main window loads and that
 * ProgramDictionaryTest's closure asks.
 */
#include "credentials/DictionaryFilter.h"

#include "credentials/CodePage1252.h"

#include <sys/stat.h>

namespace vmq {

namespace {

// The text without its first character; a text of at most one character is kept for the
// digit-free variant (`keepShort`) and becomes empty otherwise.
SecureString WithoutFirst(const SecureString& text, bool keepShort)
{
    if (text.size() <= 1 && keepShort)
        return text.clone();
    if (text.empty())
        return SecureString();
    return SecureString(text.view().substr(1));
}

// The checks run in the order upper case, lower case, tail. Example: "xhaus" is found through its
// tail "haus".
bool ContainsAnyCaseOrTail(const TBloomFilter& filter, const SecureString& text, bool keepShortTail)
{
    SecureString upper = text.clone();
    UpperCase1252(upper);
    if (filter.Contains(upper.view()))
        return true;
    SecureString lower = text.clone();
    LowerCase1252(lower);
    if (filter.Contains(lower.view()))
        return true;
    const SecureString tail = WithoutFirst(text, keepShortTail);
    return filter.Contains(tail.view());
}

} // namespace

bool TDictionaryFilter::LoadWordList(const std::string& fileName)
{
    // Dropping the old list first means any failure below leaves no list loaded.
    FFilter.reset();
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0)
        return false;
    try {
        FFilter = std::make_unique<TBloomFilter>(fileName);
    } catch (const std::exception&) {
        FFilter.reset();
    }
    return Loaded();
}

int TDictionaryFilter::CheckPasswordInDictionary(std::string_view password) const
{
    if (!FFilter)
        return -1;
    // Every copy below is a SecureString, so each variant is wiped when it goes out of scope.
    try {
        const SecureString text = ToCodePage1252(password);
        if (FFilter->Contains(text.view()))
            return 2;
        if (ContainsAnyCaseOrTail(*FFilter, text, false))
            return 1;
        SecureString digitFree;
        size_t removed = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] >= '0' && text[i] <= '9')
                ++removed;
            else
                digitFree.push_back(text[i]);
        }
        // Example: "sommer2024" removes 4 digits and "sommer" is tested. A text that loses 7 or
        // more digits is reported as not found without testing the rest.
        if (removed >= 7)
            return 0;
        // The digit-free variant keeps a one-character tail: "7a" becomes "a", and "a" is tested
        // again rather than an empty text.
        if (FFilter->Contains(digitFree.view()) || ContainsAnyCaseOrTail(*FFilter, digitFree, true))
            return 1;
        return 0;
    } catch (const InOutError&) {
        return -1;
    }
}

TDictionaryFilter& ProgramWordList()
{
    static TDictionaryFilter wordList;
    return wordList;
}

DictionaryTest ProgramDictionaryTest()
{
    // The closure calls ProgramWordList on every test, so a later load or Unload is seen by
    // dialogs that already hold it.
    return [](std::string_view password) { return ProgramWordList().CheckPasswordInDictionary(password); };
}

} // namespace vmq
