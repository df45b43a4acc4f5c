// Whether a file is open as a drive: by its identity, in the slots, in the engine's list and for
// writing in another engine; real files, a recording engine.

#include "mainwindow/drives/OpenDriveCheck.h"
#include "mainwindow/services/SlotTable.h"
#include "support/FakeDriveEngine.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <unistd.h>

#include <fstream>
#include <string>

namespace {

// Fixture: a temporary folder holding two real files and a symlink to one of them, plus a second
// spelling of that file's path, with a slot table and fake engine that the check reads.
class OpenDriveCheckTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        std::ofstream(real) << "Laufwerk";
        std::ofstream(other) << "anderes Laufwerk";
        // The symlink gives the real file another name; the first case opens the file by this link
        // and still expects the real path to count as open.
        ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    }
    std::string sub(const std::string& name) const { return dir.path().toStdString() + "/" + name; }

    QTemporaryDir dir;
    const std::string real = sub("real.vmq");
    const std::string other = sub("anders.vmq");
    const std::string link = sub("Urlaub.vmq");
    // The same file spelled with "./", for the engine-list case.
    const std::string spelling = sub("./real.vmq");
    vmq::SlotTable table;
    vmqtest::FakeDriveEngine engine;
    // Declared after the table and engine, so both are constructed before the check is built with
    // them.
    vmq::OpenDriveCheck check { table, engine };
};

} // namespace

TEST_F(OpenDriveCheckTest, AFileOpenUnderAnotherNameIsOpen)
{
    struct Case {
        const char* what;
        std::function<void(OpenDriveCheckTest&)> open;
        std::string letter;
    };
    const std::vector<Case> cases {
        { "in a slot by its link", [](OpenDriveCheckTest& t) { t.table[2].Letter = "K", t.table[2].Path = t.link; }, "K" },
        { "in the engine by another spelling",
            [](OpenDriveCheckTest& t) { t.engine.mounted['R'] = std::u16string(t.spelling.begin(), t.spelling.end()); }, "R" },
        { "for writing in another engine", [](OpenDriveCheckTest& t) { t.engine.volumes[t.real] = { 55, -99, 0 }; }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty table and engine, so no earlier case's open carries over.
        table = vmq::SlotTable();
        engine.mounted.clear();
        engine.volumes.clear();
        EXPECT_FALSE(check.IsOpen(real));
        c.open(*this);
        EXPECT_TRUE(check.IsOpen(real));
        EXPECT_EQ(check.LetterOf(real), c.letter);
        EXPECT_FALSE(check.IsOpen(other)) << "another file is not open";
    }
}

TEST_F(OpenDriveCheckTest, OtherFailuresOfTheSearchAreNoOpenDrive)
{
    engine.volumes[real] = { 4, -1, 0 };
    EXPECT_FALSE(check.IsOpen(real));
    engine.volumes[real] = { 55, 0, 0 };
    EXPECT_FALSE(check.IsOpen(real)) << "only the offset -99 says another process holds it";
    // With the engine not loaded, even the -99 entry is not reported as open.
    engine.loaded = false;
    engine.volumes[real] = { 55, -99, 0 };
    EXPECT_FALSE(check.IsOpen(real));
}
