// The engine library's exports, called through dlopen as the system calls them: the binding
// check, each export's codes for its main path and its errors, and the round trips.

#include "support/MachineNeeds.h"
#include "EngineLibrary.h"
#include "EngineTestSupport.h"

#include "container/ContainerLock.h"
#include "container/VolumeAccess.h"
#include "contracts/EnginePrototypes.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cpuid.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

using namespace enginetest;

namespace {

// The exports' types as the contract gives them, the same the engine and the binding use.
namespace ex = vmq::contracts::engine;
using Cb = vmq::contracts::EngineProgressCallback;
using KindFn = ex::GetPasswordKindWithOffsetFn*;
using ChangeFn = ex::ChangeVMQVolumePasswordWithOffsetFn*;
using GetPropFn = ex::VMQGetNamedPropertyWithOffsetFn*;
using SetPropFn = ex::VMQSetNamedPropertyWithOffsetFn*;
using DelPropFn = ex::VMQDeleteNamedPropertyWithOffsetFn*;
using FindFn = ex::VMQTryFindVolumeOffsetFn*;
using GlueFn = ex::VMQGlueFilesFn*;
using CopyFn = ex::VMQCopyExpandableQuorVolumeFn*;
using BackupFn = ex::VMQBackupKeyFn*;
using RestoreFn = ex::VMQRestoreKeyFn*;
using ResolveFn = ex::VMQResolveSymlinkFn*;
using ResolveVistaFn = ex::VMQResolveSymlinkVistaFn*;

// Expands each name in the binding's export list to its string literal followed by a comma, so the
// array below holds every export name in binding order.
#define VMQ_EXPORT_NAME_TEXT(name) #name,
const char* const kExports[] = { VMQ_ENGINE_EXPORTS_IN_BINDING_ORDER(VMQ_EXPORT_NAME_TEXT) };
#undef VMQ_EXPORT_NAME_TEXT
// Ties the name list to the contract's export count, so an export added to one and not the other
// stops the build.
static_assert(std::size(kExports) == vmq::contracts::kEngineExportCount);

// Fixture that loads the engine library and makes a fresh 1 MiB drive with the key "admin-pw".
// Each helper calls one export by name through the loaded library, with the contract's function
// type.
class EngineExports : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Called before the drive is made, so the key setup in makeDrive and every later call run
        // under its setting.
        useCheapKdf();
        // If the library cannot be loaded, the dlerror text explains why and the test stops before
        // any export is called.
        ASSERT_TRUE(lib.loaded()) << ::dlerror();
        drive = root() + "/drive.vmq";
        makeDrive(drive, "admin-pw");
    }
    // The size defaults to 1 << 20 = 1 MiB. An expandable drive is also made quick, because both
    // flags take the same value.
    static void makeDrive(const std::string& path, const std::string& key, bool expandable = false,
                          uint64_t size = 1 << 20)
    {
        vmqe::CreateParams p;
        p.path = path;
        p.key = key;
        p.sizeBytes = size;
        p.expandable = p.quick = expandable;
        ASSERT_EQ(0, vmqe::createVolume(p, nullptr));
    }
    // The offset defaults to 0 for a plain drive file. For a glued file the caller passes the
    // offset that find reported.
    int32_t kind(const std::string& path, const char* pw, int64_t off = 0)
    {
        return lib.fn<KindFn>("GetPasswordKindWithOffset")(path.c_str(), pw, off);
    }
    int32_t change(const char* admin, const char* current, const char* fresh, int32_t slot)
    {
        // Always acts on the fixture's drive at offset 0. The first key authorises the change, the
        // second is the slot's current key and the third replaces it in the given slot.
        return lib.fn<ChangeFn>("ChangeVMQVolumePasswordWithOffset")(drive.c_str(), admin, current, fresh, slot, 0);
    }
    int32_t setProp(const std::string& path, const char* name, const std::string& value, int64_t off = 0)
    {
        // The length goes by pointer and the data is not null-terminated, so the export takes
        // exactly value.size() bytes.
        int32_t len = int32_t(value.size());
        return lib.fn<SetPropFn>("VMQSetNamedPropertyWithOffset")(path.c_str(), name, value.data(), &len, off);
    }
    int32_t getProp(const std::string& path, const char* name, std::string& value, int32_t cap = 2048, int64_t off = 0)
    {
        // One byte more than the capacity, zero-filled, so the buffer is terminated even when the
        // export fills all cap bytes.
        std::vector<char> buf(size_t(cap) + 1, 0);
        int32_t size = cap;
        int32_t r = lib.fn<GetPropFn>("VMQGetNamedPropertyWithOffset")(path.c_str(), name, buf.data(), &size, off);
        // On success size holds the length the export wrote back. On any error the value is
        // cleared, so a stale value never looks like a result.
        value = r == 0 ? std::string(buf.data(), size_t(size)) : std::string();
        return r;
    }
    int32_t find(const std::string& path, int64_t& off, int32_t& version)
    {
        // Preset to -1 and 0 so that an export that sets neither is visible. The locked-file case
        // expects the export itself to write -99.
        off = -1;
        version = 0;
        return lib.fn<FindFn>("VMQTryFindVolumeOffset")(path.c_str(), &off, &version);
    }
    int32_t glue(const std::string& front, const std::string& back, const std::string& target, Cb cb = nullptr)
    {
        // Passes 11 and 22 as the first two user values and zero for the rest. countingCallback
        // checks that these come back unchanged.
        return lib.fn<GlueFn>("VMQGlueFiles")(front.c_str(), back.c_str(), target.c_str(), cb, 11, 22, 0, 0, 0, 0);
    }

    EngineLibrary lib;
    std::string drive;
};

