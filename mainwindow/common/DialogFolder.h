#pragma once

// Where a file dialog of the window starts: the folder given when it exists, else the user's
// home folder; never the working folder the program happened to be started in.

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QString>

namespace vmq {

inline void StartInFolder(QFileDialog& dialog, const QString& folder = QString())
{
    const bool usable = !folder.isEmpty() && QFileInfo(folder).isDir();
    dialog.setDirectory(usable ? folder : QDir::homePath());
}

} // namespace vmq
