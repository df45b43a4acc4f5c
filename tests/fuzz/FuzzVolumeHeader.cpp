// The drive header: every input is cut or zero-filled to one header and read twice, as it is
// and with its checksum made to match, so the fields behind the checksum are reached too.
// A header that reads must write out as a header that reads back to the same bytes.

#include "FuzzCheck.h"

#include "VolumeHeader.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kChecksumOffset = 5600;

void readAndWriteBack(const vmqe::VolumeHeader::Bytes& raw)
{
    vmqe::VolumeHeader header;
    if (!vmqe::VolumeHeader::parse(raw, header))
        return;
    const vmqe::VolumeHeader::Bytes written = header.serialize();
    vmqe::VolumeHeader again;
    FUZZ_CHECK(vmqe::VolumeHeader::parse(written, again));
    FUZZ_CHECK(again.serialize() == written);
    FUZZ_CHECK(again.properties.size() == header.properties.size());
    FUZZ_CHECK(header.propertyBytes() <= vmqe::kPropertyAreaSize);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vmqe::VolumeHeader::Bytes raw{};
    std::memcpy(raw.data(), data, std::min(size, raw.size()));
    readAndWriteBack(raw);
    SHA256(raw.data(), kChecksumOffset, raw.data() + kChecksumOffset);
    readAndWriteBack(raw);
    return 0;
}
