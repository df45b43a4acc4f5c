/*
 * Tests TmxStorage, the container of named stored items. Covers SaveToBytes and LoadFromBytes,
 * reading a byte layout built by hand, size and ratio totals, and the rules for default and
 * duplicate names. Also covers copying items, rejecting damaged input, files on disk, and stores
 * linked into the test program. A failed load must keep the items the store already had.
 */
#include "installer/EmbeddedStores.h"
#include "installer/StoreError.h"
#include "installer/TmxStorage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <sstream>

using namespace vmq;

namespace {

// Sets name, tag and compression before storing the content, so the content is compressed at the
// chosen level.
void add(TmxStorage& store, const std::string& name, const std::string& content, TCompressionLevel level,
         int32_t tag = 0)
{
    TmxStoredItem& item = store.StoredItems().Add();
    item.SetName(name);
    item.SetTag(tag);
    item.SetCompression(level);
    std::istringstream in(content);
    item.StoreFromStream(&in);
}

std::string extract(TmxStoredItem& item)
{
    std::ostringstream out;
    item.ExtractToStream(&out);
    return out.str();
}

std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The store's framing, written out by hand: the documented layout, not the writer's code.
struct HandBuilt {
    std::string header = std::string("VMQSTORE\x02\x01\x00\x00", 12); // magic, version 258, 0
    int count = 0;
    // Low byte first: 0x0102 is appended as 0x02 then 0x01.
    void u16(std::string& s, uint16_t v) { s += char(v), s += char(v >> 8); }
    void u32(std::string& s, uint32_t v) { for (int i = 0; i < 4; ++i) s += char(v >> (8 * i)); }
    void item(const std::string& name, const std::string& fileName, uint32_t fileSize, uint8_t level,
              const std::string& stored)
    {
        std::string rec;
        u32(rec, 7);
        rec += char(level);
        rec += char(stored.empty() ? 0 : 1);
        u16(rec, uint16_t(name.size())), rec += name;
        u16(rec, uint16_t(fileName.size())), rec += fileName;
        u32(rec, fileSize);
        u32(rec, 0);
        if (!stored.empty())
            u32(rec, uint32_t(stored.size())), rec += stored;
        // This length prefix is what the "record too long" case below overwrites.
        u32(body, uint32_t(rec.size()));
        body += rec;
        ++count;
    }
    // Header, item count and body, followed by a CRC-32 over all of those bytes, so the check
    // value covers everything before it.
    std::vector<uint8_t> finish()
    {
        std::string head = header;
        u32(head, uint32_t(count));
        head += body;
        u32(head, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(head.data()), uInt(head.size()))));
        return std::vector<uint8_t>(head.begin(), head.end());
    }
    std::string body;
};

} // namespace

TEST(TmxStorage, RoundTripKeepsEveryItem)
{
    TmxStorage store;
    // Four items cover every level, the tags 3, -1 and 0, and an empty content.
    add(store, "Library", std::string(50000, 'L') + "tail", TCompressionLevel::clDefault, 3);
    add(store, "Driver", "driver bytes", TCompressionLevel::clNone, -1);
    add(store, "Driver64", std::string(9000, '\x64'), TCompressionLevel::clMax);
    add(store, "Empty", "", TCompressionLevel::clFastest);

    TmxStorage loaded;
    std::string error;
    ASSERT_TRUE(loaded.LoadFromBytes(store.SaveToBytes(), &error)) << error;
    ASSERT_EQ(loaded.StoredItems().Count(), 4);
    for (int i = 0; i < 4; ++i) {
        TmxStoredItem& a = *store.StoredItemAt(i);
        TmxStoredItem& b = *loaded.StoredItemAt(i);
        EXPECT_EQ(b.Name(), a.Name());
        EXPECT_EQ(b.Tag(), a.Tag());
        EXPECT_EQ(b.FileSize(), a.FileSize());
        EXPECT_EQ(b.Compression(), a.Compression());
        EXPECT_EQ(b.OriginalCrc32(), a.OriginalCrc32());
        EXPECT_EQ(b.StoredBytes(), a.StoredBytes()) << "loading keeps the stored bytes as they are";
        EXPECT_EQ(extract(b), extract(a));
    }
    EXPECT_EQ(extract(*loaded.StoredItemAt(0)), std::string(50000, 'L') + "tail");
    // Saving the loaded store again gives identical bytes, so a load keeps everything a save
    // writes.
    EXPECT_EQ(loaded.SaveToBytes(), store.SaveToBytes());
}

