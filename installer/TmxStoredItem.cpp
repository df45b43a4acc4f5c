/*
 * Implements one stored item, whose stored bytes are either the raw original bytes (clNone) or a
 * single zlib stream whose inflated content is the original length as a little-endian u32 followed
 * by the original bytes. StoreFromStream and StoreFromFile read a source in 64 KiB chunks, take
 * its CRC-32 and feed Deflater; ExtractToStream runs the reverse path through Inflater. The
 * setters for file name, size, CRC and compression take plain values only while the owning
 * TmxStorage reports Loading. Outside loading, a compression change extracts the item and stores
 * it again. ReadStoredData and WriteStoredData carry the stored bytes behind a u32 count.
 */
#include "installer/TmxStoredItem.h"

#include "installer/StoreError.h"
#include "installer/TmxStorage.h"
#include "installer/TmxStoredItems.h"

#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vmq {

namespace {

// One buffer size for source reads, inflated output and deflate output.
constexpr size_t ChunkSize = 64 * 1024;

// clDefault and anything else map to zlib's default level; clNone also falls here, but storeBytes
// copies raw bytes for it and never builds a Deflater.
int zlibLevel(TCompressionLevel level)
{
    switch (level) {
    case TCompressionLevel::clFastest: return 1;
    case TCompressionLevel::clMax: return 9;
    default: return Z_DEFAULT_COMPRESSION;
    }
}

// Little-endian order, e.g. 0x01020304 gives {0x04, 0x03, 0x02, 0x01}, the order ExtractToStream
// and ReadStoredData assemble again.
std::array<uint8_t, 4> le32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Reads the inflated bytes of one zlib stream held in memory, a buffer at a time.
class Inflater {
public:
    explicit Inflater(const std::vector<uint8_t>& source)
    {
        // Zeroed zalloc, zfree and opaque make zlib use its default allocator.
        std::memset(&m_z, 0, sizeof m_z);
        if (inflateInit(&m_z) != Z_OK)
            throw StoreError("Entpacken nicht möglich: zlib lässt sich nicht starten");
        // zlib's next_in is not const, but inflate only reads it; the source vector must outlive
        // the Inflater because only its pointer is kept.
        m_z.next_in = const_cast<Bytef*>(source.data());
        m_z.avail_in = static_cast<uInt>(source.size());
    }
    ~Inflater() { inflateEnd(&m_z); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    size_t read(uint8_t* out, size_t wanted)
    {
        m_z.next_out = out;
        m_z.avail_out = static_cast<uInt>(wanted);
        // Loops until the caller's buffer is full or the stream end is reached, so a short count
        // means the stream has ended.
        while (m_z.avail_out > 0 && !m_ended) {
            const int r = inflate(&m_z, Z_NO_FLUSH);
            // Z_BUF_ERROR with no input left means the data stopped before zlib saw the stream's
            // end marker.
            if (r == Z_STREAM_END)
                m_ended = true;
            else if (r == Z_BUF_ERROR && m_z.avail_in == 0)
                throw StoreError("Beschädigte komprimierte Daten: unerwartetes Ende");
            else if (r != Z_OK)
                throw StoreError(std::string("Beschädigte komprimierte Daten: ") + (m_z.msg ? m_z.msg : zError(r)));
        }
        return wanted - m_z.avail_out;
    }

private:
    z_stream m_z;
    bool m_ended = false;
};

// Deflates into a byte vector, a buffer at a time.
class Deflater {
public:
    Deflater(std::vector<uint8_t>& target, int level) : m_target(target)
    {
        std::memset(&m_z, 0, sizeof m_z);
        if (deflateInit(&m_z, level) != Z_OK)
            throw StoreError("Packen nicht möglich: zlib lässt sich nicht starten");
    }
    ~Deflater() { deflateEnd(&m_z); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // deflate can hold back output, so the loop runs again whenever it filled the whole out
    // buffer; with Z_FINISH it keeps going until Z_STREAM_END.
    void write(const uint8_t* data, size_t size, int flush = Z_NO_FLUSH)
    {
        m_z.next_in = const_cast<Bytef*>(data);
        m_z.avail_in = static_cast<uInt>(size);
        int r;
        do {
            uint8_t out[ChunkSize];
            m_z.next_out = out;
            m_z.avail_out = sizeof out;
            r = deflate(&m_z, flush);
            if (r == Z_STREAM_ERROR)
                throw StoreError("Packen fehlgeschlagen");
            m_target.insert(m_target.end(), out, out + (sizeof out - m_z.avail_out));
        } while (m_z.avail_out == 0 || (flush == Z_FINISH && r != Z_STREAM_END));
    }
    // Must run once after the last write, or the stream has no end marker; the destructor only
    // frees zlib's state.
    void finish() { write(nullptr, 0, Z_FINISH); }

private:
    std::vector<uint8_t>& m_target;
    z_stream m_z;
};

// A stream in the failed state after the write, such as a full disk, becomes a StoreError.
void writeOut(std::ostream& target, const uint8_t* data, size_t size)
{
    target.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!target)
        throw StoreError("Schreibfehler beim Entpacken");
}

// Events are std::function members; empty ones are skipped.
template <typename Event, typename... Args>
void fire(const Event& event, Args&... args)
{
    if (event)
        event(args...);
}

} // namespace

// e.g. part 25 and whole 200 give "12.500000%"; whole 0 gives "100%" instead of a division by
// zero.
std::string StoreRatioText(uint64_t part, uint64_t whole)
{
    if (whole == 0)
        return "100%";
    char text[64];
    std::snprintf(text, sizeof text, "%f%%", double(part) / double(whole) * 100.0);
    return text;
}

TmxStoredItem::TmxStoredItem(TmxStoredItems* collection) : m_collection(collection)
{
    fire(OnCreate, *this);
}

TmxStoredItem::~TmxStoredItem()
{
    fire(OnDestroy, *this);
}

// True only for an item in a collection whose owning storage is loading; a free item or one in an
// unowned collection never is.
bool TmxStoredItem::loading() const
{
    return m_collection && m_collection->Owner() && m_collection->Owner()->Loading();
}

void TmxStoredItem::SetName(const std::string& name)
{
    // Early return also for a case-only change: renaming "Data" to "data" leaves "Data".
    if (SameStoreName(name, m_name))
        return;
    // Only other items count; on a clash the name stays unchanged and StoreError is raised.
    if (m_collection && m_collection->NameTaken(name, this))
        throw StoreError("Duplicated stored item name");
    m_name = name;
    if (m_collection)
        m_collection->Changed(*this);
}

void TmxStoredItem::SetFileName(const std::string& fileName)
{
    if (loading())
        m_fileName = fileName;
}

void TmxStoredItem::SetFileSize(uint32_t fileSize)
{
    if (loading())
        m_fileSize = fileSize;
}

void TmxStoredItem::SetOriginalCrc32(uint32_t crc)
{
    if (loading())
        m_originalCrc = crc;
}

void TmxStoredItem::SetCompression(TCompressionLevel level)
{
    // While loading, the level only describes bytes that are read in as they are.
    if (loading()) {
        m_compression = level;
        return;
    }
    if (level == m_compression)
        return;
    // Extraction must run while the old level is set, so the bytes are inflated by the rules they
    // were stored with; then they are stored at the new one.
    std::stringstream original;
    // The whole original is held in memory for the round trip.
    ExtractToStream(&original);
    m_compression = level;
    StoreFromStream(&original);
}

std::string TmxStoredItem::Ratio() const
{
    // Stored size against original size, e.g. 400 stored of 1000 gives "40.000000%".
    return StoreRatioText(Size(), m_fileSize);
}

void TmxStoredItem::ExtractToStream(std::ostream* target)
{
    if (!target)
        return;
    fire(OnBeforeSave, *this, static_cast<std::ios&>(*target));
    // Empty stored bytes produce no output at any level.
    if (m_compression != TCompressionLevel::clNone && !m_stored.empty()) {
        Inflater inflater(m_stored);
        uint8_t sizeField[4];
        // The first four inflated bytes are the original length that storeBytes wrote.
        if (inflater.read(sizeField, 4) != 4)
            throw StoreError("Beschädigte komprimierte Daten: unerwartetes Ende");
        uint64_t left = uint32_t(sizeField[0]) | uint32_t(sizeField[1]) << 8 | uint32_t(sizeField[2]) << 16
            | uint32_t(sizeField[3]) << 24;
        std::vector<uint8_t> buffer(ChunkSize);
        while (left > 0) {
            const size_t want = left < ChunkSize ? size_t(left) : ChunkSize;
            const size_t got = inflater.read(buffer.data(), want);
            writeOut(*target, buffer.data(), got);
            // Fewer bytes than asked means the stream ended before the announced length.
            if (got < want)
                throw StoreError("Beschädigte komprimierte Daten: unerwartetes Ende");
            left -= got;
        }
    } else if (!m_stored.empty()) {
        // With clNone the stored bytes are the original bytes.
        writeOut(*target, m_stored.data(), m_stored.size());
    }
    fire(OnAfterSave, *this);
}

void TmxStoredItem::ExtractToFile(const std::string& path)
{
    // trunc replaces an existing file.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        throw StoreError("Die Datei \"" + path + "\" kann nicht erstellt werden: " + std::strerror(errno));
    ExtractToStream(&file);
    // Closing first lets a failed final flush show in the check below.
    file.close();
    if (!file)
        throw StoreError("Die Datei \"" + path + "\" kann nicht geschrieben werden");
}

void TmxStoredItem::StoreFromStream(std::istream* source)
{
    // Old bytes and CRC are dropped first, so a null source or an empty stream leaves the item
    // empty.
    m_stored.clear();
    m_stored.shrink_to_fit();
    m_originalCrc = 0;
    if (!source)
        return;
    // Clears eof or fail bits from earlier reads, which would make seekg and tellg fail.
    source->clear();
    source->seekg(0, std::ios::end);
    // Position at the end is the size; a failed tellg gives -1 and counts as empty.
    const std::streamoff size = source->tellg();
    if (size <= 0)
        return;
    // The length must fit the u32 size field.
    if (uint64_t(size) > UINT32_MAX)
        throw StoreError("Die Datei ist zu groß für den Datenspeicher");
    source->seekg(0, std::ios::beg);
    fire(OnBeforeLoad, *this, static_cast<std::ios&>(*source));
    storeBytes(*source, uint64_t(size));
    fire(OnAfterLoad, *this);
}

void TmxStoredItem::storeBytes(std::istream& source, uint64_t size)
{
    std::vector<uint8_t> buffer(ChunkSize);
    // crc32 with a null buffer yields the initial CRC value.
    uLong crc = crc32(0, nullptr, 0);
    // Reads exactly the asked count, throws on a short read and extends the CRC over the original
    // bytes.
    auto readChunk = [&](uint64_t left) {
        const size_t want = left < ChunkSize ? size_t(left) : ChunkSize;
        source.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(want));
        if (size_t(source.gcount()) != want)
            throw StoreError("Lesefehler beim Packen");
        crc = crc32(crc, buffer.data(), static_cast<uInt>(want));
        return want;
    };
    // The raw path leaves m_fileSize alone; StoreFromFile sets it afterwards.
    if (m_compression == TCompressionLevel::clNone) {
        m_stored.reserve(size_t(size));
        for (uint64_t left = size; left > 0;) {
            const size_t got = readChunk(left);
            m_stored.insert(m_stored.end(), buffer.begin(), buffer.begin() + got);
            left -= got;
        }
    } else {
        Deflater deflater(m_stored, zlibLevel(m_compression));
        // The length goes inside the compressed stream, ahead of the data, where ExtractToStream
        // looks for it.
        const auto sizeField = le32(uint32_t(size));
        deflater.write(sizeField.data(), sizeField.size());
        for (uint64_t left = size; left > 0;) {
            const size_t got = readChunk(left);
            deflater.write(buffer.data(), got);
            left -= got;
        }
        deflater.finish();
        m_fileSize = uint32_t(size);
    }
    // The CRC is always of the original bytes, at any level.
    m_originalCrc = uint32_t(crc);
}

