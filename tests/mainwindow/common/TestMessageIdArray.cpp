/*
 * Checks that MessageIdArray keeps a shown or hidden flag for each message number, and that Save
 * and Load carry all flags through the Messages section of an IniFile.
 */
#include "mainwindow/common/MessageIdArray.h"

#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using vmq::MessageIdArray;

TEST(MessageIdArray, HiddenMessagesSurviveTheSettingsFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("VMQuor8.ini");
    {
        MessageIdArray ids;
        EXPECT_TRUE(ids.IsShown(3));
        EXPECT_FALSE(ids.AnyHidden());
        ids.Hide(3);
        ids.Hide(99);
        // 100 is outside the array, so Save still writes exactly 100 keys, one for each number
        // from 0 to 99.
        ids.Hide(100); // outside the array: nothing
        vmq::IniFile settings(path);
        EXPECT_TRUE(ids.Save(settings));
    }
    vmq::IniFile settings(path);
    EXPECT_EQ(settings.keys("Messages").size(), 100);
    MessageIdArray loaded;
    loaded.Load(settings);
    EXPECT_FALSE(loaded.IsShown(3));
    EXPECT_FALSE(loaded.IsShown(99));
    EXPECT_TRUE(loaded.IsShown(0));
    EXPECT_TRUE(loaded.AnyHidden());
    loaded.ShowAll();
    EXPECT_FALSE(loaded.AnyHidden());
}

TEST(MessageIdArray, MissingEntriesAreShown)
{
    QTemporaryDir folder;
    vmq::IniFile settings(folder.filePath("empty.ini"));
    MessageIdArray ids;
    ids.Hide(5);
    // Load sets every number from the file, so a number missing from the file is shown again,
    // undoing the earlier Hide.
    ids.Load(settings);
    EXPECT_TRUE(ids.IsShown(5));
}
