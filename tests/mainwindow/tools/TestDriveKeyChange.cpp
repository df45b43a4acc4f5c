/*
 * Tests TDriveKeyChange over an engine whose exports are plain C recorders. Each recorder appends
 * its call, and the key texts it got, to the global rec, and answers with the results rec holds. A
 * change runs in a fixed order: CheckAdministratorKey, then CheckCompartmentKey for the hidden
 * compartment, then ChangeTo, and any step that Stops ends the run. The tests compare the exact
 * export sequence, the offsets and user numbers passed, and the key texts. They also check that no
 * refusal ever reaches the change export.
 */
#include "mainwindow/tools/DriveKeyChange.h"

#include "ScriptedOpenHost.h"

#include "mainwindow/drives/BoundDriveEngine.h"
#include "mainwindow/create/CreationProgress.h"
#include "mainwindow/create/DriveCreation.h"
#include "mainwindow/drives/DriveOpener.h"
#include "mainwindow/drives/VolumeProbe.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace vmq;

namespace {

// What the engine's exports received, recorded by plain C functions bound in place of the
// library's, and how they answer.
struct Recorded {
    // Each entry names an export; the kind and change recorders add the offset, and the change
    // recorder also adds the user number, so whole sequences can be compared.
    std::vector<std::string> calls;
    std::map<std::string, std::vector<std::string>> keys; // export -> key texts in call order
    std::map<std::string, int32_t> kinds;                 // key text -> password kind
    // Return codes of the offset search and of the change. At 0 both succeed; tests set other
    // values to reach the failure paths.
    int32_t findResult = 0;
    int32_t changeResult = 0;
};
// Global because the extern "C" recorders cannot capture state; the fixture resets it before each
// test.
Recorded rec;

// Records the key text and writes a small file at the target path, so later steps find a file
// there; it always reports success.
extern "C" int32_t recCreate(const char* path, const char* key, const char*, int64_t*, EngineProgressCallback,
    int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*)
{
    rec.keys["CreateNewVolumeEx"].push_back(key);
    std::ofstream(path, std::ios::binary) << "Laufwerk";
    return 0;
}
extern "C" int32_t recMount(int64_t, const char*, const char*, int32_t*, int32_t*, const char* key)
{
    rec.keys["KalvoMountWithOffset"].push_back(key);
    return 0;
}
// The offset is always 0x10000 and the version always 6, which is why 65536 appears in every
// recorded kind and change call; only the return code varies.
extern "C" int32_t recFind(const char*, int64_t* offset, int32_t* version)
{
    rec.calls.push_back("VMQTryFindVolumeOffset");
    *offset = 0x10000;
    *version = 6;
    return rec.findResult;
}
// A key listed in rec.kinds answers with its kind; any other key text gets 3.
extern "C" int32_t recKind(const char*, const char* key, int64_t offset)
{
    rec.calls.push_back("GetPasswordKindWithOffset " + std::to_string(offset));
    rec.keys["GetPasswordKindWithOffset"].push_back(key);
    const auto it = rec.kinds.find(key);
    return it == rec.kinds.end() ? 3 : it->second;
}
// Records the user number and offset, then the three key texts in the order administrator,
// current, new.
extern "C" int32_t recChange(const char*, const char* admin, const char* current, const char* fresh, int32_t user,
    int64_t offset)
{
    rec.calls.push_back("ChangeVMQVolumePasswordWithOffset " + std::to_string(user) + " " + std::to_string(offset));
    rec.keys["ChangeVMQVolumePasswordWithOffset"].insert(rec.keys["ChangeVMQVolumePasswordWithOffset"].end(),
        { admin, current, fresh });
    return rec.changeResult;
}
extern "C" int32_t recDevicePresent(const char*) { return 0; }
// Returned for every export name not in the map, so each lookup yields a callable function.
extern "C" int32_t recUnused() { return 0; }

std::unique_ptr<TVMQEngine> recordingEngine()
{
    // Bind resolves each export name through this lambda; the map is rebuilt on every lookup.
    return TVMQEngine::Bind([](const char* name) -> void* {
        const std::map<std::string, void*> bound = {
            { "CreateNewVolumeEx", reinterpret_cast<void*>(&recCreate) },
            { "KalvoMountWithOffset", reinterpret_cast<void*>(&recMount) },
            { "VMQTryFindVolumeOffset", reinterpret_cast<void*>(&recFind) },
            { "GetPasswordKindWithOffset", reinterpret_cast<void*>(&recKind) },
            { "ChangeVMQVolumePasswordWithOffset", reinterpret_cast<void*>(&recChange) },
            { "VMQIsDevicePresent", reinterpret_cast<void*>(&recDevicePresent) },
        };
        const auto it = bound.find(name);
        return it == bound.end() ? reinterpret_cast<void*>(&recUnused) : it->second;
    });
}

struct DriveKeyChangeTest : testing::Test {
    DriveKeyChangeTest()
    {
        // rec outlives each test, so it is cleared first; the kinds go in after the clear, giving
        // "Admin" 1024 and "Geheim" 1025.
        rec = {};
        session.MakeSessionPad();
        rec.kinds = { { "Admin", 1024 }, { "Geheim", 1025 } };
        // Makes the drive path name an existing file before any change object is built.
        std::ofstream(drive, std::ios::binary) << "Laufwerk";
    }
    // Runs the administrator check with "Admin" and returns its step if it stops; otherwise it
    // returns the result of ChangeTo with the new key.
    TDriveKeyChange::Step changeAsAdmin(int user, const std::string& newKey)
    {
        TDriveKeyChange change(typed, session, drive, user);
        const auto checked = change.CheckAdministratorKey(SecureString(std::string_view("Admin")));
        if (checked.Stops())
            return checked;
        return change.ChangeTo(SecureString(newKey));
    }

