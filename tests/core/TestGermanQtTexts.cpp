#include "core/GermanQtTexts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

// Qt's file dialog speaks German once the texts are installed.
TEST(GermanQtTexts, FileDialogTextsAreGerman)
{
    ASSERT_TRUE(vmq::InstallGermanQtTexts(*QCoreApplication::instance()));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QString::fromUtf8("Suchen in:"));
}
