// The smart card: whether card support is on, the card key for opening and creating drives,
// and the card tools (personalise, clone, choose the reader).

#include "mainwindow/frame/Tfmmain.h"

#include "credentials/PasswordDlg.h"
#include "credentials/card/TfmCardPersonalize.h"
#include "credentials/card/TfmClone.h"
#include "credentials/card/TfmVelmorandeCard.h"
#include "credentials/card/VelmorandeCard.h"
#include "mainwindow/cards/CardArea.h"
#include "platform/DialogSeam.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace {

const char* const kCardItem = "Velmorande Card";

void setShown(QWidget* widget, bool shown)
{
    if (widget)
        widget->setVisible(shown);
}

} // namespace

vmq::TVelmorandeCard* Tfmmain::Card() const { return m_cardArea ? m_cardArea->Card() : nullptr; }

void Tfmmain::SetupSmartCardSupport() { InitSmartCardSupport(); }

void Tfmmain::InitSmartCardSupport()
{
    FCardSupport = false;
    for (const char* name : { "cbFirstSmartCard", "lblSmartCardReader", "btnSelectCardReader", "cbEmergencySmartCard" })
        setShown(findChild<QWidget*>(name), false);
    FKeyMaterial.forgetCardPin();
    if (!m_cardArea) {
        m_cardArea = std::make_unique<vmq::CardArea>(FServices.cardLibraryFolder);
        // The tool buttons are wired once; they look at the card support when pressed.
        if (auto* b = findChild<QPushButton*>("btnPersonalizeSmartCard"))
            connect(b, &QPushButton::clicked, this, &Tfmmain::btnPersonalizeSmartCardClick);
        if (auto* b = findChild<QPushButton*>("btnCopySmartCard"))
            connect(b, &QPushButton::clicked, this, &Tfmmain::btnCopySmartCardClick);
        if (auto* b = findChild<QPushButton*>("btnSelectCardReader"))
            connect(b, &QPushButton::clicked, this, &Tfmmain::btnSelectCardReaderClick);
    }
    FCardSupport = m_cardArea->InitSupport(FProgramFolder);
    vmq::TVelmorandeCard* card = Card();
    if (!FCardSupport || !card)
        return;
    if (auto* b = findChild<QPushButton*>("btnPersonalizeSmartCard"))
        b->setText("Velmorande Card personalisieren");
    if (auto* b = findChild<QPushButton*>("btnCopySmartCard"))
        b->setText("Velmorande Card klonen");
    if (auto* b = findChild<QPushButton*>("btnSelectCardReader"))
        b->setText("SmartCard Lesegerät auswählen");
    if (auto* c = findChild<QCheckBox*>("cbFirstSmartCard"))
        c->setText("Schlüssel zuerst auf Velmorande Card suchen?");
    if (auto* c = findChild<QCheckBox*>("cbEmergencySmartCard"))
        c->setText("Notaus bei Schließen mit Velmorande Card/Token");
    for (const char* name : { "cbFirstSmartCard", "lblSmartCardReader", "btnSelectCardReader", "cbEmergencySmartCard" })
        setShown(findChild<QWidget*>(name), true);
    BindCardEvents(true);
    const QString reader = QString::fromStdString(card->DefaultReaderName());
    if (auto* l = findChild<QLabel*>("lblSmartCardReader"))
        l->setText(reader);
    // The reader is opened now, so that its poll reports insertions and removals from the start.
    card->OpenReader(std::string());
}

void Tfmmain::BindCardEvents(bool bind)
{
    vmq::TVelmorandeCard* card = Card();
    if (!card)
        return;
    if (bind) {
        card->OnCardInserted = [this] { CardInsertedEvent(); };
        card->OnCardRemoved = [this] { CardRemovedEvent(); };
    } else {
        card->OnCardInserted = nullptr;
        card->OnCardRemoved = nullptr;
    }
}

void Tfmmain::CardInsertedEvent()
{
    FCardPresent = true;
    CardInserted();
}

void Tfmmain::CardRemovedEvent()
{
    FCardPresent = false;
    FKeyMaterial.forgetCardPin();
    CardRemoved();
}