    // Declaration order matters: drive is built from dir, and typed from *engine, so these must
    // stay below the members they use.
    QTemporaryDir dir;
    std::string drive = dir.filePath("a.vmq").toStdString();
    std::unique_ptr<TVMQEngine> engine = recordingEngine();
    BoundDriveEngine typed { *engine };
    SessionKeys session;
};

} // namespace

// A key with a zero byte reaches every export that takes a key as one and the same text.
TEST_F(DriveKeyChangeTest, SameKeyTextAtCreationOpeningAndKeyChange)
{
    const SecureString key(std::string("a\0b", 3));
    // Each key byte arrives as two hex digits: 'a' is 61, the zero byte 00, 'b' 62. The zero byte
    // therefore does not cut the key short.
    const std::string expected = "610062";

    TDriveCreation creation(typed);
    TOperationProgress progress(TOperationProgress::Creation);
    progress.SetMessagePump([] { });
    TDriveCreationRequest request;
    request.Target = dir.filePath("neu.vmq").toStdString();
    // 10 << 20 is 10485760.
    request.TargetSize = 10 << 20;
    request.DriveLetter = 'Q';
    ASSERT_TRUE(creation.Create(request, key, SecureString(), progress).Succeeded());

    BoundDriveEngine bound(*engine);
    VolumeProbe probe(bound);
    KeyMaterial keys(session);
    vmqtest::ScriptedOpenHost host;
    vmqtest::OpenMessages messages { host };
    host.keys = &keys;
    keys.setCurrentKey(key.view());
    MountRequest mount;
    mount.kind = 1;
    mount.useArguments = true;
    mount.file = request.Target;
    mount.letter = "Y";
    DriveOpener opener = host.opener(bound, keys, probe, messages);
    ASSERT_TRUE(opener.MountDrive(mount));

    // Only now is the hex text given the administrator kind 1024, so the check after creation and
    // opening accepts it.
    rec.kinds[expected] = 1024;
    TDriveKeyChange change(typed, session, request.Target, TDriveKeyChange::Guest1);
    ASSERT_FALSE(change.CheckAdministratorKey(key).Stops());
    EXPECT_EQ(change.ChangeTo(SecureString(std::string("x\0y", 3))).Show, TDriveKeyChange::Step::Info);

    const std::vector<std::string> once = { expected };
    EXPECT_EQ(rec.keys["CreateNewVolumeEx"], once);
    EXPECT_EQ(rec.keys["KalvoMountWithOffset"], once);
    EXPECT_EQ(rec.keys["GetPasswordKindWithOffset"], once);
    // The administrator key goes in as both the administrator and the current key, followed by
    // "x\0y" as 780079.
    const std::vector<std::string> changed = { expected, expected, "780079" };
    EXPECT_EQ(rec.keys["ChangeVMQVolumePasswordWithOffset"], changed);
}

TEST_F(DriveKeyChangeTest, GuestKeysAreChangedWithTheAdministratorKeyAsCurrentKey)
{
    for (int user : { TDriveKeyChange::Administrator, TDriveKeyChange::Guest1, TDriveKeyChange::Guest2,
             TDriveKeyChange::Guest3 }) {
        SCOPED_TRACE(user);
        // rec collects across iterations, so it is cleared for each user.
        rec.keys.clear();
        rec.calls.clear();
        const auto step = changeAsAdmin(user, "Neu");
        EXPECT_EQ(step.Show, TDriveKeyChange::Step::Info);
        EXPECT_EQ(step.Text, "Der Zugangsschutz wurde erfolgreich geändert.");
        // The change export gets the user value plus one, and the offset the search reported.
        const std::vector<std::string> calls = { "VMQTryFindVolumeOffset", "GetPasswordKindWithOffset 65536",
            "ChangeVMQVolumePasswordWithOffset " + std::to_string(user + 1) + " 65536" };
        EXPECT_EQ(rec.calls, calls);
        // For guests too, the current key passed is the administrator key, not the guest's own
        // key.
        const std::vector<std::string> keys = { "Admin", "Admin", "Neu" };
        EXPECT_EQ(rec.keys["ChangeVMQVolumePasswordWithOffset"], keys);
    }
}

