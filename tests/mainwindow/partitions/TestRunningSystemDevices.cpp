/*
 * Builds fake kernel views (proc and sys trees) in a temporary system root for several machine
 * layouts, then checks which engine disk and partition numbers RunningSystemDevices reports as
 * holding the running system. Each Layout fills the views through FakeKernelViews and lists the
 * (disk, partition) pairs it expects to be marked. The loop compares Holds against that set over a
 * fixed grid of indices, so every entry left out of the set must read false. A second test gives
 * paths that were never filled and expects no entry at all to be marked.
 */
#include "FakeKernelViews.h"
#include "mainwindow/partitions/RunningSystemDevices.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <set>
#include <utility>

using vmq::RunningSystemDevices;
using vmqtest::FakeKernelViews;

namespace {

using Entry = std::pair<int, int>; // the engine's disk and partition (0: the whole disk)

// One machine shape. make fills the fake views and may also write catalogue files under the root
// it receives. system holds exactly the entries expected to be marked; every other cell of the
// checked grid must read false.
struct Layout {
    const char* name;
    std::function<void(FakeKernelViews&, const std::string& root)> make;
    std::set<Entry> system;
};

} // namespace

// Which of the engine's disks and partitions hold the running system, for the shapes a machine
// has: plain partitions, LVM and md below the mounts, a disk without partitions, btrfs, and a
// catalogue image counted before the machine's disks.
TEST(RunningSystemDevices, MarksTheMountsOfTheSystemSwapAndWhatLiesBelowThem)
{
    const Layout layouts[] = {
        { "partitions",
            [](FakeKernelViews& k, const std::string&) {
                // sda, sdb and sdc become engine disks 0, 1 and 2. / and /boot mark partitions 2
                // and 1 of disk 0 along with the whole disk (0,0), and the swap on sdb1 marks
                // (1,0) and (1,1). sda3 is never marked.
                k.disk("sda", 8, 0, 1 << 20, { "sda1", "sda2", "sda3" });
                k.disk("sdb", 8, 16, 1 << 20, { "sdb1" });
                k.disk("sdc", 8, 32, 1 << 20, { "sdc1" });
                // The numbers are major and minor. A partition's minor is its disk's minor plus
                // its index, so 8:33 is the first partition of sdc (8:32).
                k.mount("/", 8, 2, "/dev/sda2");
                k.mount("/boot", 8, 1, "/dev/sda1");
                k.mount("/home", 8, 33, "/dev/sdc1"); // in use, but not the system
                k.swap("/dev/sdb1");
            },
            { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 1, 0 }, { 1, 1 } } },
        { "lvm",
            [](FakeKernelViews& k, const std::string&) {
                k.disk("sda", 8, 0, 1 << 20, { "sda1", "sda2" });
                k.disk("sdb", 8, 16, 1 << 20, { "sdb1" });
                k.disk("sdc", 8, 32, 1 << 20, { "sdc1" });
                // Each device-mapper node lists the partitions below it. A mount on 253:0
                // therefore reaches sda2 only through dm-0's list, and the expected set holds
                // (0,2) although no mount names sda2.
                k.stacked("dm-0", 253, 0, { "sda2" });
                k.stacked("dm-1", 253, 1, { "sdb1" });
                k.stacked("dm-2", 253, 2, { "sdc1" });
                k.mount("/", 253, 0, "/dev/mapper/vg-root");
                k.mount("/var", 253, 1, "/dev/mapper/vg-var");
                k.mount("/srv", 253, 2, "/dev/mapper/data-srv");
            },
            { { 0, 0 }, { 0, 2 }, { 1, 0 }, { 1, 1 } } },
        { "md",
            [](FakeKernelViews& k, const std::string&) {
                k.disk("sda", 8, 0, 1 << 20, { "sda1", "sda2" });
                k.disk("sdb", 8, 16, 1 << 20, { "sdb1" });
                // The set below has md0 as engine disk 0, so sda becomes disk 1 and sdb disk 2.
                // /usr on md0 marks md0 whole and both members with their disks.
                k.stacked("md0", 9, 0, { "sda1", "sdb1" });
                k.mount("/usr", 9, 0, "/dev/md0");
            },
            // md0 is a disk of the engine's own, before sda and sdb.
            { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 2, 0 }, { 2, 1 } } },
        { "whole disk and btrfs",
            [](FakeKernelViews& k, const std::string&) {
                k.disk("sdb", 8, 16, 1 << 20, { "sdb1", "sdb2" });
                // vda has no partitions, so the whole-disk mount of / marks only (1,0). zram0 is
                // given zero size and takes no engine index, which keeps indices 2 and up
                // unmarked.
                k.disk("vda", 254, 0, 1 << 29);
                k.disk("zram0", 252, 0, 0); // no disk for the engine
                k.mount("/", 254, 0, "/dev/vda");
                // Major 0 is no block device, so only the source /dev/sdb2 can lead to the
                // partition. That is how (0,2) and (0,0) come to be expected.
                k.mount("/var", 0, 27, "/dev/sdb2", "btrfs");
            },
            { { 0, 0 }, { 0, 2 }, { 1, 0 } } },
        { "catalogue image first",
            [](FakeKernelViews& k, const std::string& root) {
                ::mkdir((root + "/disks").c_str(), 0755);
                // The 4096-byte image in the catalogue becomes engine disk 0, which pushes sda to
                // disk 1. / on sda1 therefore yields (1,0) and (1,1), and the image itself stays
                // unmarked.
                std::ofstream(root + "/disks/a.img") << std::string(4096, '\0');
                k.disk("sda", 8, 0, 1 << 20, { "sda1" });
                k.mount("/", 8, 1, "/dev/sda1");
            },
            { { 1, 0 }, { 1, 1 } } },
    };
    // Each layout gets its own fresh root, so views from one layout never leak into the next.
    for (const Layout& layout : layouts) {
        // Names the layout in any failure message raised inside this iteration.
        SCOPED_TRACE(layout.name);
        vmqtest::TempSystemRoot root;
        FakeKernelViews kernel(root.sub("kernel"));
        layout.make(kernel, root.path());
        // Built only after make has filled the views.
        const RunningSystemDevices devices(kernel.proc, kernel.sys);
        // The grid includes disk -1 and indices past every disk in every layout, so invalid or
        // absent entries must also answer false.
        for (int disk = -1; disk <= 4; ++disk)
            for (int partition = 0; partition <= 4; ++partition)
                EXPECT_EQ(devices.Holds(disk, partition), layout.system.count({ disk, partition }) != 0)
                    << disk << "," << partition;
    }
}

// Neither views directory is ever filled here, and even the whole of disk 0 must not be reported.
TEST(RunningSystemDevices, NothingIsMarkedWithoutTheKernelsViews)
{
    vmqtest::TempSystemRoot root;
    const RunningSystemDevices devices(root.sub("none/proc"), root.sub("none/sys"));
    EXPECT_FALSE(devices.Holds(0, 0));
}
