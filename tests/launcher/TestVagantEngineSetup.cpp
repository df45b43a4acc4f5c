/*
 * Tests the engine installation the launcher carries. Both embedded engine stores hold the built
 * installer as item 0. As administrator, answering Yes to the offer makes the session extract and
 * start that installer with no arguments. The started copy then installs and uninstalls the engine
 * silently in the test's system root.
 */
#include "support/MachineNeeds.h"
#include "launcher/VagantSession.h"

#include "installer/TmxStorage.h"
#include "installer/TmxStoredItem.h"
#include "platform/CommandRunner.h"
#include "platform/DialogSeam.h"
#include "platform/RegistryHive.h"

#include "LauncherFixture.h"
#include "installer/InstallerFixture.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Reads the whole file in binary. A file that cannot be opened gives an empty string.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(VagantEngineSetup, TheInstallerIsTheFirstItemOfBothEngineStores)
{
    // Item 0 of each store must be FullEngine, named VMQVaRW8Engine.exe, with exactly the size of
    // the built VMQInstaller.
    for (const char* name : {"Engine_GE", "Engine10"}) {
        vmq::TmxStorage store;
        std::string error;
        ASSERT_TRUE(store.LoadFromEmbedded(name, &error)) << error;
        vmq::TmxStoredItem* first = store.StoredItemAt(0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->Name(), "FullEngine");
        EXPECT_EQ(first->FileName(), "VMQVaRW8Engine.exe");
        EXPECT_EQ(first->FileSize(), std::filesystem::file_size(std::string(VMQ_BIN_DIR) + "/VMQInstaller"));
    }
}

// As root the launcher offers a permanent installation; "Yes" starts the installer it carries,
// which installs the engine for every user.
TEST(VagantEngineSetup, YesStartsTheCarriedInstaller)
{
    // The skip check runs before the LauncherFixture below is built, so nothing is prepared on
    // machines without drive support.
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Drives);
    vmqtest::LauncherFixture f;
    // Its destructor runs on every exit from the test, including after a failed ASSERT, and kills
    // the services that the installs recorded.
    struct StopServices {
        ~StopServices() { installertest::killRecordedServices(); }
    } stopServices;
    const std::string launcher = f.fx.sub("stick/VMQuorVagant");
    vmqtest::writeFile(launcher, "a launcher without a drive behind it");
    std::vector<std::string> started;
    // The launcher removes its folder once the installer runs; a running program keeps its file,
    // which the copy here stands in for.
    const std::string running = f.fx.sub("running-installer");
    vmq::VagantSession::Environment env;
    env.ownExecutable = launcher;
    env.isAdministrator = [] { return true; };
    // copy_file reports false when the copy fails or the target already exists. That turns into a
    // failed start, and ec keeps it from throwing.
    env.startProcess = [&](const std::string& program, const std::vector<std::string>& arguments) {
        started.push_back(program);
        EXPECT_TRUE(arguments.empty());
        std::error_code ec;
        return std::filesystem::copy_file(program, running, ec);
    };
    env.openPath = [](const std::string&, std::function<void()>) { return true; };
    vmq::ScriptedDialogs dialogs;
    // Every message box the session shows is answered Yes.
    dialogs.answer(vmq::mrYes);
    vmq::VagantSession session(env);
    // After the offer, the session ends instead of opening the drive.
    EXPECT_EQ(session.Start({"-v=" + f.drive}), vmq::VagantStart::EndAfterMessage);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.messages()[0].text.startsWith(QString::fromUtf8("Möchten Sie die Velmorande Vagant Engine dauerhaft")));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(std::filesystem::path(started[0]).filename(), "VMQVaRW8Engine.exe");
    // The extracted installer is byte for byte the built VMQInstaller.
    EXPECT_EQ(slurp(running), slurp(std::string(VMQ_BIN_DIR) + "/VMQInstaller"));
    // The launcher removed the extracted file; only the copy made at start remains.
    EXPECT_FALSE(std::filesystem::exists(started[0]));

    // What was started installs the engine (silently here: no one clicks in a test).
    EXPECT_EQ(vmq::CommandRunner::system().run({running, "-s"}), 0);
    // The silent install places ZORA19.dll under the root's system32 and registers the service
    // key.
    EXPECT_TRUE(std::filesystem::exists(f.fx.sub("system32/ZORA19.dll")));
    EXPECT_TRUE(vmq::Registry::keyExists(vmq::RegistryRoot::LocalMachine,
                                         "SYSTEM\\CurrentControlSet\\Services\\VMQE8Quor"));
    // With -u added, the same program uninstalls, and the library is gone afterwards.
    EXPECT_EQ(vmq::CommandRunner::system().run({running, "-s", "-u"}), 0);
    EXPECT_FALSE(std::filesystem::exists(f.fx.sub("system32/ZORA19.dll")));
}

} // namespace
