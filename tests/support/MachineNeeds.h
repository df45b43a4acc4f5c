#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace vmqtest {

// What a test needs of the machine beyond a process of its own.
enum class Need {
    Root,        // root itself (mounts, services, /run)
    OtherUid,    // acting as another user (setresuid in a child)
    Fuse,        // /dev/fuse for the drives
    LoopDevices, // loop devices for partitioned images
    Fanotify,    // a fanotify group with permission events
    MountNamespace, // a private mount namespace of a child
    Drives,      // the engine's drive daemon as root: loop devices and /dev/fuse
};

// One line saying what this machine lacks of `needs`, or empty when it has all.
std::string missingOnMachine(std::initializer_list<Need> needs);

} // namespace vmqtest

// Skips the test (from a test body or SetUp) with one line when the machine lacks one of the needs.
// The test's CMake entry carries the label `machine`.
#define VMQ_SKIP_UNLESS_MACHINE(...)                                                                     \
    do {                                                                                                 \
        const std::string vmqMissing = ::vmqtest::missingOnMachine({ __VA_ARGS__ });                     \
        if (!vmqMissing.empty())                                                                         \
            GTEST_SKIP() << vmqMissing;                                                                  \
    } while (0)
