/*
 * Binary helpers for the tests: readAll returns a file's whole content and writeAll replaces it
 * with the given bytes.
 */
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace vmqtest {

inline std::string readAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void writeAll(const std::string& path, std::string_view bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace vmqtest
