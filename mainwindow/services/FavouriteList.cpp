/*
 * Holds the twelve favourite places and the two tick counters. It keeps their images, notes and
 * ticks in step with the drive state that the callbacks isInCloudFolder, isFileOrDevicePresent and
 * isPathOpen report. Paths and captions are compared without case through QString. The open state
 * is never stored: IsOpen asks isPathOpen each time, and Tick uses it to choose the counter a tick
 * counts in. For that reason SetFavouriteButtonState unticks a favourite whenever its drive opens
 * or closes, which keeps both counters right.
 */
#include "mainwindow/services/FavouriteList.h"

#include <QString>

#include <algorithm>

namespace vmq {

namespace {

bool valid(int i) { return i >= 0 && i < kFavouriteCount; }

QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

} // namespace

bool SamePathNoCase(const std::string& a, const std::string& b) {
    return q(a).compare(q(b), Qt::CaseInsensitive) == 0;
}

int FavouriteList::FirstFreeFavourite() const {
    for (int i = 0; i < kFavouriteCount; ++i)
        if (places[i].letter == "0")
            return i;
    return -1;
}

int FavouriteList::FavouriteIndexOfPath(const std::string& path) const { return OtherFavouriteWithPath(path, -1); }

bool FavouriteList::IsFavouritePath(const std::string& path) const { return FavouriteIndexOfPath(path) >= 0; }

int FavouriteList::OtherFavouriteWithPath(const std::string& path, int except) const {
    for (int i = 0; i < kFavouriteCount; ++i)
        if (i != except && !places[i].path.empty() && SamePathNoCase(places[i].path, path))
            return i;
    return -1;
}

void FavouriteList::SetFavouriteButtonState(int index, bool readOnly, bool closed) {
    if (!valid(index))
        return;
    TFastAccessInfo& f = places[index];
    // A ticked favourite was counted in checkedOpen while its drive was open, and in checkedClosed
    // in the opening branch below. The untick removes it from that counter, and the clamp keeps
    // the counter from dropping below zero.
    if (closed) {
        if (f.checked) {
            f.checked = false;
            checkedOpen = std::max(0, checkedOpen - 1);
        }
        f.image = !f.defined() ? kImageEmpty : f.missing ? kImageMissing : kImageClosed;
    } else {
        if (f.checked) {
            f.checked = false;
            checkedClosed = std::max(0, checkedClosed - 1);
        }
        f.image = readOnly ? kImageOpenReadOnly : kImageOpen;
        if (isInCloudFolder(f.path))
            f.image = readOnly ? kImageOpenCloudReadOnly : kImageOpenCloud;
    }
}

void FavouriteList::UpdateFavouritesForPath(const std::string& path, bool opened, bool readOnly) {
    // Every defined favourite with that path is updated, not only the first.
    for (int i = 0; i < kFavouriteCount; ++i) {
        TFastAccessInfo& f = places[i];
        if (!f.defined() || !SamePathNoCase(f.path, path))
            continue;
        // A file that has come back loses its missing mark before the image is chosen, so it shows
        // as closed rather than missing.
        if (f.missing && isFileOrDevicePresent(f.path)) {
            f.notes.clear();
            f.missing = 0;
        }
        SetFavouriteButtonState(i, readOnly, !opened);
    }
}

void FavouriteList::CopyFavourite(int source, int target) {
    if (valid(source) && valid(target) && source != target)
        places[target] = places[source];
}

void FavouriteList::SwapFavourites(int a, int b) {
    if (valid(a) && valid(b))
        std::swap(places[a], places[b]);
}

void FavouriteList::ClearFavourite(int f) {
    if (valid(f))
        places[f] = TFastAccessInfo{};
}

void FavouriteList::CompactFavourites(bool sort) {
    for (int i = 0; i < kFavouriteCount; ++i) {
        if (places[i].defined())
            continue;
        // Looks for the next defined place after the hole; if there is none, all remaining places
        // are empty. Example: places 0 and 3 defined, 1 and 2 empty. Place 3 moves to 1 and is
        // cleared, and the search from place 2 then finds nothing. The defined favourites keep
        // their order, and a moved favourite keeps its tick, so the counters stay right.
        int next = i + 1;
        while (next < kFavouriteCount && !places[next].defined())
            ++next;
        if (next >= kFavouriteCount)
            break;
        CopyFavourite(next, i);
        ClearFavourite(next);
    }
    if (sort)
        SortFavouritesByCaption();
}

void FavouriteList::SortFavouritesByCaption() {
    // A bubble sort over adjacent pairs, without case. Equal captions are not swapped, so they
    // keep their order. An empty caption is never swapped in either direction, so the empty places
    // that compaction leaves at the end stay there.
    for (int len = kFavouriteCount - 1; len > 0; --len)
        for (int k = 0; k < len; ++k) {
            const std::string& a = places[k].caption;
            const std::string& b = places[k + 1].caption;
            if (!b.empty() && q(a).compare(q(b), Qt::CaseInsensitive) > 0)
                SwapFavourites(k, k + 1);
        }
}

void FavouriteList::MarkPresence(int index) {
    if (!valid(index) || !places[index].defined())
        return;
    TFastAccessInfo& f = places[index];
    // A present path always gets the closed image here, whether its drive is open or not.
    if (isFileOrDevicePresent(f.path)) {
        f.image = kImageClosed;
        f.notes.clear();
        f.missing = 0;
    } else {
        f.image = kImageMissing;
        f.notes = kFavouriteMissingNotes;
        f.missing = 1;
    }
}

bool FavouriteList::IsOpen(int index) const {
    return valid(index) && places[index].defined() && !places[index].path.empty() && isPathOpen(places[index].path);
}

FavouriteClick FavouriteList::ClickDecision(int index) const {
    if (!valid(index))
        return FavouriteClick::Nothing;
    const TFastAccessInfo& f = places[index];
    // A place without a path cannot be opened; editing it is what the user can do with it.
    if (!f.defined() || f.path.empty())
        return FavouriteClick::Define;
    // A missing file still goes to the opening, which tells the user the file is not found.
    return IsOpen(index) ? FavouriteClick::Close : FavouriteClick::Open;
}

std::vector<int> FavouriteList::OpenAtStartIndices() const {
    std::vector<int> out;
    for (int i = 0; i < kFavouriteCount; ++i) {
        const TFastAccessInfo& f = places[i];
        // A favourite already open stays open: clicking it would close it.
        if (f.defined() && f.openAtStart && !f.missing && !f.path.empty() && !IsOpen(i))
            out.push_back(i);
    }
    return out;
}

std::vector<int> FavouriteList::LoadAllCheckedIndices(bool ctrlHeld) const {
    std::vector<int> out;
    for (int i = 0; i < kFavouriteCount; ++i)
        if (places[i].defined() && !places[i].path.empty() && !IsOpen(i) && (places[i].checked || ctrlHeld))
            out.push_back(i);
    return out;
}

std::vector<int> FavouriteList::UnloadAllCheckedIndices(bool ctrlHeld) const {
    std::vector<int> out;
    for (int i = 0; i < kFavouriteCount; ++i)
        if (IsOpen(i) && (places[i].checked || ctrlHeld))
            out.push_back(i);
    return out;
}

bool FavouriteList::Tick(int index, bool checked) {
    if (!valid(index))
        return false;
    TFastAccessInfo& f = places[index];
    // An empty or missing place cannot be ticked: the box is forced back to unticked and nothing
    // is counted.
    if (checked && (!f.defined() || f.missing)) {
        f.checked = false;
        return false;
    }
    // An unchanged state is not counted, so a repeated event cannot count the same tick twice.
    if (checked == f.checked)
        return checked;
    f.checked = checked;
    // The counter follows the drive's current state; an untick takes the favourite out of it,
    // never below zero.
    int& counter = IsOpen(index) ? checkedOpen : checkedClosed;
    counter = checked ? counter + 1 : std::max(0, counter - 1);
    return checked;
}

namespace {

// The lower-case form of one UTF-8 character in place, for ASCII and the Latin-1 letters
// (umlauts): the typed text is compared without being copied into any other string.
size_t foldedCharacter(std::string_view text, size_t at, char folded[2])
{
    // ASCII letters fold by adding 32, so 'A' (0x41) becomes 'a' (0x61).
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
        folded[0] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return 1;
    }
    // Two-byte characters with lead byte 0xC3 are the Latin-1 letters. Second bytes 0x80..0x9E,
    // except 0x97, fold by adding 0x20, so Ä (C3 84) becomes ä (C3 A4). A 0xC3 at the very end of
    // the text is taken as a single byte.
    if (c == 0xc3 && at + 1 < text.size()) {
        const unsigned char next = static_cast<unsigned char>(text[at + 1]);
        folded[0] = static_cast<char>(c);
        folded[1] = static_cast<char>(next >= 0x80 && next <= 0x9e && next != 0x97 ? next + 0x20 : next);
        return 2;
    }
    // Any other byte, including those of other multi-byte characters, is compared unchanged, one
    // byte at a time.
    folded[0] = static_cast<char>(c);
    return 1;
}

bool equalFoldedAt(std::string_view text, size_t at, std::string_view word)
{
    size_t i = at, j = 0;
    while (j < word.size()) {
        if (i >= text.size())
            return false;
        char a[2] = {}, b[2] = {};
        const size_t na = foldedCharacter(text, i, a);
        const size_t nb = foldedCharacter(word, j, b);
        if (na != nb || a[0] != b[0] || (na == 2 && a[1] != b[1]))
            return false;
        i += na;
        j += nb;
    }
    return true;
}

} // namespace

