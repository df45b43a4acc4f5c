// The settings file and the options page: loading the file into the options, saving them back,
// the controls of every option, the registry and desktop mirrors, and the elevated restart that
// some options need.

#include "mainwindow/Tfmmain.h"

#include "mainwindow/DesktopIntegration.h"
#include "mainwindow/ElevatedRestart.h"
#include "mainwindow/EventHook.h"
#include "mainwindow/NamedWidget.h"
#include "mainwindow/MainWindowUtils.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

namespace {

using vmq::named;

const QString kFileClass = "VelmorandeQuor8";
const QString kFileClassDescription = "Velmorande Quor Laufwerk";
const char* const kInstanceMutex = "VMQuor";
const QString kAdminQuestion = "Um diese Funktionen ausführen zu können, benötigt Velmorande Quor "
                               "<b>Administratorrechte</b>!\r\nSoll Velmorande Quor mit Administratorrechten neu "
                               "gestartet werden?";
const QString kNoRights = "Sie haben nicht die nötigen Rechte um diese Änderungen vorzunehmen.\r\nWenden Sie sich an "
                          "Ihren Systemadministrator! ";
// The own-certificate indicator (colour values as the page stores them: blue, green, red bytes).
const char* const kNoCertificateColour = "#FC6767";

// Which control shows which option. One table, so loading and saving can't miss a control.
struct BoolOption {
    // Pointer to a Tfmmain member rather than to a widget, so one static table can name a check
    // box for any window; the loops reach the box with this->*box.
    QCheckBox* Tfmmain::*box;
    // The ProgramOptions field that the box mirrors. The toggled handler and ControlsToOptions
    // write it, and OptionsToControls reads it.
    bool vmq::ProgramOptions::*field;
};
// Text options are copied both ways exactly as typed, with no trimming or checking. An empty edit
// stores an empty string.
struct TextOption {
    QLineEdit* Tfmmain::*edit;
    QString vmq::ProgramOptions::*field;
};
// Shortcuts are kept in the options as strings in QKeySequence::PortableText form. Loading, saving
// and the change handler all use that same format, so a stored string turns back into the same key
// sequence.
struct ShortcutOption {
    QKeySequenceEdit* Tfmmain::*edit;
    QString vmq::ProgramOptions::*field;
};

using O = vmq::ProgramOptions;
// Each row is connected in buildSettingsArea and copied both ways by OptionsToControls and
// ControlsToOptions. Every box named here must exist before buildSettingsArea reaches its connect
// loops, because a null box would be dereferenced there.
const BoolOption kBoolOptions[] = {
    { &Tfmmain::cbAutoAskPassword, &O::AutoAskPassword },
    { &Tfmmain::cbPassCache, &O::PassCache },
    { &Tfmmain::cbAutorun, &O::Autorun },
    { &Tfmmain::cbWaveOpen, &O::Waveopen },
    { &Tfmmain::cbWavClose, &O::WaveClose },
    { &Tfmmain::cbAutoSort, &O::AutoSort },
    { &Tfmmain::cbHistory, &O::History },
    { &Tfmmain::cbEmergency, &O::Emergency },
    { &Tfmmain::cbAutoStart, &O::AutoStart },
    { &Tfmmain::cbAutoDetour, &O::Detour },
    { &Tfmmain::cbAutoProcesses, &O::Processes },
    { &Tfmmain::cbAutoCheckUpdate, &O::AutoUpdate },
    { &Tfmmain::cbAutoClose, &O::AutoClose },
    { &Tfmmain::cbCloseAllHotKey, &O::AL_Aktiv },
    { &Tfmmain::cbSlotHotKeys, &O::LI_Aktiv },
    { &Tfmmain::cbQuitHotKey, &O::AB_Aktiv },
    { &Tfmmain::cbCheckSigned, &O::CheckSigned },
    { &Tfmmain::cbFirstSmartCard, &O::VelmorandeCard },
    { &Tfmmain::cbEmergencySmartCard, &O::VMCEmergency },
    { &Tfmmain::cbCheckKeyTransmission, &O::CheckKeyTransmission },
    { &Tfmmain::cbCloseOnEnd, &O::CloseOnExit },
    { &Tfmmain::cbCloseOnHibernate, &O::CloseOnHibernate },
    { &Tfmmain::cbMountAsFixedDisk, &O::MountAsFixedDisk },
    { &Tfmmain::cbCreateAsNTFS, &O::CreateAsNTFS },
    { &Tfmmain::cbReadOnlyOldVolumes, &O::OldReadOnly },
    { &Tfmmain::cbStartMinimized, &O::StartMinimized },
    { &Tfmmain::cbClearMostRecentlyUsed, &O::ClearMostRecentlyUsed },
    { &Tfmmain::cbTokenActive, &O::TokenActive },
    { &Tfmmain::cbInterCom, &O::InterComEnable },
    { &Tfmmain::cbCloudWorkgroup, &O::InterComCloud },
    { &Tfmmain::cbLazySync, &O::LazySync },
    { &Tfmmain::cbWorkgroup, &O::Workgroup },
    { &Tfmmain::cbOverwriteNT, &O::ClearPageFileAtShutdown },
};
// edtSyncTimer is not listed because it holds a number, not a string option. ControlsToOptions
// parses and clamps it on its own.
const TextOption kTextOptions[] = {
    { &Tfmmain::edtKeyDiskPath, &O::KeyDiskPath },
    { &Tfmmain::edtExplorer, &O::AltExplorer },
    { &Tfmmain::edtParams, &O::AltParams },
    { &Tfmmain::edtTokenLibrary, &O::TokenLibrary },
};
const ShortcutOption kShortcutOptions[] = {
    { &Tfmmain::hkCloseAll, &O::AL_KEY },
    { &Tfmmain::hkQuit, &O::AB_KEY },
};

// Side effects of loading, as far as the areas that own them exist in the window.
class WindowSettingsEffects : public vmq::SettingsEffects {
public:
    // Holds only a reference to the window. LoadSettings creates the object on its stack, so it
    // never outlives the window.
    explicit WindowSettingsEffects(Tfmmain& w)
        : m_w(w)
    {
    }
    bool IsClearPageFileAtShutdownSet() override { return vmq::IsClearPageFileAtShutdownSet(); }
    void ApplyAutorun(bool on) override
    {
        vmq::DesktopIntegration::SetAutorun(on, QCoreApplication::applicationFilePath());
    }
    // These hooks are empty here. Loading the settings therefore neither registers hot keys nor
    // reacts to a change of the auto-close option through them.
    void AutoCloseChanged() override { }
    void RegisterCloseAllHotKey(const QString&) override { }
    void RegisterSlotHotKeys() override { }
    void RegisterQuitHotKey(const QString&) override { }
    bool LoadTokenLibrary(const QString& library) override
    {
        // Whether the provider library loads at all; the token area keeps it loaded for its work.
        if (library.isEmpty())
            return false;
        // The library is loaded and unloaded at once, so the result only says whether load()
        // succeeded. A path that does not exist, for example, gives false.
        QLibrary provider(library);
        const bool loads = provider.load();
        provider.unload();
        return loads;
    }
    // tmrLazySync is dereferenced, so the settings must only be loaded after the timer exists.
    void SetLazySyncInterval(int milliseconds) override { m_w.tmrLazySync->setInterval(milliseconds); }
    // The message flags are read from the same settings file. FSettings is dereferenced without a
    // check, so Load must only call this while a file is open.
    void LoadMessageFlags() override { m_w.FMessageIDArray.Load(*m_w.FSettings); }
    void EnableWorkgroupOptions(bool on) override
    {
        // OptionsToControls first pushes the options loaded so far into every control. Only then
        // are the workgroup controls enabled or disabled by the flag.
        m_w.OptionsToControls();
        m_w.SetWorkgroupControlsEnabled(on);
    }

private:
    Tfmmain& m_w;
};

// Creates a captioned check box and gives it an object name through vmq::named.
QCheckBox* checkBox(const QString& caption, const char* name)
{
    return named(new QCheckBox(caption), name);
}

// A check box whose caption holds markup: the box and a rich-text label beside it.
QWidget* withRichCaption(QCheckBox* box, const QString& caption)
{
    // The row widget has zero margins, so the box lines up with the plain check boxes placed in
    // the same grid column.
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(caption);
    label->setTextFormat(Qt::RichText);
    // The buddy lets the label's mnemonic move focus to the box. Clicking the label text does not
    // toggle the box.
    label->setBuddy(box);
    layout->addWidget(box);
    // A stretch factor of 1 gives the label all spare width, so long captions keep the box at the
    // left.
    layout->addWidget(label, 1);
    return row;
}

// Only removes the widget from its parent's layout; the parent stays the same, so the widget can
// be added to another layout. A null widget, or one whose parent has no layout, is returned
// unchanged.
QWidget* takeOut(QWidget* w)
{
    // Both the parent and its layout are checked first, because a widget with no parent, or a
    // parent with no layout, has nothing to be removed from.
    if (w && w->parentWidget() && w->parentWidget()->layout())
        w->parentWidget()->layout()->removeWidget(w);
    return w;
}

} // namespace