TEST(TmxStorage, ReadsTheDocumentedLayout)
{
    HandBuilt hb;
    // 100 stored bytes for a file size of 400.
    hb.item("LEngineDll", "ZORA19.dll", 400, 0, std::string(100, 'z'));
    // No stored bytes, so the flag is 0 and no length field follows.
    hb.item("Info", "Hinweise.pdf", 0, 2, "");
    TmxStorage store;
    std::string error;
    ASSERT_TRUE(store.LoadFromBytes(hb.finish(), &error)) << error;
    // Lookup ignores case but returns the name as stored.
    TmxStoredItem* item = store.FindStoredItem("lenginedll");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Name(), "LEngineDll");
    EXPECT_EQ(item->FileName(), "ZORA19.dll");
    EXPECT_EQ(item->Tag(), 7);
    EXPECT_EQ(item->Size(), 100u);
    // Stored size over file size as a percentage with six decimals: 100 / 400 gives "25.000000%".
    EXPECT_EQ(item->Ratio(), "25.000000%");
    // An item with nothing stored reports "100%".
    EXPECT_EQ(store.StoredItemAt(1)->Ratio(), "100%");
    // Store totals add up the items: 100 + 0 stored, 400 + 0 original.
    EXPECT_EQ(store.Size(), 100u);
    EXPECT_EQ(store.OriginalSize(), 400u);
    EXPECT_EQ(store.Ratio(), "25.000000%");
    EXPECT_EQ(store.Version(), "1.2");
    // Only a whole name matches; a prefix does not.
    EXPECT_EQ(store.FindStoredItem("LEngine"), nullptr);
    EXPECT_EQ(store.StoredItemAt(2), nullptr);
    // Indexes outside 0..Count-1 give nullptr.
    EXPECT_EQ(store.StoredItemAt(-1), nullptr);
}

TEST(TmxStorage, RatioIsHundredPercentWhenNothingWasStored)
{
    // An empty store, and one whose items hold nothing, both report "100%".
    TmxStorage store;
    EXPECT_EQ(store.Ratio(), "100%");
    store.StoredItems().Add();
    store.StoredItems().Add();
    EXPECT_EQ(store.Ratio(), "100%");
    EXPECT_EQ(store.OriginalSize(), 0u);
}

TEST(TmxStorage, DefaultNamesTakeTheSmallestFreeNumber)
{
    TmxStorage store;
    TmxStoredItems& items = store.StoredItems();
    // A default name is "mxStoredItem" plus the smallest positive number no other item uses,
    // compared without case. After 1 and 2 are taken, renaming item 0 to MXSTOREDITEM3 frees 1, so
    // the next item gets 1. With 1, 2 and 3 then taken, the one after gets 4.
    EXPECT_EQ(items.Add().Name(), "mxStoredItem1");
    EXPECT_EQ(items.Add().Name(), "mxStoredItem2");
    items.Items(0)->SetName("MXSTOREDITEM3");
    EXPECT_EQ(items.Add().Name(), "mxStoredItem1");
    EXPECT_EQ(items.Add().Name(), "mxStoredItem4") << "names are compared without regard to case";
    // The item list exposes one attribute, "Name"; AttrValue(item, attribute) reads it.
    EXPECT_EQ(items.AttrCount(), 1);
    EXPECT_EQ(items.AttrName(0), "Name");
    EXPECT_EQ(items.AttrValue(0, 0), "MXSTOREDITEM3");
}

