/*
 * Checks HistoryList's rules for adding paths and its file round trip. Entries are kept newest
 * first, capped at ten, with paths equal up to case counted as duplicates, and adding does nothing
 * while the list is disabled. A saved list loads back equal. VisibleHistory filters the entries
 * with two predicates. Saving a disabled list removes the file.
 */
#include "mainwindow/favourites/HistoryList.h"
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

using namespace vmq;

TEST(HistoryList, NewestFirstAtMostTenNoCaseDuplicates) {
    HistoryList h;
    for (int i = 1; i <= 11; ++i)
        h.AddToHistory("/d" + std::to_string(i) + ".vmq");
    // Eleven adds with a cap of ten: /d1.vmq, the oldest, is dropped, so /d11.vmq is at the front
    // and /d2.vmq at the back.
    ASSERT_EQ(h.entries.size(), 10u);
    EXPECT_EQ(h.entries.front(), "/d11.vmq");
    EXPECT_EQ(h.entries.back(), "/d2.vmq");
    h.AddToHistory("/D5.VMQ"); // already listed: keeps its place
    EXPECT_EQ(h.entries.front(), "/d11.vmq");
    EXPECT_EQ(h.entries.size(), 10u);
    // With enabled off, AddToHistory leaves the entries as they are.
    h.enabled = false;
    h.AddToHistory("/new.vmq");
    EXPECT_FALSE(h.Contains("/new.vmq"));
}

TEST(HistoryList, SaveLoadAndVisibleEntries) {
    // The file lives in the system root named by VMQ_SYSTEM_ROOT, which the test environment has
    // to set.
    const std::string file = std::string(std::getenv("VMQ_SYSTEM_ROOT")) + "/history.lst";
    HistoryList h;
    h.AddToHistory("/a.vmq");
    h.AddToHistory("/b.vmq");
    h.AddToHistory("/c.vmq");
    ASSERT_TRUE(h.SaveHistory(file));
    HistoryList back;
    ASSERT_TRUE(back.LoadHistory(file));
    EXPECT_EQ(back.entries, h.entries);
    // An entry is shown when the first predicate holds and the second does not. Of c, b, a, the
    // entry a fails the first and c matches the second, so only b is left.
    auto visible = back.VisibleHistory([](const std::string& p) { return p != "/a.vmq"; },
                                       [](const std::string& p) { return p == "/c.vmq"; });
    EXPECT_EQ(visible, std::vector<std::string>{"/b.vmq"});

    // Off, or empty: the file goes.
    back.enabled = false;
    // Saving while disabled removes the file, so stat fails and LoadHistory reports false.
    ASSERT_TRUE(back.SaveHistory(file));
    struct stat st {};
    EXPECT_NE(::stat(file.c_str(), &st), 0);
    EXPECT_FALSE(back.LoadHistory(file));
}
