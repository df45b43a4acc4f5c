#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace vmq {

// "Bitte warten...": a bold main line, a wrapped message line and "&Abbruch", which only sets
// the cancelled flag. Long operations show it with Show() (or run it with vmq::execDialog when a
// worker closes it), poll Cancelled() while letting events run, and close it.
class TfmBusy : public QDialog {
    Q_OBJECT
public:
    explicit TfmBusy(QWidget* parent = nullptr);

    void SetMainText(const QString& text);
    void SetMessageText(const QString& text);
    bool Cancelled() const { return FCancelled; }
    void Show(); // modeless, through the dialog seam

    void btnCancelClick();

    QLabel* lblMain;
    QLabel* lblMessage;
    QPushButton* btnCancel;

private:
    bool FCancelled = false;
};

} // namespace vmq
