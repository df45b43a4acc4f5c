/*
 * A rich-text QLabel that keeps top margin room for the dots of capital umlauts and paints again
 * the strip above the text that QLabel's own paint clipped. The top contents margin is set from
 * RoomAbove at construction and again on each font change. paintEvent lets QLabel draw first, then
 * draws QLabel's document again, clipped to the area above its first line.
 */
#include "mainwindow/common/HtmlLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOption>
#include <QTextDocument>

#include <algorithm>

HtmlLabel::HtmlLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    keepRoomAbove();
}

int HtmlLabel::RoomAbove(const QFont& font)
{
    int room = 0;
    QFont bold = font;
    bold.setBold(true);
    for (const QFont& f : { font, bold }) {
        const QFontMetrics metrics(f);
        // The bounding top is negative above the baseline: a top of -14 with an ascent of 12 gives
        // 2 rows. The larger of the regular and bold values covers bold parts of the HTML, and the
        // result never goes below 0.
        room = std::max(room, -metrics.boundingRect(QString::fromUtf8("ÄÖÜ")).top() - metrics.ascent());
    }
    return room;
}

void HtmlLabel::keepRoomAbove()
{
    const QMargins margins = contentsMargins();
    // Only the top margin is replaced; left, right and bottom keep their values.
    setContentsMargins(margins.left(), RoomAbove(font()), margins.right(), margins.bottom());
}

void HtmlLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // A new font changes how far the umlauts rise, so the room is measured again.
    if (event->type() == QEvent::FontChange)
        keepRoomAbove();
}

void HtmlLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    // QLabel's own document, laid out by the paint above; plain text has none.
    auto* document = findChild<QTextDocument*>();
    if (textFormat() != Qt::RichText || !document || text().isEmpty())
        return;
    // Where QLabel put the document: the contents less the margin, placed by the vertical alignment.
    const QRectF area = QRectF(contentsRect()).adjusted(margin(), margin(), -margin(), -margin());
    const qreal height = document->documentLayout()->documentSize().height();
    qreal top = area.top();
    if (alignment() & Qt::AlignVCenter)
        top += std::max((area.height() - height) / 2, 0.0);
    else if (alignment() & Qt::AlignBottom)
        top += std::max(area.height() - height, 0.0);
    // When the document starts at the very top, nothing was clipped above it.
    if (top <= 0)
        return;
    // Only the strip above the document, which QLabel clipped away, is drawn again.
    QPainter painter(this);
    painter.setClipRect(QRectF(0, 0, width(), top));
    painter.translate(area.left(), top);
    QStyleOption option;
    option.initFrom(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    // Uses the same colour as the text QLabel drew below: the foreground role's colour replaces
    // Text while the label is enabled.
    if (foregroundRole() != QPalette::Text && isEnabled())
        context.palette.setColor(QPalette::Text, context.palette.color(foregroundRole()));
    document->documentLayout()->draw(&painter, context);
}