void Tfmmain::buildSettingsArea()
{
    // The options page: one panel per tab of otsOptionen, the first being the general panel.
    pnlOptionPages = named(new QStackedWidget(), "pnlOptionPages");
    // Assumes that pnlEinstellungen has a box layout; for any other layout the cast gives null.
    auto* page = qobject_cast<QBoxLayout*>(pnlEinstellungen->layout());
    // The index is read before the panel is taken out, so the stack goes into the exact slot the
    // general panel held, with stretch 1.
    const int at = page->indexOf(pnlAllgemeines);
    takeOut(pnlAllgemeines);
    page->insertWidget(at, pnlOptionPages, 1);
    // Stack index 0 is the general panel, and the five new panels follow in the same order as the
    // caption list in otsOptionenChange. The caption's position there is the stack index.
    pnlOptionPages->addWidget(pnlAllgemeines);
    pnlTastenkuerzel = named(new QWidget(), "pnlTastenkuerzel");
    pnlVerhalten = named(new QWidget(), "pnlVerhalten");
    pnlSmartCardToken = named(new QWidget(), "pnlSmartCardToken");
    pnlArbeitsgruppe = named(new QWidget(), "pnlArbeitsgruppe");
    pnlCommander = named(new QWidget(), "pnlCommander");
    for (QWidget* w : { pnlTastenkuerzel, pnlVerhalten, pnlSmartCardToken, pnlArbeitsgruppe, pnlCommander })
        pnlOptionPages->addWidget(w);

    // General panel: the options that were there keep their places; the new ones follow.
    auto* general = qobject_cast<QGridLayout*>(pnlAllgemeines->layout());
    // These workgroup controls are taken out of the general grid here and placed again on the
    // workgroup panel below.
    for (QWidget* w : std::initializer_list<QWidget*> { edtSyncTimer, Label37, cbLazySync, cbInterCom, cbCloudWorkgroup })
        takeOut(w);
    cbStartMinimized->setText("Velmorande Quor nach dem Start minimieren?");
    cbCloseOnEnd->setText("Laufwerke beim Beenden von Velmorande Quor automatisch schließen?");
    cbClearMostRecentlyUsed->setText("Zuletzt verwendete Dokumente beim Beenden löschen");
    cbAutoCheckUpdate->setText("Beim Start prüfen, ob Update verfügbar");
    cbExtension->setText("Dateiendung registrieren");
    cbOverwriteNT->setText("Auslagerungsdatei beim Herunterfahren überschreiben");
    cbAutorun = checkBox("Mit Windows starten", "cbAutorun");
    cbAutoSort = checkBox("Alphabetisch sortieren", "cbAutoSort");
    cbHistory = checkBox("Zuletzt geöffnete Quor Laufwerke merken", "cbHistory");
    cbCreateAsNTFS = named(new QCheckBox(), "cbCreateAsNTFS");
    edtExplorer = named(new QLineEdit(), "edtExplorer");
    edtParams = named(new QLineEdit(), "edtParams");
    edtParams->setPlaceholderText("%lw%");
    btnExplorer = named(new QPushButton("Alternativen Dateimanager wählen"), "btnExplorer");
    // New rows start under the grid's existing rows, and row moves on after each placed line. With
    // 8 existing rows, for example, the three boxes fill rows 8 to 10, the NTFS row is 11, the
    // file-manager row is 12 and the parameter row is 13.
    int row = general->rowCount();
    for (QWidget* w : std::initializer_list<QWidget*> { cbAutorun, cbAutoSort, cbHistory })
        general->addWidget(w, row++, 0, 1, 2);
    general->addWidget(withRichCaption(cbCreateAsNTFS,
                           "Laufwerke beim Erstellen automatisch als <b>NTFS</b> Laufwerk erzeugen!"),
        row++, 0, 1, 2);
    general->addWidget(btnExplorer, row, 0);
    general->addWidget(edtExplorer, row++, 1);
    general->addWidget(new QLabel("Parameter:"), row, 0);
    general->addWidget(edtParams, row++, 1);
    // Every filled row loses its stretch and the first empty row takes all of it. This keeps the
    // options packed at the top of the panel.
    for (int r = 0; r < row; ++r)
        general->setRowStretch(r, 0);
    general->setRowStretch(row, 1);

    // Hot keys.
    {
        auto* grid = new QGridLayout(pnlTastenkuerzel);
        cbCloseAllHotKey = checkBox("Alle Laufwerke schließen mit", "cbCloseAllHotKey");
        hkCloseAll = named(new QKeySequenceEdit(), "hkCloseAll");
        cbQuitHotKey = checkBox("Velmorande Quor beenden mit", "cbQuitHotKey");
        hkQuit = named(new QKeySequenceEdit(), "hkQuit");
        cbSlotHotKeys = checkBox("Inhalt der Laufwerke anzeigen mit Strg+Alt+1 bis 8", "cbSlotHotKeys");
        grid->addWidget(cbCloseAllHotKey, 0, 0);
        grid->addWidget(hkCloseAll, 0, 1);
        grid->addWidget(cbQuitHotKey, 1, 0);
        grid->addWidget(hkQuit, 1, 1);
        grid->addWidget(cbSlotHotKeys, 2, 0, 1, 2);
        // The empty row 3 takes all spare height, so the hot-key rows stay at the top.
        grid->setRowStretch(3, 1);
    }

    // Behaviour: opening, closing, drive tools, idle close.
    {
        auto* column = new QVBoxLayout(pnlVerhalten);
        cbAutoAskPassword = checkBox("Beim Einlegen eines Datenträgers automatisch nach dem Passwort fragen?",
            "cbAutoAskPassword");
        cbPassCache = checkBox("Passwort merken bei Autostart mit Favorit", "cbPassCache");
        cbAutoStart = checkBox("Autostart für Velmorande Quor Laufwerke", "cbAutoStart");
        cbAutoDetour = checkBox("Umleitung automatisch einrichten", "cbAutoDetour");
        cbAutoProcesses = checkBox("Anwendungskontrolle automatisch einrichten", "cbAutoProcesses");
        cbCheckSigned = checkBox("Beim Öffnen auf Signatur prüfen?", "cbCheckSigned");
        cbCheckKeyTransmission = checkBox("Beim Öffnen auf Schlüsselübermittlung prüfen?", "cbCheckKeyTransmission");
        cbCloseOnHibernate = checkBox("Laufwerke bei Standby oder Ruhezustand schließen", "cbCloseOnHibernate");
        cbAutoClose = checkBox("Laufwerke automatisch schließen, wenn Computer nicht benutzt wurde für ", "cbAutoClose");
        seAutoCloseTime = named(new QSpinBox(), "seAutoCloseTime");
        // Values from 1 to 60. QSpinBox clamps a loaded AutoCloseTime outside this range, and
        // valueChanged then writes the clamped value back into the options.
        seAutoCloseTime->setRange(1, 60);
        seAutoCloseTime->setSuffix(" Minuten");
        for (QWidget* w : std::initializer_list<QWidget*> { cbAutoAskPassword, cbPassCache, cbAutoStart, cbAutoDetour,
                 cbAutoProcesses, cbCheckSigned, cbCheckKeyTransmission, cbCloseOnHibernate })
            column->addWidget(w);
        auto* idle = new QHBoxLayout();
        idle->addWidget(cbAutoClose);
        idle->addWidget(seAutoCloseTime);
        idle->addStretch();
        column->addLayout(idle);
        // The open/close group is moved only when a child with that name exists. Without it, the
        // sound boxes keep their old captions and place.
        if (auto* openClose = pnlEinstellungen->findChild<QGroupBox*>("grpOpenClose")) {
            takeOut(openClose);
            cbWaveOpen->setText("Akustisches Signal beim Öffnen");
            cbWavClose->setText("Akustisches Signal beim Schließen");
            column->addWidget(openClose);
        }
        column->addStretch();
    }

    // Card and token.
    {
        auto* grid = new QGridLayout(pnlSmartCardToken);
        cbTokenActive = checkBox("PKCS11 Unterstützung aktivieren", "cbTokenActive");
        edtTokenLibrary = named(new QLineEdit(), "edtTokenLibrary");
        cbFirstSmartCard->setText("Schlüssel zuerst auf Velmorande Card suchen?");
        cbEmergencySmartCard->setText("Notaus bei Schließen mit Velmorande Card/Token");
        grid->addWidget(cbTokenActive, 0, 0, 1, 2);
        grid->addWidget(new QLabel("PKCS#11 Bibliothek:"), 1, 0);
        grid->addWidget(edtTokenLibrary, 1, 1);
        grid->setRowStretch(2, 1);
    }

    // Workgroup.
    {
        auto* grid = new QGridLayout(pnlArbeitsgruppe);
        // Created without a caption; its visible text is the rich label that withRichCaption puts
        // beside it.
        cbWorkgroup = named(new QCheckBox(), "cbWorkgroup");
        cbInterCom->setText("LAN Kommunikation aktiv");
        cbCloudWorkgroup->setText("Cloud Kommunikation aktiv");
        cbLazySync->setText("automatische Aktualisierung");
        // Label37 and edtSyncTimer are the widgets taken out of the general panel above, placed
        // here again on row 4.
        Label37->setText("alle Sekunden:");
        grid->addWidget(withRichCaption(cbWorkgroup, "<b>Arbeitsgruppen-Optionen</b> verwenden"), 0, 0, 1, 2);
        grid->addWidget(cbInterCom, 1, 0, 1, 2);
        grid->addWidget(cbCloudWorkgroup, 2, 0, 1, 2);
        grid->addWidget(cbLazySync, 3, 0, 1, 2);
        grid->addWidget(Label37, 4, 0);
        grid->addWidget(edtSyncTimer, 4, 1);
        grid->setRowStretch(5, 1);
    }
    // The Commander panel only gets an empty layout here.
    new QVBoxLayout(pnlCommander);

    // The user's identity and own certificate, on the certificate page of the tools.
    {
        auto* grid = new QGridLayout(pnlSignieren);
        indiOwnCertificate = named(new QLabel(), "indiOwnCertificate");
        // A fixed 16×16 square; LoadCertificateSettings colours it through a style sheet.
        indiOwnCertificate->setFixedSize(16, 16);
        lblCertificateStatus = named(new QLabel(), "lblCertificateStatus");
        mmoPublicKey = named(new QTextEdit(), "mmoPublicKey");
        mmoPublicKey->setReadOnly(true);
        // The public-key field starts hidden and read-only.
        mmoPublicKey->hide();
        lblUserName = named(new QLabel(), "lblUserName");
        lblSID = named(new QLabel(), "lblSID");
        lblDomain = named(new QLabel(), "lblDomain");
        lblComputerName = named(new QLabel(), "lblComputerName");
        lblSID->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(indiOwnCertificate, 0, 0);
        grid->addWidget(lblCertificateStatus, 0, 1);
        grid->addWidget(new QLabel("Benutzer:"), 1, 0);
        grid->addWidget(lblUserName, 1, 1);
        grid->addWidget(new QLabel("SID:"), 2, 0);
        grid->addWidget(lblSID, 2, 1);
        grid->addWidget(new QLabel("Domäne:"), 3, 0);
        grid->addWidget(lblDomain, 3, 1);
        grid->addWidget(new QLabel("Computer:"), 4, 0);
        grid->addWidget(lblComputerName, 4, 1);
        grid->addWidget(mmoPublicKey, 5, 0, 1, 2);
    }

    // Every control keeps its option up to date, so the other areas may read either.
    for (const BoolOption& o : kBoolOptions)
        connect(this->*o.box, &QCheckBox::toggled, this, [this, field = o.field](bool on) { FOptions.*field = on; });
    // Each lambda captures its own member pointer by value, so every connection writes only its
    // own field, even though they share one loop.
    for (const TextOption& o : kTextOptions)
        connect(this->*o.edit, &QLineEdit::textChanged, this, [this, field = o.field](const QString& t) { FOptions.*field = t; });
    for (const ShortcutOption& o : kShortcutOptions)
        connect(this->*o.edit, &QKeySequenceEdit::keySequenceChanged, this,
            [this, field = o.field](const QKeySequence& k) { FOptions.*field = k.toString(QKeySequence::PortableText); });
    // edtSyncTimer has no such handler; its value reaches the options only through
    // ControlsToOptions.
    connect(seAutoCloseTime, &QSpinBox::valueChanged, this, [this](int minutes) { FOptions.AutoCloseTime = minutes; });

    // User actions only (clicked, not toggled): loading the settings never runs these.
    connect(cbAutorun, &QCheckBox::clicked, this, &Tfmmain::cbAutorunClick);
    // cbPassCache also calls cbAutorunClick, which only writes the autorun entry from cbAutorun's
    // state; it does not read cbPassCache.
    connect(cbPassCache, &QCheckBox::clicked, this, &Tfmmain::cbAutorunClick);
    connect(cbExtension, &QCheckBox::clicked, this, &Tfmmain::cbExtensionClick);
    // The slots' history arrows follow the history option at once.
    connect(cbHistory, &QCheckBox::clicked, this, [this] { UpdateSlotDropDowns(); });
    connect(cbOverwriteNT, &QCheckBox::clicked, this, &Tfmmain::cbOverwriteNTClick);
    connect(btnResetMessageIDArray, &QPushButton::clicked, this, [this] { FOptions.Rookie = 2; });
    connect(btnExplorer, &QPushButton::clicked, this, [this] {
        // The current edit text is the dialog's starting point. Cancel returns an empty string,
        // and the edit then keeps its old path.
        const QString file = QFileDialog::getOpenFileName(this, "Alternativen Dateimanager wählen", edtExplorer->text());
        if (!file.isEmpty())
            edtExplorer->setText(file);
    });
    // Switching the option tab switches the stacked panel by caption, see otsOptionenChange.
    connect(otsOptionen, &QTabBar::currentChanged, this, &Tfmmain::otsOptionenChange);
    // The partitions tab is refused without administrator rights, even while it is disabled.
    new vmq::EventHook(otsVerwaltung, [this](QEvent* event) {
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        // tabAt gives -1 for a press outside every tab, and such presses pass through. Returning
        // true swallows the press, so the tab does not change.
        const int index = otsVerwaltung->tabAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        return index >= 0 && !otsVerwaltungChanging(index);
    });
    // Minimising saves: a minimised program is often ended with the session, not by the user.
    new vmq::EventHook(this, [this](QEvent* event) {
        // FInStartup keeps a minimised start from saving before loading has finished. The hook
        // returns false, so the window still handles the state change normally.
        if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && !FInStartup)
            SaveSettings();
        return false;
    });
    // Puts the current FOptions into the newly created controls, so none of them starts at its
    // default.
    OptionsToControls();
}

