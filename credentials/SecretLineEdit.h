#pragma once

#include <QLineEdit>

namespace vmq {

// A line edit for key texts: whether masked or shown, its text never reaches the clipboard or
// the X11 selection (no selection is kept, no copy, cut, drag or context menu).
class TSecretLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TSecretLineEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

} // namespace vmq
