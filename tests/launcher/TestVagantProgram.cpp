// The launcher as a program: a drive glued behind a copy of it opens on a root where no engine
// is installed or running, and ending the launcher takes the drive, the driver and every
// extracted file away again.

#include "support/ChildProgram.h"
#include "support/MachineNeeds.h"
#include "support/WaitUntil.h"
#include "LauncherFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using vmqtest::waitUntil;

// Processes whose command line holds every one of `parts`.
std::vector<pid_t> processesWith(const std::vector<std::string>& parts)
{
    std::vector<pid_t> found;
    for (auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Read with plain calls: a process that ends meanwhile makes the read fail (ESRCH), and
        // then it is simply not one of ours.
        std::string line;
        const int fd = ::open((e.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            line.append(buffer, static_cast<size_t>(n));
        ::close(fd);
        bool all = !line.empty();
        for (const std::string& p : parts)
            all = all && line.find(p) != std::string::npos;
        if (all)
            found.push_back(std::stoi(name));
    }
    return found;
}

// `log`, when given, receives what the program and the processes it starts write.
pid_t startProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& log = {})
{
    return vmqtest::StartChildProgram(program, arguments, log, false, [] {
        // As a user who allows core dumps (the sanitizers would otherwise turn them off on
        // their own): the launcher must turn them off itself.
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":disable_coredump=0").c_str(), 1);
        rlimit core {};
        ::getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = core.rlim_max;
        ::setrlimit(RLIMIT_CORE, &core);
    });
}

// The "Max core file size" line of a process's limits: "0" when it writes no core dump.
std::string coreLimitOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Max core file size", 0) == 0) {
            std::istringstream words(line.substr(18));
            std::string soft;
            words >> soft;
            return soft;
        }
    return std::string();
}

// Ends what a test started, also when it failed halfway: its own processes, and whatever still
// runs from the launcher's private folder (the copy and the engine it loaded for the session).
struct Processes {
    ~Processes()
    {
        for (pid_t p : pids)
            if (::kill(p, 0) == 0)
                ::kill(p, SIGKILL);
        if (privateFolder.empty())
            return;
        for (pid_t p : processesWith({ privateFolder }))
            ::kill(p, SIGTERM);
        if (!waitUntil([&] { return processesWith({ privateFolder }).empty(); }, 5s))
            for (pid_t p : processesWith({ privateFolder }))
                ::kill(p, SIGKILL);
    }
    std::vector<pid_t> pids;
    std::string privateFolder; // a prefix of the folders the launcher makes for its session
};

// Whether something is mounted at `folder`.
bool mounted(const std::string& folder)
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.find(" " + folder + " ") != std::string::npos)
            return true;
    return false;
}

// Processes whose command line names the launcher's private folder and the engine's switch: the
// engine the launcher loaded for its session.
std::vector<pid_t> sessionEngines(const std::string& privateFolder) { return processesWith({ privateFolder, "--per-user" }); }

// The launcher on the fixture's drive with a key file (made here), which opens the drive as Z
// at once. Its pid is kept with `processes`, which also ends what runs from its private folder.
pid_t startLauncherOnTheDrive(const vmqtest::LauncherFixture& f, Processes& processes)
{
    const std::string key = f.fx.sub("stick/key.txt");
    vmqtest::writeFile(key, vmqtest::DrivePassword);
    processes.privateFolder = f.fx.sub("tmp/VMQVagant-");
    const pid_t pid = startProgram(std::string(VMQ_BIN_DIR) + "/Vagant/VMQuorVagant",
                                   { "-ts", "-se", "-nw", "-k=" + key, "-v=" + f.drive });
    if (pid > 0)
        processes.pids.push_back(pid);
    return pid;
}

bool driveOpenAsZ(const vmqtest::LauncherFixture& f)
{
    return waitUntil([&] { return vmqtest::readFile(f.fx.letterLink('Z') + "/hallo.txt") == vmqtest::DriveFileText; },
                   60s);
}

// The launcher started on the drive, with the drive open as Z and "neu.txt" written on it: the
// launcher's pid (-1 when a step failed) and, in `engine`, the engine it loaded.
pid_t launcherThatWroteOnItsDrive(const vmqtest::LauncherFixture& f, Processes& processes, pid_t& engine)
{
    const pid_t pid = startLauncherOnTheDrive(f, processes);
    if (pid <= 0 || !driveOpenAsZ(f) || !vmqtest::writeFile(f.fx.letterLink('Z') + "/neu.txt", "gerettet"))
        return -1;
    const std::vector<pid_t> engines = sessionEngines(processes.privateFolder);
    engine = engines.size() == 1 ? engines[0] : -1;
    return pid;
}

