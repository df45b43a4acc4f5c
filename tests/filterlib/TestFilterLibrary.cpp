// The built filter library, bound as the main program binds it, against a recording port.

#include "support/MachineNeeds.h"
#include "RecordingPort.h"
#include "support/TempSystemRoot.h"

#include "core/VMQFilterEngine.h"
#include "filterlib/FilterMessages.h"
#include "filterlib/FilterPort.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace vmq;
using namespace vmq::filter;

namespace {

std::u16string u16(const std::string& s) { return fromUtf8(s); }

// Reads UTF-16 units in host order from offset until a zero unit or the packet's end; a trailing
// odd byte is ignored, and an empty field gives an empty string.
std::u16string fieldAt(const std::vector<uint8_t>& packet, size_t offset)
{
    std::u16string out;
    for (size_t i = offset; i + 1 < packet.size(); i += 2) {
        char16_t c;
        std::memcpy(&c, &packet[i], 2);
        if (!c)
            break;
        out.push_back(c);
    }
    return out;
}

// memcpy reads the unaligned value in host order without breaking alignment rules.
uint32_t u32At(const std::vector<uint8_t>& packet, size_t offset)
{
    uint32_t v;
    std::memcpy(&v, &packet[offset], 4);
    return v;
}

uint16_t u16At(const std::vector<uint8_t>& packet, size_t offset)
{
    uint16_t v;
    std::memcpy(&v, &packet[offset], 2);
    return v;
}

class FilterLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The library is loaded through the engine, which the first test checks against the export
        // list.
        filter = TVMQFilterEngine::Create(std::string(VMQ_BIN_DIR) + "/VMQFilter.DLL");
        ASSERT_TRUE(filter->IsLoaded());
        char real[PATH_MAX];
        // The real path is used because the library resolves the drive link, so expected paths
        // must match its resolved form.
        ASSERT_NE(::realpath(root.path().c_str(), real), nullptr);
        driveE = std::string(real) + "/drives/E";
        std::filesystem::create_directories(driveE + "/Tools");
        std::filesystem::create_directories(root.sub("dosdevices"));
        // The dosdevices link makes letter E resolve to driveE; letters with no link, such as q,
        // have no drive.
        ASSERT_EQ(::symlink(driveE.c_str(), root.sub("dosdevices/e:").c_str()), 0);
    }
    // The port is created only on demand, so tests that never call this see no listener at its
    // path.
    void startPort() { port = std::make_unique<vmqtest::RecordingPort>(filterPortPath()); }

    vmqtest::TempSystemRoot root;
    std::unique_ptr<TVMQFilterEngine> filter;
    std::unique_ptr<vmqtest::RecordingPort> port;
    std::string driveE;
};

} // namespace

TEST_F(FilterLibraryTest, ExportsExactlyTheFourteenFunctions)
{
    // nm lists the dynamic symbols the library defines, one per line, with the name as the last
    // space-separated token.
    const std::string command = "nm -D --defined-only '" + std::string(VMQ_BIN_DIR) + "/VMQFilter.DLL'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe)) {
        std::string text(line);
        const auto last = text.find_last_of(' ');
        // The name runs from after the last space up to the newline.
        names.push_back(text.substr(last + 1, text.find('\n') - last - 1));
    }
    ::pclose(pipe);
    std::vector<std::string> expected = TVMQFilterEngine::ExportNamesInBindingOrder();
    // Both lists are sorted so only the set of names is compared, not their order.
    std::sort(expected.begin(), expected.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
}