bool FavouriteList::ContainsCaseless(std::string_view text, std::string_view word)
{
    // Folding keeps byte lengths, so a word longer than the text can never match. An empty word
    // never matches either.
    if (word.empty() || word.size() > text.size())
        return false;
    for (size_t at = 0; at + word.size() <= text.size(); ++at) {
        if (equalFoldedAt(text, at, word))
            return true;
    }
    return false;
}

int FavouriteList::FavouriteIndexOfTrigger(std::string_view typed) const {
    for (int i = 0; i < kFavouriteCount; ++i) {
        const TFastAccessInfo& f = places[i];
        // When several trigger words occur, the lowest index wins.
        if (f.defined() && !f.triggerWord.empty() && ContainsCaseless(typed, f.triggerWord))
            return i;
    }
    return -1;
}

// Caption "Work" and letter "K" give "Work_K".
std::string FavouriteList::ShareName(const TFastAccessInfo& info) { return info.caption + "_" + info.letter; }

std::string FavouriteList::Hint(int index) const {
    if (!valid(index))
        return {};
    const TFastAccessInfo& f = places[index];
    if (!f.defined())
        return "Sie können dem Eintrag ein bestehendes Quor Laufwerk zuweisen";
    // QString upper-cases the caption, so umlauts change too; the hint is rich text.
    std::string hint = "<b><u>" + q(f.caption).toUpper().toStdString() + "</u></b><br><br>" + "<b>" + "Quor Datei: " +
                       "</b> " + f.path + "<br><b>" + "Laden als Laufwerk: " + "</b> " + f.letter;
    if (f.share)
        hint += "<br><b>" + std::string("Freigabe im Netz: ") + "</b> " + ShareName(f);
    hint += "<br><br><b>";
    // Ctrl opens in the other mode: a read-only favourite read-write, any other read-only.
    hint += f.readOnly ? "STRG-Taste</b> um Laufwerk im <u>Lese-Schreibmodus</u> zu öffnen"
                       : "STRG-Taste</b> um Laufwerk im <u>Nur-Lesen</u> Modus zu öffnen";
    return hint;
}

} // namespace vmq