void Tfmmain::ShowCardReaderState()
{
    vmq::TVelmorandeCard* card = Card();
    if (!card)
        return;
    m_cardArea->ApplyChannelKey(FSettings.get());
    const std::string reader = card->DefaultReaderName();
    if (FCardSupport && card->CardPresent())
        FCardPresent = true;
    else if (FCardSupport && reader.empty())
        FCardSupport = false;
    m_cardArea->SetSupport(FCardSupport);
    const bool readers = card->ReaderCount() >= 1;
    if (auto* l = findChild<QLabel*>("lblSmartCardReader")) {
        l->setText(QString::fromStdString(reader));
        l->setVisible(readers);
    }
    setShown(findChild<QWidget*>("btnSelectCardReader"), readers);
    setShown(findChild<QWidget*>("cbFirstSmartCard"), FCardSupport);
    BindCardEvents(FCardSupport);
    if (!FCardSupport) {
        for (const char* name : { "cbAdminSchutz", "cbNeuerSchutz", "cbGeheimContainerSchutz" }) {
            if (auto* combo = findChild<QComboBox*>(name)) {
                const int index = combo->findText(kCardItem);
                if (index >= 0)
                    combo->removeItem(index);
            }
        }
    }
    for (const char* name : { "rbSmartCard", "btnPersonalizeSmartCard", "btnCopySmartCard" })
        setShown(findChild<QWidget*>(name), FCardSupport);
    setShown(findChild<QWidget*>("cbEmergencySmartCard"), FCardSupport || FTokenSupport);
}

void Tfmmain::DisconnectCard()
{
    if (m_cardArea)
        m_cardArea->Disconnect();
}

bool Tfmmain::GetCardKey(bool opening)
{
    vmq::TVelmorandeCard* card = Card();
    if (!card)
        return false;
    m_cardArea->ApplyChannelKey(FSettings.get());
    vmq::SecureString pin = FKeyMaterial.rememberedCardPin();
    vmq::SecureString key = vmq::ReadCardKeyWithDialog(this, *card, "Velmorande Card einlesen", !opening, pin);
    if (pin.empty())
        FKeyMaterial.forgetCardPin();
    else
        FKeyMaterial.rememberCardPin(pin.view());
    if (key.empty())
        return false;
    FKeyMaterial.setCurrentKey(key.view().substr(0, vmq::TVelmorandeCard::kKeyLength));
    return true;
}

void Tfmmain::HandCardToPasswordDialog(vmq::TPasswordDlg& dialog)
{
    vmq::TVelmorandeCard* card = Card();
    if (!card)
        return;
    m_cardArea->ApplyChannelKey(FSettings.get());
    if (FKeyMaterial.hasRememberedCardPin()) {
        vmq::SecureString pin = FKeyMaterial.rememberedCardPin();
        dialog.SetCardPin(pin.view());
    }
    dialog.SetCard(card);
    vmq::TPasswordKeySources sources = vmq::PasswordKeySources();
    if (!sources.ReadCard) {
        sources.ReadCard = [](QWidget* parent, vmq::TVelmorandeCard& c, vmq::SecureString& pin) {
            return vmq::ReadCardKeyWithDialog(parent, c, "SmartCard einlesen", false, pin);
        };
    }
    dialog.SetKeySources(std::move(sources));
}

void Tfmmain::btnPersonalizeSmartCardClick()
{
    vmq::TVelmorandeCard* card = Card();
    if (!card)
        return;
    m_cardArea->ApplyChannelKey(FSettings.get());
    vmq::TfmCardPersonalize form(this);
    form.AttachCard(*card);
    vmq::execDialog(form);
}

void Tfmmain::btnCopySmartCardClick()
{
    vmq::TVelmorandeCard* card = Card();
    if (!FCardSupport || !card)
        return;
    m_cardArea->ApplyChannelKey(FSettings.get());
    vmq::TfmClone form(this);
    form.AttachCard(*card);
    vmq::execDialog(form);
}

void Tfmmain::btnSelectCardReaderClick()
{
    vmq::TVelmorandeCard* card = Card();
    if (!card)
        return;
    auto* label = findChild<QLabel*>("lblSmartCardReader");
    const bool chosen = card->SelectReader();
    if (label)
        label->setText(chosen ? QString::fromStdString(card->DefaultReaderName()) : QString("Kein Leser ausgewählt"));
    ShowInfoMessage("Die Änderungen werden erst nach einem Neustart von Velmorande Quor wirksam!");
}
