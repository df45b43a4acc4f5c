// Cost of the weak-password test and the strength rating, which run on every keystroke:
// prints the time per call over a 16 MiB word list holding one million words.
#include "credentials/DictionaryFilter.h"
#include "credentials/PasswordStrength.h"
#include "../../tests/credentials/WordListFileBuilder.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

int main()
{
    // The process id in the name keeps parallel runs from sharing one temporary file.
    const std::string file = (std::filesystem::temp_directory_path() / ("bench-wordlist-" + std::to_string(::getpid()) + ".dic")).string();
    std::vector<std::string> words;
    // i * 7919 strictly increases, so the list holds one million distinct words: wort0, wort7919,
    // wort15838 and so on.
    for (long i = 0; i < 1000000; ++i)
        words.push_back("wort" + std::to_string(i * 7919));
    // 16u << 20 makes the file 16 MiB, as the printed label says.
    vmqtest::WriteWordListFile(file, words, 16u << 20);

    vmq::TDictionaryFilter dictionary;
    const auto loadStart = std::chrono::steady_clock::now();
    if (!dictionary.LoadWordList(file)) {
        std::fprintf(stderr, "word list did not load\n");
        return 1;
    }
    const double loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - loadStart).count();

    const int rounds = 200000;
    int found = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        found += dictionary.CheckPasswordInDictionary("Xkennw0rt" + std::to_string(i)) > 0;
    const double checkUs = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / rounds;

    start = std::chrono::steady_clock::now();
    long sum = 0;
    for (int i = 0; i < rounds; ++i)
        sum += vmq::CombinedPasswordRating("Zq9#Lm2$Xv7!Rt4%" + std::to_string(i));
    const double rateUs = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / rounds;

    std::printf("word list load (16 MiB, mapped): %.3f ms\n", loadMs);
    std::printf("CheckPasswordInDictionary: %.2f us per call (%d of %d reported found)\n", checkUs, found, rounds);
    std::printf("strength rating (bits + quality): %.2f us per call (checksum %ld)\n", rateUs, sum);
    std::filesystem::remove(file);
    return 0;
}