void Tfmmain::otsOptionenChange(int index)
{
    // The captions must match otsOptionen's tab texts exactly, in stack order. A tab with any
    // other caption leaves the shown panel as it is.
    static const QStringList captions = { "Allgemeines", "Tastenkürzel", "Verhalten", "SmartCard/Token", "Arbeitsgruppe",
        "Commander" };
    const int panel = captions.indexOf(otsOptionen->tabText(index));
    if (panel >= 0)
        pnlOptionPages->setCurrentIndex(panel);
    // The tab index is recorded even when no panel matched its caption.
    FOptionsTab = index;
}

void Tfmmain::OptionsToControls()
{
    const vmq::ProgramOptions o = FOptions; // the controls' signals write back while this runs
    // Each setter fires its change signal, which writes FOptions again in the middle of this loop.
    // Reading from the copy o keeps the values being applied from being changed by those writes.
    for (const BoolOption& b : kBoolOptions)
        (this->*b.box)->setChecked(o.*b.field);
    for (const TextOption& t : kTextOptions)
        (this->*t.edit)->setText(o.*t.field);
    for (const ShortcutOption& s : kShortcutOptions)
        (this->*s.edit)->setKeySequence(QKeySequence(o.*s.field, QKeySequence::PortableText));
    seAutoCloseTime->setValue(o.AutoCloseTime);
    // SyncFrequency is shown as a plain decimal number of seconds.
    edtSyncTimer->setText(QString::number(o.SyncFrequency));
    // Restoring the copy undoes every rewrite the handlers made. For example, a shortcut string
    // that QKeySequence turns into a different PortableText spelling keeps its stored text.
    FOptions = o;
}

