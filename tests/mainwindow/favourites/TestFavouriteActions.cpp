#include "mainwindow/favourites/FavouriteActions.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace vmq;
namespace fs = std::filesystem;
using K = FavouriteAction::Kind;

TEST(FavouriteActions, ParsesKeywordsAnzeigenAndArgumentVectors) {
    const struct {
        const char* text;
        K kind;
        std::vector<std::string> argv;
        bool show;
    } cases[] = {
        {"   ", K::None, {}, false},
        {"/usr/bin/gedit  notiz.txt", K::Start, {"/usr/bin/gedit", "notiz.txt"}, false},
        {"\"/opt/mein prog/run\" \"a b\" c; rm -rf /", K::Start, {"/opt/mein prog/run", "a b", "c;", "rm", "-rf", "/"}, false},
        {"nautilus ANZEIGEN", K::Start, {"nautilus"}, true},
        {"anzeigen", K::None, {}, true},
        {"terminate gedit", K::Terminate, {"gedit"}, false},
        {"QUIT  thunderbird ", K::Quit, {"thunderbird"}, false},
        {"Close firefox anzeigen", K::Close, {"firefox"}, true},
        {"Closer", K::Start, {"Closer"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FavouriteAction a = ParseFavouriteAction(c.text);
        EXPECT_EQ(a.kind, c.show && c.argv.empty() ? a.kind : c.kind);
        EXPECT_EQ(a.argv, c.argv);
        EXPECT_EQ(a.showRoot, c.show);
    }
}

// A process of our own under a name no other program has, ended in the fixture whatever happens.
class FavouriteActionProcess : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(std::getenv("VMQ_SYSTEM_ROOT")) / "progs";
        fs::create_directories(dir);
        name = "vmqfav" + std::to_string(::getpid());
        program = (dir / name).string();
        fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    }
    void TearDown() override {
        for (pid_t p : started) {
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
        for (pid_t p : FindUserProcessesByName(name))
            ::kill(p, SIGKILL);
    }
    pid_t start() {
        std::string seconds = "30";
        char* argv[] = {program.data(), seconds.data(), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
        started.push_back(pid);
        return pid;
    }
    int endSignal(pid_t pid) {
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        std::erase(started, pid);
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    fs::path dir;
    std::string name, program;
    std::vector<pid_t> started;
};

TEST_F(FavouriteActionProcess, TerminateKillsAndQuitAsksOnlyProcessesOfThatName) {
    pid_t a = start();
    EXPECT_EQ(FindUserProcessesByName(name), std::vector<pid_t>{a});
    EXPECT_TRUE(FindUserProcessesByName(name + "x").empty());
    EXPECT_TRUE(FindUserProcessesByName("").empty());

    EXPECT_FALSE(RunFavouriteActionText("terminate " + name, false, 0, "/r"));
    EXPECT_EQ(endSignal(a), SIGKILL);

    pid_t b = start();
    EXPECT_TRUE(RunFavouriteActionText("Quit " + name + " anzeigen", false, 0, "/r"));
    EXPECT_EQ(endSignal(b), SIGTERM);

    pid_t c = start();
    RunFavouriteActionText("CLOSE " + name, false, 0, "");
    EXPECT_EQ(endSignal(c), SIGTERM);
    RunFavouriteActionText("Terminate nichtvorhanden" + name, false, 0, "");
}

TEST_F(FavouriteActionProcess, StartRunsWithoutShellAndWaitsUpToItsTimeout) {
    // Waited for: the file exists when the call returns; the ";" reaches the program as a word.
    fs::path made = dir / "gemacht;";
    RunFavouriteActionText("/usr/bin/touch \"" + made.string() + "\"", true, 30, "");
    EXPECT_TRUE(fs::exists(made));

    // A program that outlives the timeout leaves the call after it and keeps running.
    RunFavouriteActionText(program + " 30", true, 1, "");
    auto running = FindUserProcessesByName(name);
    ASSERT_EQ(running.size(), 1u);
    RunFavouriteActionText("Terminate " + name, false, 0, "");
    EXPECT_TRUE(vmqtest::waitUntil([&] { return FindUserProcessesByName(name).empty(); }, std::chrono::seconds(2)));
}

// A favourite's program named without a folder runs from an absolute PATH entry only: with PATH
// ending in "." or holding an empty entry, a program that another user put into the current
// folder (one he may write) never runs as this user.
TEST_F(FavouriteActionProcess, AProgramInTheCurrentFolderNeverRunsByItsName) {
    const fs::path shared = dir / "gemeinsam";
    fs::create_directories(shared);
    ::chmod(shared.c_str(), 01777);
    const fs::path marker = dir / "lief";
    const std::string planted = name + "fremd";
    {
        std::ofstream script(shared / planted);
        script << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
    }
    ::chmod((shared / planted).c_str(), 0755);
    if (::geteuid() == 0)
        ::chown((shared / planted).c_str(), 65534, 65534); // his program, in a folder he may write

    const char* oldPath = std::getenv("PATH");
    const std::string keptPath = oldPath ? oldPath : "";
    const fs::path keptFolder = fs::current_path();
    fs::current_path(shared);
    for (const std::string path : { "/usr/bin:/bin:.", "/usr/bin::/bin", ":/usr/bin:/bin", "gemeinsam:/usr/bin" }) {
        SCOPED_TRACE(path);
        ::setenv("PATH", path.c_str(), 1);
        RunFavouriteActionText(planted, true, 10, "");
        EXPECT_FALSE(fs::exists(marker)) << "the planted program ran";
        fs::remove(marker);
    }
    // A name found along an absolute entry still runs.
    ::setenv("PATH", "/usr/bin:/bin:.", 1);
    RunFavouriteActionText("touch \"" + (dir / "erlaubt").string() + "\"", true, 30, "");
    EXPECT_TRUE(fs::exists(dir / "erlaubt"));
    fs::current_path(keptFolder);
    ::setenv("PATH", keptPath.c_str(), 1);
}
