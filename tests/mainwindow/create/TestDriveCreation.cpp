/*
 * Tests TDriveCreation by binding a TVMQEngine whose entry points are swapped for fakes that
 * record into the global `g` and write real files, then calling Create with a request, the new
 * key, the outer key and a progress object. The fixture resets `g`, binds every engine symbol to
 * `Unused`, and then overrides the create, property, offset and hidden-create calls. Tests
 * override more, such as the glue or the create call, when their case needs it. Because the fakes
 * leave files behind, each test can check what ends up at the target, what is left beside it and
 * what remains in the temporary folder. The progress message pump links `g.cancelWhileFormatting`
 * to the progress label, so cancellation goes through the real progress path.
 */
#include "mainwindow/common/CreationProgress.h"
#include "mainwindow/create/DriveCreation.h"
#include "mainwindow/drives/BoundDriveEngine.h"
#include "support/OtherUser.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace vmq;
namespace fs = std::filesystem;

namespace {

// What the recording engine saw and how it answers.
struct Recorded {
    // As the engine received them; the key is compared either as plain text or as its hex form.
    std::string path, key, letter;
    int64_t sizeKB = 0;
    int32_t algorithm = 0, fileSystem = 0, quick = 0, expandable = 0;
    // The order is checked by index: ID first, then QC, EP and, for expandable drives, ES.
    std::vector<std::pair<std::string, std::string>> properties; // name, value in write order
    // One entry per fake call; an empty list proves the engine was never reached, and the order
    // checks the hidden-compartment sequence.
    std::vector<std::string> calls;
    // Returned by FakeCreate, FakeCreateHidden and FakeGlue; any non-zero value makes those steps
    // fail in the tests.
    int32_t createResult = 0;
    int32_t propertyResult = 0;
    bool cancelWhileFormatting = false;
    std::string hiddenOuter, hiddenKey;
};
// A global is used because the fakes are plain function pointers with no context; the fixture
// resets it, and tests reset it again between two Create calls.
Recorded g;

// Reads the whole file; a missing file gives an empty string, because the failed stream yields no
// characters.
std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Records the arguments, writes the file, then reports progress twice; a callback answer of 100
// makes it stop and return 1.
int32_t FakeCreate(const char* path, const char* key, const char* letter, int64_t* sizeKB,
                   EngineProgressCallback callback, int32_t algorithm, int32_t, int32_t, int32_t, int32_t, int32_t,
                   int32_t, int32_t* fileSystem, int32_t*, int32_t* quick, int32_t*, int32_t* expandable)
{
    g.calls.push_back("CreateNewVolumeEx");
    g.path = path, g.key = key, g.letter = letter, g.sizeKB = *sizeKB, g.algorithm = algorithm;
    g.fileSystem = *fileSystem, g.quick = *quick, g.expandable = *expandable;
    // The file is written before any callback, so the cancel test can check that Create removes it
    // again.
    std::ofstream(path, std::ios::binary) << "neues Laufwerk";
    if (callback(0, 1, 0, 0, 0, 0, 0, 0) == 100)
        return 1;
    if (callback(0, 5, 0, 0, 0, 0, 0, 0) == 100)
        return 1;
    // This third callback is made only in the cancel case; the fixture's message pump is expected
    // to see the formatting label and request a cancel while it runs.
    if (g.cancelWhileFormatting) // the user presses the cancel button while formatting
        return callback(50, 8, 0, 0, 0, 0, 0, 0) == 100 ? 1 : 0;
    return g.createResult;
}

// Copies exactly `*length` bytes, so a value may hold zero bytes; ordinary drives must write at
// offset 0.
int32_t FakeSetProperty(const char* path, const char* name, const void* value, int32_t* length, int64_t offset)
{
    g.calls.push_back(std::string("SetNamedProperty ") + name + " " + path);
    EXPECT_EQ(offset, 0);
    g.properties.emplace_back(name, std::string(static_cast<const char*>(value), static_cast<size_t>(*length)));
    return g.propertyResult;
}

// Always answers offset 4096 and version 6; the hidden test expects that offset to reach the
// hidden create call.
int32_t FakeFindOffset(const char*, int64_t* offset, int32_t* version)
{
    g.calls.push_back("VMQTryFindVolumeOffset");
    *offset = 4096;
    *version = 6;
    return 0;
}

// Records the offset in the call text, and which key went to the outer and which to the inner
// drive.
int32_t FakeCreateHidden(const char*, const char* outer, const char* key, const char*, int64_t*,
                         EngineProgressCallback, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int64_t offset,
                         int32_t*, int32_t*, int32_t*)
{
    g.calls.push_back("CreateHiddenVolumeWithOffsetEx " + std::to_string(offset));
    g.hiddenOuter = outer;
    g.hiddenKey = key;
    return g.createResult;
}

// Every symbol resolved by Bind points here, so any entry point a test does not override returns
// 0.
int32_t Unused() { return 0; }

struct DriveCreationTest : testing::Test {
    DriveCreationTest()
    {
        g = Recorded{};
        // Only the four overridden calls do anything; the glue call is set per test.
        engine = TVMQEngine::Bind([](const char*) { return reinterpret_cast<void*>(&Unused); });
        engine->CreateNewVolumeEx = &FakeCreate;
        engine->VMQSetNamedPropertyWithOffset = &FakeSetProperty;
        engine->VMQTryFindVolumeOffset = &FakeFindOffset;
        engine->CreateHiddenVolumeWithOffsetEx = &FakeCreateHidden;
        // Built in this order because each wraps the one before; the members are declared in the
        // same order, so they are destroyed in reverse.
        bound = std::make_unique<BoundDriveEngine>(*engine);
        creation = std::make_unique<TDriveCreation>(*bound);
        creation->SetWarning([this](const QString& text) { warnings.push_back(text); });
        // Requests the cancel only when the label starts with the formatting text and ends in
        // "Prozent", so earlier progress steps are not cancelled.
        progress.SetMessagePump([this] {
            if (g.cancelWhileFormatting && progress.Display().Label.startsWith("Der Formatiervorgang") &&
                progress.Display().Label.endsWith("Prozent"))
                progress.RequestCancel();
        });
        // The target lies inside the temporary folder; the letter 'Q' reaches the engine as the
        // string "Q".
        request.Target = folder("neu.vmq");
        request.DriveLetter = 'Q';
    }