// Globals, because a plain callback pointer carries no context. Tests reset g_calls before each
// call they count.
std::atomic<int> g_calls{0};
std::atomic<bool> g_userValuesKept{true};
int32_t countingCallback(int32_t, int32_t, int32_t u1, int32_t u2, int32_t u3, int32_t, int32_t, int32_t)
{
    // Any call whose first three user values differ from 11, 22 and 0 clears the flag for good.
    if (u1 != 11 || u2 != 22 || u3 != 0)
        g_userValuesKept = false;
    ++g_calls;
    return 0;
}
int32_t cancellingCallback(int32_t, int32_t phase, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    // Answers 100 on phase 2 and 0 otherwise. The glue and copy tests expect the export to return
    // that same 100 and leave no target.
    return phase == 2 ? 100 : 0;
}

bool hasAesInstructions()
{
    unsigned a, b, c, d;
    // CPUID leaf 1 reports the AES instructions in bit bit_AES of ECX. False when the leaf cannot
    // be queried.
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_AES);
}

} // namespace

// Loads the library under each of its three names and checks that every export in the contract
// resolves by name.
TEST(EngineBinding, EveryNameIsExportedUnderAllThreeLibraryNames)
{
    for (const char* name : {"ZORA19.dll", "VMQM19.dll", "VMQEngine.DLL"}) {
        EngineLibrary lib(name);
        ASSERT_TRUE(lib.loaded()) << name << ": " << ::dlerror();
        for (const char* e : kExports)
            EXPECT_NE(nullptr, lib.symbol(e)) << name << " lacks " << e;
        // A mangled internal engine symbol must not resolve, so only the C exports are visible.
        EXPECT_EQ(nullptr, lib.symbol("_ZN4vmqe10openVolumeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEmSt17basic_string_viewIcS3_ERNS_12OpenedVolumeE"))
            << "internal functions stay inside";
    }
}

// Each of these exports is called with no arguments and must answer 102.
TEST(EngineBinding, ExportsThatAreNeverCalledSayNotSupported)
{
    EngineLibrary lib;
    for (const char* e : {"SetEngineMode", "MountWithOffset", "MountWithOffsetFixed", "CreateNewVolume",
                          "CreateNewVolumeQuickDetached", "CreateHiddenVolumeWithOffset", "CreateNewRawDevice",
                          "CheckVMQVolumePasswordWithOffset", "ClearVMQVolumePasswordWithOffset",
                          "VMQGetContainerContentsWithOffset", "VMQSetContainerContentsWithOffset",
                          "VMQClearAllNamedPropertiesWithOffset", "CurrentUserIsAdmin", "GetNumProcessors",
                          "VMQFormatDriveNTFS"})
        EXPECT_EQ(102, lib.fn<int32_t (*)()>(e)()) << e;
}

TEST_F(EngineExports, PasswordKindAndKeyChangesForEverySlot)
{
    // Kinds follow the slot: 1023 + slot, so administrator slot 1 gives 1024, the compartment slot
    // 2 gives 1025 and guest slots 3 to 5 give 1026 to 1028. A key that opens no slot gives 3, an
    // empty key 53, a relative path 52 and a missing file 6.
    EXPECT_EQ(1024, kind(drive, "admin-pw"));
    EXPECT_EQ(3, kind(drive, "guest"));
    EXPECT_EQ(53, kind(drive, ""));
    EXPECT_EQ(52, kind("drive.vmq", "admin-pw"));
    EXPECT_EQ(6, kind(root() + "/none.vmq", "admin-pw"));

    // Guests: the administrator key twice, slots 3..5.
    EXPECT_EQ(0, change("admin-pw", "admin-pw", "ro-1", 3));
    // Each guest key is set by passing the administrator key as both the authorising and the
    // current key.
    EXPECT_EQ(0, change("admin-pw", "admin-pw", "ro-2", 4));
    EXPECT_EQ(0, change("admin-pw", "admin-pw", "rw", 5));
    EXPECT_EQ(1026, kind(drive, "ro-1"));
    EXPECT_EQ(1027, kind(drive, "ro-2"));
    EXPECT_EQ(1028, kind(drive, "rw"));
    // A guest key as authoriser is refused with 3, the same code as a wrong key.
    EXPECT_EQ(3, change("ro-1", "ro-1", "x", 5)) << "only the administrator changes keys";
    // Slot 6 is outside 1 to 5 and answers 92.
    EXPECT_EQ(92, change("admin-pw", "admin-pw", "x", 6));
    // "rw" already opens slot 5, so setting it for slot 3 is refused with 90.
    EXPECT_EQ(90, change("admin-pw", "admin-pw", "rw", 3)) << "a key may not shadow another slot";

    // The compartment: made with the outer key, changed only with its own current key.
    ASSERT_EQ(0, vmqe::createHiddenVolume(drive, 0, "admin-pw", "secret", 256 << 10, nullptr));
    // The compartment made with the outer key "admin-pw" is opened by "secret" in slot 2.
    EXPECT_EQ(1025, kind(drive, "secret"));
    // Passing the administrator key as the current key of slot 2 fails with 3. Only "secret"
    // itself can be replaced.
    EXPECT_EQ(3, change("admin-pw", "admin-pw", "secret-2", 2));
    EXPECT_EQ(0, change("admin-pw", "secret", "secret-2", 2));
    EXPECT_EQ(1025, kind(drive, "secret-2"));
    EXPECT_EQ(3, kind(drive, "secret"));
    // Opening through the engine directly shows that the changed key still reaches the
    // compartment.
    vmqe::OpenedVolume v;
    ASSERT_EQ(0, vmqe::openVolume(drive, 0, "secret-2", v));
    EXPECT_TRUE(v.hidden);

    // A new administrator key replaces the old one; the guests keep their keys.
    EXPECT_EQ(0, change("admin-pw", "admin-pw", "admin-2", 1));
    // After the change the old administrator key opens nothing, while the guest key "rw" still
    // gives 1028.
    EXPECT_EQ(3, kind(drive, "admin-pw"));
    EXPECT_EQ(1024, kind(drive, "admin-2"));
    EXPECT_EQ(1028, kind(drive, "rw"));
    // The guest in slot 4 opens the drive read-only.
    ASSERT_EQ(0, vmqe::openVolume(drive, 0, "ro-2", v));
    EXPECT_TRUE(v.readOnly);
}