void Tfmmain::ControlsToOptions()
{
    // Writes straight into FOptions. Fields without a control, such as Rookie, keep their values.
    vmq::ProgramOptions& o = FOptions;
    for (const BoolOption& b : kBoolOptions)
        o.*b.field = (this->*b.box)->isChecked();
    for (const TextOption& t : kTextOptions)
        o.*t.field = (this->*t.edit)->text();
    for (const ShortcutOption& s : kShortcutOptions)
        o.*s.field = (this->*s.edit)->keySequence().toString(QKeySequence::PortableText);
    o.AutoCloseTime = seAutoCloseTime->value();
    bool ok = false;
    // For example, "15" becomes 30 and "900" becomes 600. Text that is not an integer, such as
    // "abc", leaves SyncFrequency as it was.
    const int seconds = edtSyncTimer->text().toInt(&ok);
    if (ok)
        o.SyncFrequency = std::clamp(seconds, 30, 600);
}

void Tfmmain::LoadSettings()
{
    WindowSettingsEffects effects(*this);
    // Load fills FOptions from the file and calls the effects hooks while it does so. The effects
    // object lives only for this call.
    vmq::ProgramSettings::Load(FSettings.get(), FOptions, effects);
    // The reset button is usable only while at least one message is marked as hidden.
    btnResetMessageIDArray->setEnabled(FMessageIDArray.AnyHidden());
}

