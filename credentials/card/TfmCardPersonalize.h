#pragma once

#include "credentials/KeyEntryPause.h"
#include "credentials/card/CardReaderLink.h"
#include "credentials/card/VelmorandeCard.h"

#include <QDialog>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace vmq {

// The window in which the user edits what the card holds besides the key: the owner fields,
// the PIN, the master PIN, the protection of the owner fields, the reset of the PIN lock and
// the deletion of the key.
class TfmCardPersonalize : public QDialog {
    Q_OBJECT
public:
    static const QString& Title();

    explicit TfmCardPersonalize(QWidget* parent = nullptr);
    ~TfmCardPersonalize() override;

    void AttachCard(TVelmorandeCard& card);
    void RefreshPages();
    // Writes the 14 owner fields; true only when every write succeeded, else the first failure's
    // status text is shown.
    [[nodiscard]] bool SaveOwnerData(const QString& message = QString());

    // Handlers, as the buttons call them.
    void btnStorePersonDataClick();
    void Button1Click();
    void Button2Click();
    void btnSetCurrentMasterClick();
    void btnProtectUserInfoClick();
    void btnDeleteKeysClick();
    void btnResetClick();
    void Button6Click(int tag);
    void pagerChange(int index);
    void CardInserted();
    void CardRemoved();

    QString StatusBarText() const;

private:
    KeyEntryPause m_keyEntryPause; // typed keys stay out of the trigger words
    QWidget* buildOwnerPage();
    QWidget* buildPinPage();
    QWidget* buildMasterPage();
    QWidget* buildMasterFunctionsPage();
    void SetStatusBar(const QString& html);
    void SetOwnerEditsEnabled(bool enabled);
    // The two owner pages as a whole: off while no card is in the reader.
    void SetOwnerPagesEnabled(bool enabled);
    void SetProtectButtonOn(bool protectOn);

    CardReaderLink FLink;
    TVelmorandeCard* FCard = nullptr;
    bool FHasPin = false, FHasMasterPin = false, FMasterVerified = false, FPinVerified = false, FInfoProtected = false;
    bool FProtectSwitchesOn = true;
    QString FStatusHtml;

    QLabel *lblDetails = nullptr, *stInfo = nullptr, *lblStatusBar = nullptr, *lblMasterpininfo = nullptr;
    QTabWidget *pager = nullptr, *pagerOwner = nullptr;
    std::array<QLineEdit*, TVelmorandeCard::OwnerFieldCount> FOwnerEdits {};
    QPushButton *btnStorePersonData1 = nullptr, *btnStorePersonData2 = nullptr;
    QLabel *lblPinSchutz = nullptr, *lblNoPin = nullptr, *lblMasterPin = nullptr, *lblNoMasterPin = nullptr;
    QLineEdit *edtPIN = nullptr, *edtp1 = nullptr, *edtp2 = nullptr;
    QLineEdit *edtMasterPIN = nullptr, *edtm1 = nullptr, *edtm2 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *btnSetCurrentMaster = nullptr;
    QPushButton *btnShowPin = nullptr, *btnShowMasterPin = nullptr;
    QPushButton *btnProtectUserInfo = nullptr, *btnDeleteKeys = nullptr, *btnReset = nullptr, *btnClose = nullptr;
};

} // namespace vmq
