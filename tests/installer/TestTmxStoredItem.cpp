/*
 * Tests single stored items. A compressed item holds one zlib stream whose content is the original
 * size as 4 little-endian bytes, followed by the original bytes. Every level gives back the same
 * bytes, and changing the level re-encodes the item. UnpackedItemStream inflates once and leaves
 * the item at clNone. Empty or null sources leave it empty without firing events. Damaged data and
 * unwritable paths throw StoreError, and Assign copies tag and bytes but not the name.
 */
#include "installer/StoreError.h"
#include "installer/TmxStorage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace vmq;

namespace {

// Fills n bytes with (i * 7 + i / 13) mod 251, so every byte is below 251: i = 0 gives 0, i = 1
// gives 7, and i = 13 gives 91 + 1 = 92.
std::string patternBytes(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + i / 13) % 251);
    return s;
}

std::string extract(TmxStoredItem& item)
{
    std::ostringstream out;
    item.ExtractToStream(&out);
    return out.str();
}

TmxStoredItem& itemWith(TmxStorage& store, const std::string& content, TCompressionLevel level)
{
    TmxStoredItem& item = store.StoredItems().Add();
    item.SetCompression(level);
    std::istringstream in(content);
    item.StoreFromStream(&in);
    return item;
}

// The buffer is 16 bytes larger than expected, so a longer result still inflates and then shows up
// in the size. The string is cut to the length uncompress reports.
std::string inflateAll(const std::vector<uint8_t>& stored, size_t expected)
{
    std::string out(expected + 16, '\0');
    uLongf outLen = uLongf(out.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &outLen, stored.data(), uLong(stored.size())), Z_OK);
    out.resize(outLen);
    return out;
}

} // namespace

TEST(TmxStoredItem, CompressedItemIsOneZlibStreamOfSizeAndBytes)
{
    TmxStorage store;
    const std::string original = patternBytes(6836);
    TmxStoredItem& item = itemWith(store, original, TCompressionLevel::clDefault);

    // FileSize is the original length; Size is the stored, compressed length.
    EXPECT_EQ(item.FileSize(), 6836u);
    EXPECT_LT(item.Size(), 6836u);
    // 6840 is the 4-byte size prefix plus the 6836 original bytes.
    const std::string inflated = inflateAll(item.StoredBytes(), 6840);
    ASSERT_EQ(inflated.size(), 6840u);
    EXPECT_EQ(inflated.substr(0, 4), std::string("\xB4\x1A\x00\x00", 4)); // 6836, little-endian
    EXPECT_EQ(inflated.substr(4), original);
    EXPECT_EQ(item.OriginalCrc32(), crc32(0, reinterpret_cast<const Bytef*>(original.data()), uInt(original.size())));

    const auto path = std::filesystem::path(std::getenv("VMQ_SYSTEM_ROOT")) / "tmp" / "ZORA19.dll";
    std::filesystem::create_directories(path.parent_path());
    // ExtractToFile writes the unpacked bytes, without the size prefix, to the given path.
    item.ExtractToFile(path.string());
    EXPECT_EQ(std::filesystem::file_size(path), 6836u);
    std::ifstream f(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), original);
}

TEST(TmxStoredItem, EveryLevelGivesBackTheOriginalBytes)
{
    const std::string original = patternBytes(200000);
    for (TCompressionLevel level : {TCompressionLevel::clNone, TCompressionLevel::clFastest,
                                    TCompressionLevel::clDefault, TCompressionLevel::clMax}) {
        TmxStorage store;
        TmxStoredItem& item = itemWith(store, original, level);
        EXPECT_EQ(extract(item), original) << int(level);
        if (level == TCompressionLevel::clNone) {
            // At clNone the stored bytes are exactly the original bytes.
            EXPECT_EQ(item.StoredBytes(), std::vector<uint8_t>(original.begin(), original.end()));
            EXPECT_EQ(item.FileSize(), 0u) << "storing raw bytes leaves FileSize as it was";
        }
    }
}

TEST(TmxStoredItem, ChangingCompressionRestoresTheBytes)
{
    TmxStorage store;
    const std::string original = patternBytes(70000);
    TmxStoredItem& item = itemWith(store, original, TCompressionLevel::clNone);
    // Switching from clNone to clMax compresses the bytes already held and fills in FileSize.
    item.SetCompression(TCompressionLevel::clMax);
    EXPECT_EQ(item.FileSize(), 70000u);
    EXPECT_LT(item.Size(), 70000u);
    EXPECT_EQ(extract(item), original);
    // Going from one compressed level to another still gives back the original.
    item.SetCompression(TCompressionLevel::clFastest);
    EXPECT_EQ(extract(item), original);
}