void Tfmmain::SaveSettings()
{
    // Without an open settings file nothing happens, and the controls are not read back either.
    if (!FSettings)
        return;
    ControlsToOptions();
    vmq::ProgramSettings::SaveExtras extras;
    // The flag is true when the first-start panel is no longer pending or when the file already
    // records it. Once it is written, a later save never turns it back to false.
    extras.firstStartShown = !FFirstStartPanelPending || vmq::ProgramSettings::FirstStartShown(FSettings.get());
    extras.energyDone = FPowerWarningShown || vmq::ProgramSettings::EnergyDone(FSettings.get());
    // Save calls this back to write the message flags into the same file.
    extras.writeMessageFlags = [this](vmq::IniFile& ini) { FMessageIDArray.Save(ini); };
    vmq::ProgramSettings::Save(FSettings.get(), FOptions, extras);
}

bool Tfmmain::FileAssociationExists()
{
    // Both extensions must be registered. If only one of them is, the association counts as
    // absent.
    return vmq::DesktopIntegration::IsFileAssociationRegistered(kFileClass, "vmq")
        && vmq::DesktopIntegration::IsFileAssociationRegistered(kFileClass, "vmqy");
}

void Tfmmain::cbAutorunClick()
{
    // A Run key that can't be written is not reported.
    vmq::DesktopIntegration::SetAutorun(cbAutorun->isChecked(), QCoreApplication::applicationFilePath());
}

