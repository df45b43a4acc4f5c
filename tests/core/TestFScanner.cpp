/*
 * Exercises TBaseScanner, which searches on its own thread and reports through callbacks while the
 * event loop runs. The cases cover mask matching and mask errors, the defaults, and the three scan
 * strategies with drive letters mapped to folders. They also cover recursion that enters no links,
 * the attribute filter, stopping from inside a callback, and zip archives whose entries are
 * reported beside plain files. Recorder stores every callback's data in vectors and waits until
 * Running() is false and OnProcessDone has come. makeZip builds small stored archives byte by
 * byte, so damaged ones can be made by editing a few bytes.
 */
#include "core/FScanner.h"

#include "platform/DriveLetters.h"
#include "support/TempSystemRoot.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace vmq;

namespace {

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Little-endian 16-bit field, as the ZIP format stores numbers; u32 joins two of them, low half
// first.
std::string u16(unsigned v) { return std::string { char(v & 0xFF), char((v >> 8) & 0xFF) }; }
std::string u32(uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); }

struct ZipEntry {
    std::string name;
    std::string extra;
    std::string comment;
    // The host goes into the high byte of the "version made by" field: 3 marks an entry made on
    // Unix, 0 one made on DOS, which the backslash entry below uses.
    unsigned host = 3;
    // Sets general-purpose flag bit 0x0800, which marks the entry name as UTF-8.
    bool utf8 = false;
};

// A stored (uncompressed) archive of empty entries, with an archive comment.
std::string makeZip(const std::vector<ZipEntry>& entries, const std::string& archiveComment = "")
{
    std::string local, central;
    for (const ZipEntry& e : entries) {
        // Each central record points back to its local header through this offset.
        const uint32_t offset = static_cast<uint32_t>(local.size());
        const unsigned flags = e.utf8 ? 0x0800 : 0;
        // Local header: sizes, CRC and times are all zero, since every entry is empty and stored.
        local += u32(0x04034B50) + u16(20) + u16(flags) + u16(0) + u32(0) + u32(0) + u32(0) + u32(0)
            + u16(unsigned(e.name.size())) + u16(unsigned(e.extra.size())) + e.name + e.extra;
        central += u32(0x02014B50) + u16((e.host << 8) | 20) + u16(20) + u16(flags) + u16(0) + u32(0) + u32(0)
            + u32(0) + u32(0) + u16(unsigned(e.name.size())) + u16(unsigned(e.extra.size()))
            + u16(unsigned(e.comment.size())) + u16(0) + u16(0) + u32(0) + u32(offset) + e.name + e.extra + e.comment;
    }
    // End record: both entry counts, the central directory's size and, as its offset, the length
    // of the local part, which the directory directly follows; the archive comment comes last, so
    // the file ends with it.
    const std::string end = u32(0x06054B50) + u16(0) + u16(0) + u16(unsigned(entries.size()))
        + u16(unsigned(entries.size())) + u32(uint32_t(central.size())) + u32(uint32_t(local.size()))
        + u16(unsigned(archiveComment.size())) + archiveComment;
    return local + central + end;
}

struct Found {
    std::string name, path, entry;
    uint32_t attr;
    int64_t size;
    QDateTime time;
};

