/*
 * Builds the certificate page's widgets and keeps its view state. A tab bar sits over a stack of
 * five panels: four drive-file panels built alike, plus the panel for the own certificate. Below
 * them is the partner's certificate group. The Show and Set methods write the labels, indicators
 * and key text, and the Shown getters read some of that state back from the labels. Label clicks
 * are caught by event hooks, and button clicks go straight to the page's handlers.
 */
#include "mainwindow/pki/PkiPage.h"

#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/pki/PkiState.h"

#include "mainwindow/common/BgrColour.h"
#include "mainwindow/common/EventHook.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/common/NamedWidget.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextEdit>
#include <QVBoxLayout>

using vmq::named;

namespace {

// Shown when there is no own certificate; OwnCommonNameShown compares against this same text to
// report "none".
const QString kNoCertificate = QStringLiteral("KEIN Zertifikat vorhanden");
// Both indicator colours are BGR values passed through BgrColourName.
constexpr uint32_t kPresentColour = 13499563; // BGR
constexpr uint32_t kMissingColour = 6776828;

// The tab captions as the resource texts name them; a tab is recognised case-insensitively.
const char* const kTabCaptions[] = { "Signieren", "Signatur Prüfen", "Versand", "Empfang", "Zertifikat erstellen" };

// Besides the background, the "present" dynamic property records the state, so it can be queried
// or styled without parsing the style sheet.
void colour(QLabel* indicator, bool present)
{
    indicator->setStyleSheet(
        QString("background-color: %1;").arg(vmq::BgrColourName(present ? kPresentColour : kMissingColour)));
    indicator->setProperty("present", present);
}

QLabel* plainLabel(const char* name)
{
    // File names and certificate texts come from outside: never read as markup.
    auto* label = named(new QLabel(), name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Builds the tab bar, the panels and the partner group, then connects the buttons and shows the
// start state.
PkiPage::PkiPage(vmq::DriveEngine& engine, vmq::DriveOperations& drives, vmq::KeyArea& keys, vmq::DriveChooser& chooser,
    vmq::SlotChoice& slotChoice, vmq::MessageDialogs& messages, const vmq::ProgramOptions& options, QWidget* parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_drives(drives)
    , m_keys(keys)
    , m_chooser(chooser)
    , m_slotChoice(slotChoice)
    , m_messages(messages)
    , m_options(options)
    , m_pki(std::make_shared<PkiState>())
{
    setObjectName("pnlPKI");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    otsPKI = named(new QTabBar(), "otsPKI");
    // The second caption differs in case from kTabCaptions; otsPKITabClick compares without regard
    // to case, so it still finds its panel.
    for (const char* caption : { "Signieren", "Signatur prüfen", "Versand", "Empfang", "Zertifikat erstellen" })
        otsPKI->addTab(QString::fromUtf8(caption));
    column->addWidget(otsPKI);

    pnlPKIPages = named(new QStackedWidget(), "pnlPKIPages");
    pnlSignieren = buildFilePanel("pnlSignieren", "btnOpenVolumeToSign", "lblQuorVolumeName", "btnSign",
        "Laufwerk zum Signieren wählen...", "Signieren", lblQuorVolumeName, btnSign);
    pnlVerifySignature = buildFilePanel("pnlVerifySignature", "btnOpenVolumeToVerify", "lblVolumeToVerify",
        "btncheckSig", "Signiertes Laufwerk wählen...", "Signatur prüfen", lblVolumeToVerify, btncheckSig);
    pnlSendEncrypted = buildFilePanel("pnlSendEncrypted", "btnOpenVolumeToSend", "lblVolumetosend", "btnPrepareSend",
        "Laufwerk für den Versand wählen...", "Verschlüsseln", lblVolumetosend, btnPrepareSend);
    pnlReceiveEncrypted = buildFilePanel("pnlReceiveEncrypted", "btnSelectVolumeReceived", "lblVolumeReceived",
        "btnDecryptReceived", "Empfangenes Laufwerk wählen...", "Schlüssel auslesen!", lblVolumeReceived,
        btnDecryptReceived);
    pnlCreateKeyPair = buildCreatePanel();
    // The panels go into the stack in the same order as the tabs.
    for (QWidget* panel : { pnlSignieren, pnlVerifySignature, pnlSendEncrypted, pnlReceiveEncrypted, pnlCreateKeyPair })
        pnlPKIPages->addWidget(panel);
    column->addWidget(pnlPKIPages);
    column->addWidget(buildPartnerGroup());

    // The choose buttons are local to buildFilePanel and are found here by object name. This works
    // only after the stack joins this widget's layout above, which makes them descendants of the
    // page.
    connect(findChild<QPushButton*>("btnOpenVolumeToSign"), &QPushButton::clicked, this, &PkiPage::btnOpenVolumeToSignClick);
    connect(btnSign, &QPushButton::clicked, this, &PkiPage::btnSignClick);
    connect(findChild<QPushButton*>("btnOpenVolumeToVerify"), &QPushButton::clicked, this, &PkiPage::btnOpenVolumeToVerifyClick);
    connect(btncheckSig, &QPushButton::clicked, this, &PkiPage::btncheckSigClick);
    connect(findChild<QPushButton*>("btnOpenVolumeToSend"), &QPushButton::clicked, this, &PkiPage::btnOpenVolumeToSendClick);
    connect(btnPrepareSend, &QPushButton::clicked, this, &PkiPage::btnPrepareSendClick);
    connect(findChild<QPushButton*>("btnSelectVolumeReceived"), &QPushButton::clicked, this,
        &PkiPage::btnSelectVolumeReceivedClick);
    connect(btnDecryptReceived, &QPushButton::clicked, this, &PkiPage::btnDecryptReceivedClick);
    // Every change of tab, by mouse or keyboard, brings its panel.
    connect(otsPKI, &QTabBar::currentChanged, this, &PkiPage::otsPKITabClick);
    // The page starts with red indicators and no partner until a certificate is loaded.
    ShowNoCertificate();
    ShowNoPartner();
}

// Returns the new panel and hands back its file label and action button through the reference
// parameters. The choose button and label share the top row, with the action below. The label's
// column stretches to take the width, and the empty third row takes the spare height.
QWidget* PkiPage::buildFilePanel(const char* name, const char* chooseName, const char* labelName,
    const char* actionName, const QString& caption, const QString& actionCaption, QLabel*& label, QPushButton*& action)
{
    auto* panel = named(new QWidget(), name);
    auto* grid = new QGridLayout(panel);
    auto* choose = named(new QPushButton(caption), chooseName);
    label = plainLabel(labelName);
    label->setMinimumWidth(300);
    action = named(new QPushButton(actionCaption), actionName);
    // The action starts disabled; nothing in this file enables it.
    action->setEnabled(false);
    grid->addWidget(choose, 0, 0);
    grid->addWidget(label, 0, 1);
    grid->addWidget(action, 1, 0);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    return panel;
}

// Builds the panel for the own certificate: status head, key size choice, create button, key
// status, public key text and the four identity rows.
QWidget* PkiPage::buildCreatePanel()
{
    auto* panel = named(new QWidget(), "pnlCreateKeyPair");
    auto* grid = new QGridLayout(panel);
    Label42 = named(new QLabel("Eigenes Zertifikat:"), "Label42");
    indiMyCert = named(new QLabel(), "indiMyCert");
    indiMyCert->setFixedSize(16, 16);
    lblCertificateStatus = plainLabel("lblCertificateStatus");
    // The caption and the status text both open the same certificate information handler.
    clickable(Label42, &PkiPage::lblCertificateStatusClick);
    clickable(lblCertificateStatus, &PkiPage::lblCertificateStatusClick);
    rb1024 = named(new QRadioButton("1024 BIT"), "rb1024");
    rb2048 = named(new QRadioButton("2048 BIT"), "rb2048");
    auto* bits = new QButtonGroup(panel);
    bits->addButton(rb1024);
    bits->addButton(rb2048);
    // The button group keeps the two sizes exclusive; 2048 is the default, and ShortKeyChosen
    // reports rb1024.
    rb2048->setChecked(true);
    auto* btnSetTimeout = named(new QPushButton("Zertifikat erstellen"), "btnSetTimeout");
    auto* btnSavePublic = named(new QPushButton("Eigenen Öffentlichen Schlüssel speichern"), "btnSavePublic");
    lblKeyStatus = plainLabel("lblKeyStatus");
    mmoPublicKey = named(new QTextEdit(), "mmoPublicKey");
    mmoPublicKey->setReadOnly(true);
    mmoPublicKey->setAcceptRichText(false);
    mmoPublicKey->setLineWrapMode(QTextEdit::NoWrap);
    lblUserName = plainLabel("lblUserName");
    lblSID = plainLabel("lblSID");
    lblDomain = plainLabel("lblDomain");
    lblComputerName = plainLabel("lblComputerName");
    // The SID can be selected and copied with the mouse; the other identity labels cannot.
    lblSID->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* head = new QHBoxLayout();
    head->addWidget(indiMyCert);
    head->addWidget(Label42);
    head->addWidget(lblCertificateStatus, 1);
    grid->addLayout(head, 0, 0, 1, 3);
    grid->addWidget(rb1024, 1, 0);
    grid->addWidget(rb2048, 1, 1);
    grid->addWidget(btnSetTimeout, 1, 2);
    grid->addWidget(lblKeyStatus, 2, 0, 1, 3);
    grid->addWidget(mmoPublicKey, 3, 0, 1, 3);
    grid->addWidget(btnSavePublic, 4, 0, 1, 2);
    const std::pair<const char*, QLabel*> rows[] = { { "Benutzer:", lblUserName }, { "SID:", lblSID },
        { "Domäne:", lblDomain }, { "Computer:", lblComputerName } };
    // The identity rows fill rows 5 to 8, each caption in column 0 and its value spanning columns
    // 1 and 2.
    int row = 5;
    for (const auto& [caption, label] : rows) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption)), row, 0);
        grid->addWidget(label, row++, 1, 1, 2);
    }
    connect(btnSetTimeout, &QPushButton::clicked, this, &PkiPage::btnSetTimeoutClick);
    connect(btnSavePublic, &QPushButton::clicked, this, &PkiPage::btnSavePublicClick);
    return panel;
}

