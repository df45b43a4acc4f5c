/*
 * Tests of the list file. Save writes one record of kFast8RecordSize bytes per defined place, and
 * Load fills a FavouriteList back from such records. Load with a third argument true reads the
 * shorter old record instead. Several tests build records byte by byte with putU32 and memcpy.
 * These cover an index out of range, a cut record, a caption without terminator, old lists and
 * entries too long for their fields. Every file lies under the folder named by VMQ_SYSTEM_ROOT.
 */
#include "mainwindow/favourites/FavouriteListFile.h"
#include "platform/AtomicFile.h"
#include "platform/SystemRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <cstring>

using namespace vmq;

namespace {

std::string tmpFile(const char* name) { return std::string(std::getenv("VMQ_SYSTEM_ROOT")) + "/" + name; }

// Fills every field a record stores, with umlauts in path and trigger so byte lengths and encoding
// are exercised.
TFastAccessInfo sample() {
    TFastAccessInfo f;
    f.letter = "K";
    f.path = "/home/anna/Tresor Ä.vmq";
    f.caption = "Tresor";
    f.triggerWord = "öffnetresor";
    f.beforeOpenAction = "/usr/bin/true vorher";
    f.waitBeforeOpen = true;
    f.timeoutBeforeOpen = 42;
    f.afterOpenAction = "nautilus anzeigen";
    f.beforeCloseAction = "Terminate gedit";
    f.waitBeforeClose = false;
    f.timeoutBeforeClose = 3600;
    f.afterCloseAction = "echo zu";
    f.readOnly = 1;
    f.openOnCard = 1;
    f.closeOnCardRemoval = 0;
    f.share = 1;
    f.kind = 0;
    f.openAtStart = 1;
    f.openInFileManager = 1;
    return f;
}

// Little-endian: least significant byte first. For example, 5 becomes 05 00 00 00 at at..at+3.
void putU32(std::string& r, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        r[at + i] = static_cast<char>(v >> (8 * i));
}

} // namespace

