#pragma once

#include <QStackedWidget>
#include <QString>

#include <vector>

class QVBoxLayout;

// One panel per tools tab: the tab in front shows its own controls and nothing of the others.
// A tab without controls (yet) shows an empty panel.
class ToolsTabPanels : public QStackedWidget {
    Q_OBJECT
public:
    explicit ToolsTabPanels(QWidget* parent = nullptr);

    // The panel of the tab with that caption (made on first use); its layout is a column.
    QWidget* Panel(const QString& caption);
    QVBoxLayout* Column(const QString& caption);
    // Brings the tab's panel to the front; an unknown caption shows the empty panel.
    void Show(const QString& caption);
    QString ShownCaption() const;

private:
    struct Entry {
        QString caption;
        QWidget* panel;
    };
    std::vector<Entry> m_panels;
    QWidget* m_empty = nullptr;
};
