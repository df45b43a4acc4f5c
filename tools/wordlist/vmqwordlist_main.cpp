// Build tool: writes the word list of weak passwords, the bit array of a Bloom filter as the
// password rating reads it (ElfHash and DjbHash of each word's code-page bytes, bit i being bit
// i mod 8 of byte i div 8), sized for a false-positive rate of about 0.1 %.
//   vmqwordlist --out <file.dic> <word list>...
// Word lists: one word a line (UTF-8); lines starting with "#!comment:" are skipped.
#include "core/TextHelpers.h"
#include "credentials/BloomFilter.h"
#include "credentials/CodePage1252.h"
#include "credentials/GeneralHashFunctions.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr double FalsePositiveRate = 0.001;
constexpr int HashCount = 2; // the reader's ElfHash and DjbHash

bool readWords(const char* path, std::unordered_set<std::string>& words)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string word = vmq::TrimText(line);
        if (word.empty() || word.rfind("#!comment:", 0) == 0)
            continue;
        const vmq::SecureString listed = vmq::ToCodePage1252(word);
        // A word the code page cannot spell would only set bits for its "?" form.
        if (std::string_view(listed.view()).find('?') != std::string_view::npos && word.find('?') == std::string::npos)
            continue;
        words.emplace(listed.view());
        // The rating also tries the lower-case form of what was typed.
        vmq::SecureString lower = listed.clone();
        vmq::LowerCase1252(lower);
        words.emplace(lower.view());
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string out;
    std::vector<const char*> lists;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            out = argv[++i];
        else
            lists.push_back(argv[i]);
    }
    if (out.empty() || lists.empty()) {
        std::fprintf(stderr, "usage: vmqwordlist --out <file.dic> <word list>...\n");
        return 2;
    }
    std::unordered_set<std::string> words;
    for (const char* list : lists)
        if (!readWords(list, words)) {
            std::fprintf(stderr, "vmqwordlist: cannot read %s\n", list);
            return 1;
        }
    if (words.empty()) {
        std::fprintf(stderr, "vmqwordlist: no words\n");
        return 1;
    }

    // p = (1 - e^(-k n / m))^k  =>  m = -k n / ln(1 - p^(1/k)).
    const double n = static_cast<double>(words.size());
    const double bits = -HashCount * n / std::log(1.0 - std::pow(FalsePositiveRate, 1.0 / HashCount));
    const uint64_t bytes = static_cast<uint64_t>(std::ceil(bits / 8.0));
    if (bytes * 8 >= vmq::TBloomFilter::kMaxBits) {
        std::fprintf(stderr, "vmqwordlist: %zu words need more bits than a word list may hold\n", words.size());
        return 1;
    }
    std::vector<uint8_t> array(bytes, 0);
    const uint32_t m = static_cast<uint32_t>(bytes * 8);
    for (const std::string& word : words)
        for (uint32_t h : { vmq::ElfHash(word), vmq::DjbHash(word) }) {
            const uint32_t bit = h % m;
            array[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
        }

    const std::string temporary = out + ".tmp";
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(array.data()), static_cast<std::streamsize>(array.size()));
    file.close();
    if (!file || std::rename(temporary.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "vmqwordlist: cannot write %s\n", out.c_str());
        std::remove(temporary.c_str());
        return 1;
    }
    std::printf("vmqwordlist: %zu words, %llu bytes\n", words.size(), static_cast<unsigned long long>(bytes));
    return 0;
}
