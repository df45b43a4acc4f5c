/*
 * Unit tests of FavouriteList without any window. Each test fills places through define. Some
 * tests replace isFileOrDevicePresent, isInCloudFolder or isPathOpen with lambdas over plain sets,
 * so that file presence, cloud folders and open drives are decided by the test alone. The
 * expectations then cover compaction, case-insensitive path lookup, the click decision, start-up
 * opens, tick counters with their batches, trigger words and hint texts.
 */
#include "mainwindow/services/FavouriteList.h"

#include <gtest/gtest.h>

#include <set>

using namespace vmq;

namespace {

// Sets caption and button caption alike and gives the closed image, so later image checks start
// from a known value. An empty path is stored as given; ClickDecisionTable relies on that for
// place 3.
void define(FavouriteList& l, int i, const std::string& caption, const std::string& path, const std::string& letter = "E") {
    l.places[i].letter = letter;
    l.places[i].caption = caption;
    l.places[i].buttonCaption = caption;
    l.places[i].path = path;
    l.places[i].image = kImageClosed;
}

} // namespace

// "a" sorts before "B", so the order ignores case. openInFileManager and checked travel with their
// entry. From place 2 on, every place is reset to "..." and the empty image, so the first free
// place is 2.
TEST(FavouriteList, CompactWithSortingClosesGapsAndOrdersByCaption) {
    FavouriteList l;
    define(l, 1, "B", "/b.vmq");
    define(l, 3, "a", "/a.vmq");
    l.places[3].openInFileManager = 1;
    l.places[3].checked = true;
    l.CompactFavourites(true);
    EXPECT_EQ(l.places[0].caption, "a");
    EXPECT_EQ(l.places[0].openInFileManager, 1);
    EXPECT_TRUE(l.places[0].checked);
    EXPECT_EQ(l.places[1].caption, "B");
    for (int i = 2; i < kFavouriteCount; ++i) {
        EXPECT_FALSE(l.places[i].defined()) << i;
        EXPECT_EQ(l.places[i].buttonCaption, "...");
        EXPECT_EQ(l.places[i].image, kImageEmpty);
    }
    EXPECT_EQ(l.FirstFreeFavourite(), 2);

    // Swapping moves the flags too: the 1 passes from place 0 to place 1.
    l.SwapFavourites(0, 1);
    EXPECT_EQ(l.places[1].openInFileManager, 1);
    EXPECT_EQ(l.places[0].openInFileManager, 0);
}

TEST(FavouriteList, OpeningAPathUpdatesEveryFavouriteNamingItInAnyCase) {
    FavouriteList l;
    std::set<std::string> present;
    l.isFileOrDevicePresent = [&](const std::string& p) { return present.count(p) > 0; };
    l.isInCloudFolder = [](const std::string& p) { return p.rfind("/cloud/", 0) == 0; };
    define(l, 0, "A", "/Daten/Tresor.vmq");
    define(l, 1, "B", "/daten/tresor.VMQ");
    l.places[1].missing = 1;
    l.places[1].notes = kFavouriteMissingNotes;
    define(l, 2, "C", "/cloud/x.vmq");
    // Both lookups ignore case. The first match is 0, and OtherFavouriteWithPath skips index 0 and
    // finds 1.
    EXPECT_EQ(l.FavouriteIndexOfPath("/DATEN/tresor.vmq"), 0);
    EXPECT_EQ(l.OtherFavouriteWithPath("/DATEN/tresor.vmq", 0), 1);

    // The set holds the spelling stored in place 1, not the one passed to the update. Afterwards
    // both places show read-only open, and place 1 loses its missing mark and missing note.
    present.insert("/daten/tresor.VMQ");
    l.UpdateFavouritesForPath("/daten/TRESOR.vmq", true, true);
    EXPECT_EQ(l.places[0].image, kImageOpenReadOnly);
    EXPECT_EQ(l.places[1].image, kImageOpenReadOnly);
    EXPECT_EQ(l.places[1].missing, 0);
    EXPECT_TRUE(l.places[1].notes.empty());

    // A path under /cloud/ gets the cloud images, read-only or not by the third argument.
    l.UpdateFavouritesForPath("/cloud/x.vmq", true, false);
    EXPECT_EQ(l.places[2].image, kImageOpenCloud);
    l.UpdateFavouritesForPath("/cloud/x.vmq", true, true);
    EXPECT_EQ(l.places[2].image, kImageOpenCloudReadOnly);

    // On close, place 0, marked missing, shows the missing image; place 1 shows the closed one.
    l.places[0].missing = 1; // file gone again: closing shows the missing image
    l.UpdateFavouritesForPath("/Daten/Tresor.vmq", false, false);
    EXPECT_EQ(l.places[0].image, kImageMissing);
    EXPECT_EQ(l.places[1].image, kImageClosed);
}

