/*
 * Keeps one panel per tools-tab caption in a stack, made on first request and found again
 * case-insensitively; the panel added in the constructor stands in front for any caption that has
 * no panel of its own.
 */
#include "mainwindow/tools/ToolsTabPanels.h"

#include <QVBoxLayout>

namespace {

// The panel's object name: "tab" and the caption's ASCII letters and digits, umlauts spelled out
// ("Schlüssel-Sicherung" -> "tabSchluesselSicherung").
QString panelName(const QString& caption)
{
    QString name = "tab";
    for (QChar c : caption) {
        if (c == QChar(0xFC)) name += "ue";
        else if (c == QChar(0xE4)) name += "ae";
        else if (c == QChar(0xF6)) name += "oe";
        else if (c.isLetterOrNumber() && c.unicode() < 128) name += c;
    }
    return name;
}

} // namespace

ToolsTabPanels::ToolsTabPanels(QWidget* parent)
    : QStackedWidget(parent)
{
    setObjectName("pnlToolsTabs");
    // Added first, the empty panel is what the stack shows until Show picks another.
    m_empty = new QWidget(this);
    m_empty->setObjectName("tabEmpty");
    addWidget(m_empty);
}

QWidget* ToolsTabPanels::Panel(const QString& caption)
{
    for (const Entry& e : m_panels) {
        // Case-insensitive, so "Zugang" and "zugang" find the same panel, and the spelling first
        // asked for is kept.
        if (e.caption.compare(caption, Qt::CaseInsensitive) == 0)
            return e.panel;
    }
    auto* panel = new QWidget(this);
    panel->setObjectName(panelName(caption));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    addWidget(panel);
    m_panels.push_back({ caption, panel });
    return panel;
}

QVBoxLayout* ToolsTabPanels::Column(const QString& caption)
{
    // The cast holds because Panel gives every panel it makes a QVBoxLayout.
    return static_cast<QVBoxLayout*>(Panel(caption)->layout());
}

void ToolsTabPanels::Show(const QString& caption)
{
    for (const Entry& e : m_panels) {
        if (e.caption.compare(caption, Qt::CaseInsensitive) == 0) {
            setCurrentWidget(e.panel);
            return;
        }
    }
    setCurrentWidget(m_empty);
}

QString ToolsTabPanels::ShownCaption() const
{
    for (const Entry& e : m_panels) {
        if (e.panel == currentWidget())
            return e.caption;
    }
    // Reached when the empty panel is in front.
    return QString();
}
