// The daemon's requests and answers as the library and the daemon encode and decode them: the
// fields of each on the wire, and what a request that does not decode is.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/engine/daemon/DriverWire.h"

namespace {

using Fields = std::vector<std::string>;
namespace wire = vmqe::wire;

Fields fieldsOf(const vmqe::Message& m)
{
    Fields out;
    for (size_t i = 0; i < m.size(); ++i)
        out.push_back(m.field(i));
    return out;
}

vmqe::Message messageOf(const Fields& fields)
{
    vmqe::Message m;
    for (const auto& f : fields)
        m.add(f);
    return m;
}

// `value` goes on the wire as `fields`, and those fields decode to what encodes as them again.
template <typename T>
void expectOnWire(const T& value, const Fields& fields)
{
    SCOPED_TRACE(fields.front());
    EXPECT_EQ(fieldsOf(wire::encode(value)), fields);
    const vmqe::Message received = messageOf(fields);
    T decoded {};
    ASSERT_TRUE(wire::decode(received, decoded));
    EXPECT_EQ(fieldsOf(wire::encode(decoded)), fields);
}

template <typename T>
bool decodes(const Fields& fields)
{
    T value {};
    return wire::decode(messageOf(fields), value);
}

} // namespace

// Every request and answer, field by field, as clients and daemons of before wrote them.
TEST(DriverWire, EachRequestAndAnswerKeepsItsFields)
{
    expectOnWire(wire::Status {}, {"STATUS"});
    expectOnWire(wire::Mount {4096, "/home/u/a.vmq", 'Q', true, false, true, "pw"},
                 {"MOUNT", "4096", "/home/u/a.vmq", "Q", "1", "0", "1", "pw"});
    expectOnWire(wire::Mount {0, "/b.vmq", 'E', false, true, false, std::string_view("\0k", 2)},
                 {"MOUNT", "0", "/b.vmq", "E", "0", "1", "0", std::string("\0k", 2)});
    expectOnWire(wire::Unmount {'Z', true}, {"UNMOUNT", "Z", "1"});
    expectOnWire(wire::List {}, {"LIST"});
    expectOnWire(wire::KillCache {}, {"KILLCACHE"});
    expectOnWire(wire::Format {{"/c.vmq", 512, "pw"}, true}, {"FORMAT", "/c.vmq", "512", "pw", "ntfs"});
    expectOnWire(wire::Format {{"/c.vmq", 0, "pw"}, false}, {"FORMAT", "/c.vmq", "0", "pw", "ext4"});
    expectOnWire(wire::Shrink {{"/d.vmq", 7, "pw"}, 1 << 20}, {"SHRINK", "/d.vmq", "7", "pw", "1048576"});
    expectOnWire(wire::Shutdown {}, {"SHUTDOWN"});
    expectOnWire(wire::HandOver {}, {"HANDOVER"});
    expectOnWire(wire::Release {}, {"RELEASE"});

    expectOnWire(wire::StatusAnswer {0x0801}, {"OK", "2049"});
    expectOnWire(wire::Result {55}, {"RESULT", "55"});
    expectOnWire(wire::MountAnswer {0, true, false}, {"RESULT", "0", "1", "0"});
    expectOnWire(wire::ListAnswer {{{'E', "/e.vmq"}, {'F', "/f.vmq"}}}, {"DRIVES", "E", "/e.vmq", "F", "/f.vmq"});
    expectOnWire(wire::ListAnswer {}, {"DRIVES"});
    expectOnWire(wire::Progress {40, 2}, {"PROGRESS", "40", "2"});
    expectOnWire(wire::ProgressReply {true}, {"GO"});
    expectOnWire(wire::ProgressReply {false}, {"CANCEL"});
}

