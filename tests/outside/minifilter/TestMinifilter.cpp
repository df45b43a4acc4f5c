// The minifilter stand-in over a real port, a real fanotify group and real bind mounts.

#include "HeldFolder.h"
#include "MinifilterFixture.h"
#include "support/MachineNeeds.h"
#include "support/OtherUser.h"
#include "support/WaitUntil.h"

#include "filterlib/FilterMessages.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <future>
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
    EXPECT_TRUE(waitUntil([&] {
        vmq::ReparseDataReply entries {};
        vmq::RestrictedProcessListReply list {};
        list.DriveLetter = u'G';
        return filter->GetReparseData(&entries) == 0 && entries.Count == 0
            && filter->GetRestrictedProcessListForDrive(&list) == 0 && list.Count == 0;
    }));
    std::ofstream(source + "/lokal.txt") << "x"; // the folder is an ordinary folder again
    EXPECT_EQ(fs::file_size(source + "/lokal.txt"), 1u);
}

namespace {

// The connections the minifilter has hung up.
int hungUp(const std::vector<int>& connections)
{
    int count = 0;
    for (int fd : connections) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLIN | POLLERR)))
            ++count;
    }
    return count;
}

} // namespace

// A stranger opens connections to the port and sends nothing. Beyond his share they are closed at
// once, and another user's request is answered while the stranger's idle connections still stand:
// no connection waits for another one's deadline.
TEST_F(MinifilterFixture, AStrangersIdleConnectionsDelayNoOneElse)
{
    constexpr int kOpened = 12, kShare = 8;
    ASSERT_EQ(::chmod(realRoot.c_str(), 0755), 0);
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t stranger = ::fork();
    if (stranger == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(120);
        std::vector<int> connections;
        for (int i = 0; i < kOpened; ++i)
            connections.push_back(idleConnection());
        // Those beyond his share: hung up, the others still standing.
        const bool shareKept = std::count(connections.begin(), connections.end(), -1) == 0 && waitUntil([&] { return hungUp(connections) >= kOpened - kShare; })
            && hungUp(std::vector<int>(connections.begin(), connections.begin() + kShare)) == 0;
        int report[2] = { shareKept ? 1 : 0, 0 };
        (void)!::write(ready[1], report, sizeof(int));
        char c;
        (void)!::read(go[0], &c, 1);
        report[1] = kShare - hungUp(std::vector<int>(connections.begin(), connections.begin() + kShare));
        (void)!::write(ready[1], &report[1], sizeof(int));
        ::_exit(0);
    }
    int shareKept = 0, stillStanding = 0;
    ASSERT_EQ(::read(ready[0], &shareKept, sizeof(int)), static_cast<ssize_t>(sizeof(int)));
    EXPECT_EQ(shareKept, 1) << "connections beyond a user's share are closed at once";
    uint32_t version = 0;
    EXPECT_EQ(filter->GetVolumeMinifilterVersion(&version), 0);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ASSERT_EQ(::read(ready[0], &stillStanding, sizeof(int)), static_cast<ssize_t>(sizeof(int)));
    EXPECT_GT(stillStanding, 0) << "the request was answered only after the stranger's connections had ended";
    int status = 0;
    ::waitpid(stranger, &status, 0);
    for (int fd : { ready[0], ready[1], go[0], go[1] })
        ::close(fd);
}