namespace {

// Without administrator rights: offer the restart that can do it. True when the program restarted.
bool askForElevatedRestart(Tfmmain& w, const QString& action)
{
    // Below that system check no restart is offered; the user only sees the missing-rights
    // message.
    if (!vmq::IsMajorVersionAbove5()) {
        w.ShowErrorMessage(kNoRights);
        return false;
    }
    // Any answer other than yes leaves the program as it is and returns false.
    if (w.AskQuestion(kAdminQuestion) != vmq::mrYes)
        return false;
    // The action text is handed to the restarted process by RestartElevated, so it is set before
    // the restart.
    w.FElevatedAction = action;
    w.FRestartRequested = true;
    // False when the new process did not start. The caller then resets its check box to the real
    // system state.
    return w.RestartElevated(false);
}

} // namespace

void Tfmmain::cbExtensionClick()
{
    if (FIsAdministrator) {
        const QString program = QCoreApplication::applicationFilePath();
        QString error;
        bool ok = true;
        for (const QString& extension : { QString("vmq"), QString("vmqy") }) {
            // Because of &&, the first failure skips the remaining extensions. error then holds
            // the message from the call that failed.
            ok = ok
                && (cbExtension->isChecked()
                        ? vmq::DesktopIntegration::RegisterFileAssociation(kFileClass, kFileClassDescription,
                              extension, program, &error)
                        : vmq::DesktopIntegration::RemoveFileAssociation(kFileClass, extension, &error));
        }
        if (!ok)
            ShowErrorMessage(error);
        // The box is read back from the system, so after a partial failure it shows what is
        // actually registered.
        cbExtension->setChecked(FileAssociationExists());
        return;
    }
    // Until FActivatedOnce is set, a click by a non-administrator neither asks anything nor resets
    // the box.
    if (!FActivatedOnce)
        return;
    // The box shows what is registered, not a wish that was not carried out.
    if (!askForElevatedRestart(*this, "rf"))
        cbExtension->setChecked(FileAssociationExists());
}

