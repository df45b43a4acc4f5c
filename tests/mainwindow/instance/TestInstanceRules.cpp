// The command line's switches, the "k" key file, an "MO" command text and the body of a second
// start, without a window.

#include "core/CommandLine.h"
#include "crypto/InstanceMessage.h"
#include "mainwindow/instance/InstanceRules.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace vmq;
using vmqtest::TempSystemRoot;

// Each case stores a line and reads it back through ReadCommandLineRequest; the line is streamed
// into every failure message, so a failing case names itself.
TEST(InstanceRules, SwitchesOfTheStoredLine)
{
    // The expected outcome for one stored line: the letter as read back, then the six switch flags
    // in the order readOnly, fixedDisk, closeLetter, quit, quitAlways, closeAll.
    struct Case {
        const char* line;
        std::string letter;
        bool readOnly, fixed, u, q, qa, ua;
    };
    // A switch may start with "/" or "-" and is read in any case ("-D=g" gives "G", "/UA" sets
    // closeAll). A letter comes back upper-cased, and a digit after "d=" gives no letter. "qa"
    // sets quitAlways without quit, and "ua" sets closeAll without closeLetter.
    const Case cases[] = {
        { "prog drive.vmq /d=x /r", "X", true, false, false, false, false, false },
        { "prog drive.vmq -d=7", "", false, false, false, false, false, false },
        { "prog -D=g -F -Q", "G", false, true, false, true, false, false },
        { "prog /u /d=k /qa", "K", false, false, true, false, true, false },
        { "prog /UA", "", false, false, false, false, false, true },
        { "prog d=x u", "", false, false, false, false, false, false }, // no switch character
    };
    for (const Case& c : cases) {
        SetStoredCommandLine(c.line);
        SecureString password;
        // The password is only written by a "p=" switch, and no case line has one, so hasPassword
        // stays false for each.
        const CommandLineRequest r = ReadCommandLineRequest(password);
        EXPECT_EQ(r.letter, c.letter) << c.line;
        EXPECT_EQ(r.readOnly, c.readOnly) << c.line;
        EXPECT_EQ(r.fixedDisk, c.fixed) << c.line;
        EXPECT_EQ(r.closeLetter, c.u) << c.line;
        EXPECT_EQ(r.quit, c.q) << c.line;
        EXPECT_EQ(r.quitAlways, c.qa) << c.line;
        EXPECT_EQ(r.closeAll, c.ua) << c.line;
        EXPECT_FALSE(r.hasPassword) << c.line;
    }
    // Quotes keep the spaced drive file and the spaced password whole. paramCount 4 counts the
    // drive file, both "p=" switches and "-k=" after the program name, while the password kept is
    // the first "p=" value.
    SetStoredCommandLine("prog \"/media/meine daten.vmq\" \"/p=geh eim\" /p=zweites -k=/tmp/k.txt");
    SecureString password;
    const CommandLineRequest r = ReadCommandLineRequest(password);
    EXPECT_EQ(r.driveFile, "/media/meine daten.vmq");
    EXPECT_EQ(r.paramCount, 4);
    EXPECT_TRUE(r.hasPassword);
    EXPECT_EQ(password.view(), "geh eim");
    EXPECT_TRUE(r.hasKeyFile);
    EXPECT_EQ(r.keyFile, "/tmp/k.txt");
}

