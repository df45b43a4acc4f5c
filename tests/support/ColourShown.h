#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include <cstdlib>

namespace vmqtest {

// Whether a picture shows white writing on red, as the warnings of the texts ask: a red area
// (pure red, give or take a trace of smoothing) with white pixels inside it.
inline bool showsWhiteOnRed(const QImage& picture)
{
    const auto near = [](QRgb pixel, int r, int g, int b) {
        return std::abs(qRed(pixel) - r) < 24 && std::abs(qGreen(pixel) - g) < 24 && std::abs(qBlue(pixel) - b) < 24;
    };
    QRect red;
    int redPixels = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (near(picture.pixel(x, y), 255, 0, 0)) {
                red |= QRect(x, y, 1, 1);
                ++redPixels;
            }
    int white = 0;
    for (int y = red.top(); redPixels > 0 && y <= red.bottom(); ++y)
        for (int x = red.left(); x <= red.right(); ++x)
            white += near(picture.pixel(x, y), 255, 255, 255) ? 1 : 0;
    return redPixels >= 50 && white >= 5;
}
inline bool showsWhiteOnRed(QWidget& widget) { return showsWhiteOnRed(widget.grab().toImage()); }

} // namespace vmqtest
