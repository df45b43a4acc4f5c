// Stand-in for the page chooser until the partitions area brings the real one.

#include "mainwindow/Tfmmain.h"

#include <QLabel>
#include <QPushButton>

bool Tfmmain::ChooseDriveFileForPage(QLabel* label, QPushButton* button, const QString& reason)
{
    Q_UNUSED(reason);
    const QString file = ChooseDriveFile();
    if (file.isEmpty() || SlotIndexOfPath(file.toStdString()) >= 0)
        return false;
    label->setText(file);
    button->setEnabled(true);
    return true;
}
