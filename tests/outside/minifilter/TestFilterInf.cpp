// The stand-in's two INF files run through the platform's INF section installer.

#include "support/MachineNeeds.h"
#include "platform/InstallHinfSection.h"
#include "platform/RegistryHive.h"
#include "platform/SystemRoot.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

using namespace vmq;
namespace fs = std::filesystem;

namespace {

// Changes the working directory for its lifetime and goes back when destroyed, because every INF
// path given to the installer is relative to the current folder.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& folder)
    {
        char buffer[PATH_MAX];
        // If getcwd fails, the destructor returns to "/".
        m_previous = ::getcwd(buffer, sizeof(buffer)) ? buffer : "/";
        EXPECT_EQ(::chdir(folder.c_str()), 0);
    }
    // A failure to go back is not reported.
    ~CurrentFolder() { [[maybe_unused]] int r = ::chdir(m_previous.c_str()); }

private:
    std::string m_previous;
};

} // namespace

TEST(FilterInf, InstallCopiesTheImageAndWritesTheServiceKeyUninstallTakesBoth)
{
    // The install writes a service and files under the system root, and only root may do that.
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Root);
    vmqtest::TempSystemRoot root;
    const std::string program = root.sub("program");
    fs::create_directories(program);
    // Both INF files come from the source tree: VMQuorFlt.inf installs and RURivEri.inf
    // uninstalls.
    for (const char* inf : {"VMQuorFlt.inf", "RURivEri.inf"})
        fs::copy_file(std::string(VMQ_MINIFILTER_SOURCE_DIR) + "/" + inf, program + "/" + inf);
    // The image is an executable shell script, so the test can check that the copy keeps the owner
    // execute bit.
    std::ofstream(program + "/VMQuorFlt.sys") << "#!/bin/sh\n";
    ::chmod((program + "/VMQuorFlt.sys").c_str(), 0755);
    CurrentFolder here(program);

    // The command text holds the section, a number and the INF path. Its effects are checked on
    // disk and in the machine hive.
    InstallHinfSection(nullptr, nullptr, "DefaultInstall 128 .\\VMQuorFlt.inf", 0);
    const std::string image = SystemRoot::systemFolder() + "/drivers/VMQuorFlt.sys";
    ASSERT_TRUE(fs::exists(image));
    EXPECT_TRUE((fs::status(image).permissions() & fs::perms::owner_exec) != fs::perms::none);

    // The service key's values are read back one type at a time: multi-string, expandable string,
    // string and DWORD.
    const QString key = "SYSTEM\\CurrentControlSet\\services\\VMQuorFlt";
    RegistryHive hive(RegistryRoot::LocalMachine);
    ASSERT_TRUE(hive.load());
    QStringList list;
    QString text;
    ASSERT_TRUE(hive.readMultiString(key, "DependOnService", &list));
    EXPECT_EQ(list, QStringList {"FltMgr"});
    ASSERT_TRUE(hive.readExpandString(key, "ImagePath", &text));
    EXPECT_EQ(text, "\\SystemRoot\\System32\\drivers\\VMQuorFlt.sys");
    const std::vector<std::pair<QString, QString>> texts = {
        {"Description", "Velmorande Quor Filter Driver"}, {"DisplayName", "VMQuorFlt"},
        {"Group", "FSFilter Content Screener"}};
    for (const auto& [name, expected] : texts) {
        ASSERT_TRUE(hive.readString(key, name, &text)) << name.toStdString();
        EXPECT_EQ(text, expected);
    }
    const std::vector<std::pair<QString, uint32_t>> numbers = {{"ErrorControl", 1}, {"Start", 1}, {"Tag", 5}, {"Type", 2}};
    for (const auto& [name, expected] : numbers) {
        // 99 is preset so that a read which leaves the value unset cannot pass for 0, 1, 2 or 5.
        uint32_t value = 99;
        ASSERT_TRUE(hive.readDword(key, name, &value)) << name.toStdString();
        EXPECT_EQ(value, expected) << name.toStdString();
    }
    ASSERT_TRUE(hive.readString(key + "\\Instances", "DefaultInstance", &text));
    EXPECT_EQ(text, "VMQuorFlt Instance");
    ASSERT_TRUE(hive.readString(key + "\\Instances\\VMQuorFlt Instance", "Altitude", &text));
    EXPECT_EQ(text, "265000");
    uint32_t flags = 99;
    ASSERT_TRUE(hive.readDword(key + "\\Instances\\VMQuorFlt Instance", "Flags", &flags));
    EXPECT_EQ(flags, 0u);
    EXPECT_FALSE(hive.valueExists(key, "WOW64"));

    // Uninstalling runs from the second INF and must remove both the image and the whole service
    // key.
    InstallHinfSection(nullptr, nullptr, "DefaultUninstall 128 .\\RURivEri.inf", 0);
    EXPECT_FALSE(fs::exists(image));
    // The hive is loaded again so the check sees what the uninstall left.
    ASSERT_TRUE(hive.load());
    EXPECT_FALSE(hive.keyExists(key));
}

