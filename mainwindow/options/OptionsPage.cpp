// The options page: the controls of every option, loading the settings file into them, saving
// them back, and the options that change the desktop at once.

#include "mainwindow/options/OptionsPage.h"

#include "core/VMQEngine.h"
#include "mainwindow/drives/DriveEngine.h"
#include "mainwindow/options/DesktopIntegration.h"
#include "mainwindow/common/EventHook.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/common/MessageIdArray.h"
#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/services/Desktop.h"
#include "mainwindow/services/HotKeyTags.h"
#include "mainwindow/services/RunState.h"
#include "mainwindow/services/TokenLibraryLoader.h"
#include "platform/IniFile.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

using vmq::named;

// Pairs a check box member of the page with the bool field of ProgramOptions it shows.
// connectOptions, OptionsToControls and ControlsToOptions reach both through member pointers, as
// this->*box and options.*field.
struct OptionsPage::BoolOption {
    QCheckBox* OptionsPage::*box;
    bool vmq::ProgramOptions::*field;
};
// Pairs a line edit member with the QString option it shows. The text is copied both ways
// unchanged.
struct OptionsPage::TextOption {
    QLineEdit* OptionsPage::*edit;
    QString vmq::ProgramOptions::*field;
};
// Pairs a key sequence field with the QString option that holds its sequence in
// QKeySequence::PortableText form. connectOptions, OptionsToControls and ControlsToOptions all
// convert with that same format.
struct OptionsPage::ShortcutOption {
    QKeySequenceEdit* OptionsPage::*edit;
    QString vmq::ProgramOptions::*field;
};

// Which control shows which option. One table, so loading and saving can't miss a control.
using O = vmq::ProgramOptions;
// A check box not listed here, such as cbExtension or cbSlotHotKeys' neighbours outside it, keeps
// no option field and is neither loaded nor saved. cbAutorun and cbOverwriteNT are listed and also
// have click handlers, so their field follows the tick while the click does the desktop work.
const OptionsPage::BoolOption OptionsPage::kBoolOptions[] = {
    { &OptionsPage::cbAutoAskPassword, &O::AutoAskPassword },
    { &OptionsPage::cbPassCache, &O::PassCache },
    { &OptionsPage::cbAutorun, &O::Autorun },
    { &OptionsPage::cbWaveOpen, &O::Waveopen },
    { &OptionsPage::cbWavClose, &O::WaveClose },
    { &OptionsPage::cbAutoSort, &O::AutoSort },
    { &OptionsPage::cbHistory, &O::History },
    { &OptionsPage::cbEmergency, &O::Emergency },
    { &OptionsPage::cbAutoStart, &O::AutoStart },
    { &OptionsPage::cbAutoDetour, &O::Detour },
    { &OptionsPage::cbAutoProcesses, &O::Processes },
    { &OptionsPage::cbAutoCheckUpdate, &O::AutoUpdate },
    { &OptionsPage::cbAutoClose, &O::AutoClose },
    { &OptionsPage::cbCloseAllHotKey, &O::AL_Aktiv },
    { &OptionsPage::cbSlotHotKeys, &O::LI_Aktiv },
    { &OptionsPage::cbQuitHotKey, &O::AB_Aktiv },
    { &OptionsPage::cbCheckSigned, &O::CheckSigned },
    { &OptionsPage::cbFirstSmartCard, &O::VelmorandeCard },
    { &OptionsPage::cbEmergencySmartCard, &O::VMCEmergency },
    { &OptionsPage::cbCheckKeyTransmission, &O::CheckKeyTransmission },
    { &OptionsPage::cbCloseOnEnd, &O::CloseOnExit },
    { &OptionsPage::cbCloseOnHibernate, &O::CloseOnHibernate },
    { &OptionsPage::cbMountAsFixedDisk, &O::MountAsFixedDisk },
    { &OptionsPage::cbCreateAsNTFS, &O::CreateAsNTFS },
    { &OptionsPage::cbReadOnlyOldVolumes, &O::OldReadOnly },
    { &OptionsPage::cbStartMinimized, &O::StartMinimized },
    { &OptionsPage::cbClearMostRecentlyUsed, &O::ClearMostRecentlyUsed },
    { &OptionsPage::cbUsePKCS11Lib, &O::TokenActive },
    { &OptionsPage::cbInterCom, &O::InterComEnable },
    { &OptionsPage::cbCloudWorkgroup, &O::InterComCloud },
    { &OptionsPage::cbLazySync, &O::LazySync },
    { &OptionsPage::cbWorkgroup, &O::Workgroup },
    { &OptionsPage::cbOverwriteNT, &O::ClearPageFileAtShutdown },
};
// Line edits mirrored into QString options; edtExplorer also changes when the file dialog picks a
// file, since setText fires textChanged.
const OptionsPage::TextOption OptionsPage::kTextOptions[] = {
    { &OptionsPage::edtKeyDiskPath, &O::KeyDiskPath },
    { &OptionsPage::edtExplorer, &O::AltExplorer },
    { &OptionsPage::edtParams, &O::AltParams },
    { &OptionsPage::edtPKCS11Library, &O::TokenLibrary },
};
// The two global key fields; the slot keys have no field here, only a check box and a caption
// label.
const OptionsPage::ShortcutOption OptionsPage::kShortcutOptions[] = {
    { &OptionsPage::hkCloseAll, &O::AL_KEY },
    { &OptionsPage::hkQuit, &O::AB_KEY },
};

