#pragma once

#include <QProxyStyle>

class QTabBar;

// Draws the captions of chosen tabs of one tab bar struck out; a QTabBar has a single font for
// all its tabs. The mark is the tab's data, so it moves with the tab when others come or go.
class StruckOutTabs : public QProxyStyle {
public:
    explicit StruckOutTabs(QTabBar* bar); // the style of `bar` from now on, owned by it

    static void Set(QTabBar* bar, int index, bool struckOut);
    static bool IsStruckOut(const QTabBar* bar, int index);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
};
