/*
 * Keeps the whole text as the label's text and tool tip, and shortens it only when painting. The
 * size hints let a layout squeeze it to zero width and keep its preferred width at 300 pixels or
 * less.
 */
#include "mainwindow/common/MiddleElidedLabel.h"

#include <QPainter>
#include <QStyle>

MiddleElidedLabel::MiddleElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void MiddleElidedLabel::setText(const QString& text)
{
    QLabel::setText(text);
    setToolTip(text);
}

void MiddleElidedLabel::clear()
{
    QLabel::clear();
    setToolTip(QString());
}

QString MiddleElidedLabel::shownText() const
{
    // Measured against the contents rect, so frame and margins count; a text that fits comes back
    // unchanged.
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    return { 0, QLabel::minimumSizeHint().height() };
}

QSize MiddleElidedLabel::sizeHint() const
{
    // A short text keeps its natural width; a long one does not push the window wider.
    return { qMin(QLabel::sizeHint().width(), 300), QLabel::sizeHint().height() };
}

void MiddleElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shownText(), foregroundRole());
}