namespace {

// Class name used for both extensions "vmq" and "vmqy" when registering, removing and checking the
// file association.
const QString kFileClass = "VelmorandeQuor8";
// Description written with each registration.
const QString kFileClassDescription = "Velmorande Quor Laufwerk";
// Captions in the order the panels are added to the stack. A tab switches panels by looking up its
// text here, so the index of a caption must equal the stack index of its panel.
const QStringList kPanelCaptions = { "Allgemeines", "Tastenkürzel", "Verhalten", "SmartCard/Token", "Arbeitsgruppe",
    "Commander" };

// Side effects of loading, as far as the areas that own them exist in the window.
class PageSettingsEffects : public vmq::SettingsEffects {
public:
    // Built on the stack for a single ProgramSettings::Load call, so the references it keeps only
    // have to live that long. settings may be null.
    PageSettingsEffects(OptionsPage& page, QTimer& lazySync, const vmq::IniFile* settings, vmq::MessageIdArray& messages)
        : m_page(page), m_lazySync(lazySync), m_settings(settings), m_messages(messages)
    {
    }
    // Reads the current page-file setting back instead of trusting the stored option.
    bool IsClearPageFileAtShutdownSet() override { return vmq::IsClearPageFileAtShutdownSet(); }
    // Writes or removes the Run value and autostart entry for the running executable's path.
    void ApplyAutorun(bool on) override
    {
        // A Run entry that can't be written is not reported at start.
        (void)vmq::DesktopIntegration::SetAutorun(on, QCoreApplication::applicationFilePath());
    }
    // The page only emits; whoever listens applies the idle close.
    void AutoCloseChanged() override { emit m_page.autoCloseChanged(); }
    // The key string is handed on as loaded; registering it happens in the slot of
    // savedHotKeyLoaded.
    void RegisterCloseAllHotKey(const QString& key) override { emit m_page.savedHotKeyLoaded(vmq::HotKeyTags::CloseAll, key); }
    // Slot keys carry no key string, so an empty one is sent.
    void RegisterSlotHotKeys() override { emit m_page.savedHotKeyLoaded(vmq::HotKeyTags::SlotKeys, QString()); }
    void RegisterQuitHotKey(const QString& key) override { emit m_page.savedHotKeyLoaded(vmq::HotKeyTags::Quit, key); }
    bool LoadTokenLibrary(const QString& library) override
    {
        // Loaded and initialised once here; the token support at the first showing keeps it.
        return m_page.LoadTokenLibrary(library);
    }
    // Only sets the interval; starting or stopping is left to SetWorkgroupControlsEnabled and the
    // click handlers.
    void SetLazySyncInterval(int milliseconds) override { m_lazySync.setInterval(milliseconds); }
    // With no settings file the hidden-message flags are left as they are.
    void LoadMessageFlags() override
    {
        if (m_settings)
            m_messages.Load(*m_settings);
    }
    // The options loaded so far are pushed into the controls first, because
    // SetWorkgroupControlsEnabled decides the timers from cbInterCom, cbLazySync and edtSyncTimer.
    // Without that it would start or stop them by the controls' previous state.
    void EnableWorkgroupOptions(bool on) override
    {
        m_page.OptionsToControls();
        m_page.SetWorkgroupControlsEnabled(on);
    }

private:
    // The page, timer and message array are owned elsewhere; this object borrows them for the
    // load.
    OptionsPage& m_page;
    QTimer& m_lazySync;
    const vmq::IniFile* m_settings;
    vmq::MessageIdArray& m_messages;
};

// The box is created without a parent; adding it to a layout reparents it to the panel. The name
// is what named() sets as object name.
QCheckBox* checkBox(const QString& caption, const char* name)
{
    return named(new QCheckBox(caption), name);
}

// A check box whose caption holds markup: the box and a rich-text label beside it.
QWidget* withRichCaption(QCheckBox* box, const QString& caption)
{
    // Zero margins keep this row aligned with plain check boxes in the same grid column.
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(caption);
    // Rich text lets the caption use tags such as <b>.
    label->setTextFormat(Qt::RichText);
    // The label is a separate widget; setBuddy ties it to the box for mnemonic focus.
    label->setBuddy(box);
    layout->addWidget(box);
    // Stretch 1 gives the label all width the box does not need.
    layout->addWidget(label, 1);
    return row;
}

} // namespace

