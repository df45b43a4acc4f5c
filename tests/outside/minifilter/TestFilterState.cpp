// The port's request table: a packet too short for its header, a command the port does not know,
// and each command at one byte more or less than its size are answered "malformed" alone, before
// any handler looks at the drive table.
#include "FilterState.h"
#include "FltWire.h"

#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vmqf;

namespace {

std::vector<uint8_t> packet(uint32_t command, size_t payload)
{
    std::vector<uint8_t> bytes(sizeof(FilterMessageHeader) + payload, 0);
    const FilterMessageHeader header { command, 0 };
    std::memcpy(bytes.data(), &header, sizeof(header));
    return bytes;
}

std::vector<uint8_t> statusOnly(int32_t status)
{
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &status, 4);
    return bytes;
}

} // namespace

TEST(FilterState, MalformedRequestsAreAnsweredBadRequestAlone)
{
    vmqtest::TempSystemRoot root;
    FilterState state({});
    const Peer peer { 0, 1, 0, {} };
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        { "empty packet", {} },
        { "half a header", std::vector<uint8_t>(sizeof(FilterMessageHeader) - 1, 0) },
        { "command 10", packet(10, sizeof(ProcessAccessRecord)) },
        { "command 0xFFFFFFFF", packet(0xFFFFFFFFu, 0) },
    };
    const struct {
        uint32_t command;
        size_t size;
    } sizes[] = {
        { cmdAddAccessFlagsForProcess, sizeof(ProcessAccessRecord) },
        { cmdRemoveAccessFlagsForProcess, sizeof(ProcessAccessRecord) },
        { cmdAddReparseData, sizeof(ReparsePathPair) },
        { cmdRemoveReparseData, sizeof(ReparsePathPair) },
        { cmdGetVolumeMinifilterVersion, kVersionReplySize },
        { cmdRemoveAccessFlagsForDrive, sizeof(ProcessAccessRecord) },
        { cmdGetReparseData, kReparseDataReplySize },
        { cmdClearReparseData, 0 },
        { cmdRemoveReparseDataForDrive, sizeof(ReparsePathPair) },
        { cmdGetRestrictedProcessListForDrive, kRestrictedListReplySize },
    };
    for (const auto& s : sizes) {
        const std::string command = "command " + std::to_string(s.command) + ", ";
        cases.push_back({ command + "a byte over", packet(s.command, s.size + 1) });
        // For command 7 the header alone is the request.
        if (s.size > 0) {
            cases.push_back({ command + "a byte short", packet(s.command, s.size - 1) });
            cases.push_back({ command + "header alone", packet(s.command, 0) });
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(state.handle(peer, c.bytes.data(), c.bytes.size()), statusOnly(kBadRequest));
    }
    // A request of the right size still reaches its handler.
    const std::vector<uint8_t> version = packet(cmdGetVolumeMinifilterVersion, kVersionReplySize);
    std::vector<uint8_t> expected = statusOnly(kOk);
    expected.resize(8);
    std::memcpy(expected.data() + 4, &kVersion, 4);
    EXPECT_EQ(state.handle(peer, version.data(), version.size()), expected);
}