TEST(TmxStorage, DuplicatedNameRaisesAndKeepsTheName)
{
    TmxStorage store;
    TmxStoredItem& first = store.StoredItems().Add();
    TmxStoredItem& second = store.StoredItems().Add();
    first.SetName("LEngineDll");
    second.SetName("DDriver");
    // The change count is noted to show that a same-name rename below changes nothing.
    const int changes = store.StoredItems().ChangeCount();
    try {
        // A name equal to another item's, apart from case, throws StoreError and leaves the old
        // name.
        second.SetName("lENGINEdLL");
        FAIL() << "no error";
    } catch (const StoreError& e) {
        EXPECT_STREQ(e.what(), "Duplicated stored item name");
    }
    EXPECT_EQ(second.Name(), "DDriver");
    second.SetName("ddriver"); // the same name in other case: nothing happens
    EXPECT_EQ(second.Name(), "DDriver");
    EXPECT_EQ(store.StoredItems().ChangeCount(), changes);
    // Case folding also covers non-ASCII letters, so "Ä" and "ä" collide.
    second.SetName("Ä-Treiber");
    EXPECT_THROW(first.SetName("ä-treiber"), StoreError);
}

TEST(TmxStorage, AssigningItemsCopiesThem)
{
    TmxStorage a;
    add(a, "Hinweis", "text", TCompressionLevel::clMax, 5);
    TmxStorage b;
    b.StoredItems().Add();
    // The target's own item is replaced by a copy of each source item, content included.
    b.SetStoredItems(a.StoredItems());
    ASSERT_EQ(b.StoredItems().Count(), 1);
    EXPECT_EQ(b.StoredItemAt(0)->Name(), "Hinweis");
    EXPECT_EQ(b.StoredItemAt(0)->Tag(), 5);
    EXPECT_EQ(extract(*b.StoredItemAt(0)), "text");
}

TEST(TmxStorage, DamagedStoreLoadsNothing)
{
    TmxStorage source;
    add(source, "Library", std::string(3000, 'x'), TCompressionLevel::clDefault);
    add(source, "Driver", "abc", TCompressionLevel::clNone);
    const std::vector<uint8_t> good = source.SaveToBytes();

    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    // Cuts: empty input, inside the header, one byte short of the header, half the bytes, and only
    // the last byte missing.
    for (size_t cut : {size_t(0), size_t(3), size_t(11), good.size() / 2, good.size() - 1})
        cases.push_back({"cut at " + std::to_string(cut), std::vector<uint8_t>(good.begin(), good.begin() + cut)});
    // Single-bit flips at the start, inside the header, in the body, and at size-2, which lies
    // inside the trailing 4-byte check value.
    for (size_t at : {size_t(0), size_t(9), size_t(20), good.size() / 2, good.size() - 2}) {
        auto flipped = good;
        flipped[at] ^= 0x01;
        cases.push_back({"byte " + std::to_string(at) + " changed", flipped});
    }
    {
        HandBuilt hb; // a record that claims more bytes than there are, behind a valid check value
        hb.item("A", "a", 3, 0, "abc");
        // body[0] is the low byte of the first record's length. The record is really 27 bytes, and
        // 0x7F claims 127; finish computes the check value afterwards, so only the length check
        // can catch it.
        hb.body[0] = char(0x7F);
        cases.push_back({"record too long", hb.finish()});
    }
    {
        HandBuilt hb;
        hb.item("A", "a", 3, 0, "abc");
        // "A" and "a" collide because names are compared without case.
        hb.item("a", "b", 3, 0, "abc");
        cases.push_back({"duplicated names", hb.finish()});
    }
    {
        HandBuilt hb;
        // Level 9 is not a known compression level.
        hb.item("A", "a", 3, 9, "abc");
        cases.push_back({"unknown level", hb.finish()});
    }

    // Each damaged input must fail with an error starting with the damaged-store prefix. The item
    // loaded earlier must remain, so a load is all or nothing.
    for (const auto& [what, bytes] : cases) {
        TmxStorage store;
        add(store, "Before", "kept", TCompressionLevel::clDefault);
        std::string error;
        EXPECT_FALSE(store.LoadFromBytes(bytes, &error)) << what;
        EXPECT_EQ(error.rfind("Der Datenspeicher ist beschädigt: ", 0), 0u) << what << ": " << error;
        ASSERT_EQ(store.StoredItems().Count(), 1) << what;
        EXPECT_EQ(store.StoredItemAt(0)->Name(), "Before") << what;
    }
}

