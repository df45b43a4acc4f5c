/*
 * Tests DriveOperations against a recording engine, with a host object that stands in for the
 * window's write-conflict check and signature offer and logs what it is told. Each test gets a
 * 4096-byte file that the engine's probe table lists, a cached password, free drive letters and
 * the host wired in, all set up in SetUp. The tests then open the file through its label, run the
 * close actions and the slot close button, and post a delayed open. Each test checks the engine's
 * recorded mounts and unmounts and the host's logs.
 */
#include "RecordingMessages.h"
#include "RecordingEngine.h"
#include "support/FakeDriveEngine.h"
#include "support/TempSystemRoot.h"
#include "support/WaitUntil.h"

#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/drives/SignatureOffer.h"
#include "mainwindow/drives/WriteConflictCheck.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotService.h"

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

// The flags of the window, the workgroup's answer and the certificates' offer; what the road
// tells and changes is logged.
class RecordingDrivesHost : public vmq::WriteConflictCheck, public vmq::SignatureOffer {
public:
    // Lines that start with "error: " (7 characters) or "warning: " (9 characters) lose their
    // prefix, so "error: x" is stored as "x". Errors go to their own list and warnings go into the
    // shared log. All other lines are dropped.
    RecordingDrivesHost()
    {
        // Errors apart, warnings in the log with the other calls.
        messages.onTold = [this](const QString& line) {
            if (line.startsWith("error: "))
                errors.push_back(line.mid(7).toStdString());
            else if (line.startsWith("warning: "))
                log.push_back("warning " + line.mid(9).toStdString());
        };
        // The letter is read from the service when the signal arrives, so the slot must already
        // hold its letter when filled is emitted.
        QObject::connect(&service, &vmq::SlotService::filled, [this](int slot) { log.push_back("filled " + service[slot].Letter); });
        QObject::connect(&service, &vmq::SlotService::freed, [this](int slot) { log.push_back("free " + std::to_string(slot)); });
        QObject::connect(&service, &vmq::SlotService::selectionRequested,
            [this](int slot) { log.push_back("select " + std::to_string(slot)); });
    }
    // Call this with the notices of the DriveOperations under test; SetUp does so once the host is
    // wired in.
    void listen(vmq::DriveNotices& notices)
    {
        QObject::connect(&notices, &vmq::DriveNotices::opened, [this](int slot, bool withDriveTools) {
            log.push_back("opened " + std::to_string(slot) + (withDriveTools ? " with tools" : ""));
        });
        QObject::connect(&notices, &vmq::DriveNotices::slotFreed, [this](const std::string& letter, const std::string& path) {
            log.push_back("freed " + letter + " " + path);
        });
        QObject::connect(&notices, &vmq::DriveNotices::driveToolsHidden, [this] { log.push_back("hide tools"); });
    }

    vmq::ProgramRun run; // the window's flags, none set
    bool CheckWriteConflict(const std::string&) override { return writeConflict; }
    void LeaveMessageForWriter(const std::string&, const QString&) override { }
    // Logs the path under "key offer" when skipSignature is set and "offer" otherwise, and always
    // answers true.
    bool OfferSignatureOrKeyExchange(const std::string& path, bool skipSignature) override
    {
        log.push_back((skipSignature ? "key offer " : "offer ") + path);
        return true;
    }

    vmqtest::TempSystemRoot root;
    vmq::ProgramOptions options;
    vmq::SlotService service;
    // Read by CheckWriteConflict; a test sets it to make the workgroup report a conflict.
    bool writeConflict = false;
    std::vector<std::string> errors, log;
    vmqtest::RecordingMessages messages; // every question answered No, every input cancelled
};

// Exact match against any entry, found by linear search.
bool contains(const std::vector<std::string>& log, const std::string& entry)
{
    return std::find(log.begin(), log.end(), entry) != log.end();
}

class DriveOperationsAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The third probe value is the version; the probe test's cases show that 5 counts as the
        // new format.
        file = host.root.sub("Daten.vmq");
        std::ofstream(file) << std::string(4096, 'd');
        engine->probes[file] = { 0, 0, 5 };
        host.options.Waveopen = false;
        keys.Session().MakeSessionPad();
        // Caches a password before any open, so KeyArea already has a key when the tests open a
        // drive.
        keys.Material().SetCachedPassword("geheim", "/k.vmk");
        // Letters must be free before openFileToOpen or PostDelayedMount can place a drive.
        host.service.FillFreeDriveLetters();
        drives.SetWriteConflictCheck(host);
        drives.SetSignatureOffer(host);
        host.listen(drives.Notices());
    }
    // Opens the file to open as its label's click does; the letter it got.
    std::string openFileToOpen()
    {
        drives.SetFileToOpen(QString::fromStdString(file));
        drives.lblTraegerdateiClick();
        // SlotIndexOfPath returns a negative value when no slot holds the file; the helper then
        // returns an empty string.
        const int slot = host.service.Table().SlotIndexOfPath(file);
        return slot < 0 ? std::string() : host.service[slot].Letter;
    }
    // A drive open in the slot, as the engine reports it.
    void occupy(int slot, const std::string& letter)
    {
        // Only the first character of the letter is used, and every occupied slot points at the
        // same file.
        host.service.TakeOverDrive(slot, letter[0], file);
    }

    QWidget window;
    std::shared_ptr<vmqtest::RecordingEngine> engine = std::make_shared<vmqtest::RecordingEngine>();
    // The opens and closes go to the recording engine; nothing reaches this one.
    vmqtest::FakeDriveEngine unused;
    // host and keys are declared before drives, so they are built first; drives holds references
    // to both.
    RecordingDrivesHost host;
    vmq::KeyArea keys { host.options, host.messages, &window }; // no card, no token
    vmq::DriveOperations drives { host.service, keys, unused, host.messages, host.options, host.run, {}, &window, engine,
        [](int) { } };
    std::string file;
};

