#pragma once

// A system root with nothing installed, the installer's stores as the program carries them,
// and the clean-up of whatever an install started there.

#include "support/MachineNeeds.h"
#include "support/WaitUntil.h"
#include "installer/EngineInstaller.h"
#include "installer/InstallerStores.h"
#include "platform/AtomicFile.h"
#include "platform/CaselessPath.h"
#include "platform/DialogSeam.h"
#include "platform/ServiceManager.h"
#include "platform/SystemRoot.h"

#include "outside/engine/DriverFixture.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

namespace installertest {

class RecordingHost : public vmq::InstallerHost {
public:
    QStringList log;
    int clears = 0;
    void ClearLog() override
    {
        ++clears;
        log.clear();
    }
    void AppendLog(const QString& line) override { log << line; }
};

struct FileFacts {
    bool exists = false;
    mode_t mode = 0;
    uid_t uid = 99;
    ino_t inode = 0;
    bool regular = false;
};

inline FileFacts facts(const std::string& path)
{
    struct stat st {};
    FileFacts f;
    if (::lstat(path.c_str(), &st) != 0)
        return f;
    f.exists = true;
    f.mode = st.st_mode & 07777;
    f.uid = st.st_uid;
    f.inode = st.st_ino;
    f.regular = S_ISREG(st.st_mode);
    return f;
}

// Kills what the root's service records name: a test's engine never outlives it.
inline void killRecordedServices()
{
    const std::string folder = vmq::serviceRecordFolder();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* e = ::readdir(dir)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".pid") == 0) {
            std::ifstream in(folder + "/" + n);
            long pid = 0;
            in >> pid;
            if (pid > 1 && pid != ::getpid()) {
                ::kill(static_cast<pid_t>(pid), SIGTERM);
                vmqtest::waitUntil([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; });
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        }
    }
    ::closedir(dir);
}

inline std::vector<std::string> extractionFolders()
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(vmq::SystemRoot::tempFolder(), ec))
        if (e.path().filename().string().rfind("VMQInstaller-", 0) == 0)
            found.push_back(e.path().string());
    return found;
}

class InstallerFixture : public ::testing::Test {
protected:
    vmqtest::DriverFixture fx; // the root and its cheap key cost; its own daemon stays unused
    vmq::InstallerStores stores;
    RecordingHost host;
    vmq::ScriptedDialogs dialogs;
    std::string copySource = fx.sub("installer-program");

    InstallerFixture()
    {
        // A shared temporary folder, as /tmp is: other users' runs write there too.
        EXPECT_TRUE(vmq::SystemRoot::ensureFolder(vmq::SystemRoot::tempFolder()));
        ::chmod(vmq::SystemRoot::tempFolder().c_str(), 01777);
        EXPECT_TRUE(vmq::AtomicFile::write(copySource, "the installer program", nullptr, 0755));
    }
    void SetUp() override { VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Drives); }
    ~InstallerFixture() override
    {
        killRecordedServices();
        vmqtest::detachMountsBelow(fx.root());
    }

    vmq::InstallerSetup setup()
    {
        vmq::InstallerSetup s;
        s.ownExecutable = copySource;
        s.publisher = "Velmorande Test";
        return s;
    }

    // One run of the installer's start-up, as the program does it; the exit code.
    int run(const QStringList& parameters, vmq::InstallerSetup s)
    {
        vmq::EngineInstaller rules(stores.EngineN, stores.Engine10, host, std::move(s));
        rules.FormCreate(parameters);
        return rules.InstallerExitCode();
    }
    int run(const QStringList& parameters) { return run(parameters, setup()); }

    std::string systemFile(const std::string& name) const { return fx.sub("system32/" + name); }
    // "Drivers" and "drivers" are one folder to the installer and the service table.
    std::string driverFile(const std::string& name) const
    {
        return vmq::resolveCaseless(fx.sub("system32"), "drivers/" + name);
    }
};

} // namespace installertest
