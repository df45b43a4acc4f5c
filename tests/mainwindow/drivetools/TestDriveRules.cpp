/*
 * Tests DriveRules, DriveRuleFiles and AccessList over a recording filter, with Host standing in
 * for the window. Each test writes rule files (vmqstart.ini, detour.ini, processes.ini) into the
 * VMQ folder of drive G, which SetUp makes a folder of a temporary system root. It then calls one
 * DriveRules method and compares the recorded filter calls, the slot flags, the repainted labels
 * and the messages. The recording filter is shared state: SetUp resets it, and loops reset or
 * clear it per case so that each case sees only its own calls. A last test clicks the access
 * dialog's help button and checks which page was opened.
 */
#include "RecordingMessages.h"
#include "RecordedHelp.h"
#include "RecordingFilter.h"
#include "drivetools/DriveFolder.h"

#include "mainwindow/drivetools/AccessList.h"
#include "mainwindow/drivetools/DriveRuleFiles.h"
#include "mainwindow/drivetools/DriveRules.h"
#include "mainwindow/drivetools/TfmAccessControl.h"
#include "mainwindow/services/SlotTable.h"
#include "platform/DriveLetters.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

using namespace vmqtest;

namespace {

// Host implements DriveRulesHost with test doubles. Filter returns filter.get(), so after
// filter.reset() the rules see a null filter, which the WithoutTheFilter test relies on.
class Host : public vmq::DriveRulesHost {
public:
    vmq::TVMQFilterEngine* Filter() override { return filter.get(); }
    vmq::TSlotInfo& Slot(int index) override { return table[index]; }
    // Records each slot index the rules ask to repaint, in order, so a test can check that an
    // apply repaints slot 0 exactly once.
    void PaintSlotLabel(int index) override { painted.push_back(index); }
    QString OwnProgramName() override { return "VMQuor8"; }
    // Collects paths instead of starting anything; the autostart test compares this list.
    void OpenWithShell(const QString& path) override { opened << path; }

    // Calls made through this filter are read back from recordingFilter(), and its scripted
    // results are set there too.
    std::unique_ptr<vmq::TVMQFilterEngine> filter = makeRecordingFilter();
    vmq::SlotTable table;
    std::vector<int> painted;
    QStringList opened;
};

} // namespace

// The rules over a recording filter; drive G is a folder of the test's own system root.
class DriveRulesTest : public ::testing::Test {
protected:
    // resetRecordingFilter runs first so that calls and scripted results from an earlier test
    // cannot leak in. Slot 0 gets letter G so that slot 0 stands for the drive folder. The source
    // folder is created empty, and sourceLetter is its drive-letter form (a path under the root
    // becomes "C:\..."), which is the form the rule files store.
    void SetUp() override
    {
        resetRecordingFilter();
        drive = driveFolder(root, 'G');
        host.table[0].Letter = "G";
        source = QString::fromStdString(root.sub("Quelle"));
        QDir().mkpath(source);
        sourceLetter = vmq::DriveRuleFiles::LetterForm(source);
    }
    // Rule files live in the drive's VMQ folder, for example vmqFile("detour.ini") is drive +
    // "/VMQ/detour.ini".
    QString vmqFile(const char* name) const { return drive + "/VMQ/" + name; }

    TempSystemRoot root;
    Host host;
    RecordingMessages messages;
    // Declared after host and messages, so the references it is built from are already constructed
    // when it is initialised.
    vmq::DriveRules rules { host, messages };
    QString drive, source, sourceLetter;
};

// Checks the path mapping both ways: a root path maps to "C:\...", a path under drive G maps to
// "G:\..." with backslashes, and NativeForm reverses LetterForm.
TEST_F(DriveRulesTest, PathsTurnIntoLetterFormAndBack)
{
    EXPECT_TRUE(sourceLetter.startsWith("C:\\")) << sourceLetter.toStdString();
    EXPECT_EQ(vmq::DriveRuleFiles::NativeForm(sourceLetter), source);
    EXPECT_EQ(vmq::DriveRuleFiles::LetterForm(drive + "/tools/a.exe"), "G:\\tools\\a.exe");
    const vmq::DriveRuleFiles files("G:\\");
    EXPECT_EQ(files.Folder(), drive + "/VMQ");
    // The lower-case "g:" still matches the rule drive's letter, so the line is stored relative as
    // "local:" plus the rest; the C: path below stays as it is.
    EXPECT_EQ(files.AutostartLineFor("g:\\start.exe"), "local:\\start.exe");
    EXPECT_EQ(files.AutostartLineFor("C:\\bin\\x"), "C:\\bin\\x");
    // The part after the letter is kept and the letter becomes the rule drive's:
    // "C:\Daten\Projekte" gives "G:\Daten\Projekte".
    EXPECT_EQ(files.RedirectionTarget("C:\\Daten\\Projekte"), "G:\\Daten\\Projekte");
    // A letter without a mount point has no rule files at all.
    EXPECT_TRUE(vmq::DriveRuleFiles("Q:\\").AutostartFile().isEmpty());
    EXPECT_FALSE(vmq::DriveRuleFiles("Q:\\").EnsureFolder());
}

