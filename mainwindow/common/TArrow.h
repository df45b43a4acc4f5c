#pragma once

#include <QColor>
#include <QWidget>

// A small arrow that the pages use as decoration: a stalk and, but for the two corner kinds
// that turn left, a filled head.
class TArrow : public QWidget {
    Q_OBJECT
public:
    enum TAngle { adUp = 0, adLeft, adDown, adRight, adDownLeft, adDownRight, adUpRight, adUpLeft };

    explicit TArrow(QWidget* parent = nullptr);

    TAngle Direction() const { return m_direction; }
    void SetDirection(TAngle direction);
    int WidthStalk() const { return m_widthStalk; }
    bool SetWidthStalk(int width); // refused (false) when not below the control's width
    int PercentageHead() const { return m_percentageHead; }
    bool SetPercentageHead(int percent); // refused above 100 (and below 0)
    QColor ColorArrow() const { return m_colorArrow; }
    void SetColorArrow(const QColor& colour);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool transparent);
    QColor Color() const { return m_color; }
    void SetColor(const QColor& colour);

    QSize sizeHint() const override { return QSize(10, 40); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TAngle m_direction = adDown;
    int m_widthStalk = 1;
    int m_percentageHead = 25;
    QColor m_colorArrow;
    QColor m_color;
    bool m_transparent = true;
};