// scripts/start-vmquor.sh over a bin folder with the engine's driver and a stand-in for the
// program: as the user starts the main program. The driver it started is ended with the object.
struct MainProgramStart {
    explicit MainProgramStart(const vmqtest::DriverFixture& fx)
    {
        const std::string bin = fx.sub("bin");
        std::filesystem::create_directories(bin);
        std::filesystem::create_symlink(std::string(VMQ_BIN_DIR) + "/ZORA1964.sys", bin + "/ZORA1964.sys");
        vmqtest::writeFile(bin + "/VMQuor8", "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(bin + "/VMQuor8", std::filesystem::perms::owner_all);
        const std::string command = "bash " + std::string(VMQ_SOURCE_DIR) + "/scripts/start-vmquor.sh " + bin + " >"
            + fx.sub("script.out") + " 2>&1";
        exitCode = std::system(command.c_str());
        drivers = processesWith({ bin + "/ZORA1964.sys" });
    }
    ~MainProgramStart()
    {
        for (pid_t p : drivers)
            ::kill(p, SIGTERM);
        if (!waitUntil([&] { return std::all_of(drivers.begin(), drivers.end(), [](pid_t p) { return ::kill(p, 0) != 0; }); }, 10s))
            for (pid_t p : drivers)
                ::kill(p, SIGKILL);
    }
    int exitCode = -1;
    std::vector<pid_t> drivers;
};

} // namespace

TEST(VagantProgram, DriveGluedBehindTheLauncherOpensAndExitRemovesEverything)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Drives);
    vmqtest::LauncherFixture f;
    const std::string launcher = std::string(VMQ_BIN_DIR) + "/Vagant/VMQuorVagant";
    const std::string glued = f.fx.sub("stick/VMQuorVagantLaufwerk");
    ASSERT_TRUE(f.api.VMQGlueFiles);
    ASSERT_EQ(0, f.api.VMQGlueFiles(launcher.c_str(), f.drive.c_str(), glued.c_str(), nullptr, 0, 0, 0, 0, 0, 0));
    std::filesystem::permissions(glued, std::filesystem::perms::owner_all);
    const std::string key = f.fx.sub("stick/key.txt");
    vmqtest::writeFile(key, vmqtest::DrivePassword);

    Processes processes;
    processes.privateFolder = f.fx.sub("tmp/VMQVagant-");
    pid_t first = startProgram(glued, { "-ts", "-se", "-nw", "-k=" + key });
    ASSERT_GT(first, 0);
    processes.pids.push_back(first);
    // The glued launcher hands over to a bare copy of itself and ends.
    int status = -1;
    ASSERT_EQ(first, ::waitpid(first, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // The copy's pid stays with the fixture, also when the drive does not open.
    std::vector<pid_t> copies = processesWith({ "-c", "-v=" + glued });
    processes.pids.insert(processes.pids.end(), copies.begin(), copies.end());
    const std::string file = f.fx.letterLink('Z') + "/hallo.txt";
    ASSERT_TRUE(waitUntil([&] { return vmqtest::readFile(file) == vmqtest::DriveFileText; }, 60s))
        << "drive not opened";
    ASSERT_EQ(1u, copies.size());
    // The copy opened the drive from the glued file; its own copy lies in a private folder.
    EXPECT_TRUE(f.sessionEngineAnswers());

    ::kill(copies[0], SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return ::kill(copies[0], 0) != 0; }, 30s)) << "launcher did not end";
    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(f.fx.letterLink('Z')); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return f.extractionFolders() == 0; }, 10s));
    EXPECT_FALSE(f.sessionEngineAnswers());
}