// Builds the partner group: indicator and common name on top, with load, clipboard import and save
// buttons below.
QWidget* PkiPage::buildPartnerGroup()
{
    auto* group = named(new QGroupBox("Öffentlicher Schlüssel Empfänger"), "grpPublicKey");
    auto* grid = new QGridLayout(group);
    indiPub = named(new QLabel(), "indiPub");
    indiPub->setFixedSize(16, 16);
    lblPubKey = plainLabel("lblPubKey");
    clickable(lblPubKey, &PkiPage::lblPubKeyClick);
    auto* btnLoadPublic = named(new QPushButton("Öffentlichen Schlüssel laden"), "btnLoadPublic");
    auto* FlatSpeedButton1 = named(new QPushButton("Zwischenablage"), "FlatSpeedButton1");
    FlatSpeedButton1->setToolTip("Öffentlichen Schlüssel aus Zwischenablage importieren");
    auto* btnSaveForeignPublicKey = named(new QPushButton("Fremden Öffentlichen Schlüssel speichern"),
        "btnSaveForeignPublicKey");
    auto* head = new QHBoxLayout();
    head->addWidget(indiPub);
    head->addWidget(lblPubKey, 1);
    grid->addLayout(head, 0, 0, 1, 3);
    grid->addWidget(btnLoadPublic, 1, 0);
    grid->addWidget(FlatSpeedButton1, 1, 1);
    grid->addWidget(btnSaveForeignPublicKey, 1, 2);
    connect(btnLoadPublic, &QPushButton::clicked, this, &PkiPage::btnLoadPublicClick);
    connect(FlatSpeedButton1, &QPushButton::clicked, this, &PkiPage::FlatSpeedButton1Click);
    connect(btnSaveForeignPublicKey, &QPushButton::clicked, this, &PkiPage::btnSaveForeignPublicKeyClick);
    return group;
}

