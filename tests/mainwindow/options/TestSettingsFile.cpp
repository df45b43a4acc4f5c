#include "mainwindow/options/SettingsFile.h"

#include "mainwindow/options/ProgramSettings.h"
#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QFile>

using vmq::SettingsFile;

TEST(SettingsFile, TellsSettingsTextFromDamage)
{
    struct Case {
        std::string bytes;
        bool parsable;
    } cases[] = {
        { "", true },
        { "\xEF\xBB\xBF[Settings]\r\nAutorun=1\r\n\r\n; note\r\n", true },
        { "[Settings]\r\nAltExplorer=/usr/bin/fm \"%lw%\"\r\nUmlaut=Größe\r\n", true },
        { std::string("[Settings]\r\nAuto\0run=1\r\n", 24), false }, // binary
        { "[Settings]\r\nAutorun=\xff\xfe\r\n", false },             // not UTF-8
        { "[Settings]\r\nAutorun=1\r\n[Sett", false },               // cut in a header
        { "[Settings]\r\nAutorun=1\r\nAutoSo", false },              // cut in a key
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsFile::IsParsable(c.bytes), c.parsable) << c.bytes;
}

TEST(SettingsFile, DamagedFileLoadsAsDefaultsAndIsKeptAside)
{
    vmqtest::TempSystemRoot root;
    const QString path = QString::fromStdString(root.sub("VMQuor8.ini"));
    static const char raw[] = "[Settings]\r\nCheckSigned=0\r\n\x01\x02\x00\x7f garbage";
    const std::string garbage(raw, sizeof raw - 1);
    EXPECT_TRUE(vmq::AtomicFile::write(path.toStdString(), garbage));
    EXPECT_TRUE(vmq::AtomicFile::write(path.toStdString() + ".bad", "an older one"));

    QString aside;
    auto ini = SettingsFile::Open(path, &aside);
    ASSERT_TRUE(ini);
    EXPECT_EQ(aside, path + ".bad.1");
    std::string kept;
    ASSERT_TRUE(vmq::AtomicFile::read(aside.toStdString(), kept));
    EXPECT_EQ(kept, garbage);
    EXPECT_FALSE(ini->sectionExists("Settings"));

    // The next save writes a fresh file and touches neither kept copy.
    ASSERT_TRUE(vmq::ProgramSettings::Save(ini.get(), vmq::ProgramOptions(), {}));
    EXPECT_EQ(vmq::IniFile(path).readString("Settings", "CheckSigned"), "1");
    std::string older;
    EXPECT_TRUE(vmq::AtomicFile::read(path.toStdString() + ".bad", older));
    EXPECT_EQ(older, "an older one");
}

TEST(SettingsFile, SoundOrMissingFileOpensInPlace)
{
    vmqtest::TempSystemRoot root;
    const QString path = QString::fromStdString(root.sub("VMQuor8.ini"));
    QString aside = "x";
    auto fresh = SettingsFile::Open(path, &aside);
    EXPECT_TRUE(aside.isEmpty());
    EXPECT_TRUE(fresh->writeString("Settings", "Autorun", "1"));
    auto again = SettingsFile::Open(path, &aside);
    EXPECT_TRUE(aside.isEmpty());
    EXPECT_TRUE(again->readBool("Settings", "Autorun", false));
    EXPECT_FALSE(QFile::exists(path + ".bad"));
}
