#pragma once

#include <QLabel>

// A one-line label for a file name or path: it never asks for more width than the layout gives,
// shows its text shortened in the middle when it does not fit, and keeps the whole text, which is
// also its tool tip. text() stays the whole text.
class MiddleElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit MiddleElidedLabel(QWidget* parent = nullptr);

    void setText(const QString& text); // also the tool tip
    void clear();
    QString shownText() const; // what fits the label's width now
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
