// Dropping a drive file on a free slot button opens it there, once the drop has finished.

#include "mainwindow/Tfmmain.h"

#include "mainwindow/EventHook.h"

#include <QComboBox>
#include <QDropEvent>
#include <QMimeData>
#include <QRadioButton>
#include <QToolButton>
#include <QUrl>

namespace {

// Turns the drag's URL list into paths: local file URLs become native file paths and any other URL
// stays as its text. A null mime data gives an empty list, which then reaches DragEffect as a
// count of zero.
QStringList droppedFiles(const QMimeData* data)
{
    QStringList files;
    if (!data)
        return files;
    for (const QUrl& url : data->urls())
        files << (url.isLocalFile() ? url.toLocalFile() : url.toString());
    return files;
}

// The link cursor where the source allows it, else the source's own proposal.
void acceptAsLink(QDropEvent* event)
{
    if (event->possibleActions().testFlag(Qt::LinkAction))
        event->setDropAction(Qt::LinkAction);
    else
        event->setDropAction(event->proposedAction());
    event->accept();
}

} // namespace

// A slot outside 0..Count-1, such as -1, reaches DragEffect as not on a slot. The short-circuit &&
// makes sure FSlots is only indexed once the range check has held.
vmq::SlotDropRules::Effect Tfmmain::DropFileTarget1GetDropEffect(int slot, const QStringList& files) const
{
    const bool onSlot = slot >= 0 && slot < vmq::SlotTable::Count;
    return vmq::SlotDropRules::DragEffect(onSlot, static_cast<int>(files.size()), onSlot && FSlots[slot].IsFree());
}

bool Tfmmain::DropFileTarget1Drop(int slot, const QStringList& files)
{
    // Applies the same rule the hover used, so a drop only goes ahead where the drag showed the
    // link effect.
    if (DropFileTarget1GetDropEffect(slot, files) != vmq::SlotDropRules::Effect::Link)
        return false;
    // Only the first dropped file is used.
    const std::string file = files.first().toStdString();
    // A file that is already open in some slot is refused, and the caller then ignores the drop.
    if (SlotIndexOfPath(file) >= 0)
        return false;
    const std::string letter = cbDrives->currentText().left(1).toStdString();
    OfferSignatureCheck(file);
    // OfferSignatureCheck may itself open the file; if a slot now holds it, the drop counts as
    // handled and no second open is posted.
    if (SlotIndexOfPath(file) >= 0)
        return true;
    // The open runs once the drop has returned to the source program.
    PostDelayedMount(vmq::TDelayMount { file, letter, radioread->isChecked() });
    return true;
}

void Tfmmain::SetupSlotDropTargets()
{
    for (int i = 0; i < vmq::SlotTable::Count; ++i) {
        SlotButtons[i]->setAcceptDrops(true);
        // The handler answers true for the drag and drop events it handles and false for every
        // other event.
        new vmq::EventHook(SlotButtons[i], [this, i](QEvent* event) {
            switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both the enter
                // and the move case.
                auto* drag = static_cast<QDragMoveEvent*>(event);
                // Each enter and each move evaluates the effect again; an ignored event leaves the
                // button refusing the drop.
                if (DropFileTarget1GetDropEffect(i, droppedFiles(drag->mimeData())) == vmq::SlotDropRules::Effect::Link)
                    acceptAsLink(drag);
                else
                    drag->ignore();
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                // The drop is accepted only when DropFileTarget1Drop reports that it took the
                // file.
                if (DropFileTarget1Drop(i, droppedFiles(drop->mimeData())))
                    acceptAsLink(drop);
                else
                    drop->ignore();
                return true;
            }
            default:
                return false;
            }
        });
    }
}
