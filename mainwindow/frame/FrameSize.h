#pragma once

#include <QObject>
#include <QSize>

class QWidget;

namespace vmq {

// Keeps the window at the size its user gave it (or the size it first showed at): a page or
// step that needs more room widens it while it is in front, and once the room is no longer
// needed the window returns to that size. What the user does with the window is never undone.
class FrameSize : public QObject {
public:
    explicit FrameSize(QWidget* frame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void takeBack();

    QWidget* m_frame;
    QSize m_own;       // the size the user or the program chose; invalid before the first showing
    QSize m_requested; // the size asked for on the way back, not the user's choice
};

} // namespace vmq