// Makes a label act as a button. The hook consumes only mouse-button releases and runs the handler
// on this page; every other event passes on unhandled.
void PkiPage::clickable(QLabel* label, void (PkiPage::*handler)())
{
    label->setCursor(Qt::PointingHandCursor);
    new vmq::EventHook(label, [this, handler](QEvent* event) {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        (this->*handler)();
        return true;
    });
}

// Create and any other panel have no file label, so ChosenFile returns empty for them and
// SetChosenFile does nothing.
QLabel* PkiPage::FileLabel(Panel panel) const
{
    switch (panel) {
    case Panel::Sign: return lblQuorVolumeName;
    case Panel::Verify: return lblVolumeToVerify;
    case Panel::Send: return lblVolumetosend;
    case Panel::Receive: return lblVolumeReceived;
    default: return nullptr;
    }
}

QPushButton* PkiPage::ActionButton(Panel panel) const
{
    switch (panel) {
    case Panel::Sign: return btnSign;
    case Panel::Verify: return btncheckSig;
    case Panel::Send: return btnPrepareSend;
    case Panel::Receive: return btnDecryptReceived;
    default: return nullptr;
    }
}

QString PkiPage::ChosenFile(Panel panel) const
{
    QLabel* label = FileLabel(panel);
    return label ? label->text() : QString();
}

