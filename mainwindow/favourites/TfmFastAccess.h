#pragma once

#include "credentials/KeyEntryPause.h"
#include "mainwindow/services/FastAccessInfo.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;

// The favourite dialog "Definition Favorit": the standard page (drive, letter, caption, trigger
// word, options) and the actions page. It holds the widgets only; the caller fills it from a
// favourite and stores it back.
class TfmFastAccess : public QDialog {
    Q_OBJECT
public:
    explicit TfmFastAccess(QWidget* parent = nullptr);

    void SetLetters(const QStringList& letters, const QString& selected);
    void SetCardOptionsVisible(bool visible);
    void SetShareVisible(bool visible);
    // The drive: a file (kind 0) or a partition's device path (kind 3).
    void SetDrive(const QString& path, uint8_t kind);
    void LoadFrom(const vmq::TFastAccessInfo& info);
    // Stores every field of the dialog; an empty caption becomes "Neuer Favorit".
    void StoreTo(vmq::TFastAccessInfo& info) const;

    // The partition selector; returns the chosen device path, empty when cancelled.
    std::function<QString()> selectPartition;
    // The window's error box; the plain one when the dialog stands alone.
    std::function<void(const QString&)> showError;
    void reportError(const QString& text);

    QLineEdit* edPath;
    QComboBox* cbLetter;
    QLineEdit* edCaption;
    QLineEdit* edTrigger;
    QCheckBox* cbReadOnly;
    QCheckBox* cbOpenAtStart;
    QCheckBox* cbOpenInFileManager;
    QCheckBox* cbShare;
    QCheckBox* cbOpenOnCard;
    QCheckBox* cbCloseOnCardRemoval;
    QLineEdit* edBeforeOpen;
    QCheckBox* cbWaitBeforeOpen;
    QSpinBox* seTimeoutBeforeOpen;
    QLineEdit* edAfterOpen;
    QLineEdit* edBeforeClose;
    QCheckBox* cbWaitBeforeClose;
    QSpinBox* seTimeoutBeforeClose;
    QLineEdit* edAfterClose;
    QPushButton* btnFile;
    QPushButton* btnPartition;
    QPushButton* btnActions;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;
    QStackedWidget* pages;

    void btnFileClick();
    void btnPartitionClick();
    void btnActionsClick();
    void btnOKClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    vmq::KeyEntryPause m_keyEntryPause; // typed keys stay out of the trigger words
    uint8_t FKind = 0;
};
