#pragma once

#include <QLabel>

// A label that shows HTML and draws the whole of its first line. QLabel clips rich text at the
// top of its first line, yet the dots of a capital umlaut rise above the font's ascent there
// (DejaVu Sans with the desktop's slight hinting: "Ö" is two rows taller than the line), so the
// line read "Offnen". This label keeps room above the text and draws what QLabel cuts off.
class HtmlLabel : public QLabel {
    Q_OBJECT
public:
    explicit HtmlLabel(QWidget* parent = nullptr);

    // The rows by which the font's tallest capitals rise above its ascent.
    static int RoomAbove(const QFont& font);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void keepRoomAbove();
};