// Closed and missing places open, an open one closes, and an empty path or an undefined place asks
// to define. Indices 12 and -1 give Nothing.
TEST(FavouriteList, ClickDecisionTable) {
    FavouriteList l;
    std::set<std::string> open{"/open.vmq"};
    l.isPathOpen = [&](const std::string& p) { return open.count(p) > 0; };
    define(l, 0, "closed", "/closed.vmq");
    define(l, 1, "open", "/open.vmq");
    define(l, 2, "missing", "/gone.vmq");
    l.places[2].missing = 1;
    define(l, 3, "no path", "");
    const struct {
        int index;
        FavouriteClick expected;
    } cases[] = {
        {0, FavouriteClick::Open},  {1, FavouriteClick::Close},  {2, FavouriteClick::Open},
        {3, FavouriteClick::Define}, {4, FavouriteClick::Define}, {12, FavouriteClick::Nothing},
        {-1, FavouriteClick::Nothing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(l.ClickDecision(c.index), c.expected) << c.index;
}

TEST(FavouriteList, OpenAtStartLeavesOpenAndMissingFavouritesAlone) {
    FavouriteList l;
    std::set<std::string> open{"/b.vmq"};
    l.isPathOpen = [&](const std::string& p) { return open.count(p) > 0; };
    define(l, 0, "A", "/a.vmq");
    define(l, 1, "B", "/b.vmq");
    define(l, 2, "C", "/c.vmq");
    define(l, 3, "D", "/d.vmq");
    for (int i = 0; i < 3; ++i)
        l.places[i].openAtStart = 1;
    l.places[2].missing = 1;
    // Only place 0 qualifies: place 1 is already open, place 2 is missing and place 3 has no
    // openAtStart.
    EXPECT_EQ(l.OpenAtStartIndices(), std::vector<int>{0});
}

TEST(FavouriteList, TicksCountClosedAndOpenAndBatchesFollowThem) {
    FavouriteList l;
    std::set<std::string> open{"/b.vmq"};
    l.isPathOpen = [&](const std::string& p) { return open.count(p) > 0; };
    define(l, 0, "A", "/a.vmq");
    define(l, 1, "B", "/b.vmq");
    define(l, 2, "C", "/c.vmq");
    l.places[2].missing = 1;
    // Tick reports whether the tick took. Missing and empty places refuse it, and accepted ticks
    // are counted apart by open state.
    EXPECT_TRUE(l.Tick(0, true));
    EXPECT_TRUE(l.Tick(1, true));
    EXPECT_FALSE(l.Tick(2, true)); // missing
    EXPECT_FALSE(l.Tick(5, true)); // empty
    EXPECT_EQ(l.checkedClosed, 1);
    EXPECT_EQ(l.checkedOpen, 1);
    EXPECT_EQ(l.LoadAllCheckedIndices(false), std::vector<int>{0});
    // With true the result also holds place 2, the missing one whose tick was refused.
    EXPECT_EQ(l.LoadAllCheckedIndices(true), (std::vector<int>{0, 2}));
    EXPECT_EQ(l.UnloadAllCheckedIndices(false), std::vector<int>{1});

    // Opening the ticked closed one unticks it and lowers its counter, not below 0.
    l.SetFavouriteButtonState(0, false, false);
    EXPECT_FALSE(l.places[0].checked);
    EXPECT_EQ(l.checkedClosed, 0);
    l.SetFavouriteButtonState(1, false, true);
    EXPECT_EQ(l.checkedOpen, 0);
    // Unticking place 1 again leaves checkedOpen at 0, not -1.
    l.Tick(1, false);
    EXPECT_EQ(l.checkedOpen, 0);
}

TEST(FavouriteList, TriggerWordLookupAndHints) {
    FavouriteList l;
    define(l, 0, "Tresor", "/t.vmq", "K");
    define(l, 1, "Büro", "/b.vmq", "L");
    l.places[1].triggerWord = "BüroAuf";
    l.places[1].share = 1;
    l.places[1].readOnly = 1;
    // The trigger is found inside other text and regardless of case, umlaut included.
    EXPECT_EQ(l.FavouriteIndexOfTrigger("hallo büroauf!"), 1);
    EXPECT_EQ(l.FavouriteIndexOfTrigger("nichts"), -1);

    EXPECT_EQ(l.Hint(0), "<b><u>TRESOR</u></b><br><br><b>Quor Datei: </b> /t.vmq<br><b>Laden als Laufwerk: </b> K"
                         "<br><br><b>STRG-Taste</b> um Laufwerk im <u>Nur-Lesen</u> Modus zu öffnen");
    // With share set, the hint adds a share line of caption, "_" and letter. The Ctrl line names
    // the mode opposite to readOnly. An undefined place gets the text offering to assign a drive.
    EXPECT_EQ(l.Hint(1), "<b><u>BÜRO</u></b><br><br><b>Quor Datei: </b> /b.vmq<br><b>Laden als Laufwerk: </b> L"
                         "<br><b>Freigabe im Netz: </b> Büro_L"
                         "<br><br><b>STRG-Taste</b> um Laufwerk im <u>Lese-Schreibmodus</u> zu öffnen");
    EXPECT_EQ(l.Hint(2), "Sie können dem Eintrag ein bestehendes Quor Laufwerk zuweisen");
}
