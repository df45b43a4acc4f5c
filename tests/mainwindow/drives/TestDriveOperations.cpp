// Opening and closing drives without the window: a recording host and a recording engine.

#include "RecordingMessages.h"
#include "RecordingEngine.h"
#include "support/FakeDriveEngine.h"
#include "support/WaitUntil.h"

#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/drives/DriveOperationsHost.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/keys/SessionKeys.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotTable.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QWidget>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

class RecordingDrivesHost : public vmq::DriveOperationsHost {
public:
    RecordingDrivesHost()
    {
        session.MakeSessionPad();
        // Errors apart, warnings in the log with the other calls.
        messages.onTold = [this](const QString& line) {
            if (line.startsWith("error: "))
                errors.push_back(line.mid(7).toStdString());
            else if (line.startsWith("warning: "))
                log.push_back("warning " + line.mid(9).toStdString());
        };
    }

    vmq::SessionKeys session;
    vmq::KeyMaterial keys { session };
    vmq::ProgramOptions options;
    vmq::SlotTable table;
    int selected = -1;
    int dropDown = -1;
    bool writeConflict = false;
    std::vector<std::string> errors, log;
    vmqtest::RecordingMessages messages; // every question answered No, every input cancelled

    // ---- closing ----
    bool SilentClose() override { return false; }
    bool ClosingAll() override { return false; }
    bool SessionEnding() override { return false; }
    int SelectedSlot() override { return selected; }
    void SetSelectedSlot(int slot) override { selected = slot; }
    std::string SlotLetter(int slot) override { return table[slot].Letter; }
    std::string SlotPath(int slot) override { return table[slot].Path; }
    bool SlotRedirectionActive(int) override { return false; }
    bool SlotAccessControlActive(int) override { return false; }
    void SetSlotRedirectionActive(int, bool) override { }
    void SetSlotAccessControlActive(int, bool) override { }
    void FreeSlot(int slot, bool) override
    {
        log.push_back("free " + table[slot].Letter);
        table[slot] = vmq::TSlotInfo {};
    }
    void RepaintSlotButton(int) override { }
    int OpenDriveCount() override { return table.OpenCount(); }
    void SetOpenDriveCount(int) override { }
    void FillFreeDriveLetters() override { }
    void HideAdditionalDriveTools() override { log.push_back("hide tools"); }
    void ClosePopupSlot() override { }
    void UpdateCloseAllButton() override { }
    void PlayCloseSound() override { }
    void UpdateFavouritesClosed(const std::string& path) override { log.push_back("favourites closed " + path); }
    void UpdateTrayIcon() override { }
    void UpdateHistoryArrows() override { }
    void StopWorkgroupTimers() override { }
    void RestoreWorkgroupControls() override { }
    std::string EngineErrorText(int32_t code) override { return "Fehler " + std::to_string(code); }
    void Beep() override { }
    bool FilterLoaded() override { return false; }
    int32_t RemoveReparseDataForDrive(char16_t) override { return 0; }
    int32_t RemoveAccessFlagsForDrive(char16_t) override { return 0; }
    void ReapplyDriveRules(const std::string&, int, bool, bool) override { }
    void NotifyCompanionDriveGoes(const std::string&) override { }
    void RemoveFromWorkgroupMarker(int) override { }

