#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/TempSystemRoot.h"

namespace vmqtest {

// A system root of its own (with a cheap key-derivation cost) and a driver daemon serving it. Stopping is the fixture's job, also
// when a test fails half-way: the daemon is asked to stop (closing its drives), killed if it
// does not, and every mount below the root is detached.
class DriverFixture {
public:
    DriverFixture();
    ~DriverFixture();

    bool start(); // starts the daemon and waits until it answers
    void stop();
    void kill(); // kills the daemon without letting it close anything
    bool running() const { return m_pid > 0; }

    const std::string& root() const { return m_root.path(); }
    pid_t pid() const { return m_pid; }
    // What the daemon wrote to its log so far.
    std::string logText() const;
    std::string sub(const std::string& relative) const { return m_root.sub(relative); }
    std::string letterLink(char letter) const;
    // Where the daemon mounts `owner`'s drive of that letter: in the owner's own folder.
    std::string mountPoint(char letter, uid_t owner = ::geteuid()) const;

private:
    TempSystemRoot m_root;
    pid_t m_pid = -1;
};

// Makes this (child) process `uid` and `gid` alone, without supplementary groups.
bool becomeUser(uid_t uid, gid_t gid);

// A connection to the Unix socket at `path`, or -1; whether a driver there answers STATUS.
int connectToSocket(const std::string& path);
bool statusAt(const std::string& socket);

// Runs `work` in a child process under `uid` (group the same, no supplementary groups) and
// returns the numbers it produced; empty when the child failed.
std::vector<int> runAs(uid_t uid, gid_t gid, const std::function<std::vector<int>()>& work);
// The same in a child that first runs `prepare` (false: the child gives up).
std::vector<int> runInChild(const std::function<bool()>& prepare, const std::function<std::vector<int>()>& work);

// How many mounts this process sees whose mount point begins with `prefix`.
int mountsBelow(const std::string& prefix);

// Writes `text` to `path`; reads it back.
bool writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);

} // namespace vmqtest
