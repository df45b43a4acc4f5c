#include "TfmmainFixture.h"

#include "platform/IniFile.h"
#include "platform/ShellFolders.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>

namespace {

class TfmmainSettings : public vmqtest::TfmmainFixture {
protected:
    QString settingsPath() const { return QString::fromStdString(vmq::ShellFolders::folderPath(vmq::ShellFolders::AppData)) + "/VMQuor5/"; }
};

TEST_F(TfmmainSettings, OptionsSurviveARestartAndLeavingTheSettingsPageSaves)
{
    ASSERT_TRUE(window().FormCreate());
    EXPECT_FALSE(window().cbCloseOnEnd->isChecked()); // the form state
    window().ShowPage(1);
    window().cbStartMinimized->setChecked(true);
    window().cbCloseOnEnd->setChecked(true);
    window().edtSyncTimer->setText("5");
    const QString ini = window().FSettings->path();
    window().ShowPage(0); // leaving the settings page saves
    {
        vmq::IniFile saved(ini);
        EXPECT_EQ(saved.readString("Settings", "StartMinimized"), "1");
        EXPECT_EQ(saved.readString("Settings", "CloseOnExit"), "1");
        EXPECT_EQ(saved.readString("InterCom", "SyncFrequency"), "30");
    }
    // Home to create does not save.
    window().ShowPage(3);
    window().cbCloseOnEnd->setChecked(false);
    window().ShowPage(0);
    EXPECT_EQ(vmq::IniFile(ini).readString("Settings", "CloseOnExit"), "1");
    window().cbCloseOnEnd->setChecked(true); // the exit saves again

    fmmain.reset();
    ASSERT_TRUE(window().FormCreate());
    EXPECT_TRUE(window().cbStartMinimized->isChecked());
    EXPECT_TRUE(window().cbCloseOnEnd->isChecked());
    EXPECT_EQ(window().tmrLazySync->interval(), 30000);
}

TEST_F(TfmmainSettings, ADamagedSettingsFileStartsFromDefaultsAndIsKept)
{
    ASSERT_TRUE(window().FormCreate());
    const QString ini = window().FSettings->path();
    fmmain.reset();
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("[Settings]\r\nCloseOnExit=1\r\n\0\x01\x02", 30));
    f.close();
    ASSERT_TRUE(window().FormCreate());
    EXPECT_FALSE(window().cbCloseOnEnd->isChecked());
    EXPECT_TRUE(QFile::exists(ini + ".bad"));
}

} // namespace