void Tfmmain::cbOverwriteNTClick()
{
    if (FIsAdministrator) {
        QString error;
        // The box's new state is applied straight away; the success message comes only when the
        // change was written.
        if (vmq::DesktopIntegration::SetClearPageFileAtShutdown(cbOverwriteNT->isChecked(), &error)) {
            ShowInfoMessage("Option für Überschreiben der Auslagerungsdatei wurde erfolgreich geändert");
        } else {
            ShowErrorMessage(error);
            // After a failure the box shows the system setting again, not the state that was
            // clicked.
            cbOverwriteNT->setChecked(vmq::IsClearPageFileAtShutdownSet());
        }
        return;
    }
    if (!FActivatedOnce)
        return;
    if (!askForElevatedRestart(*this, "opf"))
        cbOverwriteNT->setChecked(vmq::IsClearPageFileAtShutdownSet());
}

bool Tfmmain::otsVerwaltungChanging(int index)
{
    // Changing the tab is allowed for administrators, before the first activation, and for every
    // tab except the one captioned "Partitionen".
    if (FIsAdministrator || !FActivatedOnce || otsVerwaltung->tabText(index) != "Partitionen")
        return true;
    // The question is asked only when the system check passes. The tab change is refused either
    // way; a restart that succeeds closes this window.
    if (vmq::IsMajorVersionAbove5() && AskQuestion(kAdminQuestion) == vmq::mrYes) {
        FElevatedAction = "b";
        FRestartRequested = true;
        RestartElevated(false);
    }
    return false;
}

