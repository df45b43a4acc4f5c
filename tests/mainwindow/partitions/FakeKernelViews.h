#pragma once

// A machine's /proc (mounts and swap) and /sys (block devices) laid out as the kernel shows
// them, in a test's own folder: disks with partitions, device mapper and md devices with their
// slaves, and the links of /sys/class/block.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace vmqtest {

class FakeKernelViews {
public:
    explicit FakeKernelViews(const std::string& folder)
        : proc(folder + "/proc")
        , sys(folder + "/sys")
    {
        for (const std::string& f : { folder, proc, proc + "/self", sys, sys + "/block", sys + "/class", sys + "/class/block",
                 sys + "/devices", sys + "/devices/virtual", sys + "/devices/virtual/block" })
            ::mkdir(f.c_str(), 0755);
        write(proc + "/swaps", "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n");
        write(proc + "/self/mountinfo", "");
    }

    // A disk of `sectors` with partitions named <disk><n> (or <disk>p<n>), numbered from 1.
    void disk(const std::string& name, int major, int minor, unsigned long long sectors,
        const std::vector<std::string>& partitions = {})
    {
        const std::string dir = sys + "/block/" + name;
        ::mkdir(dir.c_str(), 0755);
        write(dir + "/dev", std::to_string(major) + ":" + std::to_string(minor) + "\n");
        write(dir + "/size", std::to_string(sectors) + "\n");
        write(dir + "/removable", "0\n");
        link("../../block/" + name, sys + "/class/block/" + name);
        int number = 0;
        for (const std::string& p : partitions) {
            ++number;
            const std::string pdir = dir + "/" + p;
            ::mkdir(pdir.c_str(), 0755);
            write(pdir + "/dev", std::to_string(major) + ":" + std::to_string(minor + number) + "\n");
            write(pdir + "/partition", std::to_string(number) + "\n");
            write(pdir + "/size", "2048\n");
            write(pdir + "/start", std::to_string(2048 * number) + "\n");
            link("../../block/" + name + "/" + p, sys + "/class/block/" + p);
        }
    }
    // A device over others (device mapper, md): it lists them as its slaves.
    void stacked(const std::string& name, int major, int minor, const std::vector<std::string>& slaves,
        unsigned long long sectors = 4096)
    {
        const std::string dir = sys + "/devices/virtual/block/" + name;
        ::mkdir(dir.c_str(), 0755);
        ::mkdir((dir + "/slaves").c_str(), 0755);
        write(dir + "/dev", std::to_string(major) + ":" + std::to_string(minor) + "\n");
        write(dir + "/size", std::to_string(sectors) + "\n");
        write(dir + "/removable", "0\n");
        for (const std::string& s : slaves)
            link("../../../../class/block/" + s, dir + "/slaves/" + s);
        link("../../devices/virtual/block/" + name, sys + "/class/block/" + name);
        link("../devices/virtual/block/" + name, sys + "/block/" + name);
    }
    // A line of mountinfo: what is mounted from device `major:minor` (source `source`) at `at`.
    void mount(const std::string& at, int major, int minor, const std::string& source, const std::string& type = "ext4")
    {
        append(proc + "/self/mountinfo",
            std::to_string(++m_mountId) + " 1 " + std::to_string(major) + ":" + std::to_string(minor) + " / " + at
                + " rw,relatime shared:1 - " + type + " " + source + " rw\n");
    }
    void swap(const std::string& file, const std::string& type = "partition")
    {
        append(proc + "/swaps", file + "\t\t\t\t" + type + "\t\t1048572\t\t0\t\t-2\n");
    }

    const std::string proc, sys;

private:
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static void append(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::app) << text; }
    static void link(const std::string& target, const std::string& at) { [[maybe_unused]] int r = ::symlink(target.c_str(), at.c_str()); }
    int m_mountId = 20;
};

} // namespace vmqtest