// Only the first line counts, and "LOCAL:" matches in any case, so the first case opens
// drive/start.exe and ignores the C: line. A missing target, an empty file and no file at all each
// open nothing.
TEST_F(DriveRulesTest, AutostartOpensTheFirstLineUnderTheDrivesLetterAndNothingElse)
{
    writeFile(drive + "/start.exe", "#!/bin/sh\n");
    struct Case {
        const char* content; // nullptr: no rule file
        QString expected; // empty: nothing opened
    };
    const Case cases[] = {
        { "LOCAL:\\start.exe\r\nC:\\other\r\n", drive + "/start.exe" },
        { "local:\\fehlt.exe\r\n", QString() },
        { "", QString() },
        { nullptr, QString() },
    };
    for (const Case& c : cases) {
        // The file is removed before every case, so the nullptr case really has no rule file
        // instead of the previous case's file.
        QFile::remove(vmqFile("vmqstart.ini"));
        if (c.content)
            writeFile(vmqFile("vmqstart.ini"), c.content);
        host.opened.clear();
        rules.RunAutostart("G:\\");
        EXPECT_EQ(host.opened, c.expected.isEmpty() ? QStringList() : QStringList { c.expected }) << c.content;
    }
}

// The same detour.ini is first refused because the source holds a file, then accepted once the
// source is empty. On success the drive's old reparse entries are removed before the new one is
// added, and the target folder is created on the drive.
TEST_F(DriveRulesTest, ASourceHoldingAFileIsRefusedAndTheSameRuleActivatesOnceItIsEmpty)
{
    writeFile(vmqFile("detour.ini"), (sourceLetter + "\r\n").toUtf8());
    writeFile(source + "/datei.txt", "x");
    EXPECT_FALSE(rules.ApplyRedirection("G:\\", 0));
    EXPECT_EQ(messages.errors(),
        QStringList { "Das Quell-Verzeichnis " + sourceLetter
            + " muss leer sein, bevor Sie Zugriffe auf das Quor Laufwerk umleiten können!" });
    EXPECT_FALSE(host.table[0].RedirectionActive);

    QFile::remove(source + "/datei.txt");
    // Old messages and calls are cleared so that the second attempt's checks see only its own
    // output.
    messages.told.clear();
    recordingFilter().calls.clear();
    ASSERT_TRUE(rules.ApplyRedirection("G:\\", 0));
    // The target swaps only the letter: a source "C:\x\Quelle" gives "G:\x\Quelle".
    const QString target = "G" + sourceLetter.mid(1);
    EXPECT_EQ(recordingFilter().calls,
        (std::vector<std::string> { "RemoveReparseDataForDrive G",
            ("AddReparseData " + sourceLetter + " -> " + target).toStdString() }));
    EXPECT_TRUE(QFileInfo(vmq::DriveRuleFiles::NativeForm(target)).isDir());
    EXPECT_TRUE(host.table[0].RedirectionActive);
    EXPECT_EQ(host.table[0].RedirectionTarget, target.toStdString());
    EXPECT_EQ(host.painted, std::vector<int> { 0 });
    EXPECT_TRUE(messages.errors().isEmpty());

    // Refused by the filter: no flag and no message.
    host.table[0].MakeFree();
    host.table[0].Letter = "G";
    // results maps a filter method name to the value it returns. A nonzero AddReparseData result
    // is expected to give false, no flag and no message.
    recordingFilter().results["AddReparseData"] = static_cast<int32_t>(0x80070005u);
    EXPECT_FALSE(rules.ApplyRedirection("G:\\", 0));
    EXPECT_FALSE(host.table[0].RedirectionActive);
    EXPECT_TRUE(messages.errors().isEmpty());
}

