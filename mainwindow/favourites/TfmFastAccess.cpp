/*
 * Builds the favourite dialog as two pages in a QStackedWidget, the standard fields on page 0 and
 * the open and close action commands on page 1, and copies a TFastAccessInfo into the widgets with
 * LoadFrom and back with StoreTo. The drive kind FKind travels beside the path: SetDrive and
 * LoadFrom set it, the file button sets 0 and the partition button 3. SetLetters must come before
 * LoadFrom, since LoadFrom can only choose a letter the combo box already holds. OK checks the
 * path and the field lengths before accepting, and every show starts on page 0.
 */
#include "mainwindow/favourites/TfmFastAccess.h"
#include "mainwindow/common/DialogFolder.h"

#include "core/HelpFile.h"
#include "mainwindow/services/HelpContexts.h"

#include "core/MessageBoxes.h"
#include "platform/DialogSeam.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Both timeout boxes start at 5 seconds until LoadFrom sets them.
QSpinBox* timeoutBox(QWidget* parent) {
    // The range clamps a typed value into 5..3600 when the field is left.
    auto* box = new QSpinBox(parent);
    box->setRange(5, 3600);
    box->setValue(5);
    box->setSuffix(" s");
    return box;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

} // namespace

TfmFastAccess::TfmFastAccess(QWidget* parent) : QDialog(parent) {
    setObjectName("fmFastAccess");
    setWindowTitle("Definition Favorit");
    pages = new QStackedWidget(this);

    auto* standard = new QWidget(pages);
    auto* form = new QFormLayout(standard);
    edPath = new QLineEdit(standard);
    // The path cannot be typed; only the two buttons, SetDrive and LoadFrom change it, so FKind
    // stays matched to it.
    edPath->setReadOnly(true);
    btnFile = new QPushButton("Quor-Datei", standard);
    btnPartition = new QPushButton("Quor-Partition", standard);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(edPath, 1);
    pathRow->addWidget(btnFile);
    pathRow->addWidget(btnPartition);
    form->addRow("Quor Datei:", pathRow);
    cbLetter = new QComboBox(standard);
    form->addRow("Laufwerk:", cbLetter);
    edCaption = new QLineEdit(standard);
    // These lengths bound typing only; btnOKClick still checks the whole entry with
    // FavouriteFieldTooLong.
    edCaption->setMaxLength(40);
    form->addRow("Bezeichnung:", edCaption);
    edTrigger = new QLineEdit(standard);
    edTrigger->setMaxLength(50);
    form->addRow("Schlüsselwort:", edTrigger);
    cbReadOnly = new QCheckBox("Nur lesen", standard);
    cbOpenAtStart = new QCheckBox("Beim Programmstart öffnen", standard);
    cbOpenInFileManager = new QCheckBox("Nach dem Öffnen im Dateimanager anzeigen", standard);
    cbShare = new QCheckBox("Im Netzwerk freigeben", standard);
    cbOpenOnCard = new QCheckBox("Beim Einstecken der Karte öffnen", standard);
    cbCloseOnCardRemoval = new QCheckBox("Beim Entfernen der Karte schließen", standard);
    // The six boxes become full-width rows in this order.
    for (QCheckBox* box : {cbReadOnly, cbOpenAtStart, cbOpenInFileManager, cbShare, cbOpenOnCard, cbCloseOnCardRemoval})
        form->addRow(box);
    pages->addWidget(standard);

    auto* actions = new QWidget(pages);
    auto* af = new QFormLayout(actions);
    edBeforeOpen = new QLineEdit(actions);
    cbWaitBeforeOpen = new QCheckBox("warten", actions);
    seTimeoutBeforeOpen = timeoutBox(actions);
    edAfterOpen = new QLineEdit(actions);
    edBeforeClose = new QLineEdit(actions);
    cbWaitBeforeClose = new QCheckBox("warten", actions);
    seTimeoutBeforeClose = timeoutBox(actions);
    edAfterClose = new QLineEdit(actions);
    // A null wait box leaves the row with the edit alone, as for the two after-actions.
    auto row = [&](const QString& label, QLineEdit* edit, QCheckBox* wait, QSpinBox* timeout) {
        auto* h = new QHBoxLayout;
        h->addWidget(edit, 1);
        if (wait) {
            h->addWidget(wait);
            h->addWidget(timeout);
        }
        af->addRow(label, h);
    };
    row("Vor dem Öffnen:", edBeforeOpen, cbWaitBeforeOpen, seTimeoutBeforeOpen);
    row("Nach dem Öffnen:", edAfterOpen, nullptr, nullptr);
    row("Vor dem Schließen:", edBeforeClose, cbWaitBeforeClose, seTimeoutBeforeClose);
    row("Nach dem Schließen:", edAfterClose, nullptr, nullptr);
    pages->addWidget(actions);

    // The "&" marks the Alt shortcut letter; btnActionsClick swaps this caption with "&Zurück".
    btnActions = new QPushButton("A&ktionen", this);
    btnOK = new QPushButton("&OK", this);
    btnCancel = new QPushButton("Abbruch", this);
    btnHelp = new QPushButton("&Hilfe", this);
    btnHelp->setObjectName("btnHelp");
    connect(btnHelp, &QPushButton::clicked, this, [] { (void)vmq::HelpFile::ShowContext(vmq::kFavouriteDialogHelp); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnActions);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto* main = new QVBoxLayout(this);
    main->addWidget(pages);
    main->addLayout(buttons);

    connect(btnFile, &QPushButton::clicked, this, &TfmFastAccess::btnFileClick);
    connect(btnPartition, &QPushButton::clicked, this, &TfmFastAccess::btnPartitionClick);
    connect(btnActions, &QPushButton::clicked, this, &TfmFastAccess::btnActionsClick);
    // OK is not tied to accept directly; btnOKClick accepts only after its checks pass.
    connect(btnOK, &QPushButton::clicked, this, &TfmFastAccess::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmFastAccess::SetLetters(const QStringList& letters, const QString& selected) {
    cbLetter->clear();
    cbLetter->addItems(letters);
    int at = letters.indexOf(selected);
    // A selection not in the list falls back to the last letter: with "D:", "E:", "F:" and "X:"
    // selected, "F:" is chosen; an empty list gives index -1.
    cbLetter->setCurrentIndex(at >= 0 ? at : static_cast<int>(letters.size()) - 1);
}

void TfmFastAccess::SetCardOptionsVisible(bool visible) {
    cbOpenOnCard->setVisible(visible);
    cbCloseOnCardRemoval->setVisible(visible);
}

void TfmFastAccess::SetShareVisible(bool visible) { cbShare->setVisible(visible); }

void TfmFastAccess::SetDrive(const QString& path, uint8_t kind) {
    edPath->setText(path);
    FKind = kind;
}

void TfmFastAccess::LoadFrom(const vmq::TFastAccessInfo& f) {
    edPath->setText(q(f.path));
    FKind = f.kind;
    // The list shows letters as "K:".
    int at = cbLetter->findText(q(f.letter) + ":");
    // When neither "K:" nor "K" is found, the letter chosen by SetLetters stays.
    if (at < 0)
        at = cbLetter->findText(q(f.letter));
    if (at >= 0)
        cbLetter->setCurrentIndex(at);
    edCaption->setText(q(f.caption));
    edTrigger->setText(q(f.triggerWord));
    cbReadOnly->setChecked(f.readOnly);
    cbOpenAtStart->setChecked(f.openAtStart);
    cbOpenInFileManager->setChecked(f.openInFileManager);
    cbShare->setChecked(f.share);
    cbOpenOnCard->setChecked(f.openOnCard);
    cbCloseOnCardRemoval->setChecked(f.closeOnCardRemoval);
    edBeforeOpen->setText(q(f.beforeOpenAction));
    cbWaitBeforeOpen->setChecked(f.waitBeforeOpen);
    // QSpinBox clamps the stored timeout into 5..3600, so a stored 0 shows as 5 and is stored back
    // as 5.
    seTimeoutBeforeOpen->setValue(f.timeoutBeforeOpen);
    edAfterOpen->setText(q(f.afterOpenAction));
    edBeforeClose->setText(q(f.beforeCloseAction));
    cbWaitBeforeClose->setChecked(f.waitBeforeClose);
    seTimeoutBeforeClose->setValue(f.timeoutBeforeClose);
    edAfterClose->setText(q(f.afterCloseAction));
}

void TfmFastAccess::StoreTo(vmq::TFastAccessInfo& f) const {
    f.path = edPath->text().toStdString();
    f.kind = FKind;
    // Only the first character is kept: "K:" becomes "K", and an empty combo box gives an empty
    // letter.
    f.letter = cbLetter->currentText().left(1).toStdString();
    QString caption = edCaption->text().trimmed();
    f.caption = (caption.isEmpty() ? QString("Neuer Favorit") : caption).toStdString();
    // The trigger word is stored untrimmed, unlike the caption.
    f.triggerWord = edTrigger->text().toStdString();
    f.readOnly = cbReadOnly->isChecked();
    f.openAtStart = cbOpenAtStart->isChecked();
    f.openInFileManager = cbOpenInFileManager->isChecked();
    f.share = cbShare->isChecked();
    f.openOnCard = cbOpenOnCard->isChecked();
    f.closeOnCardRemoval = cbCloseOnCardRemoval->isChecked();
    f.beforeOpenAction = edBeforeOpen->text().toStdString();
    f.waitBeforeOpen = cbWaitBeforeOpen->isChecked();
    f.timeoutBeforeOpen = seTimeoutBeforeOpen->value();
    f.afterOpenAction = edAfterOpen->text().toStdString();
    f.beforeCloseAction = edBeforeClose->text().toStdString();
    f.waitBeforeClose = cbWaitBeforeClose->isChecked();
    f.timeoutBeforeClose = seTimeoutBeforeClose->value();
    f.afterCloseAction = edAfterClose->text().toStdString();
}

void TfmFastAccess::btnFileClick() {
    QFileDialog dialog(this, "Pfad wählen und Dateiname eingeben oder wählen");
    vmq::StartInFolder(dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({"Velmorande Quor Dateien (*.vmqy *.vmq)", "Alle Dateien (*)"});
    dialog.setDefaultSuffix("vmq");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Cancelling or choosing nothing leaves the path and FKind as they were.
    if (vmq::execDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    edPath->setText(dialog.selectedFiles().first());
    FKind = 0;
}

void TfmFastAccess::btnPartitionClick() {
    // Without a partition selector the button does nothing, and an empty answer changes nothing.
    if (!selectPartition)
        return;
    QString device = selectPartition();
    if (device.isEmpty())
        return;
    edPath->setText(device);
    FKind = 3;
}

void TfmFastAccess::btnActionsClick() {
    // The button flips between page 0 and page 1, and its caption shows where the next click goes.
    const bool toActions = pages->currentIndex() == 0;
    pages->setCurrentIndex(toActions ? 1 : 0);
    btnActions->setText(toActions ? "&Zurück" : "A&ktionen");
}

void TfmFastAccess::reportError(const QString& text) {
    vmq::ShowErrorThrough(showError, text);
}

void TfmFastAccess::btnOKClick() {
    if (edPath->text().isEmpty()) {
        reportError("Sie müssen eine Quor Datei festlegen!");
        return;
    }
    // What the favourites list cannot hold is refused here, not lost at the next save.
    vmq::TFastAccessInfo entered;
    // The fields go into a scratch copy, so the caller's favourite is untouched until it calls
    // StoreTo after acceptance.
    StoreTo(entered);
    if (const auto overflow = vmq::FavouriteFieldTooLong(entered)) {
        reportError(QString::fromStdString(vmq::FavouriteFieldTooLongText(*overflow)));
        return;
    }
    accept();
}

void TfmFastAccess::showEvent(QShowEvent* event) {
    // Resetting on every show makes a reused dialog open on the standard page with its matching
    // caption.
    pages->setCurrentIndex(0);
    btnActions->setText("A&ktionen");
    QDialog::showEvent(event);
}
