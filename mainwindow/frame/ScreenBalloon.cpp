/*
 * A frameless, always-on-top tooltip window with a bold title over plain text. ShowNote fills and
 * sizes it, pins it to the primary screen's lower right corner and starts a single-shot timer that
 * hides it; a click hides it early.
 */
#include "mainwindow/frame/ScreenBalloon.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const int kScreenEdge = 12;

} // namespace

ScreenBalloon::ScreenBalloon()
    : QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_title(new QLabel(this))
    , m_text(new QLabel(this))
    , m_timer(new QTimer(this))
{
    setObjectName("trayBalloon");
    setFrameShape(QFrame::Box);
    setStyleSheet("ScreenBalloon { background-color: #ffffe1; }");
    // Plain text keeps markup in a note from being rendered.
    for (QLabel* label : { m_title, m_text })
        label->setTextFormat(Qt::PlainText);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_title);
    column->addWidget(m_text);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &QWidget::hide);
}

void ScreenBalloon::ShowNote(const QString& title, const QString& text, int milliseconds)
{
    m_title->setText(title);
    m_text->setText(text);
    // The balloon is sized to the new text first, so the placement below uses its real size. On an
    // area 1920 wide, a balloon 300 wide goes to x = 1919 - 300 - 12 = 1607.
    adjustSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    move(area.right() - width() - kScreenEdge, area.bottom() - height() - kScreenEdge);
    show();
    raise();
    m_timer->start(milliseconds);
}

void ScreenBalloon::mousePressEvent(QMouseEvent* event)
{
    QFrame::mousePressEvent(event);
    m_timer->stop();
    hide();
}
