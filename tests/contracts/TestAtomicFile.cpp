// The one writer of files that must be whole or not there (the driver's drive list, the service
// status file): what it leaves behind when it works and when a step fails.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "contracts/AtomicFile.h"
#include "contracts/ServiceStatusFile.h"
#include "support/TempSystemRoot.h"

// The test binary's own fsync: the n-th call from now fails with EIO when armed, every other
// call goes to the system's.
namespace {
int failingFsyncCountdown = 0;
}

extern "C" int fsync(int fd)
{
    if (failingFsyncCountdown > 0 && --failingFsyncCountdown == 0) {
        errno = EIO;
        return -1;
    }
    using Fsync = int (*)(int);
    static const Fsync system = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    return system ? system(fd) : (errno = ENOSYS, -1);
}

namespace {

using vmq::contracts::writeFileAtomically;

// The names in a folder, but for the one given.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

class AtomicFileTest : public ::testing::Test {
protected:
    vmqtest::TempSystemRoot root;
};

TEST_F(AtomicFileTest, ReplacesTheFileWholeWithItsMode)
{
    const std::string path = root.sub("liste.state");
    std::string error = "alt";
    ASSERT_TRUE(writeFileAtomically(path, "erste\n", 0600, error)) << error;
    ASSERT_TRUE(writeFileAtomically(path, "zweite\n", 0600, error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(readAll(path), "zweite\n");
    EXPECT_EQ(namesIn(root.path()), std::vector<std::string> { "liste.state" }) << "a temporary file was left";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A step that fails is reported with the target's name, the old file stays as it was and no
// temporary file is left.
TEST_F(AtomicFileTest, AFailedStepIsReportedAndChangesNothing)
{
    // The target is a folder: the text is written and flushed, the rename fails.
    const std::string folder = root.sub("ordner");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(std::ofstream(folder + "/drin") << "x");
    std::string error;
    EXPECT_FALSE(writeFileAtomically(folder, "text", 0644, error));
    EXPECT_NE(error.find("cannot rename"), std::string::npos) << error;
    EXPECT_NE(error.find(folder), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(namesIn(root.path()), std::vector<std::string> { "ordner" }) << "a temporary file was left";

    // A folder the writer may not write to: nothing is created.
    const std::string locked = root.sub("gesperrt");
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    const std::string inLocked = locked + "/status";
    ASSERT_TRUE(std::ofstream(inLocked) << "alt");
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    pid_t child = ::fork();
    if (child == 0) {
        // Root writes into any folder: as root the writer becomes nobody; anyone else is refused as he is.
        if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(2);
        std::string e;
        bool written = writeFileAtomically(inLocked, "neu", 0644, e);
        ::_exit(!written && e.find("cannot create") != std::string::npos && e.find(inLocked) != std::string::npos ? 0
                                                                                                                 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an unwritable folder was not reported";
    EXPECT_EQ(readAll(inLocked), "alt");
}

// A flush that fails is a failed write: the file's data would not outlive a crash. Before the
// rename the old file stays; a failed flush of the folder after it is reported as well.
TEST_F(AtomicFileTest, AFailedFlushIsAFailedWrite)
{
    const std::string folder = root.sub("fluss");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/liste.state";
    std::string error;
    ASSERT_TRUE(writeFileAtomically(path, "alt\n", 0644, error)) << error;

    failingFsyncCountdown = 1;
    EXPECT_FALSE(writeFileAtomically(path, "neu\n", 0644, error));
    EXPECT_EQ(failingFsyncCountdown, 0) << "the file was not flushed";
    EXPECT_EQ(error, "cannot flush " + path + ": " + std::strerror(EIO));
    EXPECT_EQ(readAll(path), "alt\n");
    EXPECT_EQ(namesIn(folder), std::vector<std::string> { "liste.state" }) << "a temporary file was left";

    failingFsyncCountdown = 2;
    EXPECT_FALSE(writeFileAtomically(path, "neu\n", 0644, error));
    EXPECT_EQ(failingFsyncCountdown, 0) << "the folder was not flushed";
    EXPECT_EQ(error, "cannot flush the folder of " + path + ": " + std::strerror(EIO));
    EXPECT_EQ(readAll(path), "neu\n");
    EXPECT_EQ(namesIn(folder), std::vector<std::string> { "liste.state" });
    failingFsyncCountdown = 0;
}

TEST_F(AtomicFileTest, ServiceStatusGoesWhereTheVariableSays)
{
    const std::string path = root.sub("dienst.status");
    ::unsetenv(vmq::contracts::kServiceStatusVariable);
    std::string error;
    EXPECT_TRUE(vmq::contracts::reportServiceStatus(4, 0, 0, error)) << "not a service: nothing to do";
    EXPECT_FALSE(exists(path));

    ::setenv(vmq::contracts::kServiceStatusVariable, path.c_str(), 1);
    EXPECT_TRUE(vmq::contracts::reportServiceStatus(2, 1, 3000, error)) << error;
    EXPECT_EQ(readAll(path), "2 1 3000\n");
    const std::string folder = root.sub("ordner");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ::setenv(vmq::contracts::kServiceStatusVariable, folder.c_str(), 1);
    EXPECT_FALSE(vmq::contracts::reportServiceStatus(4, 0, 0, error));
    EXPECT_NE(error.find("cannot rename"), std::string::npos) << error;
    ::unsetenv(vmq::contracts::kServiceStatusVariable);
}

} // namespace