// Builds every panel, wires options and actions, then shows whatever FOptions holds at this point;
// LoadSettings is what brings the file's values in.
OptionsPage::OptionsPage(vmq::DriveEngine& engine, vmq::ProgramOptions& options, const vmq::RunState& run,
    vmq::Desktop& desktop, vmq::MessageDialogs& messages, QWidget* parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_run(run)
    , m_desktop(desktop)
    , m_messages(messages)
    , FOptions(options)
{
    setObjectName("pnlEinstellungen");
    auto* page = new QVBoxLayout(this);
    // Tabs start with empty captions; until CaptionTabs gives them panel captions, changing tabs
    // switches no panel.
    otsOptionen = named(new QTabBar(), "otsOptionen");
    for (int i = 0; i < kPanelCaptions.size(); ++i)
        otsOptionen->addTab(QString());
    page->addWidget(otsOptionen);
    // The stack takes all the height left under the tab bar.
    pnlOptionPages = named(new QStackedWidget(), "pnlOptionPages");
    page->addWidget(pnlOptionPages, 1);
    pnlAllgemeines = buildGeneralPanel();
    pnlTastenkuerzel = buildHotKeyPanel();
    pnlVerhalten = buildBehaviourPanel();
    pnlSmartCardToken = buildCardTokenPanel();
    pnlArbeitsgruppe = buildWorkgroupPanel();
    // The Commander panel has only an empty layout here.
    pnlCommander = named(new QWidget(), "pnlCommander");
    new QVBoxLayout(pnlCommander);
    // Add order must match kPanelCaptions, because otsOptionenChange uses a caption's index as the
    // stack index.
    for (QWidget* w : { pnlAllgemeines, pnlTastenkuerzel, pnlVerhalten, pnlSmartCardToken, pnlArbeitsgruppe, pnlCommander })
        pnlOptionPages->addWidget(w);
    // Both timers are children of the page and end with it.
    tmrLazySync = named(new QTimer(this), "tmrLazySync");
    tmrIntercom = named(new QTimer(this), "tmrIntercom");
    // The intercom interval is fixed at 3000 ms; the lazy sync interval comes from the settings
    // load or edtSyncTimer.
    tmrIntercom->setInterval(3000);
    // Options must be wired before actions and before the first fill, so every control change from
    // here on reaches FOptions.
    connectOptions();
    connectActions();
    // Actions are tied to clicked, not toggled, so this first fill runs no desktop or registry
    // change.
    OptionsToControls();
}

// A two-column grid where full rows span both columns; row counts up as widgets are placed.
QWidget* OptionsPage::buildGeneralPanel()
{
    auto* panel = named(new QWidget(), "pnlAllgemeines");
    auto* general = new QGridLayout(panel);
    cbStartMinimized = checkBox("Velmorande Quor nach dem Start minimieren?", "cbStartMinimized");
    cbCloseOnEnd = checkBox("Laufwerke beim Beenden von Velmorande Quor automatisch schließen?", "cbCloseOnEnd");
    cbClearMostRecentlyUsed = checkBox("Zuletzt verwendete Dokumente beim Beenden löschen", "cbClearMostRecentlyUsed");
    cbAutoCheckUpdate = checkBox("Beim Start prüfen, ob Update verfügbar", "cbAutoCheckUpdate");
    cbExtension = checkBox("Dateiendung registrieren", "cbExtension");
    cbOverwriteNT = checkBox("Auslagerungsdatei beim Herunterfahren überschreiben", "cbOverwriteNT");
    btnResetMessageIDArray = named(new QPushButton("Ausgeblendete Nachrichten reaktivieren"), "btnResetMessageIDArray");
    // Stays disabled until SetMessagesHidden reports hidden messages.
    btnResetMessageIDArray->setEnabled(false);
    // Starts with the "missing" caption; ShowFilterModule replaces caption, tip and tag.
    btnQuorFilter = named(new QPushButton("Quor Filter-Modul nicht vorhanden"), "btnQuorFilter");
    int row = 0;
    for (QWidget* w : std::initializer_list<QWidget*> { cbStartMinimized, cbCloseOnEnd, cbClearMostRecentlyUsed,
             cbAutoCheckUpdate, cbExtension, cbOverwriteNT, btnResetMessageIDArray, btnQuorFilter })
        general->addWidget(w, row++, 0, 1, 2);
    // The AES-NI row takes the next grid row as a nested layout.
    buildAesNiRow(general, row++);
    cbAutorun = checkBox("Mit Windows starten", "cbAutorun");
    cbAutoSort = checkBox("Alphabetisch sortieren", "cbAutoSort");
    cbHistory = checkBox("Zuletzt geöffnete Quor Laufwerke merken", "cbHistory");
    // No caption of its own; withRichCaption supplies it as a label.
    cbCreateAsNTFS = named(new QCheckBox(), "cbCreateAsNTFS");
    edtExplorer = named(new QLineEdit(), "edtExplorer");
    edtParams = named(new QLineEdit(), "edtParams");
    // Placeholder only; an empty field saves an empty AltParams.
    edtParams->setPlaceholderText("%lw%");
    btnExplorer = named(new QPushButton("Alternativen Dateimanager wählen"), "btnExplorer");
    for (QWidget* w : std::initializer_list<QWidget*> { cbAutorun, cbAutoSort, cbHistory })
        general->addWidget(w, row++, 0, 1, 2);
    general->addWidget(withRichCaption(cbCreateAsNTFS,
                           "Laufwerke beim Erstellen automatisch als <b>NTFS</b> Laufwerk erzeugen!"),
        row++, 0, 1, 2);
    // Button and path share one row, then the parameter label and field share the next.
    general->addWidget(btnExplorer, row, 0);
    general->addWidget(edtExplorer, row++, 1);
    general->addWidget(new QLabel("Parameter:"), row, 0);
    general->addWidget(edtParams, row++, 1);
    // Stretch on the row after the last widget keeps the content at the top.
    general->setRowStretch(row, 1);
    return panel;
}

// All four indicators, the switch and the speed bar start visible; ShowAesNi hides them all and
// shows the set that fits the state.
void OptionsPage::buildAesNiRow(QGridLayout* general, int row)
{
    auto* aes = new QHBoxLayout();
    indiaesni = named(new QLabel("AES-NI"), "indiaesni");
    indiNoAESNI = named(new QLabel("kein AES-NI"), "indiNoAESNI");
    aesnien = named(new QLabel("AES-NI aktiv"), "aesnien");
    aesNiDis = named(new QLabel("AES-NI deaktiviert"), "aesNiDis");
    // The start state replaces the caption by the switch's direction; the tip keeps what it is for.
    btnUseAESNi = named(new QPushButton("AES-NI Hardware verwenden"), "btnUseAESNi");
    // The tip keeps the plain purpose text after ShowAesNi or FlipAesNiButton replace the caption.
    btnUseAESNi->setToolTip("AES-NI Hardware verwenden");
    pbSpeedIndicatorNi = named(new QProgressBar(), "pbSpeedIndicatorNi");
    for (QWidget* w : std::initializer_list<QWidget*> { indiaesni, indiNoAESNI, aesnien, aesNiDis, btnUseAESNi,
             pbSpeedIndicatorNi })
        aes->addWidget(w);
    general->addLayout(aes, row, 0, 1, 2);
}

// Object names here differ from the member names; lookups by name must use the second argument.
QWidget* OptionsPage::buildHotKeyPanel()
{
    auto* panel = named(new QWidget(), "pnlTastenkuerzel");
    auto* grid = new QGridLayout(panel);
    cbCloseAllHotKey = checkBox("Alle Laufwerke schließen mit", "cbAlleLaufwerke");
    hkCloseAll = named(new QKeySequenceEdit(), "HKAlleLaufwerke");
    cbQuitHotKey = checkBox("Velmorande Quor beenden mit", "cbVMQBeenden");
    hkQuit = named(new QKeySequenceEdit(), "HotVMQBeenden");
    cbSlotHotKeys = checkBox("Inhalt der Laufwerke anzeigen mit", "cbLaufwerksinhalt");
    grid->addWidget(cbCloseAllHotKey, 0, 0);
    grid->addWidget(hkCloseAll, 0, 1);
    grid->addWidget(cbQuitHotKey, 1, 0);
    grid->addWidget(hkQuit, 1, 1);
    grid->addWidget(cbSlotHotKeys, 2, 0);
    // Empty until SetSlotHotKeys gives it the slot keys' caption.
    lblLaufwerksinhalt = named(new QLabel(), "lblLaufwerksinhalt");
    grid->addWidget(lblLaufwerksinhalt, 2, 1);
    // Stretch below the three rows keeps them at the top.
    grid->setRowStretch(3, 1);
    return panel;
}

QWidget* OptionsPage::buildBehaviourPanel()
{
    // Opening, closing, drive tools, idle close.
    auto* panel = named(new QWidget(), "pnlVerhalten");
    auto* column = new QVBoxLayout(panel);
    cbAutoAskPassword = checkBox("Beim Einlegen eines Datenträgers automatisch nach dem Passwort fragen?",
        "cbAutoAskPassword");
    cbPassCache = checkBox("Passwort merken bei Autostart mit Favorit", "cbPassCache");
    cbAutoStart = checkBox("Autostart für Velmorande Quor Laufwerke", "cbAutoStart");
    cbAutoDetour = checkBox("Umleitung automatisch einrichten", "cbAutoDetour");
    cbAutoProcesses = checkBox("Anwendungskontrolle automatisch einrichten", "cbAutoProcesses");
    cbCheckSigned = checkBox("Beim Öffnen auf Signatur prüfen?", "cbCheckSignature");
    cbCheckKeyTransmission = checkBox("Beim Öffnen auf Schlüsselübermittlung prüfen?", "cbCheckKeyExchange");
    cbCloseOnHibernate = checkBox("Laufwerke bei Standby oder Ruhezustand schließen", "cbCloseOnHibernate");
    cbAutoClose = checkBox("Laufwerke automatisch schließen, wenn Computer nicht benutzt wurde für ", "cbCloseAutomatic");
    seAutoCloseTime = named(new QSpinBox(), "sedtTimeOut");
    // The option's value is clamped by QSpinBox to 1..60; the suffix is display only and not part
    // of value().
    seAutoCloseTime->setRange(1, 60);
    seAutoCloseTime->setSuffix(" Minuten");
    // Both parts of the idle row carry the same tip.
    for (QWidget* w : std::initializer_list<QWidget*> { cbAutoClose, seAutoCloseTime })
        w->setToolTip("Laufwerke werden nur dann geschlossen, wenn keine Anwendung das Laufwerk blockiert!");
    for (QWidget* w : std::initializer_list<QWidget*> { cbAutoAskPassword, cbPassCache, cbAutoStart, cbAutoDetour,
             cbAutoProcesses, cbCheckSigned, cbCheckKeyTransmission, cbCloseOnHibernate })
        column->addWidget(w);
    // Check box, minutes and a stretch on one line, so the spin box sits right after the caption.
    auto* idle = new QHBoxLayout();
    idle->addWidget(cbAutoClose);
    idle->addWidget(seAutoCloseTime);
    idle->addStretch();
    column->addLayout(idle);
    column->addWidget(buildOpenCloseGroup());
    column->addStretch();
    return panel;
}

// A group box with two-column rows; the sound check boxes share row 2.
QWidget* OptionsPage::buildOpenCloseGroup()
{
    auto* options = named(new QGroupBox("Laufwerke öffnen und schließen"), "grpOpenClose");
    auto* grid = new QGridLayout(options);
    cbReadOnlyOldVolumes = named(new QCheckBox("Laufwerke älterer Formate nur lesend öffnen", options), "cbReadOnlyOldVolumes");
    cbMountAsFixedDisk = named(new QCheckBox("Laufwerke als Festplatte einbinden", options), "cbMountAsFixedDisk");
    cbWaveOpen = named(new QCheckBox("Akustisches Signal beim Öffnen", options), "cbWaveOpen");
    cbWavClose = named(new QCheckBox("Akustisches Signal beim Schließen", options), "cbWavClose");
    cbEmergency = named(new QCheckBox("Notaus bei \"Alle schließen\"", options), "cbEmergency");
    edtKeyDiskPath = named(new QLineEdit(options), "edtKeyDiskPath");
    grid->addWidget(cbReadOnlyOldVolumes, 0, 0, 1, 2);
    grid->addWidget(cbMountAsFixedDisk, 1, 0, 1, 2);
    grid->addWidget(cbWaveOpen, 2, 0);
    grid->addWidget(cbWavClose, 2, 1);
    grid->addWidget(cbEmergency, 3, 0, 1, 2);
    grid->addWidget(new QLabel("Ordner der Schlüsseldateien:", options), 4, 0);
    grid->addWidget(edtKeyDiskPath, 4, 1);
    return options;
}

bool OptionsPage::LoadTokenLibrary(const QString& library)
{
    // False when no token loader is set; otherwise the loader's own result.
    return m_tokenLoader && m_tokenLoader->LoadTokenLibrary(library);
}

// Check box, library path, browse and check buttons; the two buttons only forward to the page's
// own members.
QWidget* OptionsPage::buildCardTokenPanel()
{
    auto* panel = named(new QWidget(), "pnlSmartCardToken");
    auto* grid = new QGridLayout(panel);
    cbUsePKCS11Lib = checkBox("PKCS11 Unterstützung aktivieren", "cbUsePKCS11Lib");
    edtPKCS11Library = named(new QLineEdit(), "edtPKCS11Library");
    grid->addWidget(cbUsePKCS11Lib, 0, 0, 1, 2);
    grid->addWidget(new QLabel("PKCS#11 Bibliothek:"), 1, 0);
    grid->addWidget(edtPKCS11Library, 1, 1);
    btnPKCS11Library = named(new QPushButton("..."), "btnPKCS11Library");
    AdvGlowButton5 = named(new QPushButton("Prüfen"), "AdvGlowButton5");
    grid->addWidget(btnPKCS11Library, 1, 2);
    grid->addWidget(AdvGlowButton5, 1, 3);
    connect(btnPKCS11Library, &QPushButton::clicked, this, &OptionsPage::tokenLibraryBrowseClicked);
    connect(AdvGlowButton5, &QPushButton::clicked, this, &OptionsPage::tokenLibraryCheckClicked);
    // clicked, not toggled, so loading the settings does not run the token support handler.
    connect(cbUsePKCS11Lib, &QCheckBox::clicked, this, &OptionsPage::tokenSupportClicked);
    // Stretch below row 1 keeps the token row at the top.
    grid->setRowStretch(2, 1);
    // The card options show once the card support is there.
    cbFirstSmartCard = named(new QCheckBox("Schlüssel zuerst auf Velmorande Card suchen?", panel), "cbFirstSmartCard");
    cbEmergencySmartCard = named(new QCheckBox("Notaus bei Schließen mit Velmorande Card/Token", panel), "cbEmergencySmartCard");
    // Both are hidden and in no layout, yet they are in kBoolOptions, so their values still load
    // and save while hidden.
    cbFirstSmartCard->hide();
    cbEmergencySmartCard->hide();
    return panel;
}

QWidget* OptionsPage::buildWorkgroupPanel()
{
    auto* panel = named(new QWidget(), "pnlArbeitsgruppe");
    auto* grid = new QGridLayout(panel);
    cbWorkgroup = named(new QCheckBox(), "cbUseWorkgroup");
    cbInterCom = checkBox("LAN Kommunikation aktiv", "cbInterCom");
    cbCloudWorkgroup = checkBox("Cloud Kommunikation aktiv", "cbCloudWorkgroup");
    cbLazySync = checkBox("automatische Aktualisierung", "cbLazySync");
    // The label is enabled and disabled with the workgroup controls.
    Label37 = named(new QLabel("alle Sekunden:"), "Label37");
    edtSyncTimer = named(new QSpinBox(), "edtSyncTimer");
    // Seconds between lazy syncs, 30..600; 60 shows until OptionsToControls sets the loaded value.
    edtSyncTimer->setRange(30, 600);
    edtSyncTimer->setValue(60);
    // A number typed outside the range becomes its nearest bound, shown, run and saved alike.
    edtSyncTimer->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    // The workgroup box itself is in kBoolOptions and is never disabled by
    // SetWorkgroupControlsEnabled, so it can always switch the group back on.
    grid->addWidget(withRichCaption(cbWorkgroup, "<b>Arbeitsgruppen-Optionen</b> verwenden"), 0, 0, 1, 2);
    grid->addWidget(cbInterCom, 1, 0, 1, 2);
    grid->addWidget(cbCloudWorkgroup, 2, 0, 1, 2);
    grid->addWidget(cbLazySync, 3, 0, 1, 2);
    grid->addWidget(Label37, 4, 0);
    grid->addWidget(edtSyncTimer, 4, 1);
    grid->setRowStretch(5, 1);
    return panel;
}

void OptionsPage::connectOptions()
{
    // Every control keeps its option up to date, so the other areas may read either.
    for (const BoolOption& o : kBoolOptions)
        connect(this->*o.box, &QCheckBox::toggled, this, [this, field = o.field](bool on) { FOptions.*field = on; });
    for (const TextOption& o : kTextOptions)
        connect(this->*o.edit, &QLineEdit::textChanged, this, [this, field = o.field](const QString& t) { FOptions.*field = t; });
    for (const ShortcutOption& o : kShortcutOptions)
        connect(this->*o.edit, &QKeySequenceEdit::keySequenceChanged, this,
            [this, field = o.field](const QKeySequence& k) { FOptions.*field = k.toString(QKeySequence::PortableText); });
    // AutoCloseTime is not in the tables and is wired on its own. SyncFrequency has no live
    // wiring; only ControlsToOptions writes it.
    connect(seAutoCloseTime, &QSpinBox::valueChanged, this, [this](int minutes) { FOptions.AutoCloseTime = minutes; });
}

void OptionsPage::connectActions()
{
    // User actions only (clicked, not toggled): loading the settings never runs these.
    connect(cbAutorun, &QCheckBox::clicked, this, &OptionsPage::cbAutorunClick);
    // The passcache box runs the autorun handler too, which rewrites the autostart entry from
    // cbAutorun's tick, not from cbPassCache.
    connect(cbPassCache, &QCheckBox::clicked, this, &OptionsPage::cbAutorunClick);
    connect(cbExtension, &QCheckBox::clicked, this, &OptionsPage::cbExtensionClick);
    // The slots' history arrows follow the history option at once.
    connect(cbHistory, &QCheckBox::clicked, this, &OptionsPage::historyOptionClicked);
    connect(cbOverwriteNT, &QCheckBox::clicked, this, &OptionsPage::cbOverwriteNTClick);
    // The signal goes out first, then Rookie is set to 2 in the options.
    connect(btnResetMessageIDArray, &QPushButton::clicked, this, [this] {
        emit resetMessagesClicked();
        FOptions.Rookie = 2;
    });
    connect(btnExplorer, &QPushButton::clicked, this, [this] {
        // The current path is the dialog's start location; cancelling returns an empty string and
        // leaves the field unchanged.
        const QString file = QFileDialog::getOpenFileName(this, "Alternativen Dateimanager wählen", edtExplorer->text());
        if (!file.isEmpty())
            edtExplorer->setText(file);
    });
    connect(otsOptionen, &QTabBar::currentChanged, this, &OptionsPage::otsOptionenChange);
    connect(btnQuorFilter, &QPushButton::clicked, this, &OptionsPage::filterModuleClicked);
    // One handler per global key; the box and key are read at click time, so the signal carries
    // the state after the click.
    for (const int tag : { vmq::HotKeyTags::CloseAll, vmq::HotKeyTags::Quit }) {
        connect(tag == vmq::HotKeyTags::CloseAll ? cbCloseAllHotKey : cbQuitHotKey, &QCheckBox::clicked, this,
            [this, tag] { emit hotKeyClicked(tag, HotKeyTicked(tag), HotKeyOfTag(tag)); });
    }
    // The slot keys have no key field, so only the tick is sent.
    connect(cbSlotHotKeys, &QCheckBox::clicked, this, [this] { emit slotHotKeysClicked(SlotHotKeysTicked()); });
    // Entering a field frees its key, so that a new one can be typed without firing the old.
    for (auto [edit, tag] : { std::pair { hkCloseAll, vmq::HotKeyTags::CloseAll }, std::pair { hkQuit, vmq::HotKeyTags::Quit } }) {
        // Focus may land on the key field's focus proxy instead of the field, so the hook goes
        // where focus actually arrives.
        QWidget* focusTarget = edit->focusProxy() ? edit->focusProxy() : edit;
        new vmq::EventHook(focusTarget, [this, tag = tag](QEvent* event) {
            // Coming back to the window is no entering of the field.
            if (event->type() == QEvent::FocusIn
                && static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason
                && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
                emit hotKeyFieldEntered(tag);
            // The hook returns false for every event and only watches focus.
            return false;
        });
    }
    connect(cbAutoClose, &QCheckBox::clicked, this, &OptionsPage::autoCloseChanged);
    // valueChanged also fires on setValue, so OptionsToControls emits autoCloseTimeChanged when
    // the loaded minutes differ from the box.
    connect(seAutoCloseTime, &QSpinBox::valueChanged, this, &OptionsPage::autoCloseTimeChanged);
    connect(btnUseAESNi, &QPushButton::clicked, this, &OptionsPage::btnUseAESNiClick);
    connect(cbWorkgroup, &QCheckBox::clicked, this, &OptionsPage::cbUseWorkgroupClick);
    connect(cbInterCom, &QCheckBox::clicked, this, &OptionsPage::cbInterComClick);
    connect(cbLazySync, &QCheckBox::clicked, this, &OptionsPage::cbLazySyncClick);
    // Unlike the other sync controls this one is valueChanged, but OptionsToControls blocks its
    // signals while it sets the value.
    connect(edtSyncTimer, &QSpinBox::valueChanged, this, &OptionsPage::edtSyncTimerChange);
}

void OptionsPage::otsOptionenChange(int index)
{
    // The tab's caption selects the panel. For example, a tab captioned "Verhalten" gives index 2
    // and shows pnlVerhalten; an empty or unknown caption gives -1 and leaves the stack unchanged.
    const int panel = kPanelCaptions.indexOf(otsOptionen->tabText(index));
    if (panel >= 0)
        pnlOptionPages->setCurrentIndex(panel);
    // The tab index is stored even when no panel matched.
    FOptionsTab = index;
}

void OptionsPage::OptionsToControls()
{
    // The snapshot is restored at the end, so FOptions equals its state before the fill, fields
    // without a control included. A clamped control can then differ from its option: AutoCloseTime
    // 0 shows as 1 while FOptions keeps 0 until ControlsToOptions.
    const vmq::ProgramOptions o = FOptions; // the controls' signals write back while this runs
    for (const BoolOption& b : kBoolOptions)
        (this->*b.box)->setChecked(o.*b.field);
    for (const TextOption& t : kTextOptions)
        (this->*t.edit)->setText(o.*t.field);
    for (const ShortcutOption& s : kShortcutOptions)
        (this->*s.edit)->setKeySequence(QKeySequence(o.*s.field, QKeySequence::PortableText));
    seAutoCloseTime->setValue(o.AutoCloseTime);
    {
        const QSignalBlocker quiet(edtSyncTimer); // shown only; the load sets the timer itself
        edtSyncTimer->setValue(o.SyncFrequency);
    }
    FOptions = o;
}

// Reads every control back, clamped values included. This is the only place SyncFrequency is taken
// from edtSyncTimer.
void OptionsPage::ControlsToOptions()
{
    vmq::ProgramOptions& o = FOptions;
    for (const BoolOption& b : kBoolOptions)
        o.*b.field = (this->*b.box)->isChecked();
    for (const TextOption& t : kTextOptions)
        o.*t.field = (this->*t.edit)->text();
    for (const ShortcutOption& s : kShortcutOptions)
        o.*s.field = (this->*s.edit)->keySequence().toString(QKeySequence::PortableText);
    o.AutoCloseTime = seAutoCloseTime->value();
    o.SyncFrequency = edtSyncTimer->value();
}

// Loading runs its side effects through the page, the lazy sync timer and the message array. The
// reset button then follows whether any message is hidden.
void OptionsPage::LoadSettings(const vmq::IniFile* settings, vmq::MessageIdArray& messages)
{
    PageSettingsEffects effects(*this, *tmrLazySync, settings, messages);
    vmq::ProgramSettings::Load(settings, FOptions, effects);
    SetMessagesHidden(messages.AnyHidden());
}

bool OptionsPage::SaveSettings(vmq::IniFile* settings, const vmq::ProgramSettings::SaveExtras& extras, QString* error)
{
    // Controls first, so the file holds what the page shows.
    ControlsToOptions();
    return vmq::ProgramSettings::Save(settings, FOptions, extras, error);
}

void OptionsPage::SetWorkgroupControlsEnabled(bool enabled)
{
    // Controls are enabled or disabled before the timers are chosen, because IntercomWanted and
    // LazySyncWanted test isEnabled. Disabling therefore always stops both timers.
    for (QWidget* w : std::initializer_list<QWidget*> { edtSyncTimer, Label37, cbLazySync, cbInterCom, cbCloudWorkgroup })
        w->setEnabled(enabled);
    // The interval is set even when disabled, so a later start uses the current spin box value.
    tmrLazySync->setInterval(SyncIntervalMs());
    if (enabled && LazySyncWanted())
        tmrLazySync->start();
    else
        tmrLazySync->stop();
    if (enabled && IntercomWanted())
        tmrIntercom->start();
    else
        tmrIntercom->stop();
}

// A ticked but disabled box counts as not wanted.
bool OptionsPage::IntercomWanted() const { return cbInterCom->isEnabled() && cbInterCom->isChecked(); }

bool OptionsPage::LazySyncWanted() const { return cbLazySync->isEnabled() && cbLazySync->isChecked(); }

// Seconds to milliseconds: 60 gives 60000, and the maximum of 600 gives 600000.
int OptionsPage::SyncIntervalMs() const { return edtSyncTimer->value() * 1000; }

void OptionsPage::cbUseWorkgroupClick()
{
    // The workgroup tick drives the enabled state of the whole group and with it both timers.
    SetWorkgroupControlsEnabled(cbWorkgroup->isChecked());
}

void OptionsPage::cbInterComClick()
{
    // Starts or stops the intercom timer from the current tick, which can only change by a click
    // here.
    if (IntercomWanted())
        tmrIntercom->start();
    else
        tmrIntercom->stop();
}

void OptionsPage::cbLazySyncClick()
{
    // Follows the tick alone; a disabled box cannot be clicked.
    if (cbLazySync->isChecked())
        tmrLazySync->start();
    else
        tmrLazySync->stop();
}

void OptionsPage::edtSyncTimerChange()
{
    // Stopped first so that, when sync is not wanted, the new interval does not leave it running.
    tmrLazySync->stop();
    tmrLazySync->setInterval(SyncIntervalMs());
    if (LazySyncWanted())
        tmrLazySync->start();
}

// Stops both timers whatever the controls show; the ticks are left as they are.
void OptionsPage::StopWorkgroupTimers()
{
    tmrIntercom->stop();
    tmrLazySync->stop();
}

void OptionsPage::SetAutoUpdateChecked(bool on)
{
    // The box and the option are set together; the toggled wiring writes the same value again.
    cbAutoCheckUpdate->setChecked(on);
    FOptions.AutoUpdate = on;
}

void OptionsPage::ShowFirstTab()
{
    otsOptionen->setCurrentIndex(0);
    // Raises the first panel in addition to selecting tab 0, for when the caption lookup has not
    // yet mapped tabs to panels.
    pnlAllgemeines->raise();
}

void OptionsPage::CaptionTabs(const QStringList& captions)
{
    // Extra captions are ignored, and tabs beyond the list keep their caption.
    for (int i = 0; i < captions.size() && i < otsOptionen->count(); ++i)
        vmq::SetTabCaption(otsOptionen, i, captions[i]);
}

void OptionsPage::MarkAdministratorOptions()
{
    // Appends to whatever caption the boxes hold; each call adds the suffix again.
    cbExtension->setText(cbExtension->text() + " (Administrator)");
    cbOverwriteNT->setText(cbOverwriteNT->text() + " (Administrator)");
}

void OptionsPage::ShowFileAssociation(bool registered)
{
    // Only ticks; false leaves the box as it is.
    if (registered)
        cbExtension->setChecked(true);
}

void OptionsPage::SetMessagesHidden(bool anyHidden)
{
    btnResetMessageIDArray->setEnabled(anyHidden);
}

void OptionsPage::ShowAesNi(AesNi state)
{
    // Every indicator is hidden and the tag reset to 0 before the state decides what shows.
    for (QWidget* w : std::initializer_list<QWidget*> { indiaesni, indiNoAESNI, aesnien, aesNiDis, btnUseAESNi,
             pbSpeedIndicatorNi })
        w->hide();
    btnUseAESNi->setProperty("tag", 0);
    const QString why = "Moderne Prozessoren bieten spezielle, sehr schnelle Routinen an, mit denen die "
                        "Geschwindigkeit von AES Verschlüsselung erheblich gesteigert werden kann.";
    // Without AES-NI only the "no AES-NI" label shows with its tip; button and speed bar stay
    // hidden.
    if (state == AesNi::Missing) {
        indiNoAESNI->show();
        indiNoAESNI->setToolTip("<b>Ihr System unterstützt leider kein AES-NI</b><br>" + why);
        return;
    }
    pbSpeedIndicatorNi->show();
    btnUseAESNi->show();
    // Tag 0 means a click would disable; any state other than Missing and Enabled takes the else
    // branch with tag 1, meaning a click would enable.
    if (state == AesNi::Enabled) {
        indiaesni->show();
        aesnien->show();
        btnUseAESNi->setText("AES-NI aktiv - Jetzt deaktivieren");
        btnUseAESNi->setProperty("tag", 0);
    } else {
        indiNoAESNI->show();
        indiNoAESNI->setToolTip("<b>AES-NI verfügbar aber deaktiviert</b><br>" + why);
        aesNiDis->show();
        btnUseAESNi->setText("AES-NI deaktiviert - Jetzt aktivieren");
        btnUseAESNi->setProperty("tag", 1);
    }
}

void OptionsPage::ShowFilterModule(FilterModule state, const QString& tooltip)
{
    btnQuorFilter->setToolTip(tooltip);
    // Missing disables the button and leaves its tag as it was. Installable sets tag 2, Loaded
    // sets tag 1; Loaded does not change the enabled state.
    switch (state) {
    case FilterModule::Missing:
        btnQuorFilter->setEnabled(false);
        btnQuorFilter->setText("Quor Filter-Modul nicht vorhanden");
        break;
    case FilterModule::Installable:
        btnQuorFilter->setProperty("tag", 2);
        btnQuorFilter->setEnabled(true);
        btnQuorFilter->setText("Quor Filter-Modul aktivieren");
        break;
    case FilterModule::Loaded:
        btnQuorFilter->show();
        btnQuorFilter->setProperty("tag", 1);
        btnQuorFilter->setText("Quor Filter-Modul deaktivieren");
        break;
    }
}

// 0 when no tag has been set yet, since an empty QVariant converts to 0.
int OptionsPage::QuorFilterTag() const { return btnQuorFilter->property("tag").toInt(); }

bool OptionsPage::FileAssociationRegistered()
{
    // True only when both extensions are fully registered; one missing key of either makes it
    // false.
    return vmq::DesktopIntegration::IsFileAssociationRegistered(kFileClass, "vmq")
        && vmq::DesktopIntegration::IsFileAssociationRegistered(kFileClass, "vmqy");
}

void OptionsPage::cbAutorunClick()
{
    // A Run entry that can't be written is not reported.
    (void)vmq::DesktopIntegration::SetAutorun(cbAutorun->isChecked(), QCoreApplication::applicationFilePath());
}

void OptionsPage::cbExtensionClick()
{
    // As administrator the change is made here: register or remove per the tick, for "vmq" then
    // "vmqy".
    if (m_desktop.IsAdministrator()) {
        const QString program = QCoreApplication::applicationFilePath();
        QString error;
        bool ok = true;
        for (const QString& extension : { QString("vmq"), QString("vmqy") }) {
            // Short-circuit: after the first failure no further call runs, and error holds that
            // failure. For example, if registering "vmq" fails, "vmqy" is not tried.
            ok = ok
                && (cbExtension->isChecked()
                        ? vmq::DesktopIntegration::RegisterFileAssociation(kFileClass, kFileClassDescription,
                              extension, program, &error)
                        : vmq::DesktopIntegration::RemoveFileAssociation(kFileClass, extension, &error));
        }
        if (!ok)
            m_messages.ShowErrorMessage(error);
        // The box ends showing what is actually registered, success or not.
        cbExtension->setChecked(FileAssociationRegistered());
        return;
    }
    // Before the window's first showing, a non-administrator click does nothing and the box keeps
    // its new tick.
    if (!m_run.ActivatedOnce())
        return;
    // The box shows what is registered, not a wish that was not carried out.
    if (!m_desktop.OfferElevatedRestart("rf"))
        cbExtension->setChecked(FileAssociationRegistered());
}

// Flips the box and then runs the same path a user click would.
void OptionsPage::InvertOverwriteNT()
{
    cbOverwriteNT->setChecked(!cbOverwriteNT->isChecked());
    cbOverwriteNTClick();
}

void OptionsPage::cbOverwriteNTClick()
{
    if (m_desktop.IsAdministrator()) {
        QString error;
        // As administrator the registry value is written at once; success gets an info message.
        if (vmq::DesktopIntegration::SetClearPageFileAtShutdown(cbOverwriteNT->isChecked(), &error)) {
            m_messages.ShowInfoMessage("Option für Überschreiben der Auslagerungsdatei wurde erfolgreich geändert");
        } else {
            m_messages.ShowErrorMessage(error);
            // On failure the box is set back to the value read from the system.
            cbOverwriteNT->setChecked(vmq::IsClearPageFileAtShutdownSet());
        }
        return;
    }
    // As with the extension box, nothing happens for non-administrators before the first showing;
    // a declined restart resets the box.
    if (!m_run.ActivatedOnce())
        return;
    if (!m_desktop.OfferElevatedRestart("opf"))
        cbOverwriteNT->setChecked(vmq::IsClearPageFileAtShutdownSet());
}

QString OptionsPage::CurrentTabCaption() const
{
    return otsOptionen->tabText(otsOptionen->currentIndex());
}

QProgressBar* OptionsPage::AesNiSpeedBar() const
{
    // The bar is returned only while indiaesni is not explicitly hidden, which after ShowAesNi
    // means the Enabled state. Before the first ShowAesNi nothing is hidden, so the bar is
    // returned.
    return indiaesni->isHidden() ? nullptr : pbSpeedIndicatorNi;
}

QKeySequence OptionsPage::HotKeyOfTag(int tag) const
{
    // Any tag other than CloseAll yields the quit key.
    return tag == vmq::HotKeyTags::CloseAll ? hkCloseAll->keySequence() : hkQuit->keySequence();
}

bool OptionsPage::HotKeyTicked(int tag) const
{
    // Same mapping as HotKeyOfTag: CloseAll selects its box, anything else the quit box.
    return (tag == vmq::HotKeyTags::CloseAll ? cbCloseAllHotKey : cbQuitHotKey)->isChecked();
}

// Sets box and option together; AL_Aktiv for CloseAll, AB_Aktiv otherwise.
void OptionsPage::SetHotKeyTicked(int tag, bool ticked)
{
    (tag == vmq::HotKeyTags::CloseAll ? cbCloseAllHotKey : cbQuitHotKey)->setChecked(ticked);
    (tag == vmq::HotKeyTags::CloseAll ? FOptions.AL_Aktiv : FOptions.AB_Aktiv) = ticked;
}

// Focusing the field can trigger hotKeyFieldEntered through the focus hook, unless the focus
// reason is a window activation or popup.
void OptionsPage::FocusHotKeyField(int tag)
{
    (tag == vmq::HotKeyTags::CloseAll ? hkCloseAll : hkQuit)->setFocus();
}

// Forcing the tick remembers the previous state, and releasing restores it. Two holds in a row
// keep true as the remembered state: unticked, hold, hold, release leaves the box ticked.
void OptionsPage::HoldFirstSmartCard(bool held)
{
    if (held) {
        m_firstSmartCardBeforeHold = cbFirstSmartCard->isChecked();
        cbFirstSmartCard->setChecked(true);
    } else {
        cbFirstSmartCard->setChecked(m_firstSmartCardBeforeHold);
    }
}

void OptionsPage::UntickHotKey(int tag, bool focusField)
{
    // Unticking also clears the option flag through SetHotKeyTicked.
    SetHotKeyTicked(tag, false);
    if (focusField)
        FocusHotKeyField(tag);
}

bool OptionsPage::SlotHotKeysTicked() const { return cbSlotHotKeys->isChecked(); }

void OptionsPage::SetSlotHotKeys(bool ticked, const QString& caption)
{
    // The tick, the LI_Aktiv option and the label's caption are set in one call.
    cbSlotHotKeys->setChecked(ticked);
    FOptions.LI_Aktiv = ticked;
    lblLaufwerksinhalt->setText(caption);
}

void OptionsPage::SetHotKeysAvailable(bool available)
{
    // Without an X11 session no program can grab a key and learn whether another holds it.
    const QString why = available ? QString() : QString("Globale Tastenkürzel gibt es nur in einer X11-Sitzung.");
    for (QWidget* w : std::initializer_list<QWidget*> { cbCloseAllHotKey, hkCloseAll, cbQuitHotKey, hkQuit, cbSlotHotKeys }) {
        w->setEnabled(available);
        w->setToolTip(why);
    }
}

// 1 means a click would enable AES-NI, 0 that it would disable it.
int OptionsPage::AesNiTag() const { return btnUseAESNi->property("tag").toInt(); }

// Changes caption and tag like ShowAesNi, but leaves the indicator labels and their visibility
// alone.
void OptionsPage::FlipAesNiButton(bool nowEnabled)
{
    btnUseAESNi->setText(nowEnabled ? "AES-NI aktiv - Jetzt deaktivieren" : "AES-NI deaktiviert - Jetzt aktivieren");
    btnUseAESNi->setProperty("tag", nowEnabled ? 0 : 1);
}

void OptionsPage::btnUseAESNiClick()
{
    // Nothing happens while the engine is not loaded.
    if (!m_engine.Loaded())
        return;
    if (m_desktop.IsAdministrator()) {
        // The tag decides the direction: tag 1 passes -1 to enable, tag 0 passes 0 to disable.
        const bool enable = AesNiTag() == 1;
        const int32_t result = m_engine.EnDisableNiSupport(enable ? -1 : 0);
        // Any nonzero result is shown with the engine's error text, and the button keeps its
        // state.
        if (result != 0) {
            m_messages.ShowErrorMessage("Es ist der folgende Fehler aufgetreten:\r\n\r\n"
                + QString::fromStdString(vmq::TVMQEngine::EngineErrorText(result)));
            return;
        }
        m_messages.ShowWarningMessage("Damit die Änderung wirksam wird, müssen Sie den Rechner neu starten!");
        // The button flips only after success; the change itself takes effect after a reboot.
        FlipAesNiButton(enable);
        return;
    }
    // During the start-up checks a non-administrator click is ignored; otherwise only an elevated
    // restart is offered, and its answer is not used.
    if (m_run.InStartup())
        return;
    (void)m_desktop.OfferElevatedRestart("aes");
}