// Without detour.ini only the removal call happens, with no error. A source that does not exist
// produces two errors, first "missing" and then "must be empty", in that order.
TEST_F(DriveRulesTest, AMissingSourceIsToldTwiceAndNoRuleFileMeansNoRedirection)
{
    EXPECT_FALSE(rules.ApplyRedirection("G:\\", 0));
    EXPECT_TRUE(messages.errors().isEmpty());
    EXPECT_EQ(recordingFilter().calls, std::vector<std::string> { "RemoveReparseDataForDrive G" });

    writeFile(vmqFile("detour.ini"), "C:\\gibt\\es\\nicht\r\n");
    EXPECT_FALSE(rules.ApplyRedirection("G:\\", 0));
    ASSERT_EQ(messages.errors().size(), 2);
    EXPECT_EQ(messages.errors()[0], "Das Verzeichnis C:\\gibt\\es\\nicht, dessen Inhalt umgeleitet werden soll, existiert nicht!");
    EXPECT_TRUE(messages.errors()[1].startsWith("Das Quell-Verzeichnis C:\\gibt\\es\\nicht muss leer sein"));
}

// Both calls succeed and report success, but only deleteFile=true removes detour.ini. When the
// filter's removal returns nonzero (5 here), the result is false, nothing is reported and the flag
// stays set.
TEST_F(DriveRulesTest, RemovingTellsClearsTheSlotAndDeletesTheFileOnlyWhenAsked)
{
    writeFile(vmqFile("detour.ini"), (sourceLetter + "\r\n").toUtf8());
    host.table[0].RedirectionActive = true;
    host.table[0].RedirectionSource = sourceLetter.toStdString();
    EXPECT_TRUE(rules.RemoveRedirection("G:\\", 0, false));
    EXPECT_EQ(messages.infos(), QStringList { "Umleitung erfolgreich entfernt" });
    EXPECT_FALSE(host.table[0].RedirectionActive);
    EXPECT_TRUE(host.table[0].RedirectionSource.empty());
    EXPECT_TRUE(QFileInfo::exists(vmqFile("detour.ini")));
    EXPECT_TRUE(rules.RemoveRedirection("G:\\", 0, true));
    EXPECT_FALSE(QFileInfo::exists(vmqFile("detour.ini")));

    recordingFilter().results["RemoveReparseDataForDrive"] = 5;
    messages.told.clear();
    host.table[0].RedirectionActive = true;
    EXPECT_FALSE(rules.RemoveRedirection("G:\\", 0, false));
    EXPECT_TRUE(messages.infos().isEmpty());
    EXPECT_TRUE(host.table[0].RedirectionActive);
}

// Expected order on success: remove the drive's flags, explorer.exe with 2, the own program with
// 2, each listed program (read gives 1, read/write or an empty value gives 2), and finally "*.exe"
// with 0. "[0] active=1" means unrestricted, so only the removal runs. Sections are read from [1]
// up to the first missing one, so [4] after [2] is never read, while an empty [1] does not stop
// reading.
TEST_F(DriveRulesTest, AccessRulesFollowTheFileAndTheFlagNeedsEveryCallToSucceed)
{
    struct Case {
        const char* name;
        QByteArray file; // empty: none
        // Counts AddAccessFlagsForProcess calls from 0: 0 is the explorer rule and 3 is the
        // deny-all in its case. The expected lists show that the first failure stops the list and
        // is followed by one more removal of the drive's flags.
        int failing; // the failing rule call, -1 none
        std::vector<std::string> calls;
        bool flag;
    };
    // The host's own program name with a leading '*' and access 2; it always follows the explorer
    // rule.
    const std::string own = "AddAccessFlagsForProcess *VMQuor8 G 2";
    const Case cases[] = {
        { "no file", "", -1, { "RemoveAccessFlagsForDrive G" }, false },
        { "unrestricted", "[0]\r\nactive=1\r\n[1]\r\n/usr/bin/gedit=read\r\n", -1, { "RemoveAccessFlagsForDrive G" }, false },
        { "gap after two", "[0]\r\nactive=0\r\n[1]\r\n/usr/bin/gedit=read\r\n[2]\r\n*cp=read/write\r\n[4]\r\n/bin/rm=read\r\n",
            -1,
            { "RemoveAccessFlagsForDrive G", "AddAccessFlagsForProcess *explorer.exe G 2", own,
                "AddAccessFlagsForProcess /usr/bin/gedit G 1", "AddAccessFlagsForProcess *cp G 2",
                "AddAccessFlagsForProcess *.exe G 0" },
            true },
        { "empty section, missing value", "[1]\r\n[2]\r\n/bin/cat=\r\n", -1,
            { "RemoveAccessFlagsForDrive G", "AddAccessFlagsForProcess *explorer.exe G 2", own,
                "AddAccessFlagsForProcess /bin/cat G 2", "AddAccessFlagsForProcess *.exe G 0" },
            true },
        // A refused deny-all would leave every program in: no mark, and the half list goes.
        { "deny-all refused", "[1]\r\n/bin/cat=read\r\n", 3,
            { "RemoveAccessFlagsForDrive G", "AddAccessFlagsForProcess *explorer.exe G 2", own,
                "AddAccessFlagsForProcess /bin/cat G 1", "AddAccessFlagsForProcess *.exe G 0",
                "RemoveAccessFlagsForDrive G" },
            false },
        { "first refused", "[1]\r\n/bin/cat=read\r\n", 0,
            { "RemoveAccessFlagsForDrive G", "AddAccessFlagsForProcess *explorer.exe G 2", "RemoveAccessFlagsForDrive G" },
            false },
    };
    for (const Case& c : cases) {
        resetRecordingFilter();
        recordingFilter().failAccessRule = c.failing;
        QFile::remove(vmqFile("processes.ini"));
        if (!c.file.isEmpty())
            writeFile(vmqFile("processes.ini"), c.file);
        // The flag starts opposite to the expected value, so the check proves that
        // ApplyAccessRules wrote it.
        host.table[0].AccessControlActive = !c.flag;
        host.painted.clear();
        rules.ApplyAccessRules("G:\\", 0);
        EXPECT_EQ(recordingFilter().calls, c.calls) << c.name;
        EXPECT_EQ(host.table[0].AccessControlActive, c.flag) << c.name;
        // The label is repainted once in every case, whether the rules succeeded or failed.
        EXPECT_EQ(host.painted, std::vector<int> { 0 }) << c.name;
    }
}

