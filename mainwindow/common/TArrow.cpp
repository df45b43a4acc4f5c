/*
 * Paints a small arrow from stored fields. Each setter stores its value and calls update, and
 * paintEvent redraws from scratch. It draws the optional background first, then the stalk with a
 * flat-capped pen as wide as the stalk width, then a filled triangle head in the arrow colour for
 * the straight and right-turning kinds.
 */
#include "mainwindow/common/TArrow.h"

#include <QPainter>
#include <QPolygon>

#include <cmath>

TArrow::TArrow(QWidget* parent)
    : QWidget(parent)
    , m_colorArrow(palette().color(QPalette::WindowText))
    , m_color(palette().color(QPalette::Window))
{
    resize(10, 40);
    setAttribute(Qt::WA_TranslucentBackground, true);
}

void TArrow::SetDirection(TAngle direction)
{
    m_direction = direction;
    update();
}

bool TArrow::SetWidthStalk(int width)
{
    // The stalk must be narrower than the current widget width; on the default width of 10, values
    // 0 to 9 are accepted.
    if (width < 0 || width >= this->width())
        return false;
    m_widthStalk = width;
    update();
    return true;
}

bool TArrow::SetPercentageHead(int percent)
{
    if (percent < 0 || percent > 100)
        return false;
    m_percentageHead = percent;
    update();
    return true;
}

void TArrow::SetColorArrow(const QColor& colour)
{
    m_colorArrow = colour;
    update();
}

void TArrow::SetTransparent(bool transparent)
{
    m_transparent = transparent;
    setAttribute(Qt::WA_TranslucentBackground, transparent);
    update();
}

void TArrow::SetColor(const QColor& colour)
{
    m_color = colour;
    update();
}

void TArrow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_transparent)
        p.fillRect(rect(), m_color);
    const int W = width(), H = height();
    // Only the straight kinds use this length. Up and down measure along the height, left and
    // right along the width.
    const int L = (m_direction == adUp || m_direction == adDown) ? H : W;
    // h is the stalk length. For example, a height of 40 at the default 25 percent gives lround(40
    // * 75 / 100) = 30, which leaves a 10-pixel head.
    const int h = int(std::lround(L * (100.0 - m_percentageHead) / 100.0));
    const int s = m_widthStalk / 2;
    const int P = m_percentageHead;
    QPen stalk(m_colorArrow, m_widthStalk, Qt::SolidLine, Qt::FlatCap);
    p.setPen(stalk);
    QPolygon head;
    switch (m_direction) {
    case adUp:
        // At 100 percent h is 0, so no stalk is drawn and the head fills the whole length.
        if (h > 0)
            p.drawLine(W / 2, H, W / 2, H - h);
        head << QPoint(W / 2, 0) << QPoint(0, H - h) << QPoint(W, H - h);
        break;
    case adDown:
        if (h > 0)
            p.drawLine(W / 2, 0, W / 2, h);
        head << QPoint(W / 2, H) << QPoint(0, h) << QPoint(W, h);
        break;
    case adLeft:
        if (h > 0)
            p.drawLine(W, H / 2, W - h, H / 2);
        head << QPoint(0, H / 2) << QPoint(W - h, 0) << QPoint(W - h, H);
        break;
    case adRight:
        if (h > 0)
            p.drawLine(0, H / 2, h, H / 2);
        head << QPoint(W, H / 2) << QPoint(h, 0) << QPoint(h, H);
        break;
    case adDownRight:
        p.drawLine(s, 0, s, H / 2);
        // The corner kinds take the percentage as a head length in pixels: 25 puts the head's base
        // 25 pixels from the right edge.
        p.drawLine(0, H / 2, W - P, H / 2);
        head << QPoint(W, H / 2) << QPoint(W - P, 0) << QPoint(W - P, H);
        break;
    case adUpRight:
        p.drawLine(s, H / 2, s, H);
        p.drawLine(0, H / 2, W - P, H / 2);
        head << QPoint(W, H / 2) << QPoint(W - P, 0) << QPoint(W - P, H);
        break;
    case adDownLeft:
        p.drawLine(W - s, 0, W - s, H / 2);
        p.drawLine(W, H / 2, 0, H / 2);
        break;
    case adUpLeft:
        p.drawLine(W, H / 2, 0, H / 2);
        p.drawLine(W - s, H / 2, W - s, H);
        break;
    }
    // A zero percentage draws no head, and the two left-turning corner kinds never build one.
    if (m_percentageHead == 0 || head.isEmpty())
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(m_colorArrow);
    p.drawPolygon(head);
}