void PkiPage::SetChosenFile(Panel panel, const QString& file)
{
    if (QLabel* label = FileLabel(panel))
        label->setText(file);
}

// A negative index means no current tab. The panel is chosen by caption rather than by position,
// and a caption outside the five leaves the current panel showing.
void PkiPage::otsPKITabClick(int index)
{
    if (index < 0)
        return;
    const QString caption = otsPKI->tabText(index);
    QWidget* const panels[] = { pnlSignieren, pnlVerifySignature, pnlSendEncrypted, pnlReceiveEncrypted, pnlCreateKeyPair };
    for (int i = 0; i < 5; ++i) {
        if (caption.compare(QString::fromUtf8(kTabCaptions[i]), Qt::CaseInsensitive) == 0) {
            pnlPKIPages->setCurrentWidget(panels[i]);
            return;
        }
    }
}

// The panel is set directly as well, because setCurrentIndex emits currentChanged only when the
// index actually changes.
void PkiPage::ShowFirstTab()
{
    otsPKI->setCurrentIndex(0);
    pnlPKIPages->setCurrentWidget(pnlSignieren);
}

// Turns the indicator green, shows the common name in the status label and the certificate's text
// in the key box.
void PkiPage::ShowOwnCertificate(const QString& commonName, const QString& pem)
{
    colour(indiMyCert, true);
    lblCertificateStatus->setText(commonName);
    mmoPublicKey->setPlainText(pem);
}

void PkiPage::ShowNoCertificate()
{
    // The public key text is left as it is; ClearPublicKey empties it separately.
    colour(indiMyCert, false);
    lblCertificateStatus->setText(kNoCertificate);
}

void PkiPage::SetKeyStatus(const QString& text) { lblKeyStatus->setText(text); }

void PkiPage::ScrollPublicKeyToTop() { mmoPublicKey->verticalScrollBar()->setValue(0); }

void PkiPage::ClearPublicKey() { mmoPublicKey->clear(); }

bool PkiPage::ShortKeyChosen() const { return rb1024->isChecked(); }

QString PkiPage::OwnCommonNameShown() const
{
    const QString shown = lblCertificateStatus->text();
    // A certificate is taken as present whenever the label shows anything other than the
    // placeholder.
    return shown == kNoCertificate ? QString() : shown;
}

void PkiPage::ShowPartner(const QString& commonName, const QString& file)
{
    colour(indiPub, true);
    lblPubKey->setText(commonName);
    // Tool tips take markup on a guess: the file name is given as escaped text.
    lblPubKey->setToolTip(file.isEmpty() ? QString() : "<qt>" + file.toHtmlEscaped() + "</qt>");
}

void PkiPage::ShowNoPartner()
{
    colour(indiPub, false);
    // Clearing the text also makes PartnerCommonNameShown return empty.
    lblPubKey->clear();
    lblPubKey->setToolTip(QString());
}

QString PkiPage::PartnerCommonNameShown() const { return lblPubKey->text(); }

void PkiPage::ShowIdentity(const QString& sid)
{
    QString user, domain;
    vmq::CurrentUserAndDomain(user, domain);
    // The domain is shown as the workgroup, a slash and the domain: workgroup "W" with domain "D"
    // gives "W/D".
    ShowIdentity(user, sid, vmq::WorkgroupName() + "/" + domain, vmq::ComputerName());
}

void PkiPage::ShowIdentity(const QString& user, const QString& sid, const QString& domain, const QString& computer)
{
    lblUserName->setText(user);
    lblSID->setText(sid);
    lblDomain->setText(domain);
    lblComputerName->setText(computer);
}
