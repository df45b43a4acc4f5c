#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace vmq {

// The chooser of the closed drive file or partition that a page acts on: the page's field (a
// label or an edit) takes it and its button is enabled; a drive open in a slot is offered to be
// closed first. The partitions area implements it with its selector.
class DriveChooser {
public:
    virtual ~DriveChooser() = default;
    // True when one was taken.
    virtual bool ChooseDriveFileForPage(QWidget* field, QPushButton* button, const QString& reason) = 0;
    virtual bool ChoosePartitionForPage(QWidget* field, QPushButton* button, const QString& reason) = 0;
    // A drive partition's device path for a favourite; empty: none chosen.
    virtual QString SelectPartitionDevice() = 0;
};

} // namespace vmq