// Redirections are counted per user: a stranger's eight leave room for everyone else's.
TEST_F(MinifilterFixture, EachUserHasEightRedirectionsOfHisOwn)
{
    ASSERT_EQ(::chmod(realRoot.c_str(), 0755), 0);
    const std::string own = realRoot + "/home/nobody";
    for (int i = 1; i <= 9; ++i)
        fs::create_directories(own + "/q" + std::to_string(i));
    ASSERT_EQ(run({ "chown", "-R", "65534:65534", own }), 0);
    fs::create_directories(drive + "/Ziel");
    ASSERT_EQ(::chown(drive.c_str(), 65534, 65534), 0);
    EXPECT_EQ(asNobody([&] {
        for (int i = 1; i <= 8; ++i)
            if (filter->AddReparseData(letterForm(own + "/q" + std::to_string(i)).c_str(), u"G:\\Ziel") != 0)
                return i;
        if (filter->AddReparseData(letterForm(own + "/q9").c_str(), u"G:\\Ziel") != static_cast<int32_t>(0x80070008))
            return 9;
        return 0;
    }), 0);
    const std::string mine = realRoot + "/home/Quelle";
    fs::create_directories(mine);
    EXPECT_EQ(filter->AddReparseData(letterForm(mine).c_str(), u"G:\\Ziel"), 0) << "the stranger's eight took all";
    vmq::ReparseDataReply entries {};
    ASSERT_EQ(filter->GetReparseData(&entries), 0);
    EXPECT_EQ(entries.Count, 1u);
    EXPECT_EQ(asNobody([&] {
        vmq::ReparseDataReply his {};
        return filter->GetReparseData(&his) == 0 && his.Count == 8 && filter->ClearReparseData() == 0 ? 0 : 1;
    }), 0);
    EXPECT_EQ(filter->ClearReparseData(), 0);
}

// A stranger's stream of refused requests leaves a bounded trace in the minifilter's log, and
// says once that the rest goes unlogged.
TEST_F(MinifilterFixture, AStrangersRefusalsAreLoggedWithinBounds)
{
    constexpr int kRequests = 400;
    ASSERT_EQ(::chmod(realRoot.c_str(), 0755), 0);
    EXPECT_EQ(asNobody([&] {
        for (int i = 0; i < kRequests; ++i)
            if (filter->AddAccessFlagsForProcess(u"*.exe", u'G', 0) != kDenied)
                return 1;
        return 0;
    }), 0);
    std::istringstream log(daemonLog());
    int refusals = 0, notLogged = 0;
    for (std::string line; std::getline(log, line);) {
        if (line.find("uid 65534") == std::string::npos)
            continue;
        if (line.find("not logged") != std::string::npos)
            ++notLogged;
        else
            ++refusals;
    }
    EXPECT_GT(refusals, 0);
    EXPECT_LE(refusals, 20);
    EXPECT_EQ(notLogged, 1);
    // Root's own refusal is still logged.
    EXPECT_EQ(filter->RemoveAccessFlagsForProcess(u"*.nix", u'G'), static_cast<int32_t>(0x80070490));
    EXPECT_NE(daemonLog().find("for uid 0 "), std::string::npos);
}

// Another user learns nothing of folders he may not look into: a redirection from one of them is
// refused alike whether it is there or not, in a private folder, a folder he may pass but not
// list, and on another user's open drive. Where he may list the folder, a missing one is missing.
TEST_F(MinifilterFixture, AStrangerLearnsNotWhichOfAnothersFoldersExist)
{
    ASSERT_EQ(::chmod(realRoot.c_str(), 0755), 0);
    const uid_t victim = unusedUid();
    fs::create_directories(drive + "/Ziel");
    ASSERT_EQ(::chown(drive.c_str(), 65534, 65534), 0); // the stranger's own drive: his target
    const std::string home = realRoot + "/home";
    const std::string victimsDrive = realRoot + "/run/drives/V";
    fs::create_directories(victimsDrive);
    const std::string options = "mode=0700,uid=" + std::to_string(victim) + ",size=8m";
    ASSERT_EQ(::mount("vmqtest", victimsDrive.c_str(), "tmpfs", 0, options.c_str()), 0);
    ASSERT_EQ(::symlink(victimsDrive.c_str(), (realRoot + "/dosdevices/v:").c_str()), 0);
    fs::create_directories(victimsDrive + "/Steuer 2025");
    for (const auto& [folder, mode] : std::vector<std::pair<std::string, mode_t>> {
             { "privat", 0700 }, { "durch", 0711 }, { "offen", 0755 } }) {
        fs::create_directories(home + "/" + folder + "/Steuer 2025");
        ASSERT_EQ(::chmod((home + "/" + folder).c_str(), mode), 0);
    }
    ASSERT_EQ(run({ "chown", "-R", std::to_string(victim) + ":" + std::to_string(victim), home, victimsDrive }), 0);

    struct Row {
        std::u16string source;
        int32_t status;
    };
    const std::vector<Row> rows = {
        { letterForm(home + "/privat/Steuer 2025"), kDenied },
        { letterForm(home + "/privat/Steuer 2024"), kDenied },
        { letterForm(home + "/durch/Steuer 2025"), kDenied },
        { letterForm(home + "/durch/Steuer 2024"), kDenied },
        { u"V:\\Steuer 2025", kDenied },
        { u"V:\\Steuer 2024", kDenied },
        { letterForm(home + "/offen/Steuer 2025"), kDenied },                       // not his
        { letterForm(home + "/offen/Steuer 2024"), static_cast<int32_t>(0x80070003) }, // he sees it is missing
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(vmq::filter::toUtf8(rows[i].source));
        int32_t status = 0;
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        EXPECT_EQ(asNobody([&] {
            const int32_t s = filter->AddReparseData(rows[i].source.c_str(), u"G:\\Ziel");
            return ::write(pipeFds[1], &s, sizeof s) == static_cast<ssize_t>(sizeof s) ? 0 : 1;
        }), 0);
        ASSERT_EQ(::read(pipeFds[0], &status, sizeof status), static_cast<ssize_t>(sizeof status));
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        EXPECT_EQ(static_cast<uint32_t>(status), static_cast<uint32_t>(rows[i].status));
    }
    // The owner himself is not hindered: his folder on his drive is found.
    ASSERT_EQ(::chown(drive.c_str(), victim, victim), 0);
    const std::string empty = home + "/privat/Leer";
    fs::create_directories(empty);
    ASSERT_EQ(::chown(empty.c_str(), victim, victim), 0);
    EXPECT_EQ(runAs(victim, [&] { return filter->AddReparseData(letterForm(empty).c_str(), u"G:\\Ziel") == 0 ? 0 : 1; }), 0);
    EXPECT_EQ(runAs(victim, [&] { return filter->ClearReparseData() == 0 ? 0 : 1; }), 0);
}