TEST_F(DriveKeyChangeTest, CompartmentKeyIsCheckedBeforeAnythingChanges)
{
    {
        TDriveKeyChange change(typed, session, drive, TDriveKeyChange::HiddenCompartment);
        ASSERT_FALSE(change.CheckAdministratorKey(SecureString(std::string_view("Admin"))).Stops());
        // "Admin" is accepted as administrator key but refused as the compartment key.
        const auto refused = change.CheckCompartmentKey(SecureString(std::string_view("Admin")));
        EXPECT_EQ(refused.Show, TDriveKeyChange::Step::Info);
        EXPECT_TRUE(refused.Text.startsWith("Um das Passwort für das Geheimfach zu ändern"));
    }
    EXPECT_TRUE(rec.keys["ChangeVMQVolumePasswordWithOffset"].empty());

    TDriveKeyChange change(typed, session, drive, TDriveKeyChange::HiddenCompartment);
    ASSERT_FALSE(change.CheckAdministratorKey(SecureString(std::string_view("Admin"))).Stops());
    // "Geheim" has kind 1025, which passes the compartment check.
    ASSERT_FALSE(change.CheckCompartmentKey(SecureString(std::string_view("Geheim"))).Stops());
    EXPECT_EQ(change.ChangeTo(SecureString(std::string_view("Neu"))).Show, TDriveKeyChange::Step::Info);
    const std::vector<std::string> keys = { "Admin", "Geheim", "Neu" };
    EXPECT_EQ(rec.keys["ChangeVMQVolumePasswordWithOffset"], keys);
    // The compartment change goes to the export as user 2.
    EXPECT_EQ(rec.calls.back(), "ChangeVMQVolumePasswordWithOffset 2 65536");
}

TEST_F(DriveKeyChangeTest, RefusalsNeverReachTheChange)
{
    struct Case {
        const char* name;
        int32_t findResult;
        const char* adminKey;
        const char* newKey;
        TDriveKeyChange::Step::Kind show;
        const char* text;
    };
    // The first case fails the offset search with 4. The second gives a key of kind 1025 at the
    // administrator check. The last two pass the check and are refused by ChangeTo.
    const Case cases[] = {
        { "no drive in the file", 4, "Admin", "Neu", TDriveKeyChange::Step::Error,
            "Kann Parameter des Laufwerks nicht auslesen!" },
        { "not the administrator", 0, "Geheim", "Neu", TDriveKeyChange::Step::Info,
            "Passwörter können nur mit dem Administratorpasswort geändert oder angelegt werden!" },
        { "empty new key", 0, "Admin", "", TDriveKeyChange::Step::Error,
            "Das neue Passwort muß aus mindestens einem Zeichen bestehen! Die Änderung wird nicht durchgeführt!" },
        { "new key is the administrator's", 0, "Admin", "Admin", TDriveKeyChange::Step::Error,
            "Der neue Schlüssel stimmt mit Ihrem aktuellen Administratorschlüssel überein!" },
    };
    for (const Case& c : cases) {
        for (int user = TDriveKeyChange::Administrator; user <= TDriveKeyChange::Guest3; ++user) {
            // The compartment user needs its own key check and is covered by the test above.
            if (user == TDriveKeyChange::HiddenCompartment)
                continue;
            SCOPED_TRACE(std::string(c.name) + " user " + std::to_string(user));
            // Set on every pass, so the search failure of the first case does not carry into later
            // ones.
            rec.findResult = c.findResult;
            TDriveKeyChange change(typed, session, drive, user);
            auto step = change.CheckAdministratorKey(SecureString(std::string_view(c.adminKey)));
            // ChangeTo runs only when the check passed, so an empty new key, or one equal to
            // "Admin", is refused there.
            if (!step.Stops())
                step = change.ChangeTo(SecureString(std::string_view(c.newKey)));
            EXPECT_EQ(step.Show, c.show);
            EXPECT_EQ(step.Text, QString::fromUtf8(c.text));
        }
    }
    // No case, for any user, reached the change export.
    EXPECT_TRUE(rec.keys["ChangeVMQVolumePasswordWithOffset"].empty());
}

TEST_F(DriveKeyChangeTest, EngineFailureIsShownWithItsText)
{
    // The engine's code 3 comes back as an Error step carrying EngineErrorText(3).
    rec.changeResult = 3;
    const auto step = changeAsAdmin(TDriveKeyChange::Guest1, "Neu");
    EXPECT_EQ(step.Show, TDriveKeyChange::Step::Error);
    EXPECT_EQ(step.Text, QString::fromStdString(TVMQEngine::EngineErrorText(3)));
}
