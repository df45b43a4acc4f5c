/*
 * Checks that a nested TempSystemRoot points VMQ_SYSTEM_ROOT at a new folder, removes that folder
 * with its subfolders, and restores the outer value.
 */
#include "support/TempSystemRoot.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

TEST(TempSystemRoot, SetsAFreshRootAndRemovesIt)
{
    const std::string outer = std::getenv("VMQ_SYSTEM_ROOT");
    std::string inner;
    {
        vmqtest::TempSystemRoot root;
        inner = root.path();
        EXPECT_NE(inner, outer);
        EXPECT_EQ(std::string(std::getenv("VMQ_SYSTEM_ROOT")), inner);
        // The nested folders show that removal is recursive.
        std::filesystem::create_directories(root.sub("a/b"));
    }
    EXPECT_FALSE(std::filesystem::exists(inner));
    EXPECT_EQ(std::string(std::getenv("VMQ_SYSTEM_ROOT")), outer);
}
