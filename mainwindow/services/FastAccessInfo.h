#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vmq {

// One favourite: a drive the user opens with one click. The widget side (button image, notes,
// caption, tick) is kept as plain state here so the list logic runs without a window; the form
// mirrors it onto its buttons.
struct TFastAccessInfo {
    std::string letter = "0"; // "0" = the place is empty
    std::string path;
    std::string caption;
    std::string triggerWord;
    std::string beforeOpenAction;
    bool waitBeforeOpen = false;
    int32_t timeoutBeforeOpen = 0;
    std::string afterOpenAction;
    std::string beforeCloseAction;
    bool waitBeforeClose = false;
    int32_t timeoutBeforeClose = 0;
    std::string afterCloseAction;
    // The eight flag bytes, in their stored order.
    uint8_t readOnly = 0;
    uint8_t openOnCard = 0;
    uint8_t closeOnCardRemoval = 0;
    uint8_t share = 0;
    uint8_t kind = 0; // 3 = partition, 0 = drive file
    uint8_t openAtStart = 0;
    uint8_t missing = 0; // set while the program runs, never stored
    uint8_t openInFileManager = 0;

    // Button and check box state.
    int image = 0;
    std::string notes;
    std::string buttonCaption = "...";
    bool checked = false;

    bool defined() const { return letter != "0"; }
};

constexpr int kFavouriteCount = 12;
using FavouritePlaces = std::array<TFastAccessInfo, kFavouriteCount>;

constexpr const char* kFavouriteMissingNotes = "Konflikt! Datei nicht gefunden";

// Button images.
enum FavouriteImage {
    kImageEmpty = 0,
    kImageClosed = 1,
    kImageOpen = 2,
    kImageOpenReadOnly = 3,
    kImageMissing = 6,
    kImageOpenCloud = 16,
    kImageOpenCloudReadOnly = 17,
};

// The records of "Fast8.lst" (3688 bytes) and of the older "Fast.lst" (2628 bytes).
constexpr size_t kFast8RecordSize = 3688;
constexpr size_t kFastOldRecordSize = 2628;

// The path as stored: from one character before the first ":\" on, the whole path without one.
std::string StoredFavouritePath(const std::string& path);

// The first field that does not fit its place in a record: cut, the path would name another
// file and an action another command (a caption or trigger word is cut to its field).
struct FavouriteFieldOverflow {
    const char* field = nullptr; // "Pfad" or the action's name as the dialog shows it
    size_t limit = 0;            // bytes that fit
    size_t size = 0;             // bytes it has
};
std::optional<FavouriteFieldOverflow> FavouriteFieldTooLong(const TFastAccessInfo& info);
// The reason in the user's words, for the favourite dialog and the save.
std::string FavouriteFieldTooLongText(const FavouriteFieldOverflow& overflow);

// A record for favourite `index`; false (nothing made) when a field does not fit (above).
bool EncodeFast8Record(int index, const TFastAccessInfo& info, std::string& record);
// Fills `info` from a record of exactly kFast8RecordSize bytes; returns the stored index
// (-1 for a record of the wrong size). Only the stored fields are set.
int DecodeFast8Record(const std::string& record, TFastAccessInfo& info);
int DecodeFastOldRecord(const std::string& record, TFastAccessInfo& info);

} // namespace vmq