// Without "-s" the glued launcher loads the engine for this session (its executable is large) and
// hands it to its copy, which must open the drive without asking for a permanent installation;
// the engine ends only with the copy.
TEST(VagantProgram, GluedLauncherHandsItsTemporaryEngineToItsCopy)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Drives);
    vmqtest::LauncherFixture f;
    const std::string launcher = std::string(VMQ_BIN_DIR) + "/Vagant/VMQuorVagant";
    const std::string glued = f.fx.sub("stick/Reisekoffer.exe");
    ASSERT_EQ(0, f.api.VMQGlueFiles(launcher.c_str(), f.drive.c_str(), glued.c_str(), nullptr, 0, 0, 0, 0, 0, 0));
    std::filesystem::permissions(glued, std::filesystem::perms::owner_all);
    ASSERT_GT(std::filesystem::file_size(glued), 12400500u);
    const std::string key = f.fx.sub("stick/key.txt");
    vmqtest::writeFile(key, vmqtest::DrivePassword);
    const std::string log = f.fx.sub("launcher.log");
    const std::string engineFolder = f.fx.sub("tmp/VMQVagant-");

    Processes processes;
    processes.privateFolder = f.fx.sub("tmp/VMQVagant-");
    pid_t first = startProgram(glued, { "-se", "-nw", "-d=Z", "-k=" + key }, log);
    ASSERT_GT(first, 0);
    processes.pids.push_back(first);
    int status = -1;
    ASSERT_EQ(first, ::waitpid(first, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The copy's pid stays with the fixture, also when it ends before the drive opens.
    std::vector<pid_t> copies = processesWith({ "-c", "-v=" + glued });
    processes.pids.insert(processes.pids.end(), copies.begin(), copies.end());

    const std::string file = f.fx.letterLink('Z') + "/hallo.txt";
    const bool asked = !waitUntil([&] {
        return vmqtest::readFile(file) == vmqtest::DriveFileText
            || vmqtest::readFile(log).find("unanswered message") != std::string::npos;
    }, 60s) || vmqtest::readFile(log).find("unanswered message") != std::string::npos;
    ASSERT_FALSE(asked) << vmqtest::readFile(log);
    ASSERT_EQ(1u, copies.size());
    // One engine: the one the first instance started, in its own folder.
    EXPECT_EQ(1u, processesWith({ engineFolder, "--per-user" }).size());

    ::kill(copies[0], SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return ::kill(copies[0], 0) != 0; }, 30s)) << "launcher did not end";
    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(f.fx.letterLink('Z')); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return processesWith({ engineFolder, "--per-user" }).empty(); }, 10s))
        << "the engine outlived the copy";
    EXPECT_FALSE(f.sessionEngineAnswers());
    EXPECT_TRUE(waitUntil([&] { return f.extractionFolders() == 0; }, 10s));
}

TEST(VagantProgram, SecondStartEndsAtOnce)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Drives);
    vmqtest::LauncherFixture f;
    const std::string launcher = std::string(VMQ_BIN_DIR) + "/Vagant/VMQuorVagant";
    const std::string key = f.fx.sub("stick/key.txt");
    vmqtest::writeFile(key, vmqtest::DrivePassword);
    Processes processes;
    processes.privateFolder = f.fx.sub("tmp/VMQVagant-");
    pid_t first = startProgram(launcher, { "-ts", "-se", "-nw", "-k=" + key, "-v=" + f.drive });
    processes.pids.push_back(first);
    ASSERT_TRUE(waitUntil([&] { return vmqtest::readFile(f.fx.letterLink('Z') + "/hallo.txt") == vmqtest::DriveFileText; },
                        60s));
    // The drive's key is in its memory: no core dump may write it out.
    EXPECT_EQ(coreLimitOf(first), "0");
    pid_t second = startProgram(launcher, { "-ts", "-se", "-nw", "-k=" + key, "-v=" + f.drive });
    processes.pids.push_back(second);
    int status = -1;
    ASSERT_EQ(second, ::waitpid(second, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(1, f.extractionFolders());
    EXPECT_EQ(vmqtest::DriveFileText, vmqtest::readFile(f.fx.letterLink('Z') + "/hallo.txt"));

    ::kill(first, SIGTERM);
    ASSERT_EQ(first, ::waitpid(first, &status, 0));
    EXPECT_FALSE(std::filesystem::exists(f.fx.letterLink('Z')));
    EXPECT_EQ(0, f.extractionFolders());
}

// The main program started while the launcher runs gets an engine of its own: the launcher's
// engine serves the launcher alone, and the launcher's end closes the launcher's drive only, not
// the drive the main program opened, where an editor still holds a file.
TEST(VagantProgram, MainProgramBesideTheLauncherKeepsItsDriveWhenTheLauncherEnds)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Drives);
    vmqtest::LauncherFixture f;
    Processes processes;
    const pid_t vagant = startLauncherOnTheDrive(f, processes);
    ASSERT_GT(vagant, 0);
    ASSERT_TRUE(driveOpenAsZ(f));

    MainProgramStart start(f.fx);
    ASSERT_EQ(0, start.exitCode) << vmqtest::readFile(f.fx.sub("script.out"));
    EXPECT_EQ(1u, start.drivers.size()) << "the start took the launcher's engine for the system's";
    ASSERT_TRUE(vmqtest::statusAt(f.fx.sub("run/engine/engine.sock")));

    // The main program opens H through its engine library; an editor keeps a file of it open.
    const std::string second = f.fx.sub("stick/H.vmq");
    int64_t size = 8 * 1024;
    int32_t fsFlag = 1, reserved = 0, quick = 1, expandable = 0, cache = 0, ro = 0, force = 0;
    ASSERT_EQ(0, f.api.CreateNewVolumeEx(second.c_str(), "zweites", "H", &size, nullptr, 12, 0, 0, 0, 0, 0, 0, &fsFlag,
                                         &reserved, &quick, &reserved, &expandable));
    ASSERT_EQ(0, f.api.KalvoMountWithOffset(0, "H", second.c_str(), &cache, &ro, "zweites"));
    const std::string note = f.fx.letterLink('H') + "/notiz.txt";
    const int fd = ::open(note.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);

    ::kill(vagant, SIGTERM);
    int status = -1;
    ASSERT_EQ(vagant, ::waitpid(vagant, &status, 0));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(f.fx.letterLink('Z'))));
    // The editor saves, and what it saved is on H.
    EXPECT_EQ(7, ::pwrite(fd, "nachher", 7, 0));
    EXPECT_EQ(0, ::fsync(fd));
    ::close(fd);
    EXPECT_EQ("nachher", vmqtest::readFile(note));
    EXPECT_EQ(0, f.api.UnMount("H", &force));
}

