/*
 * Turns a TmxStorage into the framed byte layout and parses it back. Write builds each item record
 * in its own string so that its length can go in front, then appends a CRC-32 over everything
 * written. Read checks that trailing CRC first. It then parses into a fresh storage through
 * Cursor, which throws StoreError on any short field, and swaps the parsed items into the caller's
 * store only after every check has passed. Any exception, including one thrown by an item's own
 * data reader, becomes a false return with a message.
 */
#include "installer/PayloadStoreFile.h"

#include "installer/StoreError.h"
#include "installer/TmxStorage.h"

#include <zlib.h>

#include <cstring>
#include <sstream>
#include <streambuf>

namespace vmq {

namespace {

constexpr char Magic[8] = {'V', 'M', 'Q', 'S', 'T', 'O', 'R', 'E'};
constexpr uint8_t FlagHasStoredBytes = 1;

// Low byte first, matching Cursor::u16 on the read side: 0x0102 is written as 02 01.
void put16(std::string& out, uint16_t v)
{
    out.push_back(char(v));
    out.push_back(char(v >> 8));
}

void put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char(v >> (8 * i)));
}

void putText(std::string& out, const std::string& text)
{
    put16(out, uint16_t(text.size()));
    out.append(text, 0, 0xFFFF);
}

// A read-only stream over bytes already in memory, so an item reads its stored data in place.
class SpanBuf : public std::streambuf {
public:
    // The const_cast is there only because setg takes char*; the stream reads through it and never
    // writes.
    explicit SpanBuf(std::span<const uint8_t> bytes)
    {
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
        setg(begin, begin, begin + bytes.size());
    }
    // This is how far the item's reader got, and it is used to reject bytes the reader left
    // unread.
    size_t consumed() const { return size_t(gptr() - eback()); }
};

// Reads fields with every length checked against what is left.
class Cursor {
public:
    explicit Cursor(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
    size_t left() const { return m_bytes.size() - m_pos; }
    size_t pos() const { return m_pos; }
    // Every field read passes through here, so a length that overruns throws instead of reading
    // past the span; `what` names the part in the message.
    std::span<const uint8_t> take(size_t n, const char* what)
    {
        if (n > left())
            throw StoreError(std::string(what) + " ist unvollständig");
        auto part = m_bytes.subspan(m_pos, n);
        m_pos += n;
        return part;
    }
    uint8_t u8(const char* what) { return take(1, what)[0]; }
    uint16_t u16(const char* what)
    {
        auto b = take(2, what);
        return uint16_t(b[0] | b[1] << 8);
    }
    uint32_t u32(const char* what)
    {
        auto b = take(4, what);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    std::string text(const char* what)
    {
        const uint16_t n = u16(what);
        auto b = take(n, what);
        return std::string(reinterpret_cast<const char*>(b.data()), b.size());
    }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_pos = 0;
};

void readItems(std::span<const uint8_t> body, TmxStorage& into)
{
    Cursor in(body);
    if (std::memcmp(in.take(8, "Der Kopf").data(), Magic, 8) != 0)
        throw StoreError("keine Datenspeicher-Kennung");
    const uint16_t version = in.u16("Der Kopf");
    // The reserved u16, which Write puts as 0, is read and discarded without a check.
    in.u16("Der Kopf");
    if (version != TmxStorage::VersionValue)
        throw StoreError("unbekannte Version " + std::to_string(version));
    const uint32_t count = in.u32("Der Kopf");
    for (uint32_t i = 0; i < count; ++i) {
        const std::string what = "Eintrag " + std::to_string(i + 1);
        const uint32_t length = in.u32(what.c_str());
        // Each record gets its own Cursor, so its fields cannot run into the next record. A record
        // shorter than its fields throws even when the body still has bytes after it.
        Cursor rec(in.take(length, what.c_str()));
        TmxStoredItem& item = into.StoredItems().Add();
        item.SetTag(int32_t(rec.u32(what.c_str())));
        const uint8_t level = rec.u8(what.c_str());
        const uint8_t flags = rec.u8(what.c_str());
        // Only flag bit 1 is known: any other bit, or a level above clMax, rejects the whole
        // store.
        if (level > uint8_t(TCompressionLevel::clMax) || (flags & ~FlagHasStoredBytes) != 0)
            throw StoreError(what + " hat ungültige Angaben");
        item.SetCompression(TCompressionLevel(level));
        item.SetName(rec.text(what.c_str()));
        item.SetFileName(rec.text(what.c_str()));
        item.SetFileSize(rec.u32(what.c_str()));
        item.SetOriginalCrc32(rec.u32(what.c_str()));
        if (flags & FlagHasStoredBytes) {
            // The stored data takes the rest of the record. Its own reader decides how much it
            // reads, and anything it leaves over is an error.
            auto rest = rec.take(rec.left(), what.c_str());
            SpanBuf buf(rest);
            std::istream stream(&buf);
            item.ReadStoredData(stream);
            if (buf.consumed() != rest.size())
                throw StoreError(what + " hat überzählige Bytes");
        } else if (rec.left() != 0) {
            throw StoreError(what + " hat überzählige Bytes");
        }
    }
    // Bytes after the last counted item mean that the count and the body disagree.
    if (in.left() != 0)
        throw StoreError("überzählige Bytes am Ende");
}

} // namespace

std::vector<uint8_t> PayloadStoreFile::Write(const TmxStorage& store)
{
    std::string out(Magic, sizeof Magic);
    put16(out, TmxStorage::VersionValue);
    put16(out, 0);
    const TmxStoredItems& items = store.StoredItems();
    put32(out, uint32_t(items.Count()));
    for (int i = 0; i < items.Count(); ++i) {
        const TmxStoredItem& item = *items.Items(i);
        std::string rec;
        put32(rec, uint32_t(item.Tag()));
        rec.push_back(char(item.Compression()));
        // An item with no stored bytes carries no stored data at all.
        const bool hasBytes = !item.StoredBytes().empty();
        rec.push_back(char(hasBytes ? FlagHasStoredBytes : 0));
        putText(rec, item.Name());
        putText(rec, item.FileName());
        put32(rec, item.FileSize());
        put32(rec, item.OriginalCrc32());
        if (hasBytes) {
            std::ostringstream data;
            item.WriteStoredData(data);
            rec += data.str();
        }
        // The record length counts only the bytes after this length field.
        put32(out, uint32_t(rec.size()));
        out += rec;
    }
    // The checksum covers the header and all records; Read cuts off these last four bytes before
    // comparing.
    put32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(out.data()), uInt(out.size()))));
    return std::vector<uint8_t>(out.begin(), out.end());
}

bool PayloadStoreFile::Read(std::span<const uint8_t> bytes, TmxStorage& store, std::string* error)
{
    try {
        if (bytes.size() < 4)
            throw StoreError("zu kurz");
        const auto body = bytes.first(bytes.size() - 4);
        const auto t = bytes.last(4);
        const uint32_t stored = uint32_t(t[0]) | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | uint32_t(t[3]) << 24;
        if (crc32(0, body.data(), uInt(body.size())) != stored)
            throw StoreError("Prüfsumme stimmt nicht");
        // Parsing into a separate storage leaves `store` as it was when any check fails.
        TmxStorage loaded;
        loaded.m_loading = true;
        readItems(body, loaded);
        loaded.m_loading = false;
        // Swap hands the parsed items to `store`. Its previous items move into `loaded` and are
        // dropped with it.
        store.m_items.Swap(loaded.m_items);
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = std::string("Der Datenspeicher ist beschädigt: ") + e.what();
        return false;
    }
}

} // namespace vmq
