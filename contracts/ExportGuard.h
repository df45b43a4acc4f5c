#pragma once

#include <cstdio>
#include <exception>
#include <new>

// No exception leaves a library through its C exports: what one throws becomes a result code
// for the caller, and its cause a line on standard error, the library's log, under the export's
// name, so that a "general failure" can still be traced to what failed.
namespace vmqc {

template <class Result, class Body>
Result guardedExport(const char* library, const char* name, Result noMemory, Result failed, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s%s: out of memory\n", library, name);
        return noMemory;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s%s: %s\n", library, name, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s%s: failed\n", library, name);
    }
    return failed;
}

} // namespace vmqc