void TmxStoredItem::StoreFromFile(const std::string& path, const std::string& fileName)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw StoreError("Die Datei \"" + path + "\" kann nicht gelesen werden: " + std::strerror(errno));
    StoreFromStream(&file);
    // StoreFromStream left the file at its end and may have set eof; clearing lets the second seek
    // give the size again.
    file.clear();
    file.seekg(0, std::ios::end);
    m_fileSize = uint32_t(file.tellg());
    // Only '/' separates, e.g. "dir/sub/app.bin" gives "app.bin", and a path without '/' is taken
    // whole; a non-empty fileName wins over both.
    const size_t slash = path.find_last_of('/');
    m_fileName = !fileName.empty() ? fileName : slash == std::string::npos ? path : path.substr(slash + 1);
}

const std::vector<uint8_t>& TmxStoredItem::UnpackedItemStream()
{
    // Outside loading this inflates the item for good; while loading it only relabels the stored
    // bytes as clNone.
    SetCompression(TCompressionLevel::clNone);
    return m_stored;
}

// Reads the u32 count, then that many bytes; on a short read m_stored keeps its old bytes because
// the new ones are built in a local vector.
void TmxStoredItem::ReadStoredData(std::istream& stream)
{
    uint8_t sizeField[4];
    stream.read(reinterpret_cast<char*>(sizeField), 4);
    if (stream.gcount() != 4)
        throw StoreError("Gespeicherte Daten unvollständig");
    const uint32_t n = uint32_t(sizeField[0]) | uint32_t(sizeField[1]) << 8 | uint32_t(sizeField[2]) << 16
        | uint32_t(sizeField[3]) << 24;
    // Never trust the announced size for the allocation: read what is really there.
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> buffer(ChunkSize);
    for (uint64_t left = n; left > 0;) {
        const size_t want = left < ChunkSize ? size_t(left) : ChunkSize;
        stream.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(want));
        if (size_t(stream.gcount()) != want)
            throw StoreError("Gespeicherte Daten unvollständig");
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + want);
        left -= want;
    }
    // Compression, sizes and CRC are untouched; they come from the store's own fields.
    m_stored = std::move(bytes);
}

void TmxStoredItem::WriteStoredData(std::ostream& stream) const
{
    // The count is cut to u32, the width ReadStoredData expects.
    const auto sizeField = le32(uint32_t(m_stored.size()));
    stream.write(reinterpret_cast<const char*>(sizeField.data()), 4);
    stream.write(reinterpret_cast<const char*>(m_stored.data()), static_cast<std::streamsize>(m_stored.size()));
}

void TmxStoredItem::Assign(const TmxStoredItem& source)
{
    if (&source == this)
        return;
    // Only tag and stored bytes; name, file name, sizes, CRC and compression are copied by
    // TmxStoredItems::Assign.
    m_tag = source.m_tag;
    m_stored = source.m_stored;
}

} // namespace vmq