// Runs a scan to its end on the event loop and keeps what it reported.
struct Recorder {
    TBaseScanner scanner;
    std::vector<Found> files;
    std::vector<std::string> folders;
    int done = 0;
    // Stays -1 until OnProcessDone reports a count.
    int64_t doneCount = -1;
    Recorder()
    {
        scanner.OnFileFound = [this](const std::string& n, const std::string& p, uint32_t a, int64_t s, const QDateTime& t) {
            files.push_back({n, p, "", a, s, t});
        };
        scanner.OnZipFileFound = [this](const std::string& n, const std::string& p, uint32_t a, int64_t s,
                                     const QDateTime& t, const std::string& e) { files.push_back({n, p, e, a, s, t}); };
        // Only the folder being scanned is kept, one push per call, so the vector gives the order
        // in which folders were entered.
        scanner.OnProcess = [this](int64_t, int64_t, const std::string& current, int64_t, int64_t) {
            folders.push_back(current);
        };
        scanner.OnProcessDone = [this](int64_t count, int64_t) {
            ++done;
            doneCount = count;
        };
    }
    bool run(int timeoutMs = 10000)
    {
        scanner.Execute();
        // Success needs both the thread to have ended and OnProcessDone to have been called;
        // waitUntil gives false after the timeout.
        return vmqtest::waitUntil([&] { return !scanner.Running() && done > 0; }, std::chrono::milliseconds(timeoutMs));
    }
    std::set<std::string> names() const
    {
        std::set<std::string> s;
        for (const Found& f : files)
            s.insert(f.entry.empty() ? f.name : f.name + ":" + f.entry);
        return s;
    }
};

} // namespace