// A stranger's request held inside a slow folder of his holds back no one else: while it waits,
// another user's redirection is made and listed, and after a change of the mount table a new
// connection is still accepted and answered.
TEST_F(MinifilterFixture, AStrangersHeldRequestHoldsBackNoOneElse)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Fuse);
    ASSERT_EQ(::chmod(realRoot.c_str(), 0755), 0);
    fs::create_directories(drive + "/Ziel");
    ASSERT_EQ(::chown(drive.c_str(), 65534, 65534), 0);
    const std::string mine = realRoot + "/home/Quelle";
    fs::create_directories(mine);
    HeldFolder held(realRoot + "/home/langsam");
    ASSERT_TRUE(held.mounted());
    const std::u16string slowSource = letterForm(realRoot + "/home/langsam/x");

    // Declared before the guard below: a failure lets the held request go before they are awaited.
    std::future<bool> others, fresh;
    const pid_t stranger = ::fork();
    if (stranger == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(120);
        filter->AddReparseData(slowSource.c_str(), u"G:\\Ziel");
        ::_exit(0);
    }
    struct Reap {
        pid_t pid;
        HeldFolder& held;
        ~Reap() { held.release(); ::waitpid(pid, nullptr, 0); }
    } reap { stranger, held };
    ASSERT_TRUE(held.waitUntilListed(10)) << "the stranger's request never reached his folder";

    others = std::async(std::launch::async, [&] {
        vmq::ReparseDataReply entries {};
        return filter->AddReparseData(letterForm(mine).c_str(), u"G:\\Ziel") == 0
            && filter->GetReparseData(&entries) == 0 && entries.Count == 1;
    });
    ASSERT_EQ(others.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "another user's requests waited for the stranger's";
    EXPECT_TRUE(others.get());

    const std::string extra = realRoot + "/extra";
    fs::create_directories(extra);
    ASSERT_EQ(::mount("vmqtest", extra.c_str(), "tmpfs", 0, "size=1m"), 0);
    fresh = std::async(std::launch::async, [&] {
        uint32_t version = 0;
        return filter->GetVolumeMinifilterVersion(&version) == 0;
    });
    ASSERT_EQ(fresh.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "after a change of the mounts no connection was taken";
    EXPECT_TRUE(fresh.get());
    EXPECT_EQ(filter->ClearReparseData(), 0);
}