TEST(FavouriteListFile, Fast8RoundTripKeepsEveryStoredField) {
    FavouriteList list;
    list.places[3] = sample();
    TFastAccessInfo p = sample();
    p.letter = "P";
    p.path = "/dev/sdb1";
    p.kind = 3;
    p.readOnly = 0;
    p.openAtStart = 0;
    p.triggerWord.clear();
    p.waitBeforeOpen = false;
    p.waitBeforeClose = true;
    p.openOnCard = 0;
    p.closeOnCardRemoval = 1;
    p.share = 0;
    p.openInFileManager = 0;
    list.places[7] = p;
    const std::string file = tmpFile("Fast8.lst");
    ASSERT_TRUE(FavouriteListFile::Save(file, list));

    std::string bytes;
    ASSERT_TRUE(AtomicFile::read(file, bytes));
    // Places 3 and 7 are defined and all others empty, so the file holds exactly two records.
    ASSERT_EQ(bytes.size(), 2 * kFast8RecordSize);
    // A few offsets byte for byte.
    EXPECT_EQ(bytes[4], 3);
    EXPECT_EQ(bytes.substr(8, 5), "/home");
    EXPECT_EQ(bytes[529], 'K');
    EXPECT_EQ(bytes[530], 1);
    EXPECT_EQ(std::string(bytes.data() + 1052), "###öffnetresor");
    EXPECT_EQ(std::string(bytes.data() + 1573), "+-+10");
    EXPECT_EQ(bytes[2094], '1');
    EXPECT_EQ(bytes[2880], 42);
    EXPECT_EQ(bytes[3676], 1);
    EXPECT_EQ(bytes[3684], 1);
    // The two digits after "+-+" differ between the records, "10" and "01", following their
    // opposite waitBeforeOpen and waitBeforeClose.
    EXPECT_EQ(std::string(bytes.data() + kFast8RecordSize + 1573), "+-+01");

    FavouriteList back;
    // Only /dev/sdb1 counts as present. Place 3's file is therefore reported missing, with the
    // missing image and note, while place 7 shows closed.
    back.isFileOrDevicePresent = [](const std::string& path) { return path == "/dev/sdb1"; };
    ASSERT_TRUE(FavouriteListFile::Load(file, back));
    for (int i : {3, 7}) {
        const TFastAccessInfo& a = list.places[i];
        const TFastAccessInfo& b = back.places[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(b.letter, a.letter);
        EXPECT_EQ(b.path, a.path);
        EXPECT_EQ(b.caption, a.caption);
        EXPECT_EQ(b.triggerWord, a.triggerWord);
        EXPECT_EQ(b.beforeOpenAction, a.beforeOpenAction);
        EXPECT_EQ(b.waitBeforeOpen, a.waitBeforeOpen);
        EXPECT_EQ(b.timeoutBeforeOpen, a.timeoutBeforeOpen);
        EXPECT_EQ(b.afterOpenAction, a.afterOpenAction);
        EXPECT_EQ(b.beforeCloseAction, a.beforeCloseAction);
        EXPECT_EQ(b.waitBeforeClose, a.waitBeforeClose);
        EXPECT_EQ(b.timeoutBeforeClose, a.timeoutBeforeClose);
        EXPECT_EQ(b.afterCloseAction, a.afterCloseAction);
        EXPECT_EQ(b.readOnly, a.readOnly);
        EXPECT_EQ(b.openOnCard, a.openOnCard);
        EXPECT_EQ(b.closeOnCardRemoval, a.closeOnCardRemoval);
        EXPECT_EQ(b.share, a.share);
        EXPECT_EQ(b.kind, a.kind);
        EXPECT_EQ(b.openAtStart, a.openAtStart);
        EXPECT_EQ(b.openInFileManager, a.openInFileManager);
        // The button caption is not read from the file; it comes back equal to the caption.
        EXPECT_EQ(b.buttonCaption, a.caption);
    }
    EXPECT_EQ(back.places[3].image, kImageMissing);
    EXPECT_EQ(back.places[3].notes, kFavouriteMissingNotes);
    EXPECT_EQ(back.places[7].image, kImageClosed);
    EXPECT_FALSE(back.places[0].defined());
}

TEST(FavouriteListFile, SkipsBadIndexAndStopsAtCutRecordWithoutReadingPastAField) {
    std::string bytes;
    // Builds an all-zero record holding only index, path, letter and trigger.
    auto record = [](int index, const std::string& letter, const std::string& trigger) {
        std::string r(kFast8RecordSize, '\0');
        putU32(r, 4, static_cast<uint32_t>(index));
        std::memcpy(&r[8], "/x.vmq", 6);
        r[529] = letter[0];
        std::memcpy(&r[1052], trigger.data(), trigger.size());
        return r;
    };
    // Index 12 is skipped rather than stored into some place.
    bytes += record(12, "Z", "###");
    std::string full = record(1, "M", "###");
    // A caption without its terminator, and no "+-+" field: read within the field only.
    std::memset(&full[531], 'c', 521);
    // Its caption fills bytes 531 to 1051 with no terminator. Its trigger is only "###", which
    // loads as empty. With no "+-+" at 1573, openAtStart stays 0.
    bytes += full;
    // Only 100 bytes of the third record remain, so Load stops there and place 2 stays undefined.
    bytes += record(2, "N", "###x").substr(0, 100);
    const std::string file = tmpFile("Fast8.lst");
    ASSERT_TRUE(AtomicFile::write(file, bytes));

    FavouriteList list;
    ASSERT_TRUE(FavouriteListFile::Load(file, list));
    EXPECT_EQ(list.places[1].letter, "M");
    EXPECT_EQ(list.places[1].triggerWord, "");
    // 521 bytes were written into the caption field, and 520 of them are kept.
    EXPECT_EQ(list.places[1].caption, std::string(520, 'c'));
    EXPECT_EQ(list.places[1].openAtStart, 0);
    EXPECT_FALSE(list.places[2].defined());
    for (int i = 0; i < kFavouriteCount; ++i)
        EXPECT_TRUE(i == 1 || !list.places[i].defined()) << i;
    // A file that does not exist makes Load return false.
    EXPECT_FALSE(FavouriteListFile::Load(tmpFile("none.lst"), list));
}

TEST(FavouriteListFile, ReadsAHandBuiltOldList) {
    std::string r(kFastOldRecordSize, '\0');
    putU32(r, 4, 5);
    std::memcpy(&r[8], "/alt/Daten.vmq", 14);
    r[529] = 'T';
    r[530] = 1;
    std::memcpy(&r[531], "Alt", 3);
    std::memcpy(&r[1052], "###Wort", 7);
    std::memcpy(&r[1573], "+-+11", 5);
    // These three 32-bit values and the flags written above go with the expectations below.
    // Nothing is written where actions would be.
    putU32(r, 2616, 1);
    putU32(r, 2620, 0);
    putU32(r, 2624, 1);
    const std::string file = tmpFile("Fast.lst");
    ASSERT_TRUE(AtomicFile::write(file, r));

    FavouriteList list;
    // The third argument selects the old record size.
    ASSERT_TRUE(FavouriteListFile::Load(file, list, true));
    const TFastAccessInfo& f = list.places[5];
    EXPECT_EQ(f.letter, "T");
    EXPECT_EQ(f.path, "/alt/Daten.vmq");
    EXPECT_EQ(f.caption, "Alt");
    EXPECT_EQ(f.triggerWord, "Wort");
    EXPECT_EQ(f.readOnly, 1);
    EXPECT_EQ(f.openAtStart, 1);
    EXPECT_EQ(f.kind, 3);
    EXPECT_EQ(f.openOnCard, 1);
    EXPECT_EQ(f.closeOnCardRemoval, 0);
    EXPECT_EQ(f.share, 1);
    EXPECT_EQ(f.openInFileManager, 0);
    EXPECT_TRUE(f.beforeOpenAction.empty());
}

TEST(FavouriteListFile, StoredPathStartsBeforeTheFirstDriveColon) {
    // Everything before the letter in front of the first colon is dropped, so "\\?\C:\x\y.vmq"
    // becomes "C:\x\y.vmq". A path without a colon stays as it is.
    EXPECT_EQ(StoredFavouritePath("\\\\?\\C:\\x\\y.vmq"), "C:\\x\\y.vmq");
    EXPECT_EQ(StoredFavouritePath("/home/a/y.vmq"), "/home/a/y.vmq");
}

// A field too long for its record is never cut to another file's name or another command: the
// save is refused, names the entry, and the list saved before stays.
TEST(FavouriteListFile, AnEntryTooLongForItsFieldKeepsThePreviousList) {
    FavouriteList list;
    list.places[1].letter = "F";
    list.places[1].path = "/ok.vmq";
    list.places[1].caption = "Gut";
    const std::string file = tmpFile("Fast8.lst");
    // A first, valid save provides the bytes that each refused save must leave untouched.
    ASSERT_TRUE(FavouriteListFile::Save(file, list));
    std::string before;
    ASSERT_TRUE(AtomicFile::read(file, before));

    struct Case {
        const char* name;
        std::function<void(TFastAccessInfo&)> make;
        bool fits;
    };
    // Paths fit up to 520 bytes and actions up to 260. Bytes count, not characters: 1 + 259 + 130
    // + 2 + 128 = 520 fits.
    const Case cases[] = {
        {"path of 520 bytes", [](TFastAccessInfo& f) { f.path = "/" + std::string(519, 'p'); }, true},
        {"path of 521 bytes", [](TFastAccessInfo& f) { f.path = "/" + std::string(520, 'p'); }, false},
        {"path of 4096 bytes", [](TFastAccessInfo& f) { f.path = "/" + std::string(4095, 'p'); }, false},
        {"umlauts count as two bytes", [](TFastAccessInfo& f) { f.path = "/" + std::string(259, 'p') + std::string(130, 'x') + "\xC3\xA4" + std::string(128, 'x'); }, true},
        {"action of 261 bytes", [](TFastAccessInfo& f) { f.afterOpenAction = std::string(261, 'a'); }, false},
        {"action of 260 bytes", [](TFastAccessInfo& f) { f.beforeCloseAction = std::string(260, 'a'); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FavouriteList longer = list;
        longer.places[0].letter = "E";
        longer.places[0].path = "/lang.vmq";
        longer.places[0].caption = "Langer Weg";
        c.make(longer.places[0]);
        std::string error;
        // On refusal, error receives text naming the entry by its caption.
        EXPECT_EQ(FavouriteListFile::Save(file, longer, {}, &error), c.fits);
        std::string after;
        ASSERT_TRUE(AtomicFile::read(file, after));
        if (c.fits) {
            // Places 0 and 1 give two records. The first list is then saved again, so the next
            // case still compares against before.
            EXPECT_EQ(after.size(), 2 * kFast8RecordSize);
            ASSERT_TRUE(FavouriteListFile::Save(file, list));
        } else {
            EXPECT_EQ(after, before);
            EXPECT_NE(error.find("Langer Weg"), std::string::npos) << error;
        }
    }
}
