#pragma once

#include <QImage>
#include <QLabel>
#include <QWidget>

#include <cstdlib>

namespace vmqtest {

// How many pixel rows of the widget's picture hold ink: pixels that differ from the background
// (the colour of its top-left pixel) by more than a trace. A glyph cut at its top shows fewer rows.
inline int inkRows(const QImage& picture)
{
    const QRgb background = picture.pixel(0, 0);
    int rows = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (std::abs(qGray(picture.pixel(x, y)) - qGray(background)) > 12) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}
inline int inkRows(QWidget& widget) { return inkRows(widget.grab().toImage()); }

// The rows of ink of `text` drawn as plain text in the font, colour and background of `like`:
// what a label that cuts nothing shows.
inline int plainInkRows(const QLabel& like, const QString& text, const QString& styleSheet)
{
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setFont(like.font());
    plain.setStyleSheet(styleSheet);
    plain.setText(text);
    plain.resize(like.size());
    return inkRows(plain);
}

} // namespace vmqtest