TEST_F(DriveOperationsAlone, TheFileToOpenOpensIntoASlotAndTellsTheAreasBeside)
{
    QSignalSpy shown(&drives, &vmq::DriveOperations::fileToOpenChanged);
    const std::string letter = openFileToOpen();
    ASSERT_FALSE(letter.empty()) << (host.errors.empty() ? "" : host.errors.front());
    // The label click announces the file exactly once.
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.front().front().toString().toStdString(), file);
    ASSERT_EQ(engine->mounts.size(), 1u);
    EXPECT_EQ(engine->mounts[0].file, file);
    const std::string slot = std::to_string(host.service.Table().SlotIndexOfPath(file));
    for (const std::string& told : { "offer " + file, "filled " + letter, "opened " + slot + " with tools" })
        EXPECT_TRUE(contains(host.log, told)) << told;
    EXPECT_TRUE(contains(host.log, "select " + slot));

    // Once open, the same file is named, not opened again.
    drives.lblTraegerdateiClick();
    EXPECT_EQ(engine->mounts.size(), 1u);
    // The second click leaves the mount count at one and reports the open letter as a single
    // error.
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "Die Datei ist als Laufwerk " + letter + " geladen.!");
}

TEST_F(DriveOperationsAlone, TheWizardsOwnOpenLeavesTheDriveToolsAsTheyAre)
{
    drives.SetMountForWizard(true);
    const std::string letter = openFileToOpen();
    ASSERT_FALSE(letter.empty());
    const std::string slot = std::to_string(host.service.Table().SlotIndexOfPath(file));
    EXPECT_FALSE(contains(host.log, "opened " + slot + " with tools"));
    EXPECT_TRUE(contains(host.log, "opened " + slot));
}

TEST_F(DriveOperationsAlone, AWriteConflictInTheWorkgroupOpensNothing)
{
    host.writeConflict = true;
    EXPECT_TRUE(openFileToOpen().empty());
    EXPECT_TRUE(engine->mounts.empty());
    // No offer is logged, so the conflict check stops the open before the signature offer is made.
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
    // An unlisted path fails with the locked-or-invalid error, version 2 reports that the new
    // format is needed, version 3 passes without being new, and version 5 is new.
    const Case cases[] = {
        { false, 0, false, "Entweder ist die Datei durch eine andere Anwendung blockiert oder es handelt sich um eine "
                           "ungültige Velmorande Quor Datei!" },
        { true, 2, false, "Funktion setzt neues Velmorande Quor Format voraus!" },
        { true, 3, false, nullptr },
        { true, 5, true, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Unlisted cases get a "-none" suffix, so their path never has a probe entry; for example,
        // version 0 gives the path file + "0-none".
        const std::string path = file + std::to_string(c.version) + (c.listed ? "" : "-none");
        if (c.listed)
            engine->probes[path] = { 0, 0, c.version };
        host.errors.clear();
        // Errors and probed volumes are cleared for each case, so one case's result cannot carry
        // into the next.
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
    // acUnmount in emergency mode closes without force, acBrutalUnmount forces, and acUnmountAll
    // forces only when Emergency is set. Only whether force is zero is compared.
    const Case cases[] = { { "acUnmount", true, 0 }, { "acBrutalUnmount", false, 1 }, { "acUnmountAll", false, 0 },
        { "acUnmountAll", true, 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + (c.emergency ? " emergency" : ""));
        host.options.Emergency = c.emergency;
        // The slot is occupied again each round because the previous case freed it.
        occupy(2, "Q");
        host.service.SetSelectedSlot(2);
        engine->unmounts.clear();
        auto* action = drives.findChild<QAction*>(c.action);
        ASSERT_NE(action, nullptr);
        action->trigger();
        ASSERT_EQ(engine->unmounts.size(), 1u);
        EXPECT_EQ(engine->unmounts[0].letter, "Q");
        EXPECT_EQ(engine->unmounts[0].force != 0, c.force != 0);
        EXPECT_TRUE(host.service[2].IsFree());
    }
}

TEST_F(DriveOperationsAlone, ASlotsCloseButtonClosesThatSlot)
{
    occupy(5, "R");
    drives.CloseSlotDrive(5);
    ASSERT_EQ(engine->unmounts.size(), 1u);
    EXPECT_EQ(engine->unmounts[0].letter, "R");
    EXPECT_TRUE(contains(host.log, "free 5"));
    EXPECT_TRUE(contains(host.log, "freed R " + file));
    // Closing a slot leaves no slot selected.
    EXPECT_EQ(host.service.SelectedSlot(), -1);
}

TEST_F(DriveOperationsAlone, ADroppedDriveOpensOnlyAfterTheDropIsDone)
{
    drives.PostDelayedMount({ file, "Y", true });
    // The mount must not happen during the call itself.
    EXPECT_TRUE(engine->mounts.empty()) << "the source program still holds the drop";
    vmqtest::waitUntil([&] { return !engine->mounts.empty(); });
    ASSERT_EQ(engine->mounts.size(), 1u);
    EXPECT_EQ(engine->mounts[0].file, file);
    // The letter Y and the file's path must resolve to the same slot.
    EXPECT_EQ(host.service.Table().SlotIndexOfLetter("Y"), host.service.Table().SlotIndexOfPath(file));
}

} // namespace
