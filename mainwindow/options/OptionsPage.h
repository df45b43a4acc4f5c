#pragma once

#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/WorkgroupTimerChoice.h"

#include <QKeySequence>
#include <QWidget>

class QCheckBox;
class QGridLayout;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabBar;
class QTimer;

namespace vmq {
class Desktop;
class RunState;
class DriveEngine;
class TokenLibraryLoader;
class IniFile;
class MessageDialogs;
class MessageIdArray;
}

// The options page: one panel per tab of otsOptionen; every control mirrors one option of
// ProgramOptions, and the page loads and saves them with the settings file. What the other
// areas do about a click, the page tells with its signals.
class OptionsPage : public QWidget, public vmq::WorkgroupTimerChoice {
    Q_OBJECT
public:
    // The page edits `options`; the other areas read them. The engine switches AES-NI; the desktop
    // says whether this run has administrator rights and restarts with them.
    // `run` says whether the start is still running and the window was shown.
    OptionsPage(vmq::DriveEngine& engine, vmq::ProgramOptions& options, const vmq::RunState& run,
        vmq::Desktop& desktop, vmq::MessageDialogs& messages, QWidget* parent = nullptr);
    // The token area, which the settings load asks to load the provider; without one it stays off.
    void SetTokenLibraryLoader(vmq::TokenLibraryLoader* loader) { m_tokenLoader = loader; }

    const vmq::ProgramOptions& Options() const { return FOptions; }
    int OptionsTab() const { return FOptionsTab; }
    void OptionsToControls();
    void ControlsToOptions();
    void LoadSettings(const vmq::IniFile* settings, vmq::MessageIdArray& messages);
    // Writes the options into the file; false with the reason when it could not be written.
    [[nodiscard]] bool SaveSettings(vmq::IniFile* settings, const vmq::ProgramSettings::SaveExtras& extras, QString* error);

    void SetWorkgroupControlsEnabled(bool enabled);
    void StopWorkgroupTimers();
    QTimer& IntercomTimer() { return *tmrIntercom; }
    QTimer& LazySyncTimer() { return *tmrLazySync; }
    // Whether each timer runs by its option (its box enabled and ticked).
    bool IntercomWanted() const;
    bool LazySyncWanted() const;
    void cbUseWorkgroupClick();
    void cbInterComClick();
    void cbLazySyncClick();
    void edtSyncTimerChange();
    void ShowFirstTab();
    void SetAutoUpdateChecked(bool on); // "Beim Start prüfen, ob Update verfügbar"
    QString CurrentTabCaption() const; // the help follows it
    // The self-test's second bar, while the AES instructions are shown as there; else null.
    QProgressBar* AesNiSpeedBar() const;
    void CaptionTabs(const QStringList& captions);
    void MarkAdministratorOptions(); // the options that need administrator rights say so
    void ShowFileAssociation(bool registered);
    void SetMessagesHidden(bool anyHidden);
    enum class AesNi { Missing, Disabled, Enabled };
    void ShowAesNi(AesNi state);
    enum class FilterModule { Missing, Installable, Loaded };
    void ShowFilterModule(FilterModule state, const QString& tooltip);
    int QuorFilterTag() const; // 1 = the module runs, 2 = it can be activated

    // ---- hot keys and AES-NI: the window registers and switches, the page shows ----
    QKeySequence HotKeyOfTag(int tag) const;
    bool HotKeyTicked(int tag) const;
    void SetHotKeyTicked(int tag, bool ticked); // the option follows the box
    void FocusHotKeyField(int tag);
    // A key the system events did not take: its box unticked (and its field focused).
    void UntickHotKey(int tag, bool focusField);
    bool SlotHotKeysTicked() const;
    void SetSlotHotKeys(bool ticked, const QString& caption);
    void SetHotKeysAvailable(bool available);
    int AesNiTag() const;
    void FlipAesNiButton(bool nowEnabled);
    void btnUseAESNiClick(); // switches the engine's use of the AES instructions
    void SetRookie(int count) { FOptions.Rookie = count; }

    // The "SmartCard/Token" controls that the card and token area reads and sets.
    QCheckBox* TokenActiveBox() const { return cbUsePKCS11Lib; }
    QLineEdit* TokenLibraryEdit() const { return edtPKCS11Library; }
    QCheckBox* FirstSmartCardBox() const { return cbFirstSmartCard; }
    // While a card or token opens its favourites, the card is asked first: the box is held ticked
    // and given back as it was.
    void HoldFirstSmartCard(bool held);
    QCheckBox* EmergencySmartCardBox() const { return cbEmergencySmartCard; }
    // The settings load's "Token"/"Active": the provider is loaded and initialised.
    bool LoadTokenLibrary(const QString& library);