TEST(FScanner, MasksMatchAsWritten)
{
    struct Case {
        const char* mask;
        const char* name;
        bool matches;
    };
    // Matching ignores case, also "Ä" against "ä", and must reach the name's end, so "*.vmq"
    // misses "vmqy". "[!...]" negates a set, and an empty mask matches only the empty name.
    const Case cases[] = {
        {"*.vmq", "Laufwerk.VMQ", true}, {"*.vmq", "Laufwerk.vmqy", false}, {"*.vmq*", "Laufwerk.vmqy", true},
        {"?x", "ax", true}, {"?x", "x", false}, {"[a-c]*", "Bank", true}, {"[!a-c]*", "bank", false},
        {"[!a-c]*", "Zug", true}, {"[xyz0-9]", "7", true}, {"a*b*c", "aXXbYYc", true}, {"a*b*c", "aXXcYYb", false},
        {"Ä*", "äpfel.vmq", true}, {"*", "", true}, {"", "", true}, {"", "x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TMask(c.mask).Matches(c.name), c.matches) << c.mask << " / " << c.name;

    // Thirty stars are still accepted; the first bad case shows that a 31st is refused.
    EXPECT_NO_THROW(TMask(std::string(30, '*')));
    struct Bad {
        std::string mask;
        const char* message;
    };
    // Positions count from 1. "[abc" fails at 5, one past its end; "x[z-a]" fails at 5, the
    // reversed range's upper end; "[]" fails at 2, the empty set's closing bracket.
    const Bad bad[] = {
        {std::string(31, '*'), "' is an invalid mask at (31)"},
        {"[abc", "' is an invalid mask at (5)"},
        {"x[z-a]", "' is an invalid mask at (5)"},
        {"[]", "' is an invalid mask at (2)"},
    };
    for (const Bad& b : bad) {
        try {
            TMask m(b.mask);
            ADD_FAILURE() << b.mask;
        } catch (const std::runtime_error& e) {
            // The message is the mask in single quotes, followed by the fixed tail with the
            // position.
            EXPECT_EQ(std::string(e.what()), "'" + b.mask + b.message);
        }
    }
}

TEST(FScanner, NewComponentAndItsDefaults)
{
    TBaseScanner s;
    EXPECT_EQ(s.Directory(), "C:\\");
    EXPECT_EQ(s.Files(), "*");
    EXPECT_FALSE(s.IncludeZip());
    EXPECT_EQ(s.ScanStrategy(), ssGlobal);
    EXPECT_EQ(s.ScanDrives(), ScanDriveBit(sdHard) | ScanDriveBit(sdCDROM) | ScanDriveBit(sdRAM) | ScanDriveBit(sdNetwork));
    EXPECT_EQ(s.Attributes(), FileAttributeBit(tfaArchive));
    EXPECT_FALSE(s.NotifyOnNewDir());
    EXPECT_TRUE(s.Recursive());
    EXPECT_EQ(s.Priority(), QThread::TimeCriticalPriority);
    EXPECT_TRUE(s.OnProcess && s.OnFileFound);
    // OnProcess and OnFileFound come with default handlers, OnProcessDone and OnZipFileFound with
    // none.
    EXPECT_FALSE(s.OnProcessDone || s.OnZipFileFound);
    EXPECT_FALSE(s.Running());
}

TEST(FScanner, SpecifiedFoldersAreTheNonEmptyPartsWithLettersAsMountPoints)
{
    // TempSystemRoot gives the test its own root, so the drive letters below map into it.
    vmqtest::TempSystemRoot root;
    ::mkdir(root.sub("d").c_str(), 0755);
    ::mkdir(root.sub("d/x").c_str(), 0755);
    ::mkdir(root.sub("e").c_str(), 0755);
    ASSERT_TRUE(DriveLetters::assign('D', root.sub("d")));
    ASSERT_TRUE(DriveLetters::assign('E', root.sub("e")));
    writeFile(root.sub("d/x/eins.vmq"), "1");
    writeFile(root.sub("d/nicht.vmq"), "1");
    writeFile(root.sub("e/zwei.VMQ"), "22");
    writeFile(root.sub("e/drei.txt"), "3");

    Recorder r;
    r.scanner.SetScanStrategy(ssSpecifiedDir);
    // Empty and blank parts are dropped, leaving D:\x and E:\, each turned into a folder under its
    // letter.
    r.scanner.SetDirectory(";D:\\x; ;E:\\");
    // The masks are trimmed of the spaces around them.
    r.scanner.SetFiles(" *.vmq ;*.vmqy");
    r.scanner.SetRecursive(false);
    ASSERT_TRUE(r.run());
    // Without recursion d/nicht.vmq lies outside d/x and is not found; the folders come back as
    // native paths, in the order given.
    EXPECT_EQ(r.folders, (std::vector<std::string>{root.sub("d/x"), root.sub("e")}));
    EXPECT_EQ(r.names(), (std::set<std::string>{"eins.vmq", "zwei.VMQ"}));
    // doneCount is the number of files found, here two.
    EXPECT_EQ(r.doneCount, 2);
    EXPECT_EQ(r.done, 1);

    // The drive of the first two characters; every drive of the chosen kinds.
    Recorder disk;
    disk.scanner.SetScanStrategy(ssSpecifiedDisk);
    // Only "e:" is used and the rest ignored; the letter's case does not matter.
    disk.scanner.SetDirectory("e:\\egal");
    ASSERT_TRUE(disk.run());
    EXPECT_EQ(disk.folders, (std::vector<std::string>{root.sub("e")}));
    // With no drive kinds chosen nothing is scanned; with 0x1F the root and both assigned letters
    // are.
    for (const TScanDrives drives : {TScanDrives(0), TScanDrives(0x1F)}) {
        Recorder global;
        global.scanner.SetScanStrategy(ssGlobal);
        global.scanner.SetScanDrives(drives);
        global.scanner.SetRecursive(false);
        ASSERT_TRUE(global.run());
        // C: is the root folder, a fixed drive.
        const std::vector<std::string> want = drives ? std::vector<std::string>{"/", root.sub("d"), root.sub("e")}
                                                     : std::vector<std::string>{};
        EXPECT_EQ(global.folders, want);
    }
}

TEST(FScanner, RecursionFollowsNoLinkAndOldFilesKeepTheirDate)
{
    vmqtest::TempSystemRoot root;
    const std::string top = root.sub("stick");
    ::mkdir(top.c_str(), 0755);
    ::mkdir((top + "/a").c_str(), 0755);
    ::mkdir((top + "/a/b").c_str(), 0755);
    writeFile(top + "/a/b/tief.vmq", "x");
    writeFile(top + "/alt.vmq", "x");
    writeFile(top + "/neu.vmq", "x");
    // "schleife" points to a and "zurueck" to the top, so following either would scan folders
    // again without end.
    ASSERT_EQ(0, ::symlink("..", (top + "/a/b/schleife").c_str()));
    ASSERT_EQ(0, ::symlink(top.c_str(), (top + "/a/zurueck").c_str()));
    // A file from 1970 has no DOS date; it is reported with its own and the scan goes on.
    const timeval old[2] = {{3600, 0}, {3600, 0}};
    // utimes sets the access and modification times to one hour after the epoch.
    ASSERT_EQ(0, ::utimes((top + "/alt.vmq").c_str(), old));

    Recorder r;
    r.scanner.SetScanStrategy(ssSpecifiedDir);
    r.scanner.SetDirectory(top);
    r.scanner.SetFiles("*.vmq");
    ASSERT_TRUE(r.run());
    EXPECT_EQ(r.names(), (std::set<std::string>{"tief.vmq", "alt.vmq", "neu.vmq"}));
    EXPECT_EQ(r.files.size(), 3u);
    EXPECT_EQ(r.folders.size(), 3u); // stick, a, a/b: no link entered
    for (const Found& f : r.files) {
        if (f.name == "alt.vmq") {
            EXPECT_EQ(f.time.toSecsSinceEpoch(), 3600);
        }
    }

    Recorder flat;
    flat.scanner.SetScanStrategy(ssSpecifiedDir);
    flat.scanner.SetDirectory(top);
    flat.scanner.SetFiles("*.vmq");
    flat.scanner.SetRecursive(false);
    ASSERT_TRUE(flat.run());
    // Without recursion only the top folder's two files are found.
    EXPECT_EQ(flat.names(), (std::set<std::string>{"alt.vmq", "neu.vmq"}));
}

TEST(FScanner, AttributeFilter)
{
    vmqtest::TempSystemRoot root;
    const std::string top = root.sub("t");
    ::mkdir(top.c_str(), 0755);
    ::mkdir((top + "/ordner").c_str(), 0755);
    writeFile(top + "/datei", "x");
    writeFile(top + "/.versteckt", "x");
    writeFile(top + "/nurlesen", "x");
    ::chmod((top + "/nurlesen").c_str(), 0444);
    // A named pipe is neither a plain file nor a folder, so it shows which attribute bits take it
    // in.
    ASSERT_EQ(0, ::mkfifo((top + "/rohr").c_str(), 0644));

    struct Case {
        TFileAttributes attributes;
        std::set<std::string> found;
    };
    const auto bit = FileAttributeBit;
    // Several bits must all hold: Hidden | Archive finds only the hidden file, although the others
    // carry Archive too. tfaAnyFile takes everything but folders, the pipe included, and 0 takes
    // every entry. Nothing here counts as a system file.
    const Case cases[] = {
        {bit(tfaArchive), {"datei", ".versteckt", "nurlesen"}},
        {bit(tfaReadOnly), {"nurlesen"}},
        {bit(tfaHidden) | bit(tfaArchive), {".versteckt"}},
        {bit(tfaDirectory), {"ordner"}},
        {bit(tfaSysFile), {}},
        {bit(tfaAnyFile), {"datei", ".versteckt", "nurlesen", "rohr"}},
        {0, {"datei", ".versteckt", "nurlesen", "rohr", "ordner"}},
    };
    for (const Case& c : cases) {
        Recorder r;
        r.scanner.SetScanStrategy(ssSpecifiedDir);
        r.scanner.SetDirectory(top);
        r.scanner.SetRecursive(false);
        r.scanner.SetAttributes(c.attributes);
        ASSERT_TRUE(r.run());
        EXPECT_EQ(r.names(), c.found) << c.attributes;
        for (const Found& f : r.files) {
            // The reported attribute word follows each entry: read-only from the missing write
            // bits, hidden from the leading dot, and archive on plain files only.
            EXPECT_EQ(bool(f.attr & faReadOnly), f.name == "nurlesen") << f.name;
            EXPECT_EQ(bool(f.attr & faHidden), f.name == ".versteckt") << f.name;
            EXPECT_EQ(bool(f.attr & faDirectory), f.name == "ordner") << f.name;
            EXPECT_EQ(bool(f.attr & faArchive), f.name != "ordner" && f.name != "rohr") << f.name;
        }
    }
}

TEST(FScanner, ExecuteWhileRunningAndStopFromAnEvent)
{
    vmqtest::TempSystemRoot root;
    const std::string top = root.sub("viele");
    ::mkdir(top.c_str(), 0755);
    for (int i = 0; i < 50; ++i)
        writeFile(top + "/f" + std::to_string(i) + ".vmq", "x");

    Recorder r;
    r.scanner.SetScanStrategy(ssSpecifiedDir);
    r.scanner.SetDirectory(top);
    int seen = 0;
    r.scanner.OnFileFound = [&](const std::string&, const std::string&, uint32_t, int64_t, const QDateTime&) {
        ++seen;
        r.scanner.Execute(); // running: nothing happens
        // Calling Stop inside the fifth callback ends the scan: no later file is reported, and
        // OnProcessDone still comes once, with five.
        if (seen == 5)
            r.scanner.Stop();
    };
    ASSERT_TRUE(r.run());
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(r.doneCount, 5);

    // A scanner destroyed in mid-scan stops its thread first.
    auto s = std::make_unique<TBaseScanner>();
    s->SetScanStrategy(ssSpecifiedDir);
    s->SetDirectory(top);
    s->Execute();
    // Lets the thread start, so the scanner is destroyed while its scan is still going.
    QCoreApplication::processEvents();
    s.reset();

    // An invalid mask ends the scan with its message.
    Recorder bad;
    bad.scanner.SetScanStrategy(ssSpecifiedDir);
    bad.scanner.SetDirectory(top);
    bad.scanner.SetFiles("[x");
    ASSERT_TRUE(bad.run());
    // "[x" lacks its closing bracket; position 3 is one past its end, and no file is reported.
    EXPECT_EQ(bad.scanner.ErrorText(), "'[x' is an invalid mask at (3)");
    EXPECT_TRUE(bad.files.empty());
}

TEST(FScanner, ZipArchivesListTheirEntriesAndLyingOnesEndOnlyTheirOwnListing)
{
    vmqtest::TempSystemRoot root;
    const std::string top = root.sub("zips");
    ::mkdir(top.c_str(), 0755);
    // Five entries: a nested file with an extra field and a comment, a text file the mask skips, a
    // backslash name from a DOS host, a UTF-8 flagged name and a folder entry.
    const std::string good = makeZip({
        {"daten/Tresor.vmq", "\x55\x54\x05\x00\x01\x00\x00\x00\x00", "ein Kommentar"},
        {"Notiz.txt", "", "", 3},
        {"ALT\\B\x84R.VMQ", "", "", 0},            // CP850: "BÄR"? 0x84 is "ä"
        {"Grüße.vmq", "", "", 0, true},          // UTF-8 flag: taken as it is
        {"ordner/", "", ""},
    }, "Archiv-Kommentar");
    writeFile(top + "/a_gut.zip", good);
    // The end record is 22 bytes plus 16 for "Archiv-Kommentar", so cutting 40 bytes removes all
    // of it and two bytes of the central directory.
    std::string truncated = good.substr(0, good.size() - 40);
    writeFile(top + "/b_abgeschnitten.zip", truncated);
    // A name length that runs past the end record.
    std::string lying = makeZip({{"x.vmq", "", ""}});
    // Byte 28 of a central record is the low byte of the name length; 0xF0 makes it 240 for a
    // five-byte name.
    const size_t central = lying.find("PK\x01\x02");
    lying[central + 28] = char(0xF0);
    writeFile(top + "/c_luegt.zip", lying);
    std::string offsetPast = makeZip({{"y.vmq", "", ""}});
    // With an empty archive comment, the end record finishes with the four-byte directory offset
    // and the two-byte comment length, so this overwrites the offset with a value far past the
    // file's end.
    offsetPast.replace(offsetPast.size() - 6, 4, u32(0x7FFFFFF0));
    writeFile(top + "/d_versatz.zip", offsetPast);
    // Starts like a local header and holds nothing after it.
    writeFile(top + "/e_kein.zip", "PK\x03\x04 und dann nichts");
    // A plain file beside the broken archives must still be found, so a bad archive ends only its
    // own listing.
    writeFile(top + "/f_danach.vmq", "x");

    Recorder r;
    r.scanner.SetScanStrategy(ssSpecifiedDir);
    r.scanner.SetDirectory(top);
    r.scanner.SetFiles("*.vmq");
    r.scanner.SetIncludeZip(true);
    ASSERT_TRUE(r.run());
    // Only the last part of an entry's path is reported, and the DOS name is split at the
    // backslash and decoded. Notiz.txt fails the mask, and the folder entry is left out.
    EXPECT_EQ(r.names(), (std::set<std::string>{"a_gut.zip:Tresor.vmq", "a_gut.zip:BäR.VMQ", "a_gut.zip:Grüße.vmq",
                             "f_danach.vmq"}));
    for (const Found& f : r.files) {
        if (!f.entry.empty()) {
            // An archive entry is reported with the size of its archive, not its own.
            EXPECT_EQ(f.size, int64_t(good.size()));
        }
    }

    std::vector<std::string> entries;
    EXPECT_TRUE(TScanThread::ListZipEntries(top + "/a_gut.zip", entries));
    // Listing returns every entry, the text file and the folder included.
    EXPECT_EQ(entries.size(), 5u);
    for (const char* name : {"b_abgeschnitten.zip", "c_luegt.zip", "d_versatz.zip", "e_kein.zip", "fehlt.zip"}) {
        EXPECT_FALSE(TScanThread::ListZipEntries(top + "/" + name, entries)) << name;
        // A failing listing leaves the vector empty, even after an earlier successful call had
        // filled it.
        EXPECT_TRUE(entries.empty());
    }
}

TEST(FScanner, TheWaitCursorShowsWhileAnArchiveIsReadAndGoesAlsoWhenTheScanStops)
{
    // A pipe named like an archive: reading it waits until the test opens its other end, and
    // then fails, for it is no archive.
    for (const bool stopWhileReading : {false, true}) {
        vmqtest::TempSystemRoot root;
        const std::string top = root.sub("stick");
        ::mkdir(top.c_str(), 0755);
        const std::string pipe = top + "/langsam.zip";
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        Recorder r;
        r.scanner.SetScanStrategy(ssSpecifiedDir);
        r.scanner.SetDirectory(top);
        r.scanner.SetFiles("*.vmq");
        r.scanner.SetIncludeZip(true);
        // With tfaAnyFile the pipe passes the attribute filter and, named .zip, is opened as an
        // archive.
        r.scanner.SetAttributes(FileAttributeBit(tfaAnyFile));
        // Lets the reader go (also when the test fails) and waits for the scan's end.
        struct Release {
            const std::string& pipe;
            Recorder& r;
            void now()
            {
                // The reader blocked in the pipe goes on once a writer came and went.
                vmqtest::waitUntil([&] {
                    if (!r.scanner.Running() && r.done > 0)
                        return true;
                    // A non-blocking open for writing fails until the scanner has the pipe open
                    // for reading, so it is retried; once a writer has opened and closed it, the
                    // reader sees the end of the file.
                    const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0)
                        ::close(fd);
                    return false;
                }, std::chrono::seconds(10));
            }
            // Also runs when an ASSERT returns early, so the scan thread is not left blocked in
            // the pipe.
            ~Release() { now(); }
        } release { pipe, r };
        r.scanner.Execute();
        // The cursor appears while the thread is blocked reading the pipe.
        ASSERT_TRUE(vmqtest::waitUntil([] { return QGuiApplication::overrideCursor() != nullptr; }, std::chrono::seconds(10)))
            << stopWhileReading;
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Stops while the read is still blocked; release.now() afterwards lets that read return.
        if (stopWhileReading)
            r.scanner.Stop();
        release.now();
        EXPECT_FALSE(r.scanner.Running());
        // The override cursor is gone in both cases, with and without Stop.
        EXPECT_FALSE(QGuiApplication::overrideCursor()) << stopWhileReading;
        // The pipe holds no archive and its name fails *.vmq, so nothing is reported.
        EXPECT_TRUE(r.files.empty());
    }
}