    std::string folder(const char* name) const { return dir.filePath(name).toStdString(); }
    // The keys are passed on each call, so a test may replace `key` before calling.
    TDriveCreationResult Create() { return creation->Create(request, key, outer, progress); }

    QTemporaryDir dir;
    std::unique_ptr<TVMQEngine> engine;
    std::unique_ptr<BoundDriveEngine> bound;
    std::unique_ptr<TDriveCreation> creation;
    TOperationProgress progress{TOperationProgress::Creation};
    TDriveCreationRequest request;
    SecureString key{std::string_view("neues Passwort")};
    SecureString outer{std::string_view("aeusseres")};
    std::vector<QString> warnings;
};

} // namespace

TEST_F(DriveCreationTest, AesDriveOf100MegabytesGetsItsArgumentsAndProperties)
{
    // 100 * 1048576 bytes is 104857600, which the engine receives as 102400 KB.
    request.TargetSize = 100 * 1048576;
    const TDriveCreationResult result = Create();
    ASSERT_TRUE(result.Succeeded()) << result.FinishText.toStdString();
    EXPECT_EQ(g.path, request.Target);
    EXPECT_EQ(g.key, "neues Passwort");
    EXPECT_EQ(g.letter, "Q");
    EXPECT_EQ(g.sizeKB, 102400);
    EXPECT_EQ(g.algorithm, 12);
    EXPECT_EQ(g.fileSystem, 1);
    EXPECT_EQ(g.quick, 0);
    EXPECT_EQ(g.expandable, 0);
    // The ID value is 38 characters long and starts with '{'; QC and EP are "0" for a fixed-size
    // drive.
    ASSERT_EQ(g.properties.size(), 3u);
    EXPECT_EQ(g.properties[0].first, "ID");
    EXPECT_EQ(g.properties[0].second.size(), 38u);
    EXPECT_EQ(g.properties[0].second.front(), '{');
    EXPECT_EQ(g.properties[1], (std::pair<std::string, std::string>{"QC", "0"}));
    EXPECT_EQ(g.properties[2], (std::pair<std::string, std::string>{"EP", "0"}));
    EXPECT_TRUE(result.FinishText.contains("Das neue Velmorande Quor Laufwerk wurde erfolgreich erstellt."));
    EXPECT_EQ(result.LastCreated, request.Target);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(DriveCreationTest, ExpandableTwoGigabytesWritesItsSize)
{
    // 2 << 30 is 2147483648 bytes, written as ES "2097152" in KB.
    request.TargetSize = int64_t(2) << 30;
    request.Expandable = true;
    request.Aes = false;
    request.LocalNtfs = true;
    ASSERT_TRUE(Create().Succeeded());
    // An expandable drive is also made quick; only an expandable drive gets the fourth property.
    EXPECT_EQ(g.quick, 1);
    EXPECT_EQ(g.expandable, 1);
    EXPECT_EQ(g.algorithm, 99);
    EXPECT_EQ(g.fileSystem, 0);
    ASSERT_EQ(g.properties.size(), 4u);
    EXPECT_EQ(g.properties[1].second, "1");
    EXPECT_EQ(g.properties[2].second, "1");
    EXPECT_EQ(g.properties[3], (std::pair<std::string, std::string>{"ES", "2097152"}));

    // TCreateArguments::For can be checked directly, without the engine.
    request.FatInsteadOfNtfs = true;
    EXPECT_EQ(TCreateArguments::For(request).FileSystemFlag, 1);
    request.Expandable = false;
    request.Ultrafast = true;
    EXPECT_EQ(TCreateArguments::For(request).Quick, 1);
    EXPECT_EQ(TCreateArguments::For(request).Expandable, 0);
}

TEST_F(DriveCreationTest, CancelDuringFormattingRemovesTheNewFile)
{
    request.TargetSize = 10 * 1048576;
    g.cancelWhileFormatting = true;
    const TDriveCreationResult result = Create();
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(result.FinishText, "Sie haben den Erstellvorgang abgebrochen");
    EXPECT_FALSE(fs::exists(request.Target));
    // A cancel must come before any property is written.
    EXPECT_TRUE(g.properties.empty());
}

TEST_F(DriveCreationTest, FailureOverAnExistingFileKeepsIt)
{
    std::ofstream(request.Target, std::ios::binary) << "altes Laufwerk";
    request.TargetSize = 10 * 1048576;
    // Any non-zero result from the create call counts as a failure.
    g.createResult = 5;
    const TDriveCreationResult result = Create();
    EXPECT_FALSE(result.Succeeded());
    EXPECT_TRUE(result.FinishText.startsWith("Der Erstellvorgang konnte nicht erfolgreich abgeschlossen werden. "));
    // Over an existing file the new drive is made under another name in the same folder, and the
    // old file stays until success.
    EXPECT_NE(g.path, request.Target); // made beside it
    EXPECT_EQ(fs::path(g.path).parent_path(), fs::path(request.Target).parent_path());
    EXPECT_EQ(FileText(request.Target), "altes Laufwerk");
    EXPECT_FALSE(fs::exists(g.path));

    // Success replaces it, with the properties already in the new file.
    g = Recorded{};
    ASSERT_TRUE(Create().Succeeded());
    EXPECT_EQ(FileText(request.Target), "neues Laufwerk");
    EXPECT_FALSE(fs::exists(g.path));
    // The ID is written to the temporary path, which shows the properties are in place before the
    // rename.
    EXPECT_EQ(g.calls[1], "SetNamedProperty ID " + g.path);
    // Only the replaced target remains; the temporary file is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path().toStdString()), fs::directory_iterator()), 1);
}

TEST_F(DriveCreationTest, FailedLastPropertyWriteFailsTheCreation)
{
    request.TargetSize = 10 * 1048576;
    // Every property write fails; the expected warnings are one for the ID and one for each of the
    // two following properties.
    g.propertyResult = 7;
    const TDriveCreationResult result = Create();
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(warnings, (std::vector<QString>{"Konnte keine Laufwerkskennung zuordnen!",
                                              "Kann Kenndaten des Laufwerks nicht speichern!",
                                              "Kann Kenndaten des Laufwerks nicht speichern!"}));
    EXPECT_FALSE(fs::exists(request.Target));
}

TEST_F(DriveCreationTest, AnOpenDriveIsNeverATarget)
{
    std::ofstream(request.Target, std::ios::binary) << "offenes Laufwerk";
    creation->SetOpenDriveTest([&](const std::string& path) { return path == request.Target; });
    request.TargetSize = 10 * 1048576;
    EXPECT_FALSE(Create().Succeeded());
    EXPECT_TRUE(g.calls.empty());
    EXPECT_EQ(FileText(request.Target), "offenes Laufwerk");
}

// The target was no open drive when the creation began, but is one when the new drive is done
// (opened meanwhile, under any name, in any program): it is not replaced, and nothing is left.
TEST_F(DriveCreationTest, ADriveOpenedWhileTheNewOneIsMadeIsNotReplaced)
{
    std::ofstream(request.Target, std::ios::binary) << "altes Laufwerk";
    // Reports the target as open only once the engine was called, which simulates a drive opened
    // while the new one was being made.
    creation->SetOpenDriveTest([&](const std::string& path) { return path == request.Target && !g.calls.empty(); });
    request.TargetSize = 10 * 1048576;
    const TDriveCreationResult result = Create();
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(result.FinishText, TDriveCreation::FailureText("Das Ziel ist ein geöffnetes Laufwerk und kann nicht überschrieben werden."));
    EXPECT_EQ(FileText(request.Target), "altes Laufwerk");
    // Exactly one entry is left: the old file, with no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path().toStdString()), fs::directory_iterator()), 1);
}

TEST_F(DriveCreationTest, FailingHiddenCompartmentKeepsTheOuterFile)
{
    std::ofstream(request.Target, std::ios::binary) << "äußeres Laufwerk";
    request.DriveKind = TDriveCreationRequest::Kind::HiddenCompartment;
    request.TargetSize = 10 * 1048576;
    g.createResult = 3;
    EXPECT_FALSE(Create().Succeeded());
    // A compartment looks up the outer drive's offset first and passes that offset on unchanged.
    EXPECT_EQ(g.calls, (std::vector<std::string>{"VMQTryFindVolumeOffset", "CreateHiddenVolumeWithOffsetEx 4096"}));
    EXPECT_EQ(g.hiddenOuter, "aeusseres");
    EXPECT_EQ(g.hiddenKey, "neues Passwort");
    EXPECT_EQ(FileText(request.Target), "äußeres Laufwerk");

    g.createResult = 0;
    const TDriveCreationResult result = Create();
    EXPECT_TRUE(result.FinishText.contains("Das Geheimfach wurde erfolgreich erstellt."));
    // This success run writes no ID, QC or EP into the outer file.
    EXPECT_TRUE(g.properties.empty()); // a compartment gets no properties
}

TEST_F(DriveCreationTest, PortableDriveLargerThanTheTemporaryFreeSpaceFailsBeforeTheEngine)
{
    request.DriveKind = TDriveCreationRequest::Kind::Portable;
    request.TempFolder = dir.path().toStdString();
    request.TargetSize = 200 * 1048576;
    // 100 MB free is less than the 200 MB requested, so the check fails before any engine call.
    creation->SetFreeBytesOfFolder([](const std::string&) { return int64_t(100) * 1048576; });
    const TDriveCreationResult result = Create();
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(result.FinishText, "Der Erstellvorgang konnte nicht erfolgreich abgeschlossen werden. Nicht genügend "
                                 "freier Speicher um temporäre Dateien zu erzeugen");
    EXPECT_TRUE(g.calls.empty());
}

TEST_F(DriveCreationTest, AMissingTemporaryFolderIsToldApartFromAFullOne)
{
    request.DriveKind = TDriveCreationRequest::Kind::Portable;
    // Free space is stubbed as ample, so the failure can only come from the missing folder.
    request.TempFolder = dir.path().toStdString() + "/fehlt";
    request.TargetSize = 10 * 1048576;
    creation->SetFreeBytesOfFolder([](const std::string&) { return int64_t(100) * 1048576; });
    const TDriveCreationResult result = Create();
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(result.FinishText, "Der Erstellvorgang konnte nicht erfolgreich abgeschlossen werden. Das Verzeichnis "
                                 "für temporäre Dateien fehlt: " + QString::fromStdString(request.TempFolder));
    EXPECT_TRUE(g.calls.empty());
}

TEST_F(DriveCreationTest, KeyWithAZeroByteReachesTheEngineAsHex)
{
    // Three bytes, one of them zero; the engine receives them as upper-case hex, two digits per
    // byte.
    key = SecureString(std::string_view("\x01\x00\xff", 3));
    request.TargetSize = 10 * 1048576;
    ASSERT_TRUE(Create().Succeeded());
    EXPECT_EQ(g.key, "0100FF");
}

namespace {
// Writes the target even when it fails, so tests can see whether Create keeps or removes that
// output.
int32_t FakeGlue(const char* front, const char* back, const char* target, EngineProgressCallback, int32_t, int32_t,
                 int32_t, int32_t, int32_t, int32_t)
{
    g.calls.push_back(std::string("VMQGlueFiles ") + front + " " + back + " " + target);
    std::ofstream(target, std::ios::binary) << "halb geklebt";
    return g.createResult;
}
} // namespace

TEST_F(DriveCreationTest, GluingMarksNothingAndDeletesNothingWhenItFails)
{
    engine->VMQGlueFiles = &FakeGlue;
    request.DriveKind = TDriveCreationRequest::Kind::Glue;
    request.FrontFile = folder("Urlaub.jpg");
    request.BackFile = folder("Safe.vmq");
    request.Target = folder("Urlaub_.jpg");
    for (const std::string& file : {request.FrontFile, request.BackFile})
        std::ofstream(file, std::ios::binary) << "Inhalt";

    TDriveCreationResult result = Create();
    ASSERT_TRUE(result.Succeeded());
    EXPECT_EQ(g.calls, std::vector<std::string>{"VMQGlueFiles " + request.FrontFile + " " + request.BackFile + " " +
                                                request.Target});
    EXPECT_TRUE(result.FinishText.contains("Das steganografische Laufwerk wurde erfolgreich erstellt."));
    EXPECT_EQ(result.LastCreated, request.Target);

    g = Recorded{};
    // The engine's own return value is passed on in Outcome.
    g.createResult = 6001;
    result = Create();
    EXPECT_EQ(result.Outcome, 6001);
    EXPECT_TRUE(result.FinishText.startsWith("Der Erstellvorgang konnte nicht erfolgreich abgeschlossen werden. "));
    // After the failure every file still exists, including the target from the first run.
    for (const std::string& file : {request.FrontFile, request.BackFile, request.Target})
        EXPECT_TRUE(fs::exists(file)) << file;
}

namespace {
// Another user who puts a link of his at the name the engine is about to open, as one who wins
// the race between the name's choice and the open.
std::string g_linkTarget;
// Stands in for the engine's create call: as an unused uid it links the given path to
// `g_linkTarget`, then writes the path following links; the link can only be placed if that uid
// may write in the path's folder.
int32_t CreateAfterALinkWasPlanted(const char* path, const char*, const char*, int64_t*, EngineProgressCallback,
                                   int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*,
                                   int32_t*, int32_t*, int32_t*)
{
    g.path = path;
    const std::string name = path;
    (void)vmqtest::runAs(vmqtest::unusedUid(), [&] { return ::symlink(g_linkTarget.c_str(), name.c_str()) == 0 ? 0 : 1; });
    std::ofstream(path, std::ios::binary) << "temporär"; // opened as the engine does, following links
    return 0;
}
} // namespace

// The portable kind's temporary drive is made in a folder of the user's alone: another user who
// may write in the shared temporary folder cannot put a link where the engine writes it.
TEST_F(DriveCreationTest, PortableCreationNeverWritesThroughALinkPlantedInTheTemporaryFolder)
{
    // Acting as another uid needs root, so otherwise the test is skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    engine->VMQGlueFiles = &FakeGlue;
    engine->CreateNewVolumeEx = &CreateAfterALinkWasPlanted;
    request.DriveKind = TDriveCreationRequest::Kind::Portable;
    request.Target = folder("Reise.exe");
    request.TargetSize = 1048576;
    request.LauncherPath = request.FrontFile = folder("Vorne");
    std::ofstream(request.FrontFile, std::ios::binary) << "Programm";
    creation->SetFreeBytesOfFolder([](const std::string&) { return int64_t(100) * 1048576; });
    const std::string shared = folder("tmp");
    // 01777 gives the shared folder the sticky, world-writable mode of a system temporary folder.
    ASSERT_EQ(0, ::mkdir(shared.c_str(), 0777));
    ASSERT_EQ(0, ::chmod(shared.c_str(), 01777));
    // 0755 lets the other uid reach the shared folder below the test folder.
    ASSERT_EQ(0, ::chmod(dir.path().toLocal8Bit().constData(), 0755));
    request.TempFolder = shared;
    g_linkTarget = folder("Brief.txt");
    std::ofstream(g_linkTarget, std::ios::binary) << "unberührt";

    ASSERT_TRUE(Create().Succeeded());
    // The file behind the link must keep its content, so no write went through a link.
    EXPECT_EQ(FileText(g_linkTarget), "unberührt");
    EXPECT_EQ(FileText(request.Target), "halb geklebt");
    // Nothing of the user's run is left in the shared folder.
    EXPECT_TRUE(fs::is_empty(shared)) << g.path;
}

TEST_F(DriveCreationTest, FailedGluingOverAnExistingFileKeepsIt)
{
    engine->VMQGlueFiles = &FakeGlue;
    struct Case {
        TDriveCreationRequest::Kind kind;
        const char* target;
    } cases[] = {{TDriveCreationRequest::Kind::Portable, "Reise.exe"}, {TDriveCreationRequest::Kind::Glue, "Bild_.jpg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        g = Recorded{};
        request.DriveKind = c.kind;
        request.Target = folder(c.target);
        request.TempFolder = folder("tmp");
        fs::create_directories(request.TempFolder);
        request.TargetSize = 1048576;
        request.LauncherPath = request.FrontFile = folder("Vorne");
        request.BackFile = folder("Hinten.vmq");
        std::ofstream(request.Target, std::ios::binary) << "altes Laufwerk";

        // Making the temporary drive succeeds, gluing fails.
        g.createResult = 6000;
        // A lambda with no capture converts to the engine's function-pointer type; it returns 0,
        // so only the gluing fails.
        engine->CreateNewVolumeEx = [](const char* path, const char*, const char*, int64_t*, EngineProgressCallback,
                                       int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t*,
                                       int32_t*, int32_t*, int32_t*, int32_t*) -> int32_t {
            std::ofstream(path, std::ios::binary) << "temporär";
            return 0;
        };
        EXPECT_EQ(Create().Outcome, 6000);
        EXPECT_EQ(FileText(request.Target), "altes Laufwerk");
        // Only the glue call is recorded, because this create lambda records nothing.
        ASSERT_EQ(g.calls.size(), 1u);
        // The glue writes to the target name plus ".neu", so the old target is replaced only after
        // a successful glue.
        EXPECT_NE(g.calls[0].find(request.Target + ".neu"), std::string::npos) << g.calls[0];
        EXPECT_FALSE(fs::exists(request.Target + ".neu"));
        // After the failure the temporary drive is removed from the temporary folder.
        EXPECT_TRUE(fs::is_empty(request.TempFolder));

        g.createResult = 0;
        g.calls.clear();
        ASSERT_TRUE(Create().Succeeded());
        EXPECT_EQ(FileText(request.Target), "halb geklebt");
        EXPECT_FALSE(fs::exists(request.Target + ".neu"));
    }
}