// The same SecureString is reused across calls, and each call replaces what it held: after "geheim
// wort" a missing file still leaves it empty.
TEST(InstanceRules, KeyFileTextIsTrimmedAndCutToOneHundredCharacters)
{
    TempSystemRoot root;
    SecureString key;
    const std::string longFile = root.sub("lang.txt");
    // 150 bytes of 'a' are 50 past the limit, so exactly 100 remain.
    std::ofstream(longFile) << std::string(150, 'a');
    ASSERT_EQ(ReadKeyTextFile(longFile, key), KeyTextFile::Read);
    EXPECT_EQ(key.view(), std::string(100, 'a'));

    const std::string lineFile = root.sub("zeile.txt");
    std::ofstream(lineFile) << "  \tgeheim wort\r\n";
    ASSERT_EQ(ReadKeyTextFile(lineFile, key), KeyTextFile::Read);
    EXPECT_EQ(key.view(), "geheim wort");

    // Characters, not bytes: 99 letters and an umlaut fill the hundred.
    const std::string umlautFile = root.sub("umlaut.txt");
    // 99 one-byte letters plus two two-byte characters: the 100th character is the first two-byte
    // one, so the kept text is 101 bytes long.
    std::ofstream(umlautFile) << std::string(99, 'b') << "\xC3\xBC\xC3\xBC";
    ASSERT_EQ(ReadKeyTextFile(umlautFile, key), KeyTextFile::Read);
    EXPECT_EQ(key.view(), std::string(99, 'b') + "\xC3\xBC");

    EXPECT_EQ(ReadKeyTextFile(root.sub("fehlt.txt"), key), KeyTextFile::Missing);
    EXPECT_TRUE(key.empty());
    // A folder exists but cannot be read as text, so it gives Unreadable rather than Missing.
    EXPECT_EQ(ReadKeyTextFile(root.path(), key), KeyTextFile::Unreadable) << "a folder";
}

// "-k=" may name a pipe or a device: the start reads a bounded amount within a short time and
// goes on, whatever is behind the name.
TEST(InstanceRules, KeyFileFromAPipeOrADeviceNeverHoldsTheStart)
{
    TempSystemRoot root;
    const std::string fifo = root.sub("fifo");
    // Opening a FIFO with no writer for reading would block. The read runs in an async task so the
    // test can stop waiting after 10 seconds instead of hanging.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    SecureString key("alt");
    auto reading = std::async(std::launch::async, [&] { return ReadKeyTextFile(fifo, key); });
    const bool finished = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!finished) {
        // Lets a reader that blocked in its open go, so the test can end.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing only succeeds while a reader holds the FIFO open, so
        // this releases a reader stuck in its open.
        if (writer >= 0)
            ::close(writer);
    }
    ASSERT_TRUE(finished) << "a pipe without a writer held the start";
    // A pipe with no writer counts as Read with empty text, and the "alt" held before is cleared.
    EXPECT_EQ(reading.get(), KeyTextFile::Read);
    EXPECT_TRUE(key.empty());

    // A pipe with a writer (the shell's "<(echo ...)") gives its text; a writer that stays
    // silent holds the start only for the short deadline.
    int fed[2];
    ASSERT_EQ(::pipe(fed), 0);
    // 13 is the length of "aus der Pipe\n". Closing the write end lets the reader see end of file,
    // and the trailing newline is trimmed away.
    ASSERT_EQ(::write(fed[1], "aus der Pipe\n", 13), 13);
    ::close(fed[1]);
    SecureString fromPipe;
    // /proc/self/fd/N names the pipe's read end as a path, as the shell's process substitution
    // does.
    EXPECT_EQ(ReadKeyTextFile("/proc/self/fd/" + std::to_string(fed[0]), fromPipe), KeyTextFile::Read);
    ::close(fed[0]);
    EXPECT_EQ(fromPipe.view(), "aus der Pipe");

    // Here the write end stays open and silent, so the reader gets neither data nor end of file.
    // It has to give up on its own deadline.
    int silent[2];
    ASSERT_EQ(::pipe(silent), 0);
    SecureString fromSilent("alt");
    auto waiting = std::async(std::launch::async,
        [&] { return ReadKeyTextFile("/proc/self/fd/" + std::to_string(silent[0]), fromSilent); });
    const bool gaveUp = waiting.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    ::close(silent[1]);
    ASSERT_TRUE(gaveUp) << "a silent writer held the start";
    EXPECT_EQ(waiting.get(), KeyTextFile::Unreadable);
    ::close(silent[0]);
    EXPECT_TRUE(fromSilent.empty());

    // A device that never ends is read only as far as the key text can reach.
    SecureString zero("alt");
    auto endless = std::async(std::launch::async, [&] { return ReadKeyTextFile("/dev/zero", zero); });
    ASSERT_EQ(endless.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "/dev/zero read without bound";
    EXPECT_EQ(endless.get(), KeyTextFile::Read);
    EXPECT_TRUE(zero.empty()) << "zero bytes are control characters, trimmed away";
}

