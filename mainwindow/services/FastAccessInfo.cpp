/*
 * Converts favourites to and from fixed-size binary records. EncodeFast8Record lays out the
 * 3688-byte form. DecodeFast8Record and DecodeFastOldRecord read that form and the 2628-byte older
 * one, both through decodeCommon for the leading fields they share. Integers are four
 * little-endian bytes and texts are zero-terminated in fixed fields. The encoder runs
 * FavouriteFieldTooLong first, so a record is only made when every path and action fits whole.
 */
#include "mainwindow/services/FastAccessInfo.h"

#include <cstring>
#include <strings.h>

namespace vmq {

namespace {

// Size of the path, caption, trigger and start fields with the terminator byte included, so 520
// bytes of text fit.
constexpr size_t kText = 521;
// Size of each action field: 260 bytes of text plus the terminator.
constexpr size_t kAction = 261;

// The lowest byte goes first, so 0x01020304 is stored as 04 03 02 01.
void putU32(std::string& r, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        r[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t getU32(const std::string& r, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(r[at + i])) << (8 * i);
    return v;
}

// Cuts a UTF-8 text to at most `max` bytes without splitting a character.
std::string cutUtf8(const std::string& text, size_t max) {
    if (text.size() <= max)
        return text;
    size_t n = max;
    // text[n] exists because size > max. A continuation byte (10xxxxxx) at the cut means its
    // character began earlier, so the cut moves back to the lead byte. With max 4 and "abcä" (ä is
    // two bytes), the cut falls on ä's second byte and "abc" is kept.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

void putText(std::string& r, size_t at, size_t field, const std::string& text) {
    // Only the part before a zero byte is written, and one byte of the field stays free for the
    // terminator, which the zero-filled record already holds.
    std::string t = cutUtf8(text.substr(0, text.find('\0')), field - 1);
    std::memcpy(&r[at], t.data(), t.size());
}

// Never reads past the field, also when its terminator is missing.
std::string getText(const std::string& r, size_t at, size_t field) {
    const char* p = r.data() + at;
    return std::string(p, strnlen(p, field - 1));
}

bool startsWithNoCase(const std::string& s, const char* prefix) {
    size_t n = std::strlen(prefix);
    return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

// The fields both formats share (bytes 0..2093).
int decodeCommon(const std::string& r, TFastAccessInfo& info) {
    // Bytes 0..3 are not read; the encoder leaves them zero.
    int index = static_cast<int32_t>(getU32(r, 4));
    info.path = getText(r, 8, kText);
    // A zero letter byte decodes as "0", the mark of an empty place.
    info.letter = r[529] ? std::string(1, r[529]) : std::string("0");
    info.readOnly = r[530] == 1 ? 1 : 0;
    info.caption = getText(r, 531, kText);
    std::string trigger = getText(r, 1052, kText);
    // The trigger is stored behind "###"; a field without that prefix yields no trigger word.
    info.triggerWord = startsWithNoCase(trigger, "###") ? trigger.substr(3) : std::string();
    std::string start = getText(r, 1573, kText);
    // The start field is "+-+" and two flag characters. "+-+10" decodes as open at start and a
    // drive file, and "+-+01" as not at start and a partition (kind 3).
    if (start.rfind("+-+", 0) == 0) {
        info.openAtStart = start.size() > 3 && start[3] == '1';
        info.kind = start.size() > 4 && start[4] == '1' ? 3 : 0;
    } else {
        info.openAtStart = 0;
        info.kind = 0;
    }
    return index;
}

} // namespace

std::string StoredFavouritePath(const std::string& path) {
    size_t colon = path.find(":\\");
    // A path without ":\", or one that starts with it, has no letter before it and is kept whole;
    // "\\?\C:\a" becomes "C:\a".
    if (colon == std::string::npos || colon == 0)
        return path;
    return path.substr(colon - 1);
}

std::optional<FavouriteFieldOverflow> FavouriteFieldTooLong(const TFastAccessInfo& info) {
    const size_t path = StoredFavouritePath(info.path).size();
    if (path > kText - 1)
        return FavouriteFieldOverflow { "Pfad", kText - 1, path };
    const std::pair<const char*, const std::string*> actions[] = {
        { "Aktion vor dem Öffnen", &info.beforeOpenAction },
        { "Aktion nach dem Öffnen", &info.afterOpenAction },
        { "Aktion vor dem Schließen", &info.beforeCloseAction },
        { "Aktion nach dem Schließen", &info.afterCloseAction },
    };
    for (const auto& [name, text] : actions)
        if (text->size() > kAction - 1)
            return FavouriteFieldOverflow { name, kAction - 1, text->size() };
    return std::nullopt;
}

std::string FavouriteFieldTooLongText(const FavouriteFieldOverflow& overflow) {
    return std::string("Der Eintrag \"") + overflow.field + "\" ist zu lang für die Favoritenliste: "
        + std::to_string(overflow.size) + " Bytes, höchstens " + std::to_string(overflow.limit) + " Bytes sind möglich.";
}

bool EncodeFast8Record(int index, const TFastAccessInfo& info, std::string& record) {
    std::string path = StoredFavouritePath(info.path);
    // putText would stop at an inner zero byte and store a shorter path naming another file, so
    // such a path is refused as well.
    if (FavouriteFieldTooLong(info) || path.find('\0') != std::string::npos)
        return false;
    // Starting from zeros gives every text field its terminator and fills the gaps between fields,
    // such as bytes 2877..2879.
    std::string r(kFast8RecordSize, '\0');
    putU32(r, 4, static_cast<uint32_t>(index));
    putText(r, 8, kText, path);
    r[529] = info.letter.empty() ? '0' : info.letter[0];
    r[530] = info.readOnly ? 1 : 0;
    putText(r, 531, kText, info.caption);
    putText(r, 1052, kText, "###" + info.triggerWord);
    putText(r, 1573, kText, std::string("+-+") + (info.openAtStart ? '1' : '0') + (info.kind == 3 ? '1' : '0'));
    // Stored as the character '1' or '0', unlike the 0/1 bytes of the other flags.
    r[2094] = info.openInFileManager ? '1' : '0';
    putText(r, 2615, kAction, info.beforeOpenAction);
    r[2876] = info.waitBeforeOpen ? 1 : 0;
    putU32(r, 2880, static_cast<uint32_t>(info.timeoutBeforeOpen));
    putText(r, 2884, kAction, info.afterOpenAction);
    putText(r, 3145, kAction, info.beforeCloseAction);
    r[3406] = info.waitBeforeClose ? 1 : 0;
    putU32(r, 3408, static_cast<uint32_t>(info.timeoutBeforeClose));
    putText(r, 3412, kAction, info.afterCloseAction);
    putU32(r, 3676, info.openOnCard ? 1 : 0);
    putU32(r, 3680, info.closeOnCardRemoval ? 1 : 0);
    putU32(r, 3684, info.share ? 1 : 0);
    record = std::move(r);
    return true;
}

int DecodeFast8Record(const std::string& r, TFastAccessInfo& info) {
    if (r.size() != kFast8RecordSize)
        return -1;
    int index = decodeCommon(r, info);
    info.openInFileManager = r[2094] == '1';
    info.beforeOpenAction = getText(r, 2615, kAction);
    info.waitBeforeOpen = r[2876] != 0;
    info.timeoutBeforeOpen = static_cast<int32_t>(getU32(r, 2880));
    info.afterOpenAction = getText(r, 2884, kAction);
    info.beforeCloseAction = getText(r, 3145, kAction);
    info.waitBeforeClose = r[3406] != 0;
    info.timeoutBeforeClose = static_cast<int32_t>(getU32(r, 3408));
    info.afterCloseAction = getText(r, 3412, kAction);
    info.openOnCard = getU32(r, 3676) == 1;
    info.closeOnCardRemoval = getU32(r, 3680) == 1;
    info.share = getU32(r, 3684) == 1;
    return index;
}

// The older record has no action fields, so they and their wait and timeout values are reset;
// `info` is filled in place and would otherwise keep earlier values. The card and share flags sit
// at 2616..2627.
int DecodeFastOldRecord(const std::string& r, TFastAccessInfo& info) {
    if (r.size() != kFastOldRecordSize)
        return -1;
    int index = decodeCommon(r, info);
    info.openInFileManager = 0;
    info.beforeOpenAction.clear();
    info.afterOpenAction.clear();
    info.beforeCloseAction.clear();
    info.afterCloseAction.clear();
    info.waitBeforeOpen = info.waitBeforeClose = false;
    info.timeoutBeforeOpen = info.timeoutBeforeClose = 0;
    info.openOnCard = getU32(r, 2616) == 1;
    info.closeOnCardRemoval = getU32(r, 2620) == 1;
    info.share = getU32(r, 2624) == 1;
    return index;
}

} // namespace vmq
