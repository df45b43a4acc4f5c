// Payload stores: a store that reads is written, and the written store reads and writes again
// to the same bytes; a damaged store leaves the items that were there.

#include "FuzzCheck.h"

#include "installer/PayloadStoreFile.h"
#include "installer/TmxStorage.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vmq::TmxStorage store;
    std::string error;
    if (!vmq::PayloadStoreFile::Read({data, size}, store, &error)) {
        FUZZ_CHECK(!error.empty() && store.StoredItems().Count() == 0);
        return 0;
    }
    const std::vector<uint8_t> written = vmq::PayloadStoreFile::Write(store);

    vmq::TmxStorage again;
    FUZZ_CHECK(vmq::PayloadStoreFile::Read(written, again, &error));
    FUZZ_CHECK(again.StoredItems().Count() == store.StoredItems().Count());
    FUZZ_CHECK(vmq::PayloadStoreFile::Write(again) == written);
    return 0;
}