// What a request needs before its handler runs: its command, its fields, a letter of one
// character, a hidden size above 0. More fields than it needs are passed over.
TEST(DriverWire, ARequestDecodesOnlyWithWhatItNeeds)
{
    const std::string k = "pw";
    struct Case {
        Fields fields;
        bool decodes;
    };
    const Case mounts[] = {
        {{"MOUNT", "0", "/a", "Q", "0", "0", "0", k}, true},
        {{"MOUNT", "0", "/a", "Q", "0", "0", "0", k, "mehr"}, true},
        {{"MOUNT", "0", "/a", "Q", "0", "0", "0"}, false},
        {{"MOUNT", "0", "/a", "QR", "0", "0", "0", k}, false},
        {{"MOUNT", "0", "/a", "", "0", "0", "0", k}, false},
        {{"UNMOUNT", "0", "/a", "Q", "0", "0", "0", k}, false},
    };
    for (const Case& c : mounts)
        EXPECT_EQ(decodes<wire::Mount>(c.fields), c.decodes) << ::testing::PrintToString(c.fields);
    const Case others[] = {
        {{"UNMOUNT", "Q", "0"}, true},
        {{"UNMOUNT", "Q"}, false},
        {{"UNMOUNT", "", "0"}, false},
        {{"UNMOUNT", "QQ", "1"}, false},
    };
    for (const Case& c : others)
        EXPECT_EQ(decodes<wire::Unmount>(c.fields), c.decodes) << ::testing::PrintToString(c.fields);
    const Case shrinks[] = {
        {{"SHRINK", "/a", "0", k, "4096"}, true},
        {{"SHRINK", "/a", "0", k}, false},
        {{"SHRINK", "/a", "0", k, "0"}, false},
        {{"SHRINK", "/a", "0", k, "-5"}, false},
        {{"SHRINK", "/a", "0", k, "viel"}, false},
    };
    for (const Case& c : shrinks)
        EXPECT_EQ(decodes<wire::Shrink>(c.fields), c.decodes) << ::testing::PrintToString(c.fields);
    EXPECT_TRUE(decodes<wire::Format>({"FORMAT", "/a", "0", k, "ext4"}));
    EXPECT_FALSE(decodes<wire::Format>({"FORMAT", "/a", "0", k}));
    EXPECT_TRUE(decodes<wire::Status>({"STATUS", "mehr"}));
    EXPECT_FALSE(decodes<wire::Status>({"LIST"}));

    // The key is the seventh field whatever the others say, and a flag that is no number is off.
    const vmqe::Message m = messageOf({"MOUNT", "x", "/a", "Q", "ja", "1", "1", "geheim", "mehr"});
    wire::Mount request;
    ASSERT_TRUE(wire::decode(m, request));
    EXPECT_EQ(request.key, "geheim");
    EXPECT_EQ(request.volumeOffset, 0u);
    EXPECT_FALSE(request.readOnly);
    EXPECT_TRUE(request.cache);
    EXPECT_TRUE(request.fixed);
}

// An answer decodes only as its own kind; what a client of before took from one, it still takes.
TEST(DriverWire, AnswersDecodeAsTheLibraryReadThem)
{
    EXPECT_FALSE(decodes<wire::Result>({"OK", "2049"}));
    EXPECT_FALSE(decodes<wire::StatusAnswer>({"RESULT", "0"}));
    EXPECT_FALSE(decodes<wire::ListAnswer>({"RESULT", "90"}));
    EXPECT_FALSE(decodes<wire::Progress>({"RESULT", "0"}));
    EXPECT_FALSE(decodes<wire::ProgressReply>({"WEITER"}));

    // A refusal before the drive table is a bare code: the flags stay as they were.
    wire::MountAnswer mount {17, true, true};
    ASSERT_TRUE(wire::decode(messageOf({"RESULT", "90"}), mount));
    EXPECT_EQ(mount.code, 90);
    EXPECT_TRUE(mount.readOnly);
    EXPECT_TRUE(mount.cache);

    // A letter that is not one character is passed over, and so is a last field without a pair.
    wire::ListAnswer list;
    ASSERT_TRUE(wire::decode(messageOf({"DRIVES", "EF", "/x", "G", "/g.vmq", "H"}), list));
    ASSERT_EQ(list.drives.size(), 1u);
    EXPECT_EQ(list.drives[0].letter, 'G');
    EXPECT_EQ(list.drives[0].container, "/g.vmq");

    wire::ProgressReply reply {true};
    EXPECT_FALSE(wire::decode(messageOf({"WEITER"}), reply));
    EXPECT_FALSE(reply.goOn) << "anything but GO cancels";
}