    static bool FileAssociationRegistered();
    void otsOptionenChange(int index);
    void cbAutorunClick();
    void cbExtensionClick();
    void cbOverwriteNTClick();
    void InvertOverwriteNT(); // the elevated restart's change of the page-file option

signals:
    void historyOptionClicked();
    void resetMessagesClicked(); // the hidden messages are to be shown again
    void filterModuleClicked();
    // Its box was ticked or cleared (tag of the hot-key area), with the field's key.
    void hotKeyClicked(int tag, bool ticked, const QKeySequence& key);
    void hotKeyFieldEntered(int tag);
    void slotHotKeysClicked(bool ticked);
    // The settings load's hot key (tag -1: the slot keys), to be registered.
    void savedHotKeyLoaded(int tag, const QString& key);
    void autoCloseChanged(); // the idle-close box, clicked or loaded
    void autoCloseTimeChanged();
    void tokenLibraryBrowseClicked();
    void tokenLibraryCheckClicked();
    void tokenSupportClicked();

private:
    QWidget* buildGeneralPanel();
    void buildAesNiRow(QGridLayout* general, int row);
    QWidget* buildHotKeyPanel();
    QWidget* buildBehaviourPanel();
    QWidget* buildOpenCloseGroup();
    QWidget* buildCardTokenPanel();
    QWidget* buildWorkgroupPanel();
    void connectOptions();
    void connectActions();
    int SyncIntervalMs() const;

    struct BoolOption;
    struct TextOption;
    struct ShortcutOption;
    static const BoolOption kBoolOptions[];
    static const TextOption kTextOptions[];
    static const ShortcutOption kShortcutOptions[];

    vmq::DriveEngine& m_engine;
    const vmq::RunState& m_run;
    vmq::Desktop& m_desktop;
    vmq::TokenLibraryLoader* m_tokenLoader = nullptr;
    vmq::MessageDialogs& m_messages;
    vmq::ProgramOptions& FOptions;
    int FOptionsTab = 0;
    bool m_firstSmartCardBeforeHold = false;
    QTabBar* otsOptionen = nullptr;
    QStackedWidget* pnlOptionPages = nullptr;
    QWidget *pnlAllgemeines = nullptr, *pnlTastenkuerzel = nullptr, *pnlVerhalten = nullptr,
            *pnlSmartCardToken = nullptr, *pnlArbeitsgruppe = nullptr, *pnlCommander = nullptr;
    QCheckBox *cbStartMinimized = nullptr, *cbCloseOnEnd = nullptr, *cbClearMostRecentlyUsed = nullptr,
              *cbAutoCheckUpdate = nullptr, *cbExtension = nullptr, *cbOverwriteNT = nullptr;
    QCheckBox *cbAutoAskPassword = nullptr, *cbPassCache = nullptr, *cbAutorun = nullptr, *cbAutoSort = nullptr,
              *cbHistory = nullptr, *cbAutoStart = nullptr, *cbAutoDetour = nullptr, *cbAutoProcesses = nullptr,
              *cbAutoClose = nullptr, *cbCloseAllHotKey = nullptr, *cbSlotHotKeys = nullptr, *cbQuitHotKey = nullptr,
              *cbCheckSigned = nullptr, *cbCheckKeyTransmission = nullptr, *cbCloseOnHibernate = nullptr,
              *cbCreateAsNTFS = nullptr, *cbUsePKCS11Lib = nullptr, *cbWorkgroup = nullptr;
    QCheckBox *cbReadOnlyOldVolumes = nullptr, *cbMountAsFixedDisk = nullptr, *cbWaveOpen = nullptr,
              *cbWavClose = nullptr, *cbEmergency = nullptr;
    QCheckBox *cbFirstSmartCard = nullptr, *cbEmergencySmartCard = nullptr;
    QCheckBox *cbLazySync = nullptr, *cbInterCom = nullptr, *cbCloudWorkgroup = nullptr;
    QLineEdit *edtExplorer = nullptr, *edtParams = nullptr, *edtPKCS11Library = nullptr, *edtKeyDiskPath = nullptr;
    QSpinBox* edtSyncTimer = nullptr; // "alle Sekunden:", 30..600
    QLabel* Label37 = nullptr;
    QPushButton *btnExplorer = nullptr, *btnResetMessageIDArray = nullptr, *btnQuorFilter = nullptr;
    QPushButton *AdvGlowButton5 = nullptr, *btnPKCS11Library = nullptr;
    QSpinBox* seAutoCloseTime = nullptr;
    QKeySequenceEdit *hkCloseAll = nullptr, *hkQuit = nullptr;
    QLabel* lblLaufwerksinhalt = nullptr; // the slot keys' set in use, "STRG+1..8"
    QLabel *indiaesni = nullptr, *indiNoAESNI = nullptr, *aesnien = nullptr, *aesNiDis = nullptr;
    QPushButton* btnUseAESNi = nullptr;
    QProgressBar* pbSpeedIndicatorNi = nullptr;
    QTimer* tmrLazySync = nullptr;
    QTimer* tmrIntercom = nullptr;
};