bool Tfmmain::RestartElevated(bool alreadyElevated)
{
    // Each save has its own try block, so a failing save neither stops the restart nor skips the
    // later steps. Exceptions are dropped.
    try {
        SaveSettings();
    } catch (...) {
    }
    // Favourites and history are saved only once the data folder is known.
    if (!FDataFolder.isEmpty()) {
        try {
            SaveFavourites();
            SaveHistory();
        } catch (...) {
        }
    }
    // The mutex is released so the new instance can create it. heldMutex records whether it was
    // held, so it is created again only in that case if the restart fails.
    const bool heldMutex = FInstanceMutex.isHeld();
    FInstanceMutex.release();

    // Already elevated (or root): the program starts directly; else pkexec asks for the password
    // and becomes the program, or ends when the user refuses.
    const bool throughPkexec = !alreadyElevated && !FIsAdministrator;
    // A pid of zero or less means that no process started.
    const qint64 pid = vmq::ElevatedRestart::Start(QCoreApplication::applicationFilePath(), FElevatedAction, throughPkexec);
    // A direct start counts as soon as a pid exists. A start through pkexec must also be handed
    // over, and events are processed while waiting so the window stays responsive.
    const bool started = pid > 0
        && (!throughPkexec
            || vmq::ElevatedRestart::WaitForHandOver(pid, "pkexec", 300000, [] { QCoreApplication::processEvents(); }));
    if (!started) {
        if (heldMutex)
            FInstanceMutex.create(kInstanceMutex);
        return false;
    }
    // The new process takes over the open drives: no close question, nothing closed.
    FElevatedHandOver = true;
    FSessionEnding = true;
    close();
    return true;
}

void Tfmmain::MigrateCertificateSettings()
{
    // Once: the own certificate chosen in the previous program version.
    if (!FOwnFingerprint.isEmpty() || FDataFolder.isEmpty())
        return;
    // The file name is appended directly, so FDataFolder is expected to end with a separator.
    const QString old = FDataFolder + "VMQuor7.ini";
    if (!QFileInfo(old).isFile())
        return;
    try {
        const vmq::IniFile previous(old);
        const QString fingerprint = previous.readString("Certificate", "Fingerprint");
        // The store is taken over even when the old file has no fingerprint; it defaults to "MY".
        FOwnCertificateStore = previous.readString("Certificate", "WinStore", "MY");
        if (!fingerprint.isEmpty()) {
            FOwnFingerprint = fingerprint;
            // The fingerprint goes into the current settings file only when one is open. Otherwise
            // it stays only in memory for this run.
            if (FSettings)
                FSettings->writeString("Certificate", "Fingerprint", fingerprint);
        }
    } catch (...) {
    }
}

void Tfmmain::LoadCertificateSettings()
{
    // Starts in the "no certificate" state: the indicator colour and the status text stay until
    // another part finds the certificate.
    FOwnCertificate = false;
    FPartnerCertificate = false;
    indiOwnCertificate->setStyleSheet(QString("background-color: %1;").arg(kNoCertificateColour));
    lblCertificateStatus->setText("KEIN Zertifikat vorhanden");
    // Without a settings file the fingerprint is empty and the store is "MY". The migration below
    // may still fill them from the old file.
    FOwnFingerprint = FSettings ? FSettings->readString("Certificate", "Fingerprint") : QString();
    FOwnCertificateStore = FSettings ? FSettings->readString("Certificate", "WinStore", "MY") : QString("MY");
    MigrateCertificateSettings();
    // Looking the certificate up in its store is the certificate area's; until then none is found.

    if (otsBackup)
        otsBackup->setCurrentIndex(0);

    // Both strings are filled by CurrentUserAndDomain through its reference parameters.
    QString user, domain;
    vmq::CurrentUserAndDomain(user, domain);
    lblUserName->setText(user);
    // Linux accounts have no security identifier; the unix-user form keeps one per uid.
    lblSID->setText(QString("S-1-22-1-%1").arg(::geteuid()));
    // Shown as the workgroup name, a slash, then the domain.
    lblDomain->setText(vmq::WorkgroupName() + "/" + domain);
    lblComputerName->setText(vmq::ComputerName());
}
