/*
 * Reads and writes the favourites list as a run of fixed-size records. Load walks the file's bytes
 * in record-sized steps and stores each decoded favourite at the index its record names. Save
 * encodes the kept favourites in index order and hands the joined bytes to AtomicFile in one
 * write.
 */
#include "mainwindow/favourites/FavouriteListFile.h"

#include "platform/AtomicFile.h"

#include <optional>

namespace vmq {

bool FavouriteListFile::Load(const std::string& file, FavouriteList& list, bool oldFormat) {
    std::string bytes;
    if (!AtomicFile::read(file, bytes))
        return false;
    const size_t size = oldFormat ? kFastOldRecordSize : kFast8RecordSize;
    // With a record size of 100 and 350 bytes, records start at 0, 100 and 200, and the 50 bytes
    // left over are never decoded.
    for (size_t at = 0; at + size <= bytes.size(); at += size) {
        TFastAccessInfo info;
        std::string record = bytes.substr(at, size);
        int index = oldFormat ? DecodeFastOldRecord(record, info) : DecodeFast8Record(record, info);
        if (index < 0 || index >= kFavouriteCount)
            continue;
        info.buttonCaption = info.caption;
        // A later record with the same index replaces the favourite an earlier one put there.
        list.places[index] = std::move(info);
        list.MarkPresence(index);
    }
    return true;
}

bool FavouriteListFile::Save(const std::string& file, const FavouriteList& list, const std::function<bool(int)>& keep,
                             std::string* error, int* entryTooLong) {
    // Set before anything else, so every return that is not an encoding failure leaves -1.
    if (entryTooLong)
        *entryTooLong = -1;
    std::string bytes;
    for (int i = 0; i < kFavouriteCount; ++i) {
        const TFastAccessInfo& place = list.places[i];
        if (!place.defined() || (keep && !keep(i)))
            continue;
        std::string record;
        if (!EncodeFast8Record(i, place, record)) {
            // Left out, the favourite would be lost without a word at the next start.
            if (error) {
                const std::optional<FavouriteFieldOverflow> overflow = FavouriteFieldTooLong(place);
                *error = "Favorit \"" + place.caption + "\" (" + place.path + "): "
                    + (overflow ? FavouriteFieldTooLongText(*overflow) : std::string("Der Pfad enthält ein Nullzeichen."));
            }
            if (entryTooLong)
                *entryTooLong = i;
            return false;
        }
        bytes += record;
    }
    // The mode 0600 lets only the owner read and write the file.
    return AtomicFile::write(file, bytes, error, 0600);
}

} // namespace vmq