TEST(TmxStoredItem, UnpackedItemStreamInflatesOnce)
{
    TmxStorage store;
    const std::string original = patternBytes(6836);
    TmxStoredItem& item = itemWith(store, original, TCompressionLevel::clDefault);

    const std::vector<uint8_t>& first = item.UnpackedItemStream();
    // The first call leaves the item uncompressed, holding the raw bytes.
    EXPECT_EQ(item.Compression(), TCompressionLevel::clNone);
    ASSERT_EQ(first.size(), item.FileSize());
    EXPECT_EQ(std::string(first.begin(), first.end()), original);
    const uint8_t* where = first.data();
    const std::vector<uint8_t>& second = item.UnpackedItemStream();
    // A second call returns the same buffer, which shows nothing was inflated again.
    EXPECT_EQ(second.data(), where) << "a second call must not inflate again";
    EXPECT_EQ(extract(item), original);
}

TEST(TmxStoredItem, EmptySourceLeavesItemEmptyAndFiresNothing)
{
    TmxStorage store;
    TmxStoredItem& item = itemWith(store, "abc", TCompressionLevel::clDefault);
    std::vector<std::string> events;
    // The handlers are installed after "abc" was stored, so that store is not recorded.
    item.OnBeforeLoad = [&](TmxStoredItem&, std::ios&) { events.push_back("BeforeLoad"); };
    item.OnAfterLoad = [&](TmxStoredItem&) { events.push_back("AfterLoad"); };
    item.OnBeforeSave = [&](TmxStoredItem&, std::ios&) { events.push_back("BeforeSave"); };
    item.OnAfterSave = [&](TmxStoredItem&) { events.push_back("AfterSave"); };

    std::istringstream empty;
    // Neither an empty stream nor a null one fires an event, and afterwards the item holds
    // nothing.
    item.StoreFromStream(&empty);
    item.StoreFromStream(nullptr);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(item.Size(), 0u);
    for (TCompressionLevel level : {TCompressionLevel::clDefault, TCompressionLevel::clNone}) {
        item.SetCompression(level);
        // Extracting the emptied item gives an empty result at a compressed level and at clNone
        // alike.
        EXPECT_EQ(extract(item), "");
    }
    // A null target does not throw.
    item.ExtractToStream(nullptr);

    events.clear();
    std::istringstream data("xyz");
    item.StoreFromStream(&data);
    extract(item);
    // Storing fires BeforeLoad then AfterLoad; extracting fires BeforeSave then AfterSave.
    EXPECT_EQ(events, (std::vector<std::string>{"BeforeLoad", "AfterLoad", "BeforeSave", "AfterSave"}));
}

TEST(TmxStoredItem, DamagedZlibStreamRaises)
{
    TmxStorage store;
    const std::string original = patternBytes(100000);
    TmxStoredItem& item = itemWith(store, original, TCompressionLevel::clFastest);
    std::vector<uint8_t> stored = item.StoredBytes();

    // With half the stream gone, extraction throws after writing some output, and that output must
    // be a prefix of the original.
    std::vector<uint8_t> truncated(stored.begin(), stored.begin() + stored.size() / 2);
    item.SetStoredBytes(truncated);
    std::ostringstream partial;
    EXPECT_THROW(item.ExtractToStream(&partial), StoreError);
    EXPECT_LT(partial.str().size(), original.size());
    EXPECT_EQ(partial.str(), original.substr(0, partial.str().size()));

    std::vector<uint8_t> garbled = stored;
    // Bytes 2 to 39 are scrambled and the first two are left, so the 2-byte zlib header stays
    // valid and the damage lies in the compressed data.
    for (size_t i = 2; i < 40; ++i)
        garbled[i] ^= 0x5A;
    item.SetStoredBytes(garbled);
    std::ostringstream out;
    try {
        item.ExtractToStream(&out);
        FAIL() << "no error";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("Beschädigte komprimierte Daten"), std::string::npos) << e.what();
    }
}

TEST(TmxStoredItem, ExtractToFileThatCannotBeCreatedRaises)
{
    TmxStorage store;
    TmxStoredItem& item = itemWith(store, "abc", TCompressionLevel::clDefault);
    // The parent folders do not exist, and ExtractToFile throws instead of creating them.
    const std::string path = std::string(std::getenv("VMQ_SYSTEM_ROOT")) + "/no/such/folder/x.dll";
    try {
        item.ExtractToFile(path);
        FAIL() << "no error";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("kann nicht erstellt werden"), std::string::npos) << e.what();
    }
}

TEST(TmxStoredItem, AssignCopiesTagAndStoredBytes)
{
    TmxStorage store;
    TmxStoredItem& source = itemWith(store, "payload", TCompressionLevel::clDefault);
    source.SetTag(42);
    TmxStoredItem& target = store.StoredItems().Add();
    target.Assign(source);
    EXPECT_EQ(target.Tag(), 42);
    EXPECT_EQ(target.StoredBytes(), source.StoredBytes());
    EXPECT_EQ(extract(target), "payload");
    // The target keeps its own name; both items sit in one store, where names must differ.
    EXPECT_NE(target.Name(), source.Name());
}
