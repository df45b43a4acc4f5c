#pragma once

#include <cstdint>
#include <string>

namespace vmq {

// The drive-letter table: one symbolic link per letter in <root>/dosdevices ("e:" -> the mount
// point). A letter without a link is free; "c:" is "/" even when its link is missing. Letters are
// taken in either case and reported in upper case. The engine's links lead through a folder only
// the engine may search; the owner of such a drive finds it in his own drives folder.
class DriveLetters {
public:
    static std::string linkPath(char letter);
    // The letter's mount point; empty for a free letter or one that is not a letter.
    static std::string mountPoint(char letter);
    static bool isUsed(char letter);
    static std::string usedLetters(); // e.g. "CE"
    static std::string freeLetters();
    static uint32_t usedMask();       // bit 0 = A
    // Points the letter at a mount point (replacing an older link in one step).
    [[nodiscard]] static bool assign(char letter, const std::string& mountPoint, std::string* error = nullptr);
    [[nodiscard]] static bool release(char letter);

    // The letter a path belongs to: "X:..." names it; a native path belongs to the letter whose
    // mount point holds it most closely (at worst C). 0 when none.
    static char letterOfPath(const std::string& path);
    // "X:\dir\file" -> <mount point of X>/dir/file; a native path is returned as it is.
    static std::string nativePath(const std::string& path);

    // Letter 0: the letter of the current folder. Free bytes are those available to the caller.
    [[nodiscard]] static bool diskSpace(char letter, int64_t* total, int64_t* freeBytes);
    [[nodiscard]] static bool diskSpaceOfPath(const std::string& path, int64_t* total, int64_t* freeBytes);

    static char normalisedLetter(char letter); // upper case, 0 when not A..Z
};

} // namespace vmq
