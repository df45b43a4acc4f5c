#pragma once

// What the drive slots need from below: the filter, and the few operations of their neighbours
// (favourites, workgroup marker, certificate check, drive tools, the open buttons) that a slot
// click or a taken-over drive sets off.

#include <QString>

#include <string>

namespace vmq {
class TVMQFilterEngine;
}

class SlotsHost {
public:
    virtual ~SlotsHost() = default;

    virtual vmq::TVMQFilterEngine* Filter() = 0; // null while the filter is not loaded

    // ---- favourites and history ----
    virtual bool IsFavouritePath(const std::string& path) = 0;
    virtual bool FavouritePlaceFree() = 0;
    [[nodiscard]] virtual bool MakeSlotFavourite(int slot) = 0;
    virtual void UpdateFavouriteButtonsForPath(const std::string& path, bool open, bool readOnly) = 0;
    virtual void RebuildHistoryMenu() = 0;

    // The workgroup's marker beside a drive file others may open too.
    virtual bool RegisterMarker(const std::string& path, bool readOnly) = 0;
    // A dropped drive file's signature or key offer, before it is opened.
    virtual void OfferSignatureOrKeyExchange(const std::string& file) = 0;
    // False when no file manager could be started.
    [[nodiscard]] virtual bool OpenSlotInFileManager(int slot) = 0;

    // The drive tools below the navigation, for the selected slot, and the open buttons beside them.
    virtual void ShowDriveTools(int slot) = 0;
    virtual void HideDriveTools() = 0;
    virtual void SetOpenButtonsEnabled(bool enabled) = 0;
};