TEST_F(EngineExports, NamedPropertiesAndTheirCodes)
{
    std::string value;
    // A fresh drive has no "ID", so reading it answers 92.
    EXPECT_EQ(92, getProp(drive, "ID", value));
    ASSERT_EQ(0, setProp(drive, "ID", "{01234567-89AB-CDEF-0123-456789ABCDEF}"));
    ASSERT_EQ(0, setProp(drive, "QC", "0"));
    EXPECT_EQ(0, getProp(drive, "ID", value));
    EXPECT_EQ("{01234567-89AB-CDEF-0123-456789ABCDEF}", value);
    // The ID is 38 characters, so a 10-byte buffer answers 91 and getProp clears the value.
    EXPECT_EQ(91, getProp(drive, "ID", value, 10)) << "buffer too small";
    ASSERT_EQ(0, setProp(drive, "QC", "1"));
    EXPECT_EQ(0, getProp(drive, "QC", value));
    EXPECT_EQ("1", value);
    // The first delete succeeds and the second finds nothing, answering 92, as the read after it
    // does.
    EXPECT_EQ(0, lib.fn<DelPropFn>("VMQDeleteNamedPropertyWithOffset")(drive.c_str(), "QC", 0));
    EXPECT_EQ(92, lib.fn<DelPropFn>("VMQDeleteNamedPropertyWithOffset")(drive.c_str(), "QC", 0));
    EXPECT_EQ(92, getProp(drive, "QC", value));
    // An empty name and a 65-character name are both refused with 92.
    EXPECT_EQ(92, setProp(drive, "", "x"));
    EXPECT_EQ(92, setProp(drive, std::string(65, 'n').c_str(), "x"));

    // The area holds 4,512 bytes: a big signature fits, a second one no longer does.
    auto beforeSig = readAll(drive);
    // A 2500-byte property fits in the area. The check below compares everything from byte 5632 to
    // the end, so only the 5632-byte header may differ after the write.
    EXPECT_EQ(0, setProp(drive, "sig", std::string(2500, 's')));
    auto afterSig = readAll(drive);
    EXPECT_TRUE(std::equal(beforeSig.begin() + 5632, beforeSig.end(), afterSig.begin() + 5632))
        << "a header write leaves what a signature covers untouched";
    // A second 2500-byte property would bring the total to 5000, past the area, and is refused
    // with 4001 while the first one stays readable.
    EXPECT_EQ(4001, setProp(drive, "pki", std::string(2500, 'p')));
    EXPECT_EQ(0, getProp(drive, "sig", value, 4096));
    EXPECT_EQ(2500u, value.size());
    EXPECT_EQ(1024, kind(drive, "admin-pw")) << "property writes leave the keys alone";

    // Drives older than version 5 refuse writes (the header is patched to version 4, checksum fixed).
    auto hdr = readAll(drive);
    // Keeps just the 5632-byte header, sets the byte at offset 8 to 4 and recomputes the SHA-256
    // over bytes 0 to 5599 into the 32 bytes at 5600 to 5631. The patched header therefore still
    // passes its checksum and differs only in that byte.
    hdr.resize(5632);
    hdr[8] = 4;
    SHA256(hdr.data(), 5600, hdr.data() + 5600);
    patch(drive, 0, hdr);
    // The patched drive refuses property writes with 2002 but still answers reads.
    EXPECT_EQ(2002, setProp(drive, "ID", "x"));
    EXPECT_EQ(0, getProp(drive, "ID", value)) << "reading still works";
}

// Four threads each write five distinct properties and check the administrator key after every
// write. All 20 names must be readable afterwards and no call may fail.
TEST_F(EngineExports, PropertyWritesFromSeveralThreadsAllLand)
{
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                std::string name = "p" + std::to_string(t) + "_" + std::to_string(i);
                // Names differ per thread and per round, so a lost write shows up as a missing
                // property rather than an overwritten one.
                if (setProp(drive, name.c_str(), "v") != 0)
                    ++failures;
                if (kind(drive, "admin-pw") != 1024)
                    ++failures;
            }
        });
    for (auto& th : threads)
        th.join();
    // Joining all threads before this check makes every failure count visible here.
    EXPECT_EQ(0, failures.load());
    std::string value;
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(0, getProp(drive, ("p" + std::to_string(t) + "_" + std::to_string(i)).c_str(), value));
}