// With no filter, none of the three methods reaches the recording filter or reports an error, and
// RemoveRedirection with deleteFile=true leaves detour.ini in place.
TEST_F(DriveRulesTest, WithoutTheFilterNothingIsCalled)
{
    host.filter.reset();
    writeFile(vmqFile("detour.ini"), (sourceLetter + "\r\n").toUtf8());
    writeFile(vmqFile("processes.ini"), "[1]\r\n/bin/cat=read\r\n");
    EXPECT_FALSE(rules.ApplyRedirection("G:\\", 0));
    rules.ApplyAccessRules("G:\\", 0);
    EXPECT_FALSE(rules.RemoveRedirection("G:\\", 0, true));
    EXPECT_TRUE(recordingFilter().calls.empty());
    EXPECT_TRUE(messages.errors().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(vmqFile("detour.ini")));
}

// Fills every row, expects one more Add to fail, and expects re-adding a program under another
// letter case to update its own row (row 3) and its readOnly flag. Remove shifts later rows up:
// row 0 then holds p1 and the last row is empty.
TEST_F(DriveRulesTest, AccessListKeepsItsRowsTogetherAndAnEmptyListLeavesNoFile)
{
    const QString file = vmqFile("processes.ini");
    vmq::AccessList list;
    EXPECT_TRUE(list.Unrestricted());
    for (int i = 0; i < vmq::AccessList::RowCount; ++i)
        ASSERT_TRUE(list.Add(QString("/bin/p%1").arg(i), i % 2 == 0));
    EXPECT_FALSE(list.Add("/bin/eins-zu-viel", false));
    int row = -1;
    // The same program (its name in another case) takes its own row again.
    ASSERT_TRUE(list.Add("/BIN/P3", true, &row));
    EXPECT_EQ(row, 3);
    EXPECT_TRUE(list.At(3).readOnly);
    ASSERT_TRUE(list.Remove("/bin/p0"));
    EXPECT_EQ(list.At(0).program, "/bin/p1");
    EXPECT_TRUE(list.At(15).program.isEmpty());
    // The restriction is switched on so that the saved file carries it and the reload can show it.
    list.SetUnrestricted(false);
    // The VMQ folder is created before SaveAccessList writes into it.
    QDir().mkpath(drive + "/VMQ");
    ASSERT_TRUE(list.SaveAccessList(file));

    vmq::AccessList loaded;
    loaded.LoadAccessList(file);
    EXPECT_FALSE(loaded.Unrestricted());
    for (int i = 0; i < vmq::AccessList::RowCount; ++i) {
        EXPECT_EQ(loaded.At(i).program, list.At(i).program) << i;
        EXPECT_EQ(loaded.At(i).readOnly, list.At(i).readOnly) << i;
    }

    // An empty, unrestricted list still saves successfully, and doing so removes the file written
    // above.
    vmq::AccessList empty;
    ASSERT_TRUE(empty.SaveAccessList(file));
    EXPECT_FALSE(QFileInfo::exists(file));
}

// RecordedHelp serves a help folder with the listed page; clicking btnHelp is expected to open
// exactly that page's html file.
TEST(AccessControlDialog, HelpOpensTheDialogsPage)
{
    TempSystemRoot root;
    RecordedHelp help(QString::fromStdString(root.sub("Hilfe")), { "9785" });
    TfmAccessControl dialog;
    auto* button = dialog.findChild<QPushButton*>("btnHelp");
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(help.opened, QStringList({ "9785.html" }));
}
