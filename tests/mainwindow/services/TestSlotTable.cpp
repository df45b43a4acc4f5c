/*
 * Tests SlotTable on its own: lookups by path and by letter in slot order, finding a file by its
 * identity through links and path spellings, which mounted drives are taken over, and the image
 * and label helpers. The identity test works in its own temporary folder, removed by a guard when
 * the test ends.
 */
#include "mainwindow/services/SlotTable.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using vmq::SlotTable;

TEST(SlotTable, LookupsFollowTheSlotOrder)
{
    SlotTable slots;
    // An empty table has every slot free, so the first free one is 0.
    EXPECT_EQ(slots.FirstFreeSlot(), 0);
    slots[0].Letter = "E";
    slots[0].Path = "/home/u/a.vmq";
    slots[2].Letter = "G";
    slots[2].Path = "/home/u/b.vmq";
    // Slot 1 lies between two filled slots and is the first free one.
    EXPECT_EQ(slots.FirstFreeSlot(), 1);
    EXPECT_EQ(slots.SlotIndexOfPath("/home/u/b.vmq"), 2);
    EXPECT_EQ(slots.SlotIndexOfPath("/home/u/B.vmq"), -1); // paths compare case-sensitively
    EXPECT_EQ(slots.SlotIndexOfLetter("g"), 2); // letters in upper case
    EXPECT_EQ(slots.SlotIndexOfLetter("Z"), -1);
    EXPECT_EQ(slots.OpenCount(), 2);
    // A free slot's path is the call to action, found like any other path.
    EXPECT_EQ(slots.SlotIndexOfPath("Öffnen / Erstellen"), 1);
    slots[2].MakeFree();
    EXPECT_TRUE(slots[2].IsFree());
    EXPECT_EQ(slots[2].Path, "Öffnen / Erstellen");
}

// A drive file open under one name is found under any other: a symbolic link, a hard link,
// another spelling of its path.
TEST(SlotTable, AFileIsFoundByItsIdentityUnderAnyName)
{
    char pattern[] = "/tmp/vmq-slots-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    // A guard whose destructor removes the folder, so it goes even when an ASSERT ends the test
    // early.
    struct Remove {
        std::string folder;
        ~Remove() { std::filesystem::remove_all(folder); }
    } remove { folder };
    const std::string real = folder + "/real.vmq", other = folder + "/anders.vmq";
    std::ofstream(real) << "Laufwerk";
    std::ofstream(other) << "anderes";
    ASSERT_EQ(::symlink(real.c_str(), (folder + "/Urlaub.vmq").c_str()), 0);
    ASSERT_EQ(::link(real.c_str(), (folder + "/zweit.vmq").c_str()), 0);
    SlotTable slots;
    slots[1].Letter = "F";
    slots[1].Path = other;
    slots[3].Letter = "H";
    slots[3].Path = folder + "/Urlaub.vmq";
    // Slot 3 stores the symbolic link; the real path, a dot spelling, a hard link and a doubled
    // slash all name the same file and map to 3.
    for (const std::string& name : { real, folder + "/./real.vmq", folder + "/zweit.vmq", folder + "//Urlaub.vmq" })
        EXPECT_EQ(slots.SlotIndexOfPath(name), 3) << name;
    EXPECT_EQ(slots.SlotIndexOfPath(other), 1);
    EXPECT_EQ(slots.SlotIndexOfPath(folder + "/fehlt.vmq"), -1);
}

TEST(SlotTable, OnlyTheFirstEightDrivesByLetterAreTakenOver)
{
    vmq::MountedDrivesInfo info;
    // Zeroed so letters not set have empty paths; each of the ten drives then gets a two-character
    // path, slash and letter.
    std::memset(&info, 0, sizeof(info));
    for (char letter : std::string("ZYXDEFGHIJ")) {
        info.LetterMask |= 1u << (letter - 'A');
        info.Paths[letter - 'A'][0] = u'/';
        info.Paths[letter - 'A'][1] = static_cast<char16_t>(letter);
    }
    auto drives = SlotTable::DrivesToTakeOver(info);
    // Ten letters are mounted and eight taken over, in letter order D to J and then X, leaving out
    // Y and Z.
    ASSERT_EQ(drives.size(), 8u);
    EXPECT_EQ(drives.front().letter, 'D');
    EXPECT_EQ(drives.back().letter, 'X');
    EXPECT_EQ(drives.back().path, "/X");
}

TEST(SlotTable, SlotImagesAndLabelsFromPaths)
{
    EXPECT_EQ(vmq::SlotImageFor(false, false), 2);
    EXPECT_EQ(vmq::SlotImageFor(false, true), 3);
    EXPECT_EQ(vmq::SlotImageFor(true, false), 16);
    EXPECT_EQ(vmq::SlotImageFor(true, true), 17);
    EXPECT_EQ(SlotTable::LabelFromPath("/home/u/Urlaub.vmq"), "Urlaub");
    // The backslash path gives the name after its last backslash, cut to twenty characters:
    // Steuererklaerung-202.
    EXPECT_EQ(SlotTable::LabelFromPath("D:\\x\\Steuererklaerung-2026-final.vmq"), "Steuererklaerung-202");
    EXPECT_EQ(SlotTable::LabelFromPath("/home/u/Bürodaten.vmq"), "Bürodaten");
}