// A launcher that is killed leaves no drive open: its engine closes the drive, keeping what was
// written on it, and ends within seconds; the next start opens the drive again.
TEST(VagantProgram, EngineOfAKilledLauncherClosesItsDriveAndEnds)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Drives);
    vmqtest::LauncherFixture f;
    Processes processes;
    pid_t engine = -1;
    const pid_t vagant = launcherThatWroteOnItsDrive(f, processes, engine);
    ASSERT_GT(vagant, 0);
    ASSERT_GT(engine, 0);

    ::kill(vagant, SIGKILL);
    ASSERT_EQ(vagant, ::waitpid(vagant, nullptr, 0));
    EXPECT_TRUE(waitUntil([&] { return sessionEngines(processes.privateFolder).empty(); }, 10s))
        << "the engine outlived its launcher";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(f.fx.letterLink('Z'))));
    EXPECT_FALSE(mounted(f.fx.mountPoint('Z')));

    const pid_t next = startLauncherOnTheDrive(f, processes);
    ASSERT_GT(next, 0);
    EXPECT_TRUE(waitUntil([&] {
        return sessionEngines(processes.privateFolder).size() == 1
            && vmqtest::readFile(f.fx.letterLink('Z') + "/neu.txt") == "gerettet";
    }, 60s));
    ::kill(next, SIGTERM);
    ASSERT_EQ(next, ::waitpid(next, nullptr, 0));
}

// The launcher started again while the engine of its killed run still holds the drive (it has not
// seen its launcher go): the new start closes that engine's drive, then opens it with its own.
TEST(VagantProgram, NextStartClosesTheDriveALeftoverEngineStillHolds)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Drives);
    vmqtest::LauncherFixture f;
    Processes processes;
    pid_t engine = -1;
    const pid_t vagant = launcherThatWroteOnItsDrive(f, processes, engine);
    ASSERT_GT(vagant, 0);
    ASSERT_GT(engine, 0);
    ::kill(engine, SIGSTOP);
    ::kill(vagant, SIGKILL);
    ASSERT_EQ(vagant, ::waitpid(vagant, nullptr, 0));

    const pid_t next = startLauncherOnTheDrive(f, processes);
    ASSERT_GT(next, 0);
    // The drive is served by the new start's own engine, with what was written before.
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<pid_t> running = sessionEngines(processes.privateFolder);
        return running.size() == 1 && running[0] != engine
            && vmqtest::readFile(f.fx.letterLink('Z') + "/neu.txt") == "gerettet";
    }, 60s)) << "the leftover engine still runs";
    ::kill(next, SIGTERM);
    ASSERT_EQ(next, ::waitpid(next, nullptr, 0));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(f.fx.letterLink('Z'))));
}
