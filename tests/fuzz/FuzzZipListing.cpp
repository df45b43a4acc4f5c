// The zip step of the file scanner: the input is an archive found on an inserted medium. A
// listing that succeeds holds no more names than central-directory records fit into the file;
// one that fails holds none.

#include "FuzzCheck.h"

#include "core/FScanner.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const vmqfuzz::ScratchFile input("zip-in");
    input.write(data, size);
    std::vector<std::string> names;
    const bool listed = vmq::TScanThread::ListZipEntries(input.path(), names);
    if (!listed)
        FUZZ_CHECK(names.empty());
    // A central-directory record is at least 46 bytes, and the end record 22 more.
    FUZZ_CHECK(names.size() <= size / 46);
    return 0;
}
