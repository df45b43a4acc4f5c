#pragma once

// A drive as a folder of the test's own system root under its letter, and files written onto it.

#include "platform/DriveLetters.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace vmqtest {

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The folder that letter `letter` now names.
inline QString driveFolder(TempSystemRoot& root, char letter)
{
    const QString folder = QString::fromStdString(root.sub(std::string(1, letter)));
    QDir().mkpath(folder);
    EXPECT_TRUE(vmq::DriveLetters::assign(letter, folder.toStdString()));
    return folder;
}

} // namespace vmqtest
