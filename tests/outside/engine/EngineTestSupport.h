#pragma once

// Shared by the engine's tests: a cheap key-derivation cost for the test's system root, and
// small file helpers.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace enginetest {

inline std::string root() { return std::getenv("VMQ_SYSTEM_ROOT"); }

// New key slots in this root use PBKDF2 with the lowest accepted cost.
inline void useCheapKdf(const std::string& extra = "")
{
    ::mkdir((root() + "/engine").c_str(), 0755);
    std::ofstream(root() + "/engine/engine.ini") << "[KDF]\nKind=pbkdf2\nPbkdf2Iterations=1000\n" << extra;
}

inline std::vector<uint8_t> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                    std::streamsize(bytes.size()));
}

inline void patch(const std::string& path, uint64_t pos, const std::vector<uint8_t>& bytes)
{
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(pos));
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace enginetest