TEST_F(EngineExports, FindsPlainAndGluedDrivesAndReportsALockedFile)
{
    int64_t off = 0;
    int32_t version = 0;
    // A plain drive is found at offset 0 with version 5.
    EXPECT_EQ(0, find(drive, off, version));
    EXPECT_EQ(0, off);
    EXPECT_EQ(5, version);

    const std::string front = root() + "/front.exe", glued = root() + "/glued.exe";
    // 1 MiB of non-zero, repeating bytes (i * 31 modulo 256), so the front is plainly not a drive.
    std::vector<uint8_t> frontBytes(1 << 20);
    for (size_t i = 0; i < frontBytes.size(); ++i)
        frontBytes[i] = uint8_t(i * 31);
    writeAll(front, frontBytes);
    ::chmod(front.c_str(), 0755);
    g_calls = 0;
    // Gluing must call the callback more than once, passing back 11 and 22 as the first two user
    // values each time.
    ASSERT_EQ(0, glue(front, drive, glued, countingCallback));
    EXPECT_GT(g_calls.load(), 1);
    EXPECT_TRUE(g_userValuesKept.load());
    auto gluedBytes = readAll(glued);
    // The glued file is the front, then the whole drive, then 32 more bytes. The front must come
    // first and unchanged.
    EXPECT_EQ(frontBytes.size() + readAll(drive).size() + 32, gluedBytes.size());
    EXPECT_TRUE(std::equal(frontBytes.begin(), frontBytes.end(), gluedBytes.begin()));
    struct stat st {};
    ASSERT_EQ(0, ::stat(glued.c_str(), &st));
    // The front was made executable just above, so the glued file must keep mode 0755.
    EXPECT_EQ(0755u, st.st_mode & 0777) << "a glued program stays executable";

    EXPECT_EQ(0, find(glued, off, version));
    // The drive is found right after the 1 MiB front, and the key and property exports work at
    // that offset.
    EXPECT_EQ(int64_t(1 << 20), off);
    EXPECT_EQ(1024, kind(glued, "admin-pw", off));
    ASSERT_EQ(0, setProp(glued, "sig", "signed", off));
    vmqe::OpenedVolume v;
    ASSERT_EQ(0, vmqe::openVolume(glued, uint64_t(off), "admin-pw", v));
    // The data area starts 12288 bytes after the drive's own start, here 1 MiB into the file.
    EXPECT_EQ(uint64_t((1 << 20) + 12288), v.dataOffset);

    // Not a drive at all.
    EXPECT_EQ(4, find(front, off, version));

    // A drive open for writing (its engine holds the writer's lock) reports -99; the container's
    // own flock, which any reader may take, is no open drive.
    int fd = ::open(drive.c_str(), O_RDONLY);
    // An exclusive flock on a read-only descriptor does not count as an open drive, so find still
    // answers 0.
    ASSERT_EQ(0, ::flock(fd, LOCK_EX));
    EXPECT_EQ(0, find(drive, off, version));
    {
        // Taking the engine's writer lock through that descriptor is what marks the drive as open.
        // The lock goes when the scope ends, before the descriptor is closed.
        vmqe::ContainerLock writer;
        ASSERT_TRUE(writer.open(fd));
        ASSERT_TRUE(writer.tryLock(vmqe::ContainerLock::Writer, true));
        EXPECT_NE(0, find(drive, off, version));
        EXPECT_EQ(-99, off);
        // While the writer lock is held, a header write is refused with 55.
        EXPECT_EQ(55, setProp(drive, "ID", "x")) << "no header write while the drive is open";
    }
    ::close(fd);
    // Closing the descriptor drops the flock, and the drive is found normally again.
    EXPECT_EQ(0, find(drive, off, version));
}

TEST_F(EngineExports, GlueCodesAndCancelLeaveNoTarget)
{
    const std::string front = root() + "/front.jpg", target = root() + "/out.jpg";
    writeAll(front, std::vector<uint8_t>(4096, 7));
    // 6000 is a missing front file and 6001 a missing back file. 6002 covers a back file that is
    // not a drive, a target that is one of the inputs, and an expandable drive as the back.
    EXPECT_EQ(6000, glue(root() + "/none", drive, target));
    EXPECT_EQ(6001, glue(front, root() + "/none", target));
    EXPECT_EQ(6002, glue(front, front, target)) << "the back file must be a drive";
    EXPECT_EQ(6002, glue(front, drive, front)) << "the target may not be a part";
    const std::string expandable = root() + "/grow.vmqy";
    makeDrive(expandable, "pw", true);
    EXPECT_EQ(6002, glue(front, expandable, target));
    // Cancelling in phase 2 must return the callback's 100 and leave neither the target nor a
    // ".part-" temporary beside it.
    EXPECT_EQ(100, glue(front, drive, target, cancellingCallback));
    EXPECT_NE(0, ::access(target.c_str(), F_OK));
    for (const auto& e : std::filesystem::directory_iterator(root()))
        EXPECT_EQ(std::string::npos, e.path().string().find(".part-")) << "no half-written target is left";
}

