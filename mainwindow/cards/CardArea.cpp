/*
 * Manages the smart-card reader for the main window: it owns the card object, decides whether card
 * support is on, and shows or hides the window's card controls. It finds those controls by object
 * name under the desktop's dialog parent. InitSmartCardSupport sets support up and wires the
 * card's insert and remove callbacks to the cardInserted and cardRemoved signals. Before each card
 * use the channel key is applied, taken from the settings or from the card class's default. The
 * remembered card PIN lives in the shared KeyMaterial: it is dropped on re-initialisation and on
 * removal, and updated after each read.
 */
#include "mainwindow/cards/CardArea.h"
#include "mainwindow/common/MessageDialogs.h"
#include "platform/FailureLog.h"

#include "credentials/PasswordDlg.h"
#include "credentials/card/TfmCardPersonalize.h"
#include "credentials/card/TfmClone.h"
#include "credentials/card/TfmVelmorandeCard.h"
#include "credentials/card/VelmorandeCard.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/services/Desktop.h"
#include "mainwindow/services/RunState.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"

#include <QByteArray>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

namespace vmq {

namespace {

const char* const kCardItem = "Velmorande Card";
// These controls are hidden at the start of InitSmartCardSupport and shown again only once support
// is confirmed.
const char* const kCardOptions[] = { "cbFirstSmartCard", "lblSmartCardReader", "btnSelectCardReader", "cbEmergencySmartCard" };

} // namespace

CardArea::CardArea(const RunState& run, KeyMaterial& keys, Desktop& desktop, vmq::MessageDialogs& messages,
    std::string libraryFolder, QObject* parent)
    : QObject(parent)
    , m_run(run)
    , m_keys(keys)
    , m_desktop(desktop)
    , m_messages(messages)
    , FLibraryFolder(std::move(libraryFolder))
{
}

CardArea::~CardArea() = default;

// Returns null when there is no dialog parent or no child of that name, so setShown and the casts
// below then do nothing.
QWidget* CardArea::control(const char* objectName) const
{
    QWidget* window = m_desktop.DialogParent();
    return window ? window->findChild<QWidget*>(objectName) : nullptr;
}

void CardArea::setShown(const char* name, bool shown)
{
    if (QWidget* widget = control(name))
        widget->setVisible(shown);
}

// Support needs all four: the card object constructed, no NoSmartCard.txt in the program folder, a
// loaded driver, and at least one reader with a non-empty default name. An exception is logged and
// leaves no card object. When a later check fails, the object is kept while FSupport is false.
bool CardArea::InitSupport(const QString& programFolder)
{
    FSupport = false;
    try {
        FCard = std::make_unique<TVelmorandeCard>(FLibraryFolder);
        FSupport = true;
        if (QFileInfo::exists(programFolder + "/NoSmartCard.txt"))
            FSupport = false;
        if (FSupport)
            FSupport = FCard->DriverLoaded();
        if (FSupport)
            FSupport = FCard->ReaderCount() >= 1 && !FCard->DefaultReaderName().empty();
    } catch (...) {
        vmq::LogCaughtException("loading the card reader support");
        FSupport = false;
        FCard.reset();
    }
    return FSupport;
}

void CardArea::InitSmartCardSupport()
{
    FSupport = false;
    for (const char* name : kCardOptions)
        setShown(name, false);
    // The PIN is forgotten before support is checked again.
    m_keys.forgetCardPin();
    InitSupport(m_run.ProgramFolder());
    if (!FSupport || !FCard)
        return;
    if (auto* b = qobject_cast<QPushButton*>(control("btnPersonalizeSmartCard")))
        b->setText("Velmorande Card personalisieren");
    if (auto* b = qobject_cast<QPushButton*>(control("btnCopySmartCard")))
        b->setText("Velmorande Card klonen");
    if (auto* b = qobject_cast<QPushButton*>(control("btnSelectCardReader")))
        b->setText("SmartCard Lesegerät auswählen");
    if (auto* c = qobject_cast<QCheckBox*>(control("cbFirstSmartCard")))
        c->setText("Schlüssel zuerst auf Velmorande Card suchen?");
    if (auto* c = qobject_cast<QCheckBox*>(control("cbEmergencySmartCard")))
        c->setText("Notaus bei Schließen mit Velmorande Card/Token");
    for (const char* name : kCardOptions)
        setShown(name, true);
    // The callbacks capture this and are bound only after support is confirmed.
    BindCardEvents(true);
    if (auto* l = qobject_cast<QLabel*>(control("lblSmartCardReader")))
        l->setText(QString::fromStdString(FCard->DefaultReaderName()));
    // The reader is opened now, so that its poll reports insertions and removals from the start.
    (void)FCard->OpenReader(std::string());
}

void CardArea::BindCardEvents(bool bind)
{
    if (!FCard)
        return;
    if (bind) {
        FCard->OnCardInserted = [this] { CardInsertedEvent(); };
        FCard->OnCardRemoved = [this] { CardRemovedEvent(); };
    } else {
        FCard->OnCardInserted = nullptr;
        FCard->OnCardRemoved = nullptr;
    }
}

void CardArea::CardInsertedEvent()
{
    FPresent = true;
    emit cardInserted();
}

void CardArea::CardRemovedEvent()
{
    FPresent = false;
    m_keys.forgetCardPin();
    emit cardRemoved();
}

void CardArea::ShowCardReaderState()
{
    if (!FCard)
        return;
    ApplyChannelKey();
    const std::string reader = FCard->DefaultReaderName();
    // A present card sets FPresent. Readers without a default name turn support off, which also
    // removes the card item from the three protection choices below.
    if (FSupport && FCard->CardPresent())
        FPresent = true;
    else if (FSupport && reader.empty())
        FSupport = false;
    const bool readers = FCard->ReaderCount() >= 1;
    if (auto* l = qobject_cast<QLabel*>(control("lblSmartCardReader"))) {
        l->setText(QString::fromStdString(reader));
        l->setVisible(readers);
    }
    setShown("btnSelectCardReader", readers);
    setShown("cbFirstSmartCard", FSupport);
    BindCardEvents(FSupport);
    if (!FSupport) {
        for (const char* name : { "cbAdminSchutz", "cbNeuerSchutz", "cbGeheimContainerSchutz" }) {
            if (auto* combo = qobject_cast<QComboBox*>(control(name))) {
                const int index = combo->findText(kCardItem);
                if (index >= 0)
                    combo->removeItem(index);
            }
        }
    }
    for (const char* name : { "rbSmartCard", "btnPersonalizeSmartCard", "btnCopySmartCard" })
        setShown(name, FSupport);
    // The emergency option stays visible without card support when m_token is set and reports
    // support.
    setShown("cbEmergencySmartCard", FSupport || (m_token && m_token->Support()));
}

void CardArea::ApplyChannelKey()
{
    if (!FCard)
        return;
    std::string key = TVelmorandeCard::DefaultChannelKey();
    if (const IniFile* settings = m_run.Settings()) {
        const QString hex = settings->readString("SmartCard", "ChannelKey").trimmed();
        // QByteArray::fromHex skips invalid characters, so 32 characters containing a non-hex pair
        // decode to fewer than 16 bytes and are rejected. The round-trip comparison ignores letter
        // case.
        const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
        // A malformed setting keeps the build's key rather than a key no card holds.
        if (hex.size() == 32 && bytes.size() == 16 && bytes.toHex().toUpper() == hex.toUpper().toLatin1())
            key.assign(bytes.constData(), 16);
    }
    FCard->SetChannelKey(key);
}

void CardArea::Disconnect()
{
    if (!FCard)
        return;
    if (FCard->Connected())
        FCard->Disconnect();
    if (FCard->ReaderOpen())
        (void)FCard->CloseReader();
}

// Succeeds only if a connection can be made, and disconnects again straight away.
bool CardArea::ConnectForEvents()
{
    if (!FCard || !FCard->Connect())
        return false;
    FCard->Disconnect();
    return true;
}

// The remembered PIN goes in and whatever the dialog leaves comes back: an empty PIN is forgotten,
// any other is remembered. Only the first kKeyLength characters of the read key become the current
// key. An empty key returns false and leaves the current key untouched.
bool CardArea::ReadCardKey(bool opening)
{
    if (!FCard)
        return false;
    ApplyChannelKey();
    KeyMaterial& keys = m_keys;
    SecureString pin = keys.rememberedCardPin();
    SecureString key = ReadCardKeyWithDialog(m_desktop.DialogParent(), *FCard, "Velmorande Card einlesen", !opening, pin);
    if (pin.empty())
        keys.forgetCardPin();
    else
        keys.rememberCardPin(pin.view());
    if (key.empty())
        return false;
    keys.setCurrentKey(key.view().substr(0, TVelmorandeCard::kKeyLength));
    return true;
}

void CardArea::HandCardToPasswordDialog(TPasswordDlg& dialog)
{
    if (!FCard)
        return;
    ApplyChannelKey();
    KeyMaterial& keys = m_keys;
    if (keys.hasRememberedCardPin()) {
        SecureString pin = keys.rememberedCardPin();
        dialog.SetCardPin(pin.view());
    }
    dialog.SetCard(FCard.get());
    TPasswordKeySources sources = PasswordKeySources();
    // A default card reader is installed only when PasswordKeySources provides none.
    if (!sources.ReadCard) {
        sources.ReadCard = [](QWidget* parent, TVelmorandeCard& c, SecureString& pin) {
            return ReadCardKeyWithDialog(parent, c, "SmartCard einlesen", false, pin);
        };
    }
    dialog.SetKeySources(std::move(sources));
}

void CardArea::btnPersonalizeSmartCardClick()
{
    if (!FCard)
        return;
    ApplyChannelKey();
    TfmCardPersonalize form(m_desktop.DialogParent());
    form.AttachCard(*FCard);
    execDialog(form);
}

void CardArea::btnCopySmartCardClick()
{
    // Cloning also needs card support, while personalising needs only the card object.
    if (!FSupport || !FCard)
        return;
    ApplyChannelKey();
    TfmClone form(m_desktop.DialogParent());
    form.AttachCard(*FCard);
    execDialog(form);
}

void CardArea::btnSelectCardReaderClick()
{
    if (!FCard)
        return;
    auto* label = qobject_cast<QLabel*>(control("lblSmartCardReader"));
    const bool chosen = FCard->SelectReader();
    if (label)
        label->setText(chosen ? QString::fromStdString(FCard->DefaultReaderName()) : QString("Kein Leser ausgewählt"));
    // The restart notice is shown whether or not a reader was chosen.
    m_messages.ShowInfoMessage("Die Änderungen werden erst nach einem Neustart von Velmorande Quor wirksam!");
}

} // namespace vmq
