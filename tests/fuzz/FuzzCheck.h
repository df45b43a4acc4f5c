#pragma once

// What every fuzz target shares: the libFuzzer entry point and a check that stops the run with
// a message, so a broken round trip is a finding like a crash.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace vmqfuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

// A file of its own for the parsers that read one, removed when the object goes.
class ScratchFile {
public:
    explicit ScratchFile(const char* tag);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::string& path() const { return m_path; }
    void write(const void* data, size_t size) const;

private:
    std::string m_path;
};

} // namespace vmqfuzz

#define FUZZ_CHECK(condition)                                                                                         \
    do {                                                                                                              \
        if (!(condition))                                                                                             \
            ::vmqfuzz::fail(#condition, __FILE__, __LINE__);                                                          \
    } while (0)
