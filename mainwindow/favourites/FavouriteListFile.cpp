#include "mainwindow/favourites/FavouriteListFile.h"

#include "platform/AtomicFile.h"

namespace vmq {

bool FavouriteListFile::Load(const std::string& file, FavouriteList& list, bool oldFormat) {
    std::string bytes;
    if (!AtomicFile::read(file, bytes))
        return false;
    const size_t size = oldFormat ? kFastOldRecordSize : kFast8RecordSize;
    for (size_t at = 0; at + size <= bytes.size(); at += size) {
        TFastAccessInfo info;
        std::string record = bytes.substr(at, size);
        int index = oldFormat ? DecodeFastOldRecord(record, info) : DecodeFast8Record(record, info);
        if (index < 0 || index >= kFavouriteCount)
            continue;
        info.buttonCaption = info.caption;
        list.places[index] = std::move(info);
        list.MarkPresence(index);
    }
    return true;
}

bool FavouriteListFile::Save(const std::string& file, const FavouriteList& list, const std::function<bool(int)>& keep,
                             std::string* error) {
    std::string bytes;
    for (int i = 0; i < kFavouriteCount; ++i) {
        if (!list.places[i].defined() || (keep && !keep(i)))
            continue;
        std::string record;
        if (EncodeFast8Record(i, list.places[i], record))
            bytes += record;
    }
    return AtomicFile::write(file, bytes, error, 0600);
}

} // namespace vmq
