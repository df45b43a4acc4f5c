/*
 * Applies the engine's binding checks to TVMQFilterEngine. A complete test library binds all
 * fourteen exports and answers the version call. A library lacking exports raises
 * FilterExportMissing with the first missing name in binding order. An absent file, or the default
 * name when nothing is installed beside the tests, leaves the object unloaded without an
 * exception.
 */
#include "core/VMQFilterEngine.h"

#include <gtest/gtest.h>

#include <map>

using vmq::TVMQFilterEngine;

namespace {

// All variant folders hold the library under one file name, so only the variant folder chooses
// which build is bound.
std::string filterLibrary(const std::string& variant)
{
    return std::string(VMQ_FAKE_LIBS_DIR) + "/" + variant + "/VMQFilter.DLL";
}

} // namespace

TEST(TVMQFilterEngine, BindsACompleteLibrary)
{
    auto filter = TVMQFilterEngine::Create(filterLibrary("filter_full"));
    ASSERT_TRUE(filter->IsLoaded());
    uint32_t version = 0;
    EXPECT_EQ(filter->GetVolumeMinifilterVersion(&version), 0);
    EXPECT_EQ(version, 7u);
    EXPECT_EQ(TVMQFilterEngine::ExportNamesInBindingOrder().size(), 14u);
}

TEST(TVMQFilterEngine, MissingExportFailsWithTheFirstNameInBindingOrder)
{
    // With two exports left out, the expected name is the one the binder asks for first, not the
    // other.
    const std::map<std::string, std::string> cases = {
        { "filter_without_reparse_for_drive", "RemoveReparseDataForDrive" },
        { "filter_without_two", "GetRestrictedProcessListForDrive" },
    };
    for (const auto& [variant, expected] : cases) {
        try {
            TVMQFilterEngine::Create(filterLibrary(variant));
            ADD_FAILURE() << variant << " bound";
        } catch (const vmq::FilterExportMissing& e) {
            EXPECT_EQ(e.what(), expected);
        }
    }
}

TEST(TVMQFilterEngine, AbsentLibraryIsANormalState)
{
    auto filter = TVMQFilterEngine::Create(filterLibrary("absent"));
    EXPECT_FALSE(filter->IsLoaded());
    // The default name is not installed beside the test programs.
    EXPECT_FALSE(TVMQFilterEngine::Create("")->IsLoaded());
}
