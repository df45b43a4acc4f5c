#include "credentials/SecretLineEdit.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>

namespace vmq {

TSecretLineEdit::TSecretLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    setDragEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    // A selection would be copied to the X11 primary selection when it ends.
    connect(this, &QLineEdit::selectionChanged, this, [this] {
        if (hasSelectedText())
            deselect();
    });
}

void TSecretLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TSecretLineEdit::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

} // namespace vmq
