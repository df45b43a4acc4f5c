/*
 * Tests how TVMQEngine loads an engine library and binds its exports. It uses test libraries built
 * in several variants under VMQ_FAKE_LIBS_DIR. Create always returns an engine object, and
 * IsLoaded tells whether the library opened. A library that opens but lacks an export raises
 * EngineExportMissing, which carries the first missing name. Bind takes a resolver callback
 * directly, so the lookups can be recorded and compared with ExportNamesInBindingOrder. The
 * engine's calls are function-pointer members, which stay null when nothing is loaded.
 */
#include "core/VMQEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

using vmq::TVMQEngine;

namespace {

// Each variant lives in its own folder under the same file name, so only the folder picks which
// build is loaded.
std::string fakeLibrary(const std::string& variant, const std::string& file = "ZORA19.dll")
{
    return std::string(VMQ_FAKE_LIBS_DIR) + "/" + variant + "/" + file;
}

// The export message of a binding that must fail, or "" when it bound.
std::string bindingFailure(const std::string& path)
{
    try {
        auto engine = TVMQEngine::Create(path);
        // A library that failed to open gives a marker text instead of an exception, so a wrong
        // variant folder shows up as a mismatch with the expected export name rather than as a
        // pass.
        return engine->IsLoaded() ? "" : "<not loaded>";
    } catch (const vmq::EngineExportMissing& e) {
        return e.what();
    }
}

} // namespace

TEST(TVMQEngine, BindsAllExportsOfACompleteLibrary)
{
    auto engine = TVMQEngine::Create(fakeLibrary("engine_full"));
    ASSERT_TRUE(engine->IsLoaded());
    // These are the constants the full test library returns, so a wrong value here means a pointer
    // was bound to the wrong export.
    EXPECT_EQ(engine->GetMaxVolumeSizeInKByte(), 2147483648LL);
    EXPECT_EQ(engine->GetDriverVersion(), 0x815);
    EXPECT_EQ(engine->VMQIsAesNiEnabled(), 1);
    int64_t size = 0;
    // The library writes the size through the out parameter and returns 0 as its status; both are
    // checked.
    EXPECT_EQ(engine->GetMaxAllowedVolumeSizeInByte(&size), 0);
    EXPECT_EQ(size, 2199023255552LL);
    engine->Unload();
    EXPECT_FALSE(engine->IsLoaded());
    engine->Unload(); // a second unload does nothing
}

TEST(TVMQEngine, MissingExportFailsWithTheFirstNameInBindingOrder)
{
    // Each variant omits one or two exports; when two are missing only the one looked up first is
    // reported, and that follows binding order, not field order.
    const std::map<std::string, std::string> cases = {
        { "engine_without_last", "VMQIsAesNiEnabled" },
        { "engine_without_two", "DriverDetach" }, // not SetEngineMode, which comes first in field order
        { "engine_without_glue", "VMQGlueFiles" },
    };
    for (const auto& [variant, expected] : cases)
        EXPECT_EQ(bindingFailure(fakeLibrary(variant)), expected) << variant;
}

TEST(TVMQEngine, AbsentLibraryIsNotLoadedWithoutException)
{
    // A path that does not exist leaves the engine unloaded with null function pointers, and no
    // exception is raised.
    auto engine = TVMQEngine::Create(fakeLibrary("no_such_variant"));
    EXPECT_FALSE(engine->IsLoaded());
    EXPECT_EQ(engine->GetDriverStatus, nullptr);
}

TEST(TVMQEngine, EmptyNameLoadsVMQEngineDllBesideTheProgram)
{
    // An empty name makes Create fall back to the default library beside the running program, so
    // this test passes only where that library sits next to the test binary.
    auto engine = TVMQEngine::Create("");
    ASSERT_TRUE(engine->IsLoaded());
    EXPECT_EQ(engine->GetDriverVersion(), 0x815);
}

TEST(TVMQEngine, ResolverBindingAsksInBindingOrderAndStopsAtTheFirstGap)
{
    std::vector<std::string> asked;
    try {
        // The resolver returns the address of abort for every name except UnMount; any non-null
        // address serves, because binding raises at the gap before the engine can be used.
        TVMQEngine::Bind([&](const char* name) -> void* {
            asked.push_back(name);
            return std::string(name) == "UnMount" ? nullptr : reinterpret_cast<void*>(&std::abort);
        });
        FAIL() << "a binding without UnMount must raise";
    } catch (const vmq::EngineExportMissing& e) {
        EXPECT_STREQ(e.what(), "UnMount");
    }
    const auto& order = TVMQEngine::ExportNamesInBindingOrder();
    // The order list must hold every export exactly once, checked by comparing its size with the
    // size of the same names in a set.
    ASSERT_EQ(order.size(), vmq::contracts::kEngineExportCount);
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()).size(), order.size());
    ASSERT_EQ(asked.size(), 17u); // UnMount is the 17th name looked up
    // std::equal compares the 17 recorded lookups with the first 17 names in binding order,
    // proving the binder asks in that order and stops right after the gap.
    EXPECT_TRUE(std::equal(asked.begin(), asked.end(), order.begin()));
}
