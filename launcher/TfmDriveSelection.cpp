/*
 * Builds a small dialog holding a drive-letter combo box and OK/Abbruch buttons, with OK as the
 * default button. The combo is filled from VagantSession::FreeDriveLetters in the constructor and
 * again on every show, with the first free letter preselected. SelectedLetter reads the combo's
 * current text, which is empty when no letter is free.
 */
#include "launcher/TfmDriveSelection.h"

#include "launcher/VagantSession.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vmq {

TfmDriveSelection::TfmDriveSelection(QWidget* parent) : QDialog(parent, Qt::Tool)
{
    setWindowTitle(QString::fromUtf8("Laufwerksbuchstabe wählen"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(QString::fromUtf8("Laden als Laufwerk:"), this));
    cblwMount = new QComboBox(this);
    row->addWidget(cblwMount);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout();
    auto* ok = new QPushButton(QString::fromUtf8("&OK"), this);
    auto* cancel = new QPushButton(QString::fromUtf8("&Abbruch"), this);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    FillLetters(); // also filled when the dialog is driven without being shown
}

void TfmDriveSelection::FillLetters()
{
    // Cleared first, so a refill on showing never lists a letter twice.
    cblwMount->clear();
    for (char letter : VagantSession::FreeDriveLetters())
        cblwMount->addItem(QString(QChar(letter)));
    // With no free letter the combo stays empty and SelectedLetter gives an empty text.
    if (cblwMount->count() > 0)
        cblwMount->setCurrentIndex(0);
}

void TfmDriveSelection::showEvent(QShowEvent* event)
{
    // Refilled before the base show, so letters taken since construction drop out.
    FillLetters();
    QDialog::showEvent(event);
}

QString TfmDriveSelection::SelectedLetter() const { return cblwMount->currentText(); }

} // namespace vmq
