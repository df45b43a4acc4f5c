// The slots over the real engine stand-in: drives opened through the exports before the window
// starts are taken over by it.

#include "support/MachineNeeds.h"
#include "DriverFixture.h"
#include "WindowControls.h"
#include "core/DiskInfo.h"
#include "mainwindow/frame/Tfmmain.h"
#include "mainwindow/slots/DriveSlots.h"
#include "platform/DialogSeam.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

using namespace vmqtest;

namespace {

// The test and the window's engine factory both load this same library file from the binary
// folder.
const std::string kStandIn = std::string(VMQ_BIN_DIR) + "/ZORA19.dll";

class TfmmainStandIn : public ::testing::Test {
protected:
    // The ASSERTs stop SetUp at the first failing step, so the engine is created only after the
    // fixture has started.
    void SetUp() override
    {
        VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Drives);
        ASSERT_TRUE(fx.start());
        engine = vmq::TVMQEngine::Create(kStandIn);
        ASSERT_TRUE(engine->IsLoaded());
    }
    void TearDown() override
    {
        // Force-closes each drive this test opened, so later tests find its letter free. The
        // letter goes in as a one-character C string.
        for (char letter : opened) {
            int32_t force = 1;
            const char l[2] = { letter, 0 };
            engine->UnMount(l, &force);
        }
    }

    void createAndOpen(const std::string& path, char letter)
    {
        // 16 * 1024 KB gives a 16 MB volume.
        int64_t sizeKB = 16 * 1024;
        int32_t defaultFs = 1, reserved = 0, quick = 1, expandable = 0;
        ASSERT_EQ(engine->CreateNewVolumeEx(path.c_str(), "geheim", "Z", &sizeKB, nullptr, 12, 0, 0, 0, 0, 0, 0,
                      &defaultFs, &reserved, &quick, &reserved, &expandable),
            0);
        int32_t cache = 0, readOnly = 0;
        const char l[2] = { letter, 0 };
        // Mounts the new file under the given letter with the same password. Only a successful
        // mount records the letter for TearDown.
        ASSERT_EQ(engine->KalvoMountWithOffset(0, l, path.c_str(), &cache, &readOnly, "geheim"), 0);
        opened.push_back(letter);
    }

    vmqtest::DriverFixture fx;
    std::unique_ptr<vmq::TVMQEngine> engine;
    std::vector<char> opened;
};

} // namespace

TEST_F(TfmmainStandIn, DrivesOpenInTheEngineShowInTheirSlots)
{
    const std::string first = fx.sub("Privat.vmq");
    const std::string second = fx.sub("Büro.vmq");
    createAndOpen(first, 'E');
    createAndOpen(second, 'G');

    // Records the dialogs the window shows; the last one explains a failed FormCreate in the
    // assert's output.
    vmq::ScriptedDialogs dialogs;
    TfmmainServices services = TfmmainServices::Real();
    // The window loads the same library instead of looking one up, and keeps its program folder
    // under the fixture's folder.
    services.createEngine = [](const std::string&) { return vmq::TVMQEngine::Create(kStandIn); };
    services.programFolder = QString::fromStdString(fx.sub("program"));
    Tfmmain w(services);
    ASSERT_TRUE(w.FormCreate()) << (dialogs.messages().empty() ? "" : dialogs.lastMessage().text.toStdString());
    EXPECT_EQ(child<QLabel>(w, "statusPanel1")->text().left(17), "Verschlüsselung: ");

    // E, opened first, is taken over into slot 0 and G into slot 1; slot 2 stays free.
    EXPECT_EQ(w.SlotsArea().Slots()[0].Letter, "E");
    EXPECT_EQ(w.SlotsArea().Slots()[0].Path, first);
    EXPECT_EQ(w.SlotsArea().Slots()[1].Letter, "G");
    EXPECT_EQ(w.SlotsArea().Slots()[1].Path, second);
    EXPECT_TRUE(w.SlotsArea().Slots()[2].IsFree());
    EXPECT_FALSE(w.SlotsArea().Slots()[0].ReadOnly);
    EXPECT_EQ(child<QPushButton>(w, "indiActiveDrives")->text(), "2");
    EXPECT_TRUE(slotInfo(w, 0)->text().contains("<b>E:</b>"));
    // The path is compared HTML-escaped because the slot's info label holds rich text, as the
    // <b>E:</b> check shows.
    EXPECT_TRUE(slotInfo(w, 1)->text().contains(QString::fromStdString(second).toHtmlEscaped()));
    // The open drives' letters are no longer offered.
    EXPECT_EQ(w.SlotsArea().LastFreeLetter(), "Z");
    // Disk information of an open drive comes from its mounted file system.
    vmq::TDiskInfo disk;
    disk.SelectDisk('E');
    EXPECT_GT(disk.DiskSize(), 0);
    EXPECT_FALSE(disk.FileSystem().empty());
}
