#pragma once

// Small builders shared by the drive-upkeep tools pages: rows placed into a numbered-step page,
// and the file edits with their dialog button.

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/DialogSeam.h"

namespace vmq {

// Adds a row of widgets to a step page, above the stretch that ends it.
inline QHBoxLayout* AddPageRow(QWidget* page, std::initializer_list<QWidget*> widgets)
{
    auto* column = qobject_cast<QVBoxLayout*>(page->layout());
    auto* row = new QHBoxLayout();
    for (QWidget* w : widgets)
        row->addWidget(w, qobject_cast<QLineEdit*>(w) || w->inherits("QLabel") ? 1 : 0);
    column->insertLayout(column->count() - 1, row);
    return row;
}

struct FileEditOptions {
    QString title;
    QString filter;
    QString defaultSuffix;
    bool save = false; // a file to write (the dialog asks before overwriting), else one that exists
};

// Lets the user choose the edit's file; false when the dialog was cancelled.
inline bool ChooseFileForEdit(QWidget* parent, QLineEdit* edit, const FileEditOptions& o)
{
    QFileDialog dialog(parent, o.title);
    dialog.setObjectName(edit->objectName() + "Dialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(o.filter.split(";;"));
    dialog.setDefaultSuffix(o.defaultSuffix);
    dialog.setAcceptMode(o.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(o.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!edit->text().isEmpty())
        dialog.selectFile(edit->text());
    if (execDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    edit->setText(dialog.selectedFiles().first());
    return true;
}

// A typed file edit and its "..." button.
inline QLineEdit* FileEdit(QWidget* parent, const char* name, const FileEditOptions& o, QPushButton** button)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    auto* browse = new QPushButton("...", parent);
    browse->setObjectName(QString(name) + "Button");
    QObject::connect(browse, &QPushButton::clicked, edit, [parent, edit, o] { ChooseFileForEdit(parent, edit, o); });
    *button = browse;
    return edit;
}

} // namespace vmq
