#pragma once

#include <QFrame>

class QLabel;
class QTimer;

// The tray's balloon where the tray gave its icon no place: a small note at the bottom right of
// the screen, where a user looks for the tray. It closes itself after its time or on a click.
class ScreenBalloon : public QFrame {
    Q_OBJECT
public:
    ScreenBalloon();

    void ShowNote(const QString& title, const QString& text, int milliseconds);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLabel* m_title;
    QLabel* m_text;
    QTimer* m_timer;
};
