// Finding the drive in a file: the input is the whole file. Check values that the fuzzer
// cannot guess are made to match (a trailer at the end, a header at 0 or where the trailer
// points), so the paths behind them are reached; a drive found lies wholly inside the file.

#include "FuzzCheck.h"

#include "ByteOrder.h"
#include "ContainerFile.h"
#include "VolumeLocator.h"

#include <openssl/sha.h>

#include <cstring>
#include <vector>

namespace {

constexpr size_t kChecksumOffset = 5600;

void fixHeaderAt(std::vector<uint8_t>& file, uint64_t at)
{
    if (at > file.size() || file.size() - at < vmqe::kHeaderSize || std::memcmp(&file[at], "VMQEHDR", 7) != 0)
        return;
    SHA256(&file[at], kChecksumOffset, &file[at + kChecksumOffset]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file(data, data + size);
    fixHeaderAt(file, 0);
    if (size >= vmqe::kTrailerSize) {
        uint8_t* trailer = &file[size - vmqe::kTrailerSize];
        if (std::memcmp(trailer, "VMQEGLUE", 8) == 0) {
            uint8_t digest[SHA256_DIGEST_LENGTH];
            SHA256(trailer, 24, digest);
            std::memcpy(trailer + 24, digest, 8);
            fixHeaderAt(file, vmqe::getLe64(trailer + 8));
        }
    }
    static const vmqfuzz::ScratchFile scratch("locator");
    scratch.write(file.data(), file.size());

    vmqe::ContainerFile container;
    FUZZ_CHECK(container.open(scratch.path().c_str(), vmqe::ContainerFile::ReadOnly) == 0);
    uint64_t offset = 0;
    vmqe::VolumeHeader header;
    if (vmqe::VolumeLocator::find(container, offset, header) == 0)
        FUZZ_CHECK(offset <= size && size - offset >= vmqe::kHeaderSize);
    return 0;
}
