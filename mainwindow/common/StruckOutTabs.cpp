/*
 * Strikes out the captions of marked tabs by becoming the tab bar's proxy style. Set creates that
 * style on first use and finds it again later as the bar's direct child, and it stores the mark in
 * the tab's data. drawControl turns on strike-out in the painter's font only while a marked tab's
 * label is drawn.
 */
#include "mainwindow/common/StruckOutTabs.h"

#include <QPainter>
#include <QStyleOptionTab>
#include <QTabBar>

namespace {

const char* const kStruckOut = "struckOut";

} // namespace

StruckOutTabs::StruckOutTabs(QTabBar* bar)
{
    setParent(bar);
    bar->setStyle(this);
}

void StruckOutTabs::Set(QTabBar* bar, int index, bool struckOut)
{
    if (!bar->findChild<StruckOutTabs*>(QString(), Qt::FindDirectChildrenOnly))
        new StruckOutTabs(bar);
    bar->setTabData(index, struckOut ? QVariant(QString::fromLatin1(kStruckOut)) : QVariant());
    bar->update();
}

bool StruckOutTabs::IsStruckOut(const QTabBar* bar, int index)
{
    return bar->tabData(index).toString() == QLatin1String(kStruckOut);
}

void StruckOutTabs::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
    const QWidget* widget) const
{
    const auto* bar = qobject_cast<const QTabBar*>(widget);
    const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
    if (element != CE_TabBarTabLabel || !bar || !tab || !IsStruckOut(bar, tab->tabIndex)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // Saved and restored so the struck-out font does not reach the other tabs or elements drawn
    // later.
    painter->save();
    QFont font = painter->font();
    font.setStrikeOut(true);
    painter->setFont(font);
    QProxyStyle::drawControl(element, option, painter, widget);
    painter->restore();
}
