// Where a program named without a folder is found: only along the absolute entries of PATH, never
// in the current folder, whatever relative or empty entries PATH holds.

#include "platform/ProgramLookup.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

void program(const std::string& path, mode_t mode = 0755)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), mode);
}

// PATH and the current folder as a test sets them, and back afterwards.
struct Surroundings {
    std::optional<std::string> path;
    std::string folder = fs::current_path().string();
    Surroundings()
    {
        if (const char* p = std::getenv("PATH"))
            path = p;
    }
    ~Surroundings()
    {
        if (path)
            ::setenv("PATH", path->c_str(), 1);
        else
            ::unsetenv("PATH");
        fs::current_path(folder);
    }
};

} // namespace

TEST(ProgramLookup, OnlyAbsolutePathEntriesCount)
{
    vmqtest::TempSystemRoot root;
    Surroundings keep;
    const std::string bin = root.sub("bin"), here = root.sub("hier");
    program(bin + "/werkzeug");
    program(bin + "/nurlesbar", 0644);
    fs::create_directories(bin + "/ordner");
    // What lies in the current folder, and below it, under the names PATH might lead to.
    program(here + "/fremd");
    program(here + "/werkzeug");
    program(here + "/sub/fremd");
    fs::current_path(here);

    struct Row {
        std::string path, name, found;
    };
    const std::vector<Row> rows = {
        { bin + ":.", "werkzeug", bin + "/werkzeug" },
        { bin + ":.", "fremd", "" },
        { ".:" + bin, "werkzeug", bin + "/werkzeug" }, // "." first: still not the current folder's
        { bin + "::/nirgends", "fremd", "" },          // an empty entry
        { ":" + bin, "fremd", "" },
        { bin + ":", "fremd", "" },
        { "", "fremd", "" },
        { "sub:" + bin, "fremd", "" },                 // a relative entry
        { "./sub", "fremd", "" },
        { bin + "//", "werkzeug", bin + "/werkzeug" },
        { bin, "nurlesbar", "" },                      // not executable
        { bin, "ordner", "" },                         // a folder
        { bin, "", "" },
        { "/nirgends", bin + "/werkzeug", bin + "/werkzeug" }, // a path stays a path
        { "/nirgends", bin + "/nurlesbar", "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("PATH=" + row.path + " name=" + row.name);
        ::setenv("PATH", row.path.c_str(), 1);
        EXPECT_EQ(vmq::FindProgram(row.name), row.found);
        EXPECT_EQ(vmq::FindProgram(QString::fromStdString(row.name)).toStdString(), row.found);
    }
    // Without PATH, the system's default path.
    ::unsetenv("PATH");
    EXPECT_FALSE(vmq::FindProgram(std::string("sh")).empty());
    EXPECT_EQ(vmq::FindProgram(std::string("fremd")), "");
    EXPECT_EQ(vmq::FindProgramIn("werkzeug", { "hier", ".", bin }), bin + "/werkzeug");
    EXPECT_EQ(vmq::FindProgramIn("fremd", { "", ".", "sub" }), "");
}

TEST(ProgramLookup, AProgramFoundNowhereIsNotStarted)
{
    vmqtest::TempSystemRoot root;
    Surroundings keep;
    const std::string here = root.sub("hier");
    program(here + "/fremd");
    fs::current_path(here);
    ::setenv("PATH", "/usr/bin:/bin:.", 1);
    qint64 pid = 0;
    EXPECT_FALSE(vmq::StartProgramDetached("fremd", {}, QString(), &pid));
    EXPECT_EQ(pid, 0);
}
