// The minifilter stand-in over a real port, a real fanotify group and real bind mounts.

#include "MinifilterFixture.h"

#include "filterlib/FilterMessages.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace vmqtest;
using vmq::filter::fromUtf8;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kDenied = static_cast<int32_t>(0x80070005);

int openErrno(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

std::string selfExe()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

std::u16string field(const char16_t* text)
{
    return std::u16string(text);
}

} // namespace

TEST_F(MinifilterFixture, AccessRulesFollowTheProgram)
{
    std::ofstream(drive + "/doc.txt") << "hallo";
    const std::u16string self = fromUtf8(selfExe());
    ASSERT_EQ(filter->AddAccessFlagsForProcess(self.c_str(), u'g', 1), 0);
    ASSERT_EQ(filter->AddAccessFlagsForProcess(u"c:\\usr\\bin\\cat", u'g', 2), 0);
    ASSERT_EQ(filter->AddAccessFlagsForProcess(u"*.exe", u'g', 0), 0);

    EXPECT_EQ(openErrno(drive + "/doc.txt", O_RDONLY), 0);
    EXPECT_EQ(openErrno(drive + "/doc.txt", O_WRONLY), EPERM);
    EXPECT_EQ(openErrno(drive + "/neu.txt", O_WRONLY | O_CREAT), EPERM);
    EXPECT_EQ(fs::file_size(drive + "/neu.txt"), 0u); // a denied create leaves an empty file
    EXPECT_EQ(run({"/usr/bin/cat", drive + "/doc.txt"}), 0);
    EXPECT_NE(run({"/usr/bin/head", drive + "/doc.txt"}), 0); // not listed: "*.exe" denies

    vmq::RestrictedProcessListReply list {};
    list.DriveLetter = u'G';
    EXPECT_EQ(filter->GetRestrictedProcessListForDrive(&list), 0);
    EXPECT_EQ(list.Count, 3u);

    // A program added again takes its new flags.
    ASSERT_EQ(filter->AddAccessFlagsForProcess(self.c_str(), u'G', 2), 0);
    EXPECT_EQ(openErrno(drive + "/doc.txt", O_WRONLY), 0);

    ASSERT_EQ(filter->RemoveAccessFlagsForDrive(u'G'), 0);
    EXPECT_EQ(run({"/usr/bin/head", drive + "/doc.txt"}), 0);
    EXPECT_EQ(filter->GetRestrictedProcessListForDrive(&list), 0);
    EXPECT_EQ(list.Count, 0u);
}

TEST_F(MinifilterFixture, RedirectedFolderLandsOnTheDrive)
{
    const std::string source = realRoot + "/home/Quelle";
    fs::create_directories(source);
    fs::create_directories(drive + "/Ziel");
    const std::u16string sourceText = letterForm(source);
    ASSERT_EQ(filter->AddReparseData(sourceText.c_str(), u"g:\\ziel"), 0);

    std::ofstream(source + "/neu.txt") << "umgeleitet";
    EXPECT_TRUE(fs::exists(drive + "/Ziel/neu.txt"));
    // The drive shown there carries no devices or set-user-id files, whatever its own mount says.
    std::string options;
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, mountOptions;
        fields >> id >> parent >> device >> root >> point >> mountOptions;
        if (point == source)
            options = "," + mountOptions + ",";
    }
    EXPECT_NE(options.find(",nosuid,"), std::string::npos) << options;
    EXPECT_NE(options.find(",nodev,"), std::string::npos) << options;

    vmq::ReparseDataReply entries {};
    ASSERT_EQ(filter->GetReparseData(&entries), 0);
    ASSERT_EQ(entries.Count, 1u);
    EXPECT_EQ(field(entries.FirstPaths[0]), sourceText); // the real spelling, not upper case
    EXPECT_EQ(field(entries.SecondPaths[0]), u"G:\\Ziel");

    // The same folder twice, or a second source that is not empty, is refused.
    EXPECT_EQ(filter->AddReparseData(sourceText.c_str(), u"G:\\Ziel"), static_cast<int32_t>(0x800700B7));
    const std::string full = realRoot + "/home/Voll";
    fs::create_directories(full);
    std::ofstream(full + "/alt.txt") << "x";
    EXPECT_EQ(filter->AddReparseData(letterForm(full).c_str(), u"G:\\Ziel"), static_cast<int32_t>(0x80070091));
    fs::create_directories(drive + "/Innen");
    EXPECT_EQ(filter->AddReparseData(letterForm(drive + "/Innen").c_str(), u"G:\\Ziel"), kDenied);
    EXPECT_EQ(filter->AddReparseData(letterForm(realRoot + "/home/Fehlt").c_str(), u"G:\\Ziel"),
              static_cast<int32_t>(0x80070003));

    ASSERT_EQ(filter->RemoveReparseData(sourceText.c_str()), 0);
    EXPECT_FALSE(fs::exists(source + "/neu.txt"));
    EXPECT_TRUE(fs::exists(drive + "/Ziel/neu.txt"));
    ASSERT_EQ(filter->GetReparseData(&entries), 0);
    EXPECT_EQ(entries.Count, 0u);
}