TEST_F(FilterLibraryTest, MessagesGoOutByteForByte)
{
    startPort();
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        size_t size;
        uint32_t command;
        std::function<void(const std::vector<uint8_t>&)> check;
    };
    const std::u16string appOnE = u16("e:\\Tools\\App.exe");
    const std::u16string nativeCat = u16("/usr/bin/../bin/cat");
    const std::u16string source = u16("c:\\Daten\\Projekte");
    const std::u16string target = u16("x:\\Daten\\Projekte");
    const std::u16string pattern = u16("*explorer.exe");
    const std::u16string umlaut = u16("/tmp/größe");
    const std::vector<Case> cases = {
        {"letter path becomes the mount point's path", [&] { return filter->AddAccessFlagsForProcess(appOnE.c_str(), u'g', 1); },
         536, 0,
         [&](const auto& p) {
             EXPECT_EQ(u16At(p, 8), u'G');
             // The letter path is replaced by the linked folder and upper-cased, e.g.
             // e:\Tools\App.exe becomes the upper-cased driveE followed by /TOOLS/APP.EXE.
             EXPECT_EQ(fieldAt(p, 10), upperCased(u16(driveE + "/Tools/App.exe")));
             // The path field spans offsets 10 to 529, 260 units, so offset 530 is the zero just
             // past it, followed by the flags at 532.
             EXPECT_EQ(u16At(p, 530), 0);
             EXPECT_EQ(u32At(p, 532), 1u);
         }},
        {"pattern stays as given", [&] { return filter->AddAccessFlagsForProcess(pattern.c_str(), u'G', 2); }, 536, 0,
         [&](const auto& p) {
             EXPECT_EQ(fieldAt(p, 10), u"*EXPLORER.EXE");
             EXPECT_EQ(u32At(p, 532), 2u);
         }},
        {"native path is resolved", [&] { return filter->RemoveAccessFlagsForProcess(nativeCat.c_str(), u'e'); }, 536, 1,
         [&](const auto& p) {
             char real[PATH_MAX];
             // realpath removes the /usr/bin/.. step, so the expected path is the resolved one.
             ASSERT_NE(::realpath("/usr/bin/cat", real), nullptr);
             EXPECT_EQ(fieldAt(p, 10), upperCased(u16(real)));
             EXPECT_EQ(u16At(p, 8), u'E');
             EXPECT_EQ(u32At(p, 532), 0u);
         }},
        {"upper-casing is one to one", [&] { return filter->RemoveAccessFlagsForProcess(umlaut.c_str(), u'e'); }, 536, 1,
         [&](const auto& p) { EXPECT_EQ(fieldAt(p, 10), u"/TMP/GRÖßE"); }},
        {"drive rules removed by letter", [&] { return filter->RemoveAccessFlagsForDrive(u'g'); }, 536, 5,
         [&](const auto& p) {
             EXPECT_EQ(u16At(p, 8), u'G');
             // Removing by drive sends the letter with an empty path.
             EXPECT_EQ(fieldAt(p, 10), u"");
             EXPECT_EQ(u32At(p, 532), 0u);
         }},
        {"redirection paths only upper-cased", [&] { return filter->AddReparseData(source.c_str(), target.c_str()); }, 1048, 2,
         [&](const auto& p) {
             // The second path field starts at 528, 520 bytes after the first at 8, which gives 8
             // + 2 × 520 = 1048 bytes.
             EXPECT_EQ(fieldAt(p, 8), u"C:\\DATEN\\PROJEKTE");
             EXPECT_EQ(fieldAt(p, 528), u"X:\\DATEN\\PROJEKTE");
         }},
        {"redirection removed by its source", [&] { return filter->RemoveReparseData(source.c_str()); }, 1048, 3,
         [&](const auto& p) {
             EXPECT_EQ(fieldAt(p, 8), u"C:\\DATEN\\PROJEKTE");
             EXPECT_EQ(fieldAt(p, 528), u"");
         }},
        {"drive's redirections: letter alone in the second path", [&] { return filter->RemoveReparseDataForDrive(u'h'); },
         1048, 8,
         [&](const auto& p) {
             EXPECT_EQ(fieldAt(p, 8), u"");
             EXPECT_EQ(fieldAt(p, 528), u"H");
         }},
        {"clear has no payload", [&] { return filter->ClearReparseData(); }, 8, 7, [](const auto&) { }},
    };
    // Each call must add exactly one packet, with the expected size and command word and a zero
    // second header word.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = port->packets().size();
        EXPECT_EQ(c.call(), 0);
        const auto packets = port->packets();
        ASSERT_EQ(packets.size(), before + 1);
        const auto& p = packets.back();
        ASSERT_EQ(p.size(), c.size);
        EXPECT_EQ(u32At(p, 0), c.command);
        EXPECT_EQ(u32At(p, 4), 0u);
        c.check(p);
    }
}

TEST_F(FilterLibraryTest, RepliesAreCopiedOnlyOnSuccess)
{
    startPort();
    // Four reply bytes that the library reads back as the version 7.
    port->answer(0, {7, 0, 0, 0});
    uint32_t version = 0;
    EXPECT_EQ(filter->GetVolumeMinifilterVersion(&version), 0);
    EXPECT_EQ(version, 7u);
    // A version request is the 8-byte header plus a 4-byte field.
    EXPECT_EQ(port->packets().back().size(), 12u);

    std::vector<uint8_t> list(10408, 0);
    // Byte 4 of the reply lands in reply.Count, so the list reports 3 entries.
    list[4] = 3;
    port->answer(0, list);
    RestrictedProcessListReply reply {};
    reply.DriveLetter = u'G';
    EXPECT_EQ(filter->GetRestrictedProcessListForDrive(&reply), 0);
    EXPECT_EQ(reply.Count, 3u);
    const auto sent = port->packets().back();
    // The request carries a buffer as large as the whole reply after its header, with the letter
    // at offset 8.
    ASSERT_EQ(sent.size(), 8u + 10408u);
    EXPECT_EQ(u32At(sent, 0), 9u);
    EXPECT_EQ(u16At(sent, 8), u'G');

    // A failing status with reply bytes: the result is the status, and version keeps 42 because
    // nothing is copied.
    port->answer(static_cast<int32_t>(0x80070005), {9, 9, 9, 9});
    version = 42;
    EXPECT_EQ(filter->GetVolumeMinifilterVersion(&version), static_cast<int32_t>(0x80070005));
    EXPECT_EQ(version, 42u);

    std::vector<uint8_t> reparse(8324, 0);
    reparse[0] = 1;
    port->answer(0, reparse);
    ReparseDataReply entries {};
    EXPECT_EQ(filter->GetReparseData(&entries), 0);
    EXPECT_EQ(entries.Count, 1u);
    EXPECT_EQ(port->packets().back().size(), 8u + 8324u);
}