TEST(FilterInf, MissingInfDoesNothing)
{
    // This test needs no root, because with no INF present nothing is written.
    vmqtest::TempSystemRoot root;
    CurrentFolder here(root.path());
    InstallHinfSection(nullptr, nullptr, "DefaultInstall 128 .\\VMQuorFlt.inf", 0);
    // A null command text does nothing either.
    InstallHinfSection(nullptr, nullptr, nullptr, 0);
    // The registry folder never appears, so neither call touched the hive.
    EXPECT_FALSE(fs::exists(SystemRoot::registryFolder()));
}

// An INF with values that are no numbers, folder numbers too large for one, or file names that
// leave their folder: the installer throws nothing, reports the first fault and makes no service
// of bad settings.
TEST(FilterInf, BadValuesAreReportedNotThrown)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Root); // the sound settings make a service, which only root may
    // The baseline INF copies Flt.sys to folder 12 and adds service Flt with type 2, start 1 and
    // error control 1. Each case swaps one substring to spoil it.
    const std::string good = "[DestinationDirs]\nDefaultDestDir = 12\n"
                             "[DefaultInstall]\nCopyFiles = Files\n"
                             "[DefaultInstall.Services]\nAddService = Flt,,Flt.Service\n"
                             "[Files]\nFlt.sys\n"
                             "[Flt.Service]\nServiceBinary = %12%\\Flt.sys\nServiceType = 2\nStartType = 1\nErrorControl = 1\n";
    struct Case {
        const char* what;
        std::string from, to;
        HinfResult result;
        const char* text;
        bool service; // the service is made: its own settings are sound
    };
    // A twelve-digit folder number is no fault, and the run ends Done. An undefined string, a
    // value over 32 bits or a missing install section leaves no service. A bad file name or
    // destination folder fails the run, but the service is still made.
    const Case cases[] = {
        {"the original", "", "", HinfResult::Done, "", true},
        {"a string that is not defined", "StartType = 1", "StartType = %START%", HinfResult::BadData, "StartType", false},
        {"a folder number of twelve digits", "%12%\\Flt.sys", "%99999999999%\\Flt.sys", HinfResult::Done, "", true},
        {"a number beyond 32 bits", "ServiceType = 2", "ServiceType = 0x100000000", HinfResult::BadData, "ServiceType", false},
        {"a name that climbs out", "[Files]\nFlt.sys", "[Files]\n../../../Flt.sys", HinfResult::BadData, "no file name", true},
        {"a folder that climbs out", "DefaultDestDir = 12", "DefaultDestDir = 12,..\\..\\..", HinfResult::BadData, "leaves", true},
        {"a section that is missing", "[DefaultInstall]", "[Other]", HinfResult::BadData, "DefaultInstall", false},
    };
    for (const Case& c : cases) {
        vmqtest::TempSystemRoot root;
        const std::string program = root.sub("program");
        fs::create_directories(program);
        std::string text = good;
        // Only the first occurrence is replaced, and the baseline row keeps the text unchanged.
        if (!c.from.empty())
            text.replace(text.find(c.from), c.from.size(), c.to);
        std::ofstream(program + "/Flt.inf") << text;
        std::ofstream(program + "/Flt.sys") << "image";
        CurrentFolder here(program);
        std::string error;
        EXPECT_EQ(RunHinfSection("DefaultInstall 128 .\\Flt.inf", &error), c.result) << c.what << ": " << error;
        // An empty expected text matches any error text, because find("") returns 0, so the
        // baseline only has to end Done.
        EXPECT_NE(error.find(c.text), std::string::npos) << c.what << ": " << error;
        // Checks the service key in the machine hive as the run left it.
        const bool serviceMade = Registry::keyExists(RegistryRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Flt");
        EXPECT_EQ(serviceMade, c.service) << c.what;
        // Nothing lands outside the system's folders.
        EXPECT_FALSE(fs::exists(root.path() + "/Flt.sys")) << c.what;
    }
    // Without a command text the result is BadCommand, and with an INF that is absent it is NoInf.
    // The error-text argument may be left out.
    EXPECT_EQ(RunHinfSection(nullptr), HinfResult::BadCommand);
    EXPECT_EQ(RunHinfSection("DefaultInstall 128 .\\Missing.inf"), HinfResult::NoInf);
}

// Removing a service that is not there is no fault; a removal the service table refuses is one,
// and the run says so instead of reporting it done.
TEST(FilterInf, RefusedServiceRemovalIsReported)
{
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Root); // the service table answers others with "access denied"
    // DelService with 0x200 on a service that was never installed ends Done. A name the service
    // table refuses ends Failed.
    const struct {
        const char* service;
        HinfResult result;
    } cases[] = {
        {"NeverInstalled", HinfResult::Done},
        {"Flt/Other", HinfResult::Failed}, // a name the table refuses
    };
    for (const auto& c : cases) {
        vmqtest::TempSystemRoot root;
        const std::string program = root.sub("program");
        fs::create_directories(program);
        // The uninstall section is empty apart from its services part, so the DelService line
        // alone decides the result.
        std::ofstream(program + "/Flt.inf") << "[DefaultUninstall]\n[DefaultUninstall.Services]\nDelService = "
                                            << c.service << ",0x200\n";
        CurrentFolder here(program);
        std::string error;
        EXPECT_EQ(RunHinfSection("DefaultUninstall 128 .\\Flt.inf", &error), c.result) << c.service << ": " << error;
        // Only a failed run must name the service in its error text.
        if (c.result != HinfResult::Done)
            EXPECT_NE(error.find(c.service), std::string::npos) << error;
    }
}
