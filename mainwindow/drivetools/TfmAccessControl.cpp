/*
 * A dialog built in code around an AccessList that holds the rules. LoadAccessList reads the file
 * into the list and mirrors it into the checkbox and the fixed-size grid. The Add and Delete
 * buttons change the list and then redraw the grid, and SaveAccessList copies the checkbox into
 * the list before writing. UpdateEnabling runs after each change so that the rule panel follows
 * the "no restriction" box. The caller's order is: construct, set showError, load, exec, and save
 * on accept.
 */
#include "mainwindow/drivetools/TfmAccessControl.h"
#include "mainwindow/common/DialogFolder.h"

#include "core/HelpFile.h"
#include "core/MessageBoxes.h"
#include "mainwindow/common/NamedWidget.h"
#include "platform/DialogSeam.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using vmq::named;

TfmAccessControl::TfmAccessControl(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("TfmAccessControl");
    setWindowTitle("Zugriffsregelungen");
    auto* layout = new QVBoxLayout(this);
    auto* heading = named(new QLabel("<b>Zugriffsregelungen für Anwendungen</b>"), "lblHeading");
    layout->addWidget(heading);
    cbNoRestriction = named(new QCheckBox("keine Einschränkung vornehmen"), "cbNoRestriction");
    // Checked at the start, so every rule control stays disabled until a loaded list is restricted
    // or the user unchecks the box.
    cbNoRestriction->setChecked(true);
    layout->addWidget(cbNoRestriction);

    pnlRules = named(new QFrame(), "pnlRules");
    auto* rules = new QGridLayout(pnlRules);
    // The grid has exactly AccessList::RowCount rows and never grows; a full list makes Add fail.
    sgProcesses = named(new QTableWidget(vmq::AccessList::RowCount, 2), "sgProcesses");
    sgProcesses->setHorizontalHeaderLabels({ "Anwendung", "Zugriffsrechte" });
    sgProcesses->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    sgProcesses->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // Cells cannot be edited in place; changes go through edtProgram and the buttons.
    sgProcesses->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgProcesses->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgProcesses->setSelectionMode(QAbstractItemView::SingleSelection);
    rules->addWidget(sgProcesses, 0, 0, 1, 4);
    edtProgram = named(new QLineEdit(), "edtProgram");
    edtProgram->setPlaceholderText("Anwendung auswählen");
    btnBrowse = named(new QPushButton("..."), "btnBrowse");
    cbReadOnly = named(new QCheckBox("nur Lesen erlauben"), "cbReadOnly");
    btnAdd = named(new QPushButton("Hinzufügen"), "btnAdd");
    btnDelete = named(new QPushButton("Entfernen"), "btnDelete");
    rules->addWidget(edtProgram, 1, 0, 1, 3);
    rules->addWidget(btnBrowse, 1, 3);
    rules->addWidget(cbReadOnly, 2, 0);
    rules->addWidget(btnAdd, 2, 2);
    rules->addWidget(btnDelete, 2, 3);
    layout->addWidget(pnlRules, 1);

    auto* buttons = new QDialogButtonBox();
    auto* ok = named(buttons->addButton("OK", QDialogButtonBox::AcceptRole), "btnOK");
    auto* cancel = named(buttons->addButton("Abbruch", QDialogButtonBox::RejectRole), "btnCancel");
    auto* help = named(buttons->addButton("Hilfe", QDialogButtonBox::HelpRole), "btnHelp");
    layout->addWidget(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { (void)vmq::HelpFile::ShowContext(HelpContext); });
    // The list follows the box at once; SaveAccessList copies the box into the list again before
    // writing.
    connect(cbNoRestriction, &QCheckBox::toggled, this, [this] {
        m_list.SetUnrestricted(cbNoRestriction->isChecked());
        UpdateEnabling();
    });
    connect(btnAdd, &QPushButton::clicked, this, &TfmAccessControl::btnAddClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfmAccessControl::btnDeleteClick);
    connect(btnBrowse, &QPushButton::clicked, this, &TfmAccessControl::btnBrowseClick);
    // Clicking a row copies its program and read-only flag into the edit fields.
    connect(sgProcesses, &QTableWidget::cellClicked, this, [this](int row, int) { gridSelectCell(row); });
    connect(edtProgram, &QLineEdit::textChanged, this, [this] { UpdateEnabling(); });
    resize(560, 480);
    // Fills the grid from the list as it is when the dialog is built, before any file is loaded.
    FillGrid();
    UpdateEnabling();
}

void TfmAccessControl::UpdateEnabling()
{
    const bool rulesOn = !cbNoRestriction->isChecked();
    // Every child of pnlRules, the grid included, is disabled while there is no restriction.
    for (QWidget* w : pnlRules->findChildren<QWidget*>())
        w->setEnabled(rulesOn);
    // Delete needs only some text; text that matches no row makes Remove return false and changes
    // nothing.
    btnDelete->setEnabled(rulesOn && !edtProgram->text().isEmpty());
}

void TfmAccessControl::FillGrid()
{
    for (int row = 0; row < vmq::AccessList::RowCount; ++row) {
        const vmq::AccessList::Row& r = m_list.At(row);
        sgProcesses->setItem(row, 0, new QTableWidgetItem(r.program));
        sgProcesses->setItem(
            row, 1, new QTableWidgetItem(r.program.isEmpty() ? QString() : vmq::AccessList::RightsText(r.readOnly)));
    }
}

void TfmAccessControl::btnAddClick()
{
    const QString program = edtProgram->text().trimmed();
    if (program.isEmpty())
        return;
    // Any false from Add is reported as no free place left.
    if (!m_list.Add(program, cbReadOnly->isChecked())) {
        vmq::ShowErrorThrough(showError, "Keine freien Plätze mehr frei");
        return;
    }
    FillGrid();
    UpdateEnabling();
}

void TfmAccessControl::btnDeleteClick()
{
    // Removes by the trimmed text; only on success is the field cleared and the grid redrawn.
    if (m_list.Remove(edtProgram->text().trimmed())) {
        edtProgram->clear();
        FillGrid();
    }
    UpdateEnabling();
}

void TfmAccessControl::btnBrowseClick()
{
    // "*.exe" stands for what can be run: the dialog offers executable files.
    QFileDialog dialog(this, "Anwendung auswählen");
    vmq::StartInFolder(dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setFilter(QDir::Files | QDir::Executable | QDir::AllDirs | QDir::NoDotAndDotDot);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (vmq::execDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString chosen = dialog.selectedFiles().first();
    // Only a regular file is taken; any other choice leaves the field as it was.
    if (QFileInfo(chosen).isFile())
        edtProgram->setText(chosen);
}

void TfmAccessControl::gridSelectCell(int row)
{
    // Guards against rows outside the fixed range, such as a header click.
    if (row < 0 || row >= vmq::AccessList::RowCount)
        return;
    const vmq::AccessList::Row& r = m_list.At(row);
    edtProgram->setText(r.program);
    cbReadOnly->setChecked(r.readOnly);
    UpdateEnabling();
}

void TfmAccessControl::LoadAccessList(const QString& file)
{
    m_list.LoadAccessList(file);
    cbNoRestriction->setChecked(m_list.Unrestricted());
    FillGrid();
    UpdateEnabling();
}

bool TfmAccessControl::SaveAccessList(const QString& file, QString* error)
{
    // The box is copied first so that the saved list carries the unrestricted state the user sees.
    m_list.SetUnrestricted(cbNoRestriction->isChecked());
    return m_list.SaveAccessList(file, error);
}