TEST(TmxStorage, FileRoundTrip)
{
    TmxStorage store;
    add(store, "Info", "notes", TCompressionLevel::clDefault);
    // The file goes under the test environment's system root.
    const std::string path = std::string(std::getenv("VMQ_SYSTEM_ROOT")) + "/store.vmqstore";
    std::string error;
    ASSERT_TRUE(store.SaveToFile(path, &error)) << error;
    TmxStorage loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path, &error)) << error;
    EXPECT_EQ(extract(*loaded.FindStoredItem("INFO")), "notes");
    // A missing file fails and leaves the loaded item in place.
    EXPECT_FALSE(loaded.LoadFromFile(path + ".missing", &error));
    EXPECT_EQ(loaded.StoredItems().Count(), 1);
}

TEST(TmxStorage, StoreLinkedIntoTheProgram)
{
    TmxStorage store;
    std::string error;
    // Loads, by name, a store linked into the test program from the files in the data folder.
    ASSERT_TRUE(store.LoadFromEmbedded("TestStore", &error)) << error;
    ASSERT_EQ(store.StoredItems().Count(), 2);
    TmxStoredItem& notes = *store.StoredItemAt(0);
    EXPECT_EQ(notes.Name(), "Notes");
    EXPECT_EQ(notes.FileName(), "Hinweise Vagant.txt");
    EXPECT_EQ(notes.Compression(), TCompressionLevel::clMax);
    // At clMax the notes compress below their original size.
    EXPECT_LT(notes.Size(), notes.FileSize());
    EXPECT_EQ(extract(notes), readFile(VMQ_TEST_SOURCE_DIR "/data/notes.txt"));
    TmxStoredItem& plain = *store.FindStoredItem("plain");
    EXPECT_EQ(plain.FileName(), "plain.txt");
    EXPECT_EQ(plain.Compression(), TCompressionLevel::clNone);
    const std::string plainText = readFile(VMQ_TEST_SOURCE_DIR "/data/plain.txt");
    EXPECT_EQ(plain.FileSize(), plainText.size());
    EXPECT_EQ(extract(plain), plainText);

    // An unknown store name fails, names itself in the error, and keeps the two items loaded
    // before.
    EXPECT_FALSE(store.LoadFromEmbedded("NoSuchStore", &error));
    EXPECT_NE(error.find("NoSuchStore"), std::string::npos);
    EXPECT_EQ(store.StoredItems().Count(), 2);
}

TEST(TmxStorage, LinkedStoreCarriesABuiltProgram)
{
    TmxStorage store;
    std::string error;
    ASSERT_TRUE(store.LoadFromEmbedded("ToolStore", &error)) << error;
    TmxStoredItem* tool = store.FindStoredItem("tool");
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->FileName(), "vmqstore");
    const std::string program = readFile(VMQ_BIN_DIR "/vmqstore");
    // The program must be over 100000 bytes, so the item carries a real binary and not a stub.
    ASSERT_GT(program.size(), 100000u);
    EXPECT_EQ(tool->FileSize(), program.size());
    // The recorded check value is zlib's crc32 of the unpacked program bytes.
    EXPECT_EQ(tool->OriginalCrc32(), crc32(0, reinterpret_cast<const Bytef*>(program.data()), uInt(program.size())));
    const std::vector<uint8_t>& unpacked = tool->UnpackedItemStream();
    EXPECT_TRUE(std::string(unpacked.begin(), unpacked.end()) == program);
}

TEST(TmxStorage, LinkedStoreDoesNotSitAtTheEndOfTheExecutable)
{
    // FindEmbeddedStore returns the linked bytes of the named store, or an empty span.
    const std::span<const uint8_t> linked = FindEmbeddedStore("TestStore");
    ASSERT_FALSE(linked.empty());
    const std::string exe = readFile("/proc/self/exe");
    const size_t at = exe.find(std::string(reinterpret_cast<const char*>(linked.data()), linked.size()));
    ASSERT_NE(at, std::string::npos);
    // At least 4096 bytes of the executable file follow the store's bytes.
    EXPECT_GT(exe.size() - (at + linked.size()), 4096u) << "a drive glued behind the program must not touch it";
}
