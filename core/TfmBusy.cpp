/*
 * Builds the fixed-size wait dialog by hand, placing its labels and button by pixel coordinates,
 * and keeps a flag that the cancel button sets; closing the dialog is left to its caller.
 */
#include "core/TfmBusy.h"

#include "platform/DialogSeam.h"

#include <QLabel>
#include <QPushButton>

namespace vmq {

TfmBusy::TfmBusy(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setFixedSize(256, 157);
    setWindowTitle("Bitte warten...");

    lblMain = new QLabel(this);
    lblMain->setObjectName("lblMain");
    lblMain->setGeometry(12, 12, 232, 20);
    QFont bold = lblMain->font();
    bold.setBold(true);
    lblMain->setFont(bold);

    lblMessage = new QLabel(this);
    lblMessage->setObjectName("lblMessage");
    lblMessage->setGeometry(12, 38, 232, 64);
    lblMessage->setWordWrap(true);
    lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    btnCancel = new QPushButton("&Abbruch", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(82, 114, 92, 28);
    connect(btnCancel, &QPushButton::clicked, this, &TfmBusy::btnCancelClick);
}

void TfmBusy::SetMainText(const QString& text) { lblMain->setText(text); }
void TfmBusy::SetMessageText(const QString& text) { lblMessage->setText(text); }
// The click neither closes nor hides the dialog; the flag stays set for the caller's next
// Cancelled() poll.
void TfmBusy::btnCancelClick() { FCancelled = true; }
void TfmBusy::Show() { showWindow(*this); }

} // namespace vmq
