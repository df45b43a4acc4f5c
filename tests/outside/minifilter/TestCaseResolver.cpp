/*
 * Tests resolveIgnoringCase, which walks a path one component at a time under a base folder. It
 * matches each name against the folder's real entries without regard to case. ResolvedPath
 * receives the names as spelled on disk and a descriptor of the last folder, which is -1 after a
 * refusal. Faults come back as errno values, and an optional counter limits how many entries may
 * be read. Each test builds a fresh tree under /tmp in SetUp, and TearDown removes it.
 */
#include "CaseResolver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace vmqf;
namespace fs = std::filesystem;

namespace {
class CaseResolverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX in place, so dir takes the unique name it created.
        char pattern[] = "/tmp/vmqf-resolve-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::create_directories(dir + "/Daten/Projekte");
        fs::create_directories(dir + "/Twin/abc");
        // "abc" and "ABC" differ only in case, which makes "ABC" ambiguous.
        fs::create_directories(dir + "/Twin/ABC");
        fs::create_directories(dir + "/Größe");
        // Link points to Daten, so a path through it must be refused and not followed.
        fs::create_symlink(dir + "/Daten", dir + "/Link");
        std::ofstream(dir + "/Daten/file.txt") << "x";
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};
} // namespace

TEST_F(CaseResolverTest, FindsTheRealSpelling)
{
    ResolvedPath found;
    // A leading backslash yields no empty first component, as the two-name result shows.
    ASSERT_EQ(resolveIgnoringCase(dir, pathComponents("\\DATEN\\PROJEKTE"), &found), 0);
    EXPECT_EQ(found.names(), (std::vector<std::string> {"Daten", "Projekte"}));
    EXPECT_TRUE(folderIsEmpty(found.fd()));
    // Ö and ö fold to each other, while ß is compared only with itself, so only the spelling with
    // ß finds the folder.
    ASSERT_EQ(resolveIgnoringCase(dir, pathComponents("GRÖSSE"), &found), ENOENT); // one to one: no "SS"
    ASSERT_EQ(resolveIgnoringCase(dir, pathComponents("GRÖßE"), &found), 0);
    EXPECT_EQ(found.names().front(), "Größe");
    ASSERT_EQ(resolveIgnoringCase(dir, pathComponents("DATEN"), &found), 0);
    // Daten holds Projekte and file.txt, so its descriptor is not empty.
    EXPECT_FALSE(folderIsEmpty(found.fd()));
}

TEST_F(CaseResolverTest, RefusesMissingAmbiguousLinksAndDots)
{
    ResolvedPath found;
    // Each refusal has its own errno: ENOENT for a missing name, ENOTUNIQ when two entries match,
    // ELOOP for a symbolic link on the way, and EINVAL for a ".." component.
    EXPECT_EQ(resolveIgnoringCase(dir, pathComponents("DATEN\\NICHTDA"), &found), ENOENT);
    EXPECT_EQ(resolveIgnoringCase(dir, pathComponents("TWIN\\ABC"), &found), ENOTUNIQ);
    EXPECT_EQ(resolveIgnoringCase(dir, pathComponents("LINK\\PROJEKTE"), &found), ELOOP);
    EXPECT_EQ(resolveIgnoringCase(dir, pathComponents("DATEN\\..\\TWIN"), &found), EINVAL);
    EXPECT_EQ(found.fd(), -1);
}

// The entries read along a path count against one budget, shared by the paths of a request: a
// crowded folder on the way ends the search instead of keeping the request busy.
TEST_F(CaseResolverTest, ABudgetBoundsTheEntriesRead)
{
    fs::create_directories(dir + "/Voll/Ziel");
    // 300 siblings plus Ziel make Voll more crowded than a budget of 100 can read.
    for (int i = 0; i < 300; ++i)
        fs::create_directory(dir + "/Voll/d" + std::to_string(i));
    ResolvedPath found;
    size_t left = 100;
    // The budget runs out inside Voll, so the result is E2BIG and left drops to zero.
    EXPECT_EQ(resolveIgnoringCase(dir, pathComponents("VOLL\\ZIEL"), &found, &left), E2BIG);
    EXPECT_EQ(left, 0u);
    left = 500;
    // With 500 the walk finishes, but Voll's 301 entries and the base folder's entries are
    // charged, so fewer than 200 remain.
    ASSERT_EQ(resolveIgnoringCase(dir, pathComponents("VOLL\\ZIEL"), &found, &left), 0);
    EXPECT_EQ(found.names(), (std::vector<std::string> {"Voll", "Ziel"}));
    EXPECT_LT(left, 500u - 300u);
    // What the first path used is gone for the second.
    EXPECT_EQ(resolveIgnoringCase(dir, pathComponents("VOLL\\ZIEL"), &found, &left), E2BIG);
}
