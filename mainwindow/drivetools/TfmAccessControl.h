#pragma once

#include "core/MessageBoxes.h"
#include "mainwindow/drivetools/AccessList.h"

#include <QDialog>

class QCheckBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The dialog of a drive's access rules: which programs alone may read or change its files.
class TfmAccessControl : public QDialog {
    Q_OBJECT
public:
    static constexpr int HelpContext = 9785;

    explicit TfmAccessControl(QWidget* parent = nullptr);

    void LoadAccessList(const QString& file);
    [[nodiscard]] bool SaveAccessList(const QString& file, QString* error = nullptr);
    const vmq::AccessList& List() const { return m_list; }

    void btnAddClick();
    void btnDeleteClick();
    void btnBrowseClick();
    void gridSelectCell(int row);

    // The window's error box; the plain one when the dialog stands alone.
    vmq::ErrorBox showError;

private:
    void UpdateEnabling();
    void FillGrid();

    vmq::AccessList m_list;
    QCheckBox* cbNoRestriction = nullptr;
    QFrame* pnlRules = nullptr;
    QTableWidget* sgProcesses = nullptr;
    QLineEdit* edtProgram = nullptr;
    QPushButton* btnBrowse = nullptr;
    QCheckBox* cbReadOnly = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnDelete = nullptr;
};
