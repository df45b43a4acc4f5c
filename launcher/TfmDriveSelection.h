#pragma once

#include <QDialog>

class QComboBox;

namespace vmq {

// "Laufwerksbuchstabe wählen": the unused letters G to Z, refilled each time it is shown.
class TfmDriveSelection : public QDialog {
    Q_OBJECT
public:
    explicit TfmDriveSelection(QWidget* parent = nullptr);
    QString SelectedLetter() const;
    QComboBox* cblwMount = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillLetters();
};

} // namespace vmq
