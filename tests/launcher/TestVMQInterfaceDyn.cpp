/*
 * Binds the main TVMQEngine and launcher::TVMQEngine against VMQM19.dll through a resolver that
 * hides chosen exports. The launcher binding asks only for the first 40 names of the main binding
 * order. So hiding names past index 40 breaks only the main binding. A failed bind throws
 * EngineExportMissing, whose message names the first missing export in lookup order.
 */
#include "launcher/VMQInterfaceDyn.h"

#include "core/RuntimeLibrary.h"
#include "core/VMQEngine.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The stand-in library, with some of its exports hidden.
struct StandIn {
    // Tests assert isLoaded before relying on the library.
    StandIn() { EXPECT_TRUE(library.load(std::string(VMQ_BIN_DIR) + "/VMQM19.dll")); }
    // The returned resolver yields nullptr for hidden names and otherwise the library's symbol.
    // When asked is given, it records every requested name in order. It captures this, so it must
    // not outlive the StandIn.
    vmq::TVMQEngine::SymbolResolver without(std::set<std::string> hidden, std::vector<std::string>* asked = nullptr)
    {
        return [this, hidden, asked](const char* name) -> void* {
            if (asked)
                asked->push_back(name);
            return hidden.count(name) ? nullptr : library.symbol(name);
        };
    }
    vmq::RuntimeLibrary library;
};

// Names from index 40 to the end of the main order, none of which the launcher binding requests.
std::set<std::string> lastTwelve()
{
    const auto& all = vmq::TVMQEngine::ExportNamesInBindingOrder();
    return std::set<std::string>(all.begin() + 40, all.end());
}

// "" when it binds, else the message of the exception.
template <class Engine>
std::string bindResult(const typename Engine::SymbolResolver& resolve)
{
    // Gives "" on a loaded engine, "not loaded" otherwise, and the exception text when an export
    // is missing.
    try {
        auto engine = Engine::Bind(resolve);
        return engine->IsLoaded() ? "" : "not loaded";
    } catch (const vmq::EngineExportMissing& e) {
        return e.what();
    }
}

} // namespace

TEST(LauncherEngineBinding, DiffersFromTheMainBindingOnlyInTheLastTwelveExports)
{
    StandIn standIn;
    ASSERT_TRUE(standIn.library.isLoaded());
    struct Case {
        const char* what;
        std::set<std::string> hidden;
        std::string main;
        std::string launcher;
    } cases[] = {
        { "whole library", {}, "", "" },
        { "without the speed and AES exports", lastTwelve(), "VMQMeasureSpeed", "" },
        { "without VMQIsAesNiEnabled alone", { "VMQIsAesNiEnabled" }, "VMQIsAesNiEnabled", "" },
        { "without CreateNewVolumeQuickDetached", { "CreateNewVolumeQuickDetached" }, "CreateNewVolumeQuickDetached",
          "CreateNewVolumeQuickDetached" },
        { "without UnMount and VMQOpenDriver", { "UnMount", "VMQOpenDriver" }, "VMQOpenDriver", "VMQOpenDriver" },
    };
    // The expected message is the first hidden name in lookup order. Hiding UnMount and
    // VMQOpenDriver reports VMQOpenDriver for both bindings, so VMQOpenDriver is looked up before
    // UnMount. Hiding the tail breaks only the main binding, at VMQMeasureSpeed.
    for (const Case& c : cases) {
        EXPECT_EQ(c.main, bindResult<vmq::TVMQEngine>(standIn.without(c.hidden))) << c.what;
        EXPECT_EQ(c.launcher, bindResult<vmq::launcher::TVMQEngine>(standIn.without(c.hidden))) << c.what;
    }
}

TEST(LauncherEngineBinding, LooksUpTheFirstFortyInTheMainOrder)
{
    StandIn standIn;
    std::vector<std::string> asked;
    auto engine = vmq::launcher::TVMQEngine::Bind(standIn.without({}, &asked));
    const auto& main = vmq::TVMQEngine::ExportNamesInBindingOrder();
    // Exactly one lookup per name, 40 in all, matching the main order's first 40. The last is
    // CreateNewVolumeQuickDetached at index 39.
    ASSERT_EQ(40u, asked.size());
    EXPECT_EQ(std::vector<std::string>(main.begin(), main.begin() + 40), asked);
    EXPECT_EQ(asked, vmq::launcher::TVMQEngine::ExportNamesInBindingOrder());
    EXPECT_EQ("CreateNewVolumeQuickDetached", asked.back());
}

TEST(LauncherEngineBinding, LoadsByPathCallsThroughAndReleasesOnDestruction)
{
    // Create loads the library by path and calls through the bound exports.
    auto engine = vmq::launcher::TVMQEngine::Create(std::string(VMQ_BIN_DIR) + "/VMQM19.dll");
    ASSERT_TRUE(engine->IsLoaded());
    int64_t offset = -1;
    int32_t version = -1;
    // Not a drive: the test program itself.
    EXPECT_NE(0, engine->VMQTryFindVolumeOffset("/proc/self/exe", &offset, &version));
    EXPECT_NE(0, engine->GetDriverStatus()); // no driver in this fresh root
    engine->Unload();
    EXPECT_FALSE(engine->IsLoaded());

    // A path that does not exist gives an engine that reports not loaded instead of throwing.
    auto missing = vmq::launcher::TVMQEngine::Create(std::string(VMQ_BIN_DIR) + "/NoSuchEngine.dll");
    EXPECT_FALSE(missing->IsLoaded());
}