TEST_F(MinifilterFixture, RulesThroughARedirectedFolderToo)
{
    const std::string source = realRoot + "/home/Quelle";
    fs::create_directories(source);
    fs::create_directories(drive + "/Ziel");
    std::ofstream(drive + "/Ziel/doc.txt") << "hallo";
    ASSERT_EQ(filter->AddReparseData(letterForm(source).c_str(), u"G:\\Ziel"), 0);
    ASSERT_EQ(filter->AddAccessFlagsForProcess(u"*.exe", u'G', 0), 0);
    EXPECT_NE(run({"/usr/bin/head", source + "/doc.txt"}), 0);
    ASSERT_EQ(filter->RemoveReparseDataForDrive(u'g'), 0);
    ASSERT_EQ(filter->RemoveAccessFlagsForDrive(u'G'), 0);
    EXPECT_FALSE(fs::exists(source + "/doc.txt"));
}

TEST_F(MinifilterFixture, OtherUsersReachOnlyWhatIsTheirs)
{
    ASSERT_EQ(::chmod(realRoot.c_str(), 0755), 0);
    const std::string own = realRoot + "/home/nobody";
    const std::string foreign = realRoot + "/home/root";
    fs::create_directories(own);
    fs::create_directories(foreign);
    ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
    fs::create_directories(drive + "/Ziel");

    // The drive belongs to root: nobody may set neither rules nor redirections on it.
    EXPECT_EQ(asNobody([&] {
        if (filter->AddAccessFlagsForProcess(u"*.exe", u'G', 0) != kDenied)
            return 1;
        if (filter->AddReparseData(letterForm(own).c_str(), u"G:\\Ziel") != kDenied)
            return 2;
        if (filter->RemoveAccessFlagsForDrive(u'G') != kDenied)
            return 3;
        return 0;
    }), 0);

    // His own drive: his own empty folder may be redirected, root's may not.
    ASSERT_EQ(::chown(drive.c_str(), 65534, 65534), 0);
    EXPECT_EQ(asNobody([&] {
        if (filter->AddReparseData(letterForm(foreign).c_str(), u"G:\\Ziel") != kDenied)
            return 1;
        if (filter->AddReparseData(letterForm(own).c_str(), u"G:\\Ziel") != 0)
            return 2;
        vmq::ReparseDataReply entries {};
        if (filter->GetReparseData(&entries) != 0 || entries.Count != 1)
            return 3;
        return 0;
    }), 0);

    vmq::ReparseDataReply entries {};
    ASSERT_EQ(filter->GetReparseData(&entries), 0);
    EXPECT_EQ(entries.Count, 0u); // root sees only his own entries
    EXPECT_EQ(filter->ClearReparseData(), 0);
    EXPECT_EQ(asNobody([&] {
        vmq::ReparseDataReply mine {};
        if (filter->GetReparseData(&mine) != 0 || mine.Count != 1)
            return 1;
        return filter->ClearReparseData() == 0 ? 0 : 2;
    }), 0);
    ASSERT_EQ(filter->GetReparseData(&entries), 0);
    std::ofstream(own + "/probe") << "x";
    EXPECT_FALSE(fs::exists(drive + "/Ziel/probe"));
}

TEST_F(MinifilterFixture, VanishedDriveLosesItsEntries)
{
    const std::string source = realRoot + "/home/Quelle";
    fs::create_directories(source);
    fs::create_directories(drive + "/Ziel");
    ASSERT_EQ(filter->AddReparseData(letterForm(source).c_str(), u"G:\\Ziel"), 0);
    ASSERT_EQ(filter->AddAccessFlagsForProcess(u"*.exe", u'G', 0), 0);

    ASSERT_EQ(::umount2(drive.c_str(), MNT_DETACH), 0);
    EXPECT_TRUE(eventually([&] {
        vmq::ReparseDataReply entries {};
        vmq::RestrictedProcessListReply list {};
        list.DriveLetter = u'G';
        return filter->GetReparseData(&entries) == 0 && entries.Count == 0
            && filter->GetRestrictedProcessListForDrive(&list) == 0 && list.Count == 0;
    }));
    std::ofstream(source + "/lokal.txt") << "x"; // the folder is an ordinary folder again
    EXPECT_EQ(fs::file_size(source + "/lokal.txt"), 1u);
}
