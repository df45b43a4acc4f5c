#pragma once

// The minifilter stand-in running in a temporary system root, with a tmpfs mounted as drive G
// and the filter library bound as the main program binds it. Needs root.

#include "support/TempSystemRoot.h"

#include "core/VMQFilterEngine.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

namespace vmqtest {

class MinifilterFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The drive's letter form and native form of a path on it ("\Ziel" -> "G:\Ziel").
    std::string nativeOnDrive(const std::string& relative) const { return drive + relative; }
    // Letter form ("C:\tmp\...") of a native path outside the drive.
    static std::u16string letterForm(const std::string& native);
    // Runs `body` in a child as uid/gid 65534; its exit code.
    static int asNobody(const std::function<int()>& body);
    // Runs a program with arguments; its exit code (127 when it could not start).
    static int run(const std::vector<std::string>& argv);
    // What the minifilter wrote to its standard error so far.
    std::string daemonLog() const;
    // A connection to the minifilter's port that sends nothing; -1 when it failed.
    int idleConnection() const;

    TempSystemRoot root;
    std::unique_ptr<vmq::TVMQFilterEngine> filter;
    std::string realRoot;
    std::string drive; // mount point of G:
    pid_t daemon = -1;
};

} // namespace vmqtest