// What a second start says for an argument it cannot hand over: the name as text, never a password.
TEST(InstanceRules, TheRefusedHandOverNamesTheFileButNoPassword)
{
    // The name holds <, >, " and &, and each must appear HTML-escaped, so the name is shown as
    // plain text in the message.
    const QString file = HandOverRefusedText("/media/stick/Akte<1> \"& Co\".vmq");
    EXPECT_TRUE(file.contains("/media/stick/Akte&lt;1&gt; &quot;&amp; Co&quot;.vmq")) << file.toStdString();
    EXPECT_TRUE(file.contains("kann nicht an das laufende Velmorande Quor übergeben werden"));
    // Both the "/p=" and the upper-case "-P=" form must give a text that mentions a password but
    // holds no part of its value.
    for (const char* password : { "/p=ge\"heim", "-P=ge\"heim" }) {
        const QString text = HandOverRefusedText(password);
        EXPECT_FALSE(text.contains("heim")) << password;
        EXPECT_TRUE(text.contains("Passwort")) << password;
    }
}

TEST(InstanceRules, MountCommandTextNamesTheDriveFileLetterAndMode)
{
    TempSystemRoot root;
    const std::string spaced = root.sub("akte -LW x.vmq");
    std::ofstream(spaced) << "x";
    struct Case {
        std::string text, file, letter;
        bool readOnly;
    };
    // "/read" and "/lw" are read in any case and also with "-". The letter comes back upper-cased,
    // quotes keep a spaced file whole, trailing spaces are ignored, and a text without switches
    // gives read-write with no letter.
    const Case cases[] = {
        { "/daten/a.vmq /read /lw G", "/daten/a.vmq", "G", true },
        { "\"/daten/b c.vmq\" -LW h", "/daten/b c.vmq", "H", false },
        { "/daten/c.vmq /READ ", "/daten/c.vmq", "", true },
        { "/daten/d.vmq", "/daten/d.vmq", "", false },
        { spaced, spaced, "X", false }, // an existing file is taken whole
    };
    for (const Case& c : cases) {
        const MountCommandText m = ReadMountCommandText(c.text);
        EXPECT_EQ(m.driveFile, c.file) << c.text;
        EXPECT_EQ(m.letter, c.letter) << c.text;
        EXPECT_EQ(m.readOnly, c.readOnly) << c.text;
    }
}

// HandOverBody encodes a line and a count with a key, and decoding with the same key yields four
// fields. Count 0 gives "TF", "NNN", "NN", "NN". Count 1 gives "PA" with the whole line as the
// second field.
TEST(InstanceRules, SecondStartBodiesDecodeToFourFields)
{
    std::array<SecureString, 4> fields;
    ASSERT_TRUE(DecodeInstanceMessage(HandOverBody("/usr/bin/VMQuor8", 0, kDefaultInstanceKey), kDefaultInstanceKey, fields));
    EXPECT_EQ(fields[0].view(), "TF");
    EXPECT_EQ(fields[1].view(), "NNN");
    EXPECT_EQ(fields[2].view(), "NN");
    EXPECT_EQ(fields[3].view(), "NN");
    ASSERT_TRUE(DecodeInstanceMessage(
        HandOverBody("/usr/bin/VMQuor8 \"/home/a b/x.vmq\"", 1, kDefaultInstanceKey), kDefaultInstanceKey, fields));
    EXPECT_EQ(fields[0].view(), "PA");
    EXPECT_EQ(fields[1].view(), "/usr/bin/VMQuor8 \"/home/a b/x.vmq\"");
    EXPECT_EQ(fields[2].view(), "NNN");
    // A body encoded with another key fails to decode under the default key.
    EXPECT_FALSE(DecodeInstanceMessage(HandOverBody("x y", 1, "anderer"), kDefaultInstanceKey, fields));
}