TEST_F(FilterLibraryTest, OverLongPathsAreRefusedAndNothingIsSent)
{
    startPort();
    // 259 characters plus the terminating zero fill the 260-unit field; 260 characters do not.
    const std::u16string longPattern = u"*" + std::u16string(259, u'a');
    const std::u16string fits = u"*" + std::u16string(258, u'a');
    const std::u16string longLetterPath = u16("e:\\") + std::u16string(250, u'b');
    EXPECT_EQ(filter->AddAccessFlagsForProcess(longPattern.c_str(), u'G', 1), kPathTooLong);
    EXPECT_EQ(filter->AddAccessFlagsForProcess(longLetterPath.c_str(), u'G', 1), kPathTooLong); // long after conversion
    EXPECT_EQ(filter->AddReparseData(longPattern.c_str(), u"X:\\A"), kPathTooLong);
    EXPECT_EQ(filter->AddReparseData(u"C:\\A", longPattern.c_str()), kPathTooLong);
    EXPECT_EQ(filter->RemoveReparseData(longPattern.c_str()), kPathTooLong);
    // Every refusal happens before sending, so the port sees no packet until the fitting pattern
    // goes out.
    EXPECT_TRUE(port->packets().empty());
    EXPECT_EQ(filter->AddAccessFlagsForProcess(fits.c_str(), u'G', 1), 0);
    EXPECT_EQ(port->packets().size(), 1u);
}

TEST_F(FilterLibraryTest, WithoutTheMinifilterNothingChanges)
{
    uint32_t version = 42;
    // No port was started, so the connection fails; the result follows the 0x8007 rule for code 2,
    // and the output keeps 42.
    EXPECT_EQ(filter->GetVolumeMinifilterVersion(&version), static_cast<int32_t>(0x80070002));
    EXPECT_EQ(version, 42u);
    EXPECT_EQ(filter->RemoveReparseDataForDrive(u'G'), static_cast<int32_t>(0x80070002));
    // A letter with no drive behind it.
    EXPECT_EQ(filter->AddAccessFlagsForProcess(u"q:\\app.exe", u'G', 1), kInvalidDrive);
}

TEST_F(FilterLibraryTest, PortTheCallerMayNotOpenIsAccessDenied)
{
    // The test needs a second user id, so it is skipped on machines without one.
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::OtherUid);
    startPort();
    ::chmod(filterPortPath().c_str(), 0600);
    const pid_t child = ::fork();
    if (child == 0) {
        // The child drops group and user ids, real, effective and saved, and exits 2 if it cannot;
        // exit 1 means the result was wrong.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        uint32_t version = 0;
        ::_exit(filter->GetVolumeMinifilterVersion(&version) == static_cast<int32_t>(0x80070005) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The refused child never reached the socket, so nothing was recorded.
    EXPECT_TRUE(port->packets().empty());
}

// A broken INF beside the program: the installing export answers with an error code instead of
// taking its caller down.
TEST_F(FilterLibraryTest, InstallingFromABrokenInfAnswersAnErrorCode)
{
    // The export is loaded directly by name, without the engine's binding.
    void* library = ::dlopen((std::string(VMQ_BIN_DIR) + "/VMQFilter.DLL").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    using Install = int32_t (*)();
    const auto install = reinterpret_cast<Install>(::dlsym(library, "InstallFilter"));
    ASSERT_NE(install, nullptr);
    const std::string program = root.sub("program");
    std::filesystem::create_directories(program);
    char previous[PATH_MAX];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    // The INF is written into the working directory, so the test moves there and restores the old
    // directory afterwards.
    ASSERT_EQ(::chdir(program.c_str()), 0);
    const std::pair<const char*, int32_t> cases[] = {
        {"[DefaultInstall.Services]\nAddService = Flt,,S\n[S]\nStartType = %START%\n", kInvalidData},
        {"[DefaultInstall.Services]\nAddService = Flt,,S\n[S]\nErrorControl = %99999999999%\n", kInvalidData},
        {nullptr, kFileNotFound},
    };
    for (const auto& [inf, expected] : cases) {
        // Each round starts with no INF, so the last case finds none and expects kFileNotFound.
        std::filesystem::remove(program + "/VMQuorFlt.inf");
        if (inf)
            std::ofstream(program + "/VMQuorFlt.inf") << "[DefaultInstall]\n" << inf;
        EXPECT_EQ(install(), expected) << (inf ? inf : "no INF");
    }
    ASSERT_EQ(::chdir(previous), 0);
    ::dlclose(library);
}
