// The one writer of files that must be whole or not there (the driver's drive list, the service
// status file): what it leaves behind when it works and when a step fails.

#include <gtest/gtest.h>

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

namespace {

using vmq::contracts::writeFileAtomically;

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
    EXPECT_FALSE(exists(path + ".tmp"));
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
    EXPECT_FALSE(exists(folder + ".tmp"));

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