    // ---- opening ----
    bool ReadOnlyChosen() const override { return false; }
    vmq::KeyMaterial& Keys() override { return keys; }
    bool GetPassword(int, bool, const std::string&) override { return false; }
    const vmq::SlotTable& Slots() const override { return table; }
    std::string LastFreeLetter() override { return "Z"; }
    bool IsLetterFree(char letter) override { return table.SlotIndexOfLetter(std::string(1, letter)) < 0; }
    void FillOpenedSlot(const std::string& letter, const std::string& file, int slot) override
    {
        table[slot].Letter = letter;
        table[slot].Path = file;
        log.push_back("filled " + letter);
    }
    void SelectSlot(int slot) override { log.push_back("select " + std::to_string(slot)); }
    int DropDownSlot() const override { return dropDown; }
    void SetDropDownSlot(int slot) override { dropDown = slot; }
    void UncheckSlotButton(int) override { }
    void ShowLoadDriveMenu(int) override { }
    void TakeChosenLetter() override { }
    QString ChosenLetter() const override { return {}; }
    bool ReadOnlyChosenInMenu() const override { return false; }
    void ShowDriveStatus(const std::string& letter) override { log.push_back("status " + letter); }
    void ApplyDriveToolsAfterMount(const std::string& root, int) override { log.push_back("tools " + root); }
    void UpdateFavouritesOpened(const std::string& path, bool) override { log.push_back("favourites opened " + path); }
    void AddToHistory(const std::string& path) override { log.push_back("history " + path); }
    bool WorkgroupWriteConflict(const std::string&) override { return writeConflict; }
    void SendMessageToWriter(const std::string&, const std::string&) override { }
    void OfferSignatureOrKeyExchange(const std::string& path, bool skipSignature) override
    {
        log.push_back((skipSignature ? "key offer " : "offer ") + path);
    }
};

bool contains(const std::vector<std::string>& log, const std::string& entry)
{
    return std::find(log.begin(), log.end(), entry) != log.end();
}

class DriveOperationsAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = std::string(std::getenv("VMQ_SYSTEM_ROOT")) + "/Daten.vmq";
        std::ofstream(file) << std::string(4096, 'd');
        engine->probes[file] = { 0, 0, 5 };
        host.options.Waveopen = false;
        host.keys.SetCachedPassword("geheim", "/k.vmk");
    }
    // Opens the file to open as its label's click does; the letter it got.
    std::string openFileToOpen()
    {
        drives.SetFileToOpen(QString::fromStdString(file));
        drives.lblTraegerdateiClick();
        const int slot = host.table.SlotIndexOfPath(file);
        return slot < 0 ? std::string() : host.table[slot].Letter;
    }

    QWidget window;
    std::shared_ptr<vmqtest::RecordingEngine> engine = std::make_shared<vmqtest::RecordingEngine>();
    // The opens and closes go to the recording engine; nothing reaches this one.
    vmqtest::FakeDriveEngine unused;
    RecordingDrivesHost host;
    vmq::DriveOperations drives { unused, host, host.messages, host.options, &window, engine, [](int) { } };
    std::string file;
};

TEST_F(DriveOperationsAlone, TheFileToOpenOpensIntoASlotAndTellsTheAreasBeside)
{
    QSignalSpy shown(&drives, &vmq::DriveOperations::fileToOpenChanged);
    const std::string letter = openFileToOpen();
    ASSERT_FALSE(letter.empty()) << (host.errors.empty() ? "" : host.errors.front());
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.front().front().toString().toStdString(), file);
    ASSERT_EQ(engine->mounts.size(), 1u);
    EXPECT_EQ(engine->mounts[0].file, file);
    for (const std::string& told : { "offer " + file, "filled " + letter, "status " + letter, "tools " + letter + ":\\",
             "favourites opened " + file, "history " + file })
        EXPECT_TRUE(contains(host.log, told)) << told;
    EXPECT_TRUE(contains(host.log, "select " + std::to_string(host.table.SlotIndexOfPath(file))));

    // Once open, the same file is named, not opened again.
    drives.lblTraegerdateiClick();
    EXPECT_EQ(engine->mounts.size(), 1u);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "Die Datei ist als Laufwerk " + letter + " geladen.!");
}

TEST_F(DriveOperationsAlone, TheWizardsOwnOpenLeavesTheDriveToolsAsTheyAre)
{
    drives.SetMountForWizard(true);
    const std::string letter = openFileToOpen();
    ASSERT_FALSE(letter.empty());
    EXPECT_FALSE(contains(host.log, "tools " + letter + ":\\"));
    EXPECT_TRUE(contains(host.log, "history " + file));
}

