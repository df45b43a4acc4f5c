/*
 * Tests how SettingsFile tells sound settings text from damaged bytes and keeps the usable part.
 * IsParsable and ReadableLines work on raw bytes alone. Open does the same for a file on disk: it
 * moves a damaged file aside under a free ".bad" name, returns an IniFile built from the readable
 * lines, and reports the aside path through its out parameter. A sound or missing file opens in
 * place and leaves that path empty.
 */
#include "mainwindow/options/SettingsFile.h"

#include "mainwindow/services/ProgramSettings.h"
#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QFile>

using vmq::SettingsFile;

TEST(SettingsFile, TellsSettingsTextFromDamageAndKeepsTheReadableLines)
{
    // Each case pairs raw bytes with whether the whole text parses and with what ReadableLines
    // keeps. A leading UTF-8 byte order mark is dropped, while CRLF endings, blank lines and
    // comments stay. A line holding a NUL or invalid UTF-8 is left out but its neighbours stay,
    // and a header or key cut off at the end is dropped whole.
    struct Case {
        // The binary case builds its string with an explicit length so the embedded zero byte is
        // kept; the pointer-only constructor would stop at it.
        std::string bytes;
        bool parsable;
        std::string readable;
    } cases[] = {
        { "", true, "" },
        { "\xEF\xBB\xBF[Settings]\r\nAutorun=1\r\n\r\n; note\r\n", true, "[Settings]\r\nAutorun=1\r\n\r\n; note\r\n" },
        { "[Settings]\r\nAltExplorer=/usr/bin/fm \"%lw%\"\r\nUmlaut=Größe\r\n", true,
            "[Settings]\r\nAltExplorer=/usr/bin/fm \"%lw%\"\r\nUmlaut=Größe\r\n" },
        { std::string("[Settings]\r\nAuto\0run=1\r\nWaveopen=0\r\n", 37), false, "[Settings]\r\nWaveopen=0\r\n" }, // binary
        { "[Settings]\r\nAutorun=\xff\xfe\r\nWaveopen=0", false, "[Settings]\r\nWaveopen=0" }, // not UTF-8
        { "[Settings]\r\nAutorun=1\r\n[Sett", false, "[Settings]\r\nAutorun=1\r\n" },             // cut in a header
        { "[Settings]\r\nAutorun=1\r\nAutoSo", false, "[Settings]\r\nAutorun=1\r\n" },            // cut in a key
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SettingsFile::IsParsable(c.bytes), c.parsable) << c.bytes;
        EXPECT_EQ(SettingsFile::ReadableLines(c.bytes), c.readable) << c.bytes;
    }
}

TEST(SettingsFile, ADamagedFileKeepsItsReadableKeysAndIsKeptAsItWas)
{
    vmqtest::TempSystemRoot root;
    const QString path = QString::fromStdString(root.sub("VMQuor8.ini"));
    static const char raw[] = "[Settings]\r\nCheckSigned=0\r\n\x01\x02\x00\x7f garbage";
    // sizeof raw - 1 drops only the literal's terminator, so the embedded zero byte and everything
    // after it reach the file.
    const std::string garbage(raw, sizeof raw - 1);
    // The 0600 permissions are what the aside copy is later checked to carry over.
    EXPECT_TRUE(vmq::AtomicFile::write(path.toStdString(), garbage, nullptr, 0600));
    // An existing .bad file forces Open to choose the next free name rather than overwrite the
    // older copy.
    EXPECT_TRUE(vmq::AtomicFile::write(path.toStdString() + ".bad", "an older one"));

    QString aside;
    auto ini = SettingsFile::Open(path, &aside);
    ASSERT_TRUE(ini);
    // Because path.bad is taken, the damaged file goes to path.bad.1.
    EXPECT_EQ(aside, path + ".bad.1");
    std::string kept;
    ASSERT_TRUE(vmq::AtomicFile::read(aside.toStdString(), kept));
    EXPECT_EQ(kept, garbage);
    EXPECT_EQ(QFile::permissions(aside), QFile::permissions(path));
    // The key on the readable line before the damage still yields its value from the returned
    // object.
    EXPECT_EQ(ini->readString("Settings", "CheckSigned"), "0");

    // The next save writes a sound file with the same options and touches neither kept copy.
    vmq::ProgramOptions options; // as the window read them
    options.CheckSigned = false;
    // Save goes to the original path, not to either aside copy.
    ASSERT_TRUE(vmq::ProgramSettings::Save(ini.get(), options, {}));
    std::string saved;
    ASSERT_TRUE(vmq::AtomicFile::read(path.toStdString(), saved));
    EXPECT_TRUE(SettingsFile::IsParsable(saved));
    // A fresh IniFile rereads the disk, so this proves the value reached the file and not only the
    // object in memory.
    EXPECT_EQ(vmq::IniFile(path).readString("Settings", "CheckSigned"), "0");
    ASSERT_TRUE(vmq::AtomicFile::read(aside.toStdString(), kept));
    EXPECT_EQ(kept, garbage);
    std::string older;
    EXPECT_TRUE(vmq::AtomicFile::read(path.toStdString() + ".bad", older));
    EXPECT_EQ(older, "an older one");
}

TEST(SettingsFile, SoundOrMissingFileOpensInPlace)
{
    vmqtest::TempSystemRoot root;
    const QString path = QString::fromStdString(root.sub("VMQuor8.ini"));
    // Seeded with a non-empty value so the check proves Open clears it when nothing is moved
    // aside.
    QString aside = "x";
    auto fresh = SettingsFile::Open(path, &aside);
    EXPECT_TRUE(aside.isEmpty());
    // Opening a missing file still gives a writable object, and the write must reach the disk for
    // the second Open to read it back.
    EXPECT_TRUE(fresh->writeString("Settings", "Autorun", "1"));
    auto again = SettingsFile::Open(path, &aside);
    EXPECT_TRUE(aside.isEmpty());
    EXPECT_TRUE(again->readBool("Settings", "Autorun", false));
    // Neither open found damage, so no aside copy exists.
    EXPECT_FALSE(QFile::exists(path + ".bad"));
}