TEST_F(EngineExports, KeyBackupSurvivesDamageAndChecksTheDrive)
{
    const std::string backup = root() + "/drive.vmb";
    auto backupFn = lib.fn<BackupFn>("VMQBackupKey");
    auto restoreFn = lib.fn<RestoreFn>("VMQRestoreKey");
    ASSERT_EQ(0, setProp(drive, "ID", "{A}"));
    // What a backup killed half-way left beside its target goes at the next backup of it.
    writeAll(backup + ".part-Ab3xYz", {1, 2, 3});
    writeAll(backup + ".part-keep", {4});
    ASSERT_EQ(0, backupFn(drive.c_str(), backup.c_str()));
    EXPECT_FALSE(std::ifstream(backup + ".part-Ab3xYz").good());
    EXPECT_TRUE(std::ifstream(backup + ".part-keep").good()) << "not a name the backup makes";
    // A relative target path is refused with 52, as elsewhere.
    EXPECT_EQ(52, backupFn(drive.c_str(), "rel.vmb"));
    int64_t off = 0;
    int32_t version = 0;
    // The backup file is itself found as a volume and carries the drive's properties, so the "ID"
    // set above reads back as "{A}".
    EXPECT_EQ(0, find(backup, off, version)) << "the backup holds a volume the system can find";
    std::string id;
    EXPECT_EQ(0, getProp(backup, "ID", id));
    EXPECT_EQ("{A}", id);

    // Damage the header: no key opens it; the restore brings it back without touching the data.
    auto before = readAll(drive);
    // Overwrites the whole 5632-byte header with 0xEE, after which every key answers 4.
    patch(drive, 0, std::vector<uint8_t>(5632, 0xEE));
    EXPECT_EQ(4, kind(drive, "admin-pw"));
    // The last argument accepts a backup that cannot be matched to the drive. With 0 the damaged
    // drive is refused with 4; with 1 it is restored and the file matches its state before the
    // damage byte for byte.
    EXPECT_EQ(4, restoreFn(drive.c_str(), backup.c_str(), 0)) << "a damaged drive's version is unknown";
    EXPECT_EQ(0, restoreFn(drive.c_str(), backup.c_str(), 1));
    EXPECT_EQ(1024, kind(drive, "admin-pw"));
    EXPECT_EQ(before, readAll(drive));

    // Another drive's backup is refused unless the caller accepts it.
    const std::string other = root() + "/other.vmq", otherBackup = root() + "/other.vmb";
    makeDrive(other, "other-pw");
    ASSERT_EQ(0, backupFn(other.c_str(), otherBackup.c_str()));
    // Another drive's backup is refused with 4 unless accepted with 1. Once accepted, the other
    // drive's key opens this drive, and everything from byte 12288 on is unchanged.
    EXPECT_EQ(4, restoreFn(drive.c_str(), otherBackup.c_str(), 0));
    EXPECT_EQ(1024, kind(drive, "admin-pw"));
    EXPECT_EQ(0, restoreFn(drive.c_str(), otherBackup.c_str(), 1));
    EXPECT_EQ(1024, kind(drive, "other-pw"));
    auto after = readAll(drive);
    EXPECT_EQ(std::vector<uint8_t>(before.begin() + 12288, before.end()),
              std::vector<uint8_t>(after.begin() + 12288, after.end()));
}

TEST_F(EngineExports, ExpandableCopyStaysSparseAndNeedsVersion6)
{
    const std::string grow = root() + "/grow.vmqy", copy = root() + "/grow[Copy].vmqy";
    // An 8 MiB expandable drive gets one encrypted 4096-byte sector of 0x42 at 2000 KiB into its
    // data. The copy must then keep real data as well as holes.
    makeDrive(grow, "pw", true, 8 << 20);
    vmqe::OpenedVolume v;
    ASSERT_EQ(0, vmqe::openVolume(grow, 0, "pw", v));
    std::vector<uint8_t> sector(4096, 0x42);
    const uint64_t pos = 2000 * 1024;  // whole sectors of either size
    // The sector index is the byte position divided by the cipher's sector size, e.g. 2048000 /
    // 4096 = 500 for 4096-byte sectors.
    v.cipher->encrypt(pos / v.cipher->sectorSize(), sector.data(), sector.size());
    patch(grow, v.dataOffset + pos, sector);

    auto copyFn = lib.fn<CopyFn>("VMQCopyExpandableQuorVolume");
    g_calls = 0;
    // The copy must call the callback at least once, match the source byte for byte, and have size
    // 12288 + 8 MiB while using under 1 MiB of blocks.
    ASSERT_EQ(0, copyFn(grow.c_str(), copy.c_str(), countingCallback, 11, 22, 0, 0, 0, 0));
    EXPECT_GT(g_calls.load(), 0);
    EXPECT_EQ(readAll(grow), readAll(copy));
    struct stat st {};
    ASSERT_EQ(0, ::stat(copy.c_str(), &st));
    EXPECT_EQ(off_t(12288 + (8 << 20)), st.st_size);
    EXPECT_LT(st.st_blocks * 512, off_t(1 << 20)) << "the copy is still sparse";
    EXPECT_EQ(1024, kind(copy, "pw"));

    // A plain drive is not expandable and is refused with 2003.
    EXPECT_EQ(2003, copyFn(drive.c_str(), copy.c_str(), nullptr, 0, 0, 0, 0, 0, 0));
    ::unlink(copy.c_str());
    // The earlier copy is removed first, so the absence check after a cancel that returns 100
    // shows the cancel left no file.
    EXPECT_EQ(100, copyFn(grow.c_str(), copy.c_str(), cancellingCallback, 0, 0, 0, 0, 0, 0));
    EXPECT_NE(0, ::access(copy.c_str(), F_OK));
}