TEST_F(DriveOperationsAlone, AWriteConflictInTheWorkgroupOpensNothing)
{
    host.writeConflict = true;
    EXPECT_TRUE(openFileToOpen().empty());
    EXPECT_TRUE(engine->mounts.empty());
    EXPECT_FALSE(contains(host.log, "offer " + file));
}

TEST_F(DriveOperationsAlone, TheNewFormatProbeTellsWhatItCannotUse)
{
    struct Case {
        bool listed;
        int32_t version;
        bool newFormat;
        const char* error; // nullptr: none
    };
    const Case cases[] = {
        { false, 0, false, "Entweder ist die Datei durch eine andere Anwendung blockiert oder es handelt sich um eine "
                           "ungültige Velmorande Quor Datei!" },
        { true, 2, false, "Funktion setzt neues Velmorande Quor Format voraus!" },
        { true, 3, false, nullptr },
        { true, 5, true, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string path = file + std::to_string(c.version) + (c.listed ? "" : "-none");
        if (c.listed)
            engine->probes[path] = { 0, 0, c.version };
        host.errors.clear();
        drives.ForgetProbedVolumes();
        int64_t offset = -1;
        EXPECT_EQ(drives.ProbeNewFormat(path, offset), c.newFormat);
        if (c.error) {
            ASSERT_EQ(host.errors.size(), 1u);
            EXPECT_EQ(host.errors[0], c.error);
        } else {
            EXPECT_TRUE(host.errors.empty());
        }
    }
}

TEST_F(DriveOperationsAlone, TheCloseActionsCloseTheSelectedSlotPlainOrForced)
{
    struct Case {
        const char* action;
        bool emergency;
        int32_t force;
    };
    const Case cases[] = { { "acUnmount", true, 0 }, { "acBrutalUnmount", false, 1 }, { "acUnmountAll", false, 0 },
        { "acUnmountAll", true, 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + (c.emergency ? " emergency" : ""));
        host.options.Emergency = c.emergency;
        host.table[2].Letter = "Q";
        host.table[2].Path = file;
        host.selected = 2;
        engine->unmounts.clear();
        auto* action = drives.findChild<QAction*>(c.action);
        ASSERT_NE(action, nullptr);
        action->trigger();
        ASSERT_EQ(engine->unmounts.size(), 1u);
        EXPECT_EQ(engine->unmounts[0].letter, "Q");
        EXPECT_EQ(engine->unmounts[0].force != 0, c.force != 0);
        EXPECT_TRUE(host.table[2].IsFree());
    }
}

TEST_F(DriveOperationsAlone, ASlotsCloseButtonClosesThatSlot)
{
    host.table[5].Letter = "R";
    host.table[5].Path = file;
    drives.CloseSlotDrive(5);
    ASSERT_EQ(engine->unmounts.size(), 1u);
    EXPECT_EQ(engine->unmounts[0].letter, "R");
    EXPECT_TRUE(contains(host.log, "free R"));
    EXPECT_TRUE(contains(host.log, "favourites closed " + file));
    EXPECT_EQ(host.selected, -1);
}

TEST_F(DriveOperationsAlone, ADroppedDriveOpensOnlyAfterTheDropIsDone)
{
    drives.PostDelayedMount({ file, "Y", true });
    EXPECT_TRUE(engine->mounts.empty()) << "the source program still holds the drop";
    vmqtest::waitUntil([&] { return !engine->mounts.empty(); });
    ASSERT_EQ(engine->mounts.size(), 1u);
    EXPECT_EQ(engine->mounts[0].file, file);
    EXPECT_EQ(host.table.SlotIndexOfLetter("Y"), host.table.SlotIndexOfPath(file));
}

} // namespace
