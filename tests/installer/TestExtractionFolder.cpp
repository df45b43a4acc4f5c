/*
 * Tests the private folder that installer items are unpacked into before loading. A folder made by
 * create sits under the given directory with a "VMQVagant-" name and mode 0700. writeItem and
 * writeBytes put named files into it, and the folder vanishes when its ExtractionFolder is
 * destroyed. writeItem refuses names that leave the folder or clash with ".lock", and refuses
 * items whose bytes do not match their record. removeLeftOvers, run by a later process, deletes
 * only folders that no live owner holds. It leaves same-prefixed plain files and symbolic links
 * alone.
 */
#include "installer/ExtractionFolder.h"

#include "installer/TmxStorage.h"
#include "installer/TmxStoredItem.h"

#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using vmq::ExtractionFolder;

namespace {

// Reads the whole file as bytes; a path that cannot be opened yields an empty string, because the
// iterator starts at end.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. If lstat fails, the
// zeroed struct gives 0. The mask keeps permission bits plus setuid, setgid and sticky.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(ExtractionFolder, PrivateFolderHoldsCheckedItemsAndGoesAway)
{
    vmqtest::TempSystemRoot root;
    const std::string tmp = root.sub("tmp");
    std::filesystem::create_directories(tmp);
    vmq::TmxStorage store;
    vmq::TmxStoredItem* item = &store.StoredItems().Add();
    // The "end" tail after 100000 equal bytes makes any write that drops the last bytes fail the
    // readAll comparison below.
    std::string payload(100000, 'q');
    payload += "end";
    std::istringstream in(payload);
    item->StoreFromStream(&in);

    std::string folder;
    {
        ExtractionFolder f;
        std::string error;
        ASSERT_TRUE(f.create(tmp, &error)) << error;
        folder = f.path();
        // rfind with start position 0 can only match at index 0, so this checks that the folder
        // name starts with tmp + "/VMQVagant-".
        EXPECT_EQ(0, folder.rfind(tmp + "/VMQVagant-", 0)) << folder;
        EXPECT_EQ(0700u, modeOf(folder));
        std::string written;
        ASSERT_TRUE(f.writeItem(*item, "VMQM19.dll", &written, &error)) << error;
        // The file name is appended with no separator, so path() must already end with one.
        EXPECT_EQ(folder + "VMQM19.dll", written);
        EXPECT_EQ(payload, readAll(written));
        // A name climbing out with "../" and the name ".lock" are both refused; written may be
        // null.
        EXPECT_FALSE(f.writeItem(*item, "../escape.dll", nullptr, &error));
        EXPECT_FALSE(f.writeItem(*item, ".lock", nullptr, &error));
        // Another run of the launcher does not take a folder that is still in use.
        EXPECT_EQ(0, ExtractionFolder::removeLeftOvers(tmp));
        EXPECT_TRUE(std::filesystem::exists(written));
    }
    // Leaving the scope destroyed f, which removed the folder together with the file written into
    // it.
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(ExtractionFolder, ItemThatDoesNotMatchItsRecordIsNotLeftForLoading)
{
    vmqtest::TempSystemRoot root;
    vmq::TmxStorage store;
    vmq::TmxStoredItem* item = &store.StoredItems().Add();
    std::istringstream in(std::string("engine bytes"));
    item->StoreFromStream(&in);
    vmq::TmxStoredItem& other = store.StoredItems().Add();
    std::istringstream otherIn(std::string("planted code"));
    other.StoreFromStream(&otherIn);
    // The item keeps its own record of the original bytes but now carries the other item's stored
    // bytes, so the check in writeItem must fail.
    item->SetStoredBytes(other.StoredBytes()); // as if the store had been altered
    ExtractionFolder f;
    std::string error;
    ASSERT_TRUE(f.create(root.path(), &error));
    EXPECT_FALSE(f.writeItem(*item, "VMQM19.dll", nullptr, &error));
    EXPECT_NE(std::string::npos, error.find("does not match")) << error;
    // A rejected item leaves no file behind under its target name.
    EXPECT_FALSE(std::filesystem::exists(f.path() + "VMQM19.dll"));
}

TEST(ExtractionFolder, LeftOversOfACrashedRunAreRemovedNextTime)
{
    vmqtest::TempSystemRoot root;
    const std::string tmp = root.sub("tmp");
    std::filesystem::create_directories(tmp);
    // The child reports over this pipe, and the parent's read blocks until that byte arrives. The
    // folder therefore exists before removeLeftOvers runs.
    int done[2];
    ASSERT_EQ(0, ::pipe(done));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto* f = new ExtractionFolder(); // never destroyed: the run "crashes"
        std::string error;
        // One byte is enough to leave a populated folder behind.
        bool ok = f->create(tmp, &error) && f->writeBytes("VMQM19.sys", "x", 1, nullptr, &error);
        char c = ok ? 1 : 0;
        (void)!::write(done[1], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(1, ::read(done[0], &c, 1));
    // A value of 1 means both create and writeBytes succeeded in the child.
    ASSERT_EQ(1, c);
    ::waitpid(child, nullptr, 0);
    ::close(done[0]);
    ::close(done[1]);
    // Not ours to touch: a similar name that is a file, and a foreign symbolic link.
    std::ofstream(tmp + "/VMQVagant-notdir") << "keep";
    // A link whose name fits the prefix and points at a directory outside tmp.
    std::filesystem::create_directory_symlink(root.path(), tmp + "/VMQVagant-linkxx");

    // Only the crashed child's folder counts; the plain file and the link are skipped.
    EXPECT_EQ(1, ExtractionFolder::removeLeftOvers(tmp));
    int left = 0;
    for (auto& e : std::filesystem::directory_iterator(tmp))
        left += e.path().filename().string().rfind("VMQVagant-", 0) == 0;
    // The two survivors are the plain file and the symbolic link.
    EXPECT_EQ(2, left);
    // The link's target survives, so removal did not follow the link.
    EXPECT_TRUE(std::filesystem::exists(root.path()));
}