TEST_F(EngineExports, CatalogueDisksPartitionsAndImages)
{
    // A 4 MiB disk image with two MBR partitions, made by sfdisk.
    ::mkdir((root() + "/disks").c_str(), 0755);
    const std::string image = root() + "/disks/disk0.img";
    {
        std::ofstream(image, std::ios::binary).close();
        // Truncating the empty file to 4 MiB gives a sparse, all-zero disk image.
        ASSERT_EQ(0, ::truncate(image.c_str(), 4 << 20));
    }
    // Uses sfdisk from /usr/sbin when it is executable there, and otherwise whatever PATH finds.
    const char* sfdisk = ::access("/usr/sbin/sfdisk", X_OK) == 0 ? "/usr/sbin/sfdisk" : "sfdisk";
    std::string cmd = std::string(sfdisk) + " --quiet " + image + " >/dev/null 2>&1";
    FILE* p = ::popen(cmd.c_str(), "w");
    ASSERT_NE(nullptr, p);
    // Partition 1 starts at sector 2048 (1 MiB) and is 2048 sectors (1 MiB) of type 0x83.
    // Partition 2 starts at sector 4096 (2 MiB) and is 3072 sectors (1.5 MiB, i.e. 3 << 19 bytes)
    // of type 0x07.
    std::fputs("label: dos\nstart=2048, size=2048, type=83\nstart=4096, size=3072, type=7\n", p);
    // pclose returns sfdisk's exit status, so a failed partitioning stops the test here.
    ASSERT_EQ(0, ::pclose(p));

    auto resolve = lib.fn<ResolveFn>("VMQResolveSymlink");
    int64_t size = 0;
    // The type is preset to a value no partition here has, and reset before each call, so a type
    // the export did not write cannot pass for a result.
    uint8_t media[4] = {}, type = 0xF6;
    char letters[4] = {};
    // Partition index 0 is the whole disk: its size is 4 MiB and it has no letters. Partitions
    // report '0' as their first letter.
    ASSERT_EQ(0, resolve(0, 0, &size, media, letters, &type));
    EXPECT_EQ(int64_t(4 << 20), size);
    EXPECT_EQ(0, letters[0]) << "the whole disk has no letters";
    ASSERT_EQ(0, resolve(0, 1, &size, media, letters, &type));
    EXPECT_EQ(int64_t(1 << 20), size);
    EXPECT_EQ(0x83, type);
    EXPECT_EQ('0', letters[0]) << "a partition without letter";
    type = 0xF6;
    ASSERT_EQ(0, resolve(0, 2, &size, media, letters, &type));
    EXPECT_EQ(int64_t(3 << 19), size);
    EXPECT_EQ(0x07, type);
    // There is no third partition and no disk 1000, and both answer 4400.
    EXPECT_EQ(4400, resolve(0, 3, &size, media, letters, &type));
    EXPECT_EQ(4400, resolve(1000, 0, &size, media, letters, &type));
    // This export takes only a partition number, and 2 gives the 1.5 MiB second partition.
    EXPECT_EQ(0, lib.fn<ResolveVistaFn>("VMQResolveSymlinkVista")(2, &size, media, letters, &type));
    EXPECT_EQ(int64_t(3 << 19), size);

    // A drive on the first partition: found, opened and imaged through its device path.
    const char* dev = "\\Device\\Harddisk0\\Partition1";
    vmqe::CreateParams cp;
    cp.path = dev;
    cp.device = true;
    cp.key = "part-pw";
    ASSERT_EQ(0, vmqe::createVolume(cp, nullptr));
    EXPECT_EQ(1, lib.fn<int32_t (*)(const char*)>("VMQIsDevicePresent")(dev));
    // Only the low byte of the answer is checked for the missing partition 9.
    EXPECT_EQ(0, lib.fn<int32_t (*)(const char*)>("VMQIsDevicePresent")("\\Device\\Harddisk0\\Partition9") & 0xFF);
    int64_t off = 0;
    int32_t version = 0;
    EXPECT_EQ(0, find(dev, off, version));
    EXPECT_EQ(0, off);
    EXPECT_EQ(1024, kind(dev, "part-pw"));
    // Partition 2 holds no drive yet and answers 4, the code used for a file that is not a drive.
    EXPECT_EQ(4, find("\\Device\\Harddisk0\\Partition2", off, version));
    type = 0;
    ASSERT_EQ(0, resolve(0, 1, &size, media, letters, &type));
    // Making a drive on partition 1 changes its type in the partition table to 0xF5.
    EXPECT_EQ(0xF5, type) << "the engine's partition type";
    auto all = readAll(image);
    // Bytes 1 to 2 MiB (partition 1) now hold data, while bytes 2 to 3.5 MiB (partition 2) are
    // still all zero.
    EXPECT_NE(std::vector<uint8_t>(1 << 20, 0), std::vector<uint8_t>(all.begin() + (1 << 20), all.begin() + (2 << 20)));
    EXPECT_EQ(std::vector<uint8_t>(3 << 19, 0), std::vector<uint8_t>(all.begin() + (2 << 20), all.begin() + (7 << 19)))
        << "the drive stays inside its partition";

    using ImageFn = int32_t (*)(const char*, const char*, Cb, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
    const std::string img = root() + "/part.vmp";
    // The image must equal partition 1's 1 MiB exactly. A missing partition 7 is refused with 60.
    ASSERT_EQ(0, lib.fn<ImageFn>("VMQPartitionToFile")(dev, img.c_str(), nullptr, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(std::vector<uint8_t>(all.begin() + (1 << 20), all.begin() + (2 << 20)), readAll(img));
    EXPECT_EQ(60, lib.fn<ImageFn>("VMQPartitionToFile")("\\Device\\Harddisk0\\Partition7", img.c_str(), nullptr, 0, 0,
                                                       0, 0, 0, 0));
    // Write the image into the second partition: it now holds the same drive.
    EXPECT_EQ(0, lib.fn<ImageFn>("VMQFileToPartition")(img.c_str(), "\\Device\\Harddisk0\\Partition2", nullptr, 0, 0,
                                                       0, 0, 0, 0));
    // The 1 MiB image fits the 1.5 MiB partition 2, and the drive on it opens with the same key.
    EXPECT_EQ(1024, kind("\\Device\\Harddisk0\\Partition2", "part-pw"));
    // The 4 MiB whole-disk image does not fit the 1 MiB partition 1 and is refused with 8.
    EXPECT_EQ(8, lib.fn<ImageFn>("VMQFileToPartition")(image.c_str(), dev, nullptr, 0, 0, 0, 0, 0, 0))
        << "an image larger than the partition";
}

// The image is renamed over its target: onto the partition's own disk file, the partition's device
// or a file system mounted from it, it would destroy what it saves. Each is refused with 90 and
// leaves the disk as it was; any other file takes the image.
TEST_F(EngineExports, APartitionImageNeverLandsOnItsOwnPartition)
{
    ::mkdir((root() + "/disks").c_str(), 0755);
    const std::string disk = root() + "/disks/a.img";
    std::ofstream(disk, std::ios::binary).close();
    ASSERT_EQ(0, ::truncate(disk.c_str(), 8 << 20));
    // One partition of 8192 sectors (4 MiB) starting at 1 MiB, matching the offset and size limit
    // given to losetup below.
    ASSERT_EQ(0, std::system(("printf 'label: dos\\nstart=2048, size=8192, type=83\\n' | PATH=\"$PATH:/usr/sbin:/sbin\" sfdisk -q " + disk +
                              " >/dev/null 2>&1").c_str()));
    const auto before = readAll(disk);
    using ImageFn = int32_t (*)(const char*, const char*, Cb, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
    // Always images partition 1 of disk 0, onto the target given.
    auto image = [&](const std::string& target) {
        return lib.fn<ImageFn>("VMQPartitionToFile")("\\Device\\Harddisk0\\Partition1", target.c_str(), nullptr, 0, 0,
                                                    0, 0, 0, 0);
    };
    // A symlink, a hard link and a path with ".." all name the disk file, and each must be refused
    // with 90 while the disk stays as it was.
    ASSERT_EQ(0, ::symlink(disk.c_str(), (root() + "/verweis.img").c_str()));
    ASSERT_EQ(0, ::link(disk.c_str(), (root() + "/zweitname.img").c_str()));
    for (const std::string& target : {disk, root() + "/verweis.img", root() + "/zweitname.img",
                                      root() + "/disks/../disks/a.img"}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(90, image(target));
        EXPECT_EQ(before, readAll(disk));
    }
    // The volume device path also names the partition itself, so imaging onto the disk file that
    // holds it is refused too.
    EXPECT_EQ(90, lib.fn<ImageFn>("VMQPartitionToFile")("\\Device\\HarddiskVolume1", disk.c_str(), nullptr, 0, 0, 0,
                                                       0, 0, 0));
    // A target outside the disk is accepted.
    EXPECT_EQ(0, image(root() + "/anderswo.vmp"));

    // Mounted from a loop device without a drive letter: a file on it, and the device itself.
    VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Root, vmqtest::Need::LoopDevices);
    // The destructor unmounts before it detaches the loop device, because a mounted loop device
    // cannot be detached. Each step runs only if its setup was reached.
    struct Mounted {
        std::string loop, dir;
        ~Mounted()
        {
            if (!dir.empty())
                ::umount2(dir.c_str(), MNT_DETACH);
            if (!loop.empty())
                [[maybe_unused]] int r = std::system(("losetup -d " + loop).c_str());
        }
    } mounted;
    // The loop device covers exactly the partition: 1048576 bytes in, 4194304 bytes long. losetup
    // prints the device name on one line.
    FILE* p = ::popen(("losetup -f --show --offset 1048576 --sizelimit 4194304 " + disk).c_str(), "r");
    ASSERT_NE(nullptr, p);
    char line[128] = {};
    // The newline is cut off, so the name can be used as a path.
    if (std::fgets(line, sizeof line, p))
        mounted.loop = std::string(line, std::strcspn(line, "\n"));
    ::pclose(p);
    ASSERT_FALSE(mounted.loop.empty());
    ASSERT_EQ(0, std::system(("mkfs.ext4 -q -F " + mounted.loop + " >/dev/null 2>&1").c_str()));
    const std::string dir = root() + "/mnt";
    ::mkdir(dir.c_str(), 0755);
    ASSERT_EQ(0, ::mount(mounted.loop.c_str(), dir.c_str(), "ext4", 0, nullptr));
    mounted.dir = dir;
    // A symlink to the mount point gives a second path onto the mounted file system.
    ASSERT_EQ(0, ::symlink(dir.c_str(), (root() + "/zum-mount").c_str()));
    // The device by a node of its own (the machine's /dev stays untouched whatever happens).
    struct stat loopNode {};
    ASSERT_EQ(0, ::stat(mounted.loop.c_str(), &loopNode));
    // A block node in the test root with the same device number as the loop device names the
    // partition without touching /dev.
    ASSERT_EQ(0, ::mknod((root() + "/knoten").c_str(), S_IFBLK | 0600, loopNode.st_rdev));
    for (const std::string& target : {dir + "/abbild.vmp", root() + "/zum-mount/abbild.vmp", root() + "/knoten"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(90, image(target));
    }
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++entries;
    // Only the lost+found that mkfs.ext4 made may remain, so no image or temporary reached the
    // mounted file system.
    EXPECT_EQ(1u, entries) << "only lost+found: no image, no part of one";
}

TEST_F(EngineExports, SizesSpeedAndAesInstructions)
{
    EXPECT_GT(lib.fn<int64_t (*)()>("GetMaxVolumeSizeInKByte")(), int64_t(1) << 30);
    int64_t bytes = 0;
    EXPECT_EQ(0, lib.fn<int32_t (*)(int64_t*)>("GetMaxAllowedVolumeSizeInByte")(&bytes));
    // The size in bytes is the size in KiB times 1024.
    EXPECT_EQ(lib.fn<int64_t (*)()>("GetMaxVolumeSizeInKByte")() * 1024, bytes);
    char c = 'C', q = 'q', e = 'e';
    auto sizeEx = lib.fn<int64_t (*)(const char*)>("GetMaxVolumeSizeInKByteEx");
    // The export takes a pointer to a single letter. C: maps to the root, and e: is mapped by the
    // symlink in the root's dosdevices folder below. q has no mapping and answers 0.
    EXPECT_GT(sizeEx(&c), 0) << "C: is the root";
    ::mkdir((root() + "/dosdevices").c_str(), 0755);
    ASSERT_EQ(0, ::symlink(root().c_str(), (root() + "/dosdevices/e:").c_str()));
    EXPECT_GT(sizeEx(&e), 0);
    EXPECT_EQ(0, sizeEx(&q)) << "a letter without a drive";

    int64_t a = 0, b = 0, cc = 0, d = 0;
    // The first two speeds must be positive. The last two are positive only when the CPU has the
    // AES instructions.
    ASSERT_EQ(0, lib.fn<int32_t (*)(int64_t*, int64_t*, int64_t*, int64_t*)>("VMQMeasureSpeedEx")(&a, &b, &cc, &d));
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    EXPECT_EQ(hasAesInstructions(), cc > 0 && d > 0);

    EXPECT_EQ(hasAesInstructions() ? 1 : 0, lib.fn<int32_t (*)()>("VMQIsAesNiHardwarePresent")());
    auto enabled = lib.fn<int32_t (*)()>("VMQIsAesNiEnabled");
    // Enabled at start only when the hardware is present.
    const int32_t atStart = enabled();
    EXPECT_EQ(hasAesInstructions() ? 1 : 0, atStart);
    // Turning the support off writes UseAesNi=0 into the engine's ini file and keeps the settings
    // already there. It does not change the state reported in this run.
    EXPECT_EQ(0, lib.fn<int32_t (*)(int32_t)>("VMQEnDisableNiSupport")(0));
    std::ifstream ini(root() + "/engine/engine.ini");
    std::string text((std::istreambuf_iterator<char>(ini)), {});
    EXPECT_NE(std::string::npos, text.find("UseAesNi=0"));
    EXPECT_NE(std::string::npos, text.find("Pbkdf2Iterations=1000")) << "other settings are kept";
    EXPECT_EQ(atStart, enabled()) << "the switch takes effect at the next start";
    // The call with -1 must also answer 0.
    EXPECT_EQ(0, lib.fn<int32_t (*)(int32_t)>("VMQEnDisableNiSupport")(-1));
}

// A key that is empty or begins with "###" (what stands in a key holder once its key is wiped) is
// no key: no export makes a drive with it, and a drive or device already there stays as it was.
TEST_F(EngineExports, NoDriveIsMadeWithoutAKey)
{
    using CreateFileFn = int32_t (*)(const char*, const char*, const char*, int64_t*, Cb, int32_t, int32_t, int32_t,
                                     int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*, int32_t*,
                                     int32_t*);
    using CreateDeviceFn = int32_t (*)(const char*, const char*, const char*, Cb, int32_t, int32_t, int32_t, int32_t,
                                       int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*, int32_t*);
    using CreateHiddenFn = int32_t (*)(const char*, const char*, const char*, const char*, int64_t*, Cb, int32_t,
                                       int32_t, int32_t, int32_t, int32_t, int32_t, int64_t, int32_t*, int32_t*,
                                       int32_t*);
    // A 4096-byte file of 'P' stands as the device, so any write to it shows.
    const std::string device = root() + "/disk1part1";
    std::ofstream(device, std::ios::binary) << std::string(4096, 'P');
    std::ifstream in(drive, std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string fresh = root() + "/neu.vmq";
    // An empty key and keys beginning with "###" must each be refused with 53 by every creating
    // export.
    for (const char* key : {"", "###-kein-Schluessel-##########", "###"}) {
        SCOPED_TRACE(key);
        int64_t size = 1024;
        int32_t fsFlag = 1, reserved = 0, quick = 1, expandable = 0;
        // Both a new path and the existing drive are tried. The new file must not appear, and the
        // existing drive must keep every byte and its administrator key.
        for (const std::string& target : {fresh, drive})
            EXPECT_EQ(53, lib.fn<CreateFileFn>("CreateNewVolumeEx")(target.c_str(), key, "Z", &size, nullptr, 12, 0, 0,
                                                                    0, 0, 0, 0, &fsFlag, &reserved, &quick, &reserved,
                                                                    &expandable));
        EXPECT_EQ(53, lib.fn<CreateDeviceFn>("CreateNewRawDeviceEx")(device.c_str(), key, "Z", nullptr, 12, 0, 0, 0, 0,
                                                                     0, 0, &fsFlag, &reserved, &quick, &reserved));
        EXPECT_EQ(53, lib.fn<CreateHiddenFn>("CreateHiddenVolumeWithOffsetEx")(drive.c_str(), "admin-pw", key, "Z",
                                                                               &size, nullptr, 0, 0, 0, 0, 0, 0, 0,
                                                                               &fsFlag, &reserved, &reserved));
    }
    EXPECT_FALSE(std::filesystem::exists(fresh));
    std::ifstream again(drive, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), before);
    EXPECT_EQ(1024, kind(drive, "admin-pw"));
    std::ifstream dev(device, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(dev)), std::istreambuf_iterator<char>()),
              std::string(4096, 'P'));
}
