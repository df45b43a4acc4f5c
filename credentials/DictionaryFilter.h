#pragma once

#include "credentials/BloomFilter.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vmq {

// The weak-password test over the word list "VelmorandeWordList.dic". The main window loads
// the list once at start and answers its CheckPasswordInDictionary from here.
class TDictionaryFilter {
public:
    static constexpr const char* kWordListFileName = "VelmorandeWordList.dic";

    // Loads the word list when the file exists. A file that cannot be mapped or does not fit
    // leaves no word list (a word list loaded before is dropped); returns whether one is loaded.
    [[nodiscard]] bool LoadWordList(const std::string& fileName);
    void Unload() { FFilter.reset(); }
    bool Loaded() const { return FFilter != nullptr; }

    // -1 no word list (or it can no longer be read), 0 not found, 1 a variant found, 2 found.
    int CheckPasswordInDictionary(std::string_view password) const;

private:
    std::unique_ptr<TBloomFilter> FFilter;
};

// The program's word list: loaded by the main window at start, asked by the password dialogs.
TDictionaryFilter& ProgramWordList();

// A weak-password test as the rating dialogs call it (-1, 0, 1, 2).
using DictionaryTest = std::function<int(std::string_view password)>;
// The test against ProgramWordList().
DictionaryTest ProgramDictionaryTest();

} // namespace vmq
