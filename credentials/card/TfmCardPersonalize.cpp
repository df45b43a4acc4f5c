/*
 * A tool dialog for a smart card's owner data, PIN, master PIN and master functions. AttachCard
 * borrows the card's insert and remove events through CardReaderLink. RefreshPages reads the PIN
 * state, the verification flags and the owner fields, then enables the edits and buttons to match.
 * The button handlers talk to the card, report through the status bar or message boxes, and most
 * end with RefreshPages. CardRemoved greys everything out until an insertion reconnects. FCard is
 * a raw pointer, and the destructor's Release still calls into the card.
 */
#include "credentials/card/TfmCardPersonalize.h"
#include "platform/FailureLog.h"

#include "platform/DialogSeam.h"
#include "core/TextHelpers.h"

#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vmq {

namespace {

// Colour names as the form designer writes them; SetStatusBar converts them for the label.
QString green(const QString& text) { return "<font color=\"clgreen\"><b>" + text + "</b></font>"; }
QString red(const QString& text) { return "<font color=\"clred\"><b>" + text + "</b></font>"; }

// The order in which the fields are read and written.
constexpr TVelmorandeCard::OwnerField kOwnerOrder[] = { TVelmorandeCard::Surname, TVelmorandeCard::GivenName,
    TVelmorandeCard::Street, TVelmorandeCard::Postcode, TVelmorandeCard::Town, TVelmorandeCard::Telephone,
    TVelmorandeCard::Cellphone, TVelmorandeCard::Fax, TVelmorandeCard::Company, TVelmorandeCard::Department,
    TVelmorandeCard::Email, TVelmorandeCard::Internet, TVelmorandeCard::Info, TVelmorandeCard::Id };

// Indexed by the OwnerField value in buildOwnerPage, not by position in kOwnerOrder.
const char* const kOwnerNames[] = { "edtGivenName", "edtSurname", "edtStreet", "edtPostcode", "edtTown",
    "edtTelephone", "edtCellphone", "edtFax", "edtCompany", "edtDepartment", "edtEmail", "edtInternet", "edtInfo",
    "edtID" };

// Indexed by the pager's tab index 0..3; pagerChange guards the range.
const QString kPageDetails[] = { "Informationen über den Velmorande Card Besitzer", "PIN festlegen/ändern",
    "Master-PIN setzen/ändern", "Funktionen gebunden an Master-PIN" };
const QString kPageHelp[] = {
    "Die Nutzerdaten können mit einer Master-PIN vor Veränderung geschützt werden. Für die Funktion der Karte werden sie nicht benötigt.",
    "Die PIN schützt den Schlüssel auf der Karte und wird abgefragt, wann immer eine Anwendung die Karte nutzt. Sie darf bis zu 20 Zeichen lang sein. "
    "Ist keine PIN vorhanden, bleibt das Feld der aktuellen PIN leer. Eine PIN entfernen Sie, indem Sie die aktuelle PIN angeben und beide neuen Felder leer lassen. "
    "Eine PIN ist nicht zwingend.",
    "Die Master-PIN sichert die Masterfunktionen (Schlüssel löschen, Nutzerdaten ändern). Sie darf bis zu 20 Zeichen lang sein. "
    "Ist keine Master-PIN vorhanden, bleibt das Feld der aktuellen Master-PIN leer. Eine Master-PIN ist nicht zwingend.",
    "<b>Info schützen</b> schützt die Nutzerdaten vor Veränderung. <b>Karte löschen</b> löscht alle Schlüssel auf der Karte.",
};

// Up to 20 characters, as the PIN help text says, and masked from the start.
QLineEdit* pinEdit(const char* name)
{
    auto* e = new QLineEdit;
    e->setObjectName(name);
    e->setMaxLength(20);
    e->setEchoMode(QLineEdit::Password);
    return e;
}

// PINs and owner fields go to the card as UTF-8 bytes. viewOf only borrows them, so the QByteArray
// must outlive the card call.
QByteArray bytesOf(const QLineEdit* edit) { return edit->text().toUtf8(); }
std::string_view viewOf(const QByteArray& b) { return std::string_view(b.constData(), static_cast<size_t>(b.size())); }

void errorBox(const QString& text)
{
    CardMessage(static_cast<int>(MessageKind::Error), TfmCardPersonalize::Title(), text, mbOK);
}

void infoBox(const QString& text)
{
    CardMessage(static_cast<int>(MessageKind::Information), TfmCardPersonalize::Title(), text, mbOK);
}

} // namespace

const QString& TfmCardPersonalize::Title()
{
    static const QString title = "Velmorande Quor SmartCard Personalisieren";
    return title;
}

TfmCardPersonalize::TfmCardPersonalize(QWidget* parent)
    : QDialog(parent, Qt::Tool)
{
    setObjectName("fmCardPersonalize");
    setWindowTitle("Velmorande Card Personalisieren");
    setMinimumSize(560, 460);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel("<b>Velmorande Card</b>", this);
    lblDetails = new QLabel(this);
    lblDetails->setObjectName("lblDetails");
    layout->addWidget(title);
    layout->addWidget(lblDetails);
    pager = new QTabWidget(this);
    pager->setObjectName("pager");
    pager->addTab(buildOwnerPage(), "Nutzer");
    pager->addTab(buildPinPage(), "PIN");
    pager->addTab(buildMasterPage(), "Master-PIN");
    pager->addTab(buildMasterFunctionsPage(), "Masterfunktionen");
    layout->addWidget(pager, 1);
    stInfo = new QLabel(this);
    stInfo->setObjectName("stInfo");
    stInfo->setTextFormat(Qt::RichText);
    stInfo->setWordWrap(true);
    layout->addWidget(stInfo);
    btnClose = new QPushButton("Beenden", this);
    btnClose->setObjectName("FlatButton1");
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    closeRow->addWidget(btnClose);
    layout->addLayout(closeRow);
    auto* status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    status->addWidget(new QLabel(status));
    lblStatusBar = new QLabel(status);
    lblStatusBar->setObjectName("lblStatusBar");
    lblStatusBar->setTextFormat(Qt::RichText);
    status->addWidget(lblStatusBar, 1);
    layout->addWidget(status);

    // The build functions above create the buttons, so these connects must come after the pages
    // are built.
    connect(pager, &QTabWidget::currentChanged, this, &TfmCardPersonalize::pagerChange);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnStorePersonData1, &QPushButton::clicked, this, &TfmCardPersonalize::btnStorePersonDataClick);
    connect(btnStorePersonData2, &QPushButton::clicked, this, &TfmCardPersonalize::btnStorePersonDataClick);
    connect(Button1, &QPushButton::clicked, this, &TfmCardPersonalize::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfmCardPersonalize::Button2Click);
    connect(btnSetCurrentMaster, &QPushButton::clicked, this, &TfmCardPersonalize::btnSetCurrentMasterClick);
    connect(btnProtectUserInfo, &QPushButton::clicked, this, &TfmCardPersonalize::btnProtectUserInfoClick);
    connect(btnDeleteKeys, &QPushButton::clicked, this, &TfmCardPersonalize::btnDeleteKeysClick);
    connect(btnReset, &QPushButton::clicked, this, &TfmCardPersonalize::btnResetClick);
    // The tag picks which trio of edits the "*" button toggles.
    connect(btnShowPin, &QPushButton::clicked, this, [this] { Button6Click(1); });
    connect(btnShowMasterPin, &QPushButton::clicked, this, [this] { Button6Click(2); });
}

// Gives the card events back before the members go away, so the card no longer calls into this
// window.
TfmCardPersonalize::~TfmCardPersonalize() { FLink.Release(); }

QWidget* TfmCardPersonalize::buildOwnerPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    pagerOwner = new QTabWidget(page);
    pagerOwner->setObjectName("pagerOwner");
    // Creates one disabled edit per field, limited to the card field's length, and stores it in
    // FOwnerEdits under the field value. The save button starts disabled until RefreshPages
    // enables it.
    auto makePage = [this](std::initializer_list<TVelmorandeCard::OwnerField> fields, QPushButton*& save, const char* saveName) {
        auto* sub = new QWidget;
        auto* form = new QFormLayout(sub);
        for (TVelmorandeCard::OwnerField f : fields) {
            auto* edit = new QLineEdit(sub);
            edit->setObjectName(kOwnerNames[f]);
            edit->setMaxLength(TVelmorandeCard::OwnerFieldSpec(f).length);
            edit->setEnabled(false);
            FOwnerEdits[f] = edit;
            form->addRow(QString::fromUtf8(TVelmorandeCard::OwnerFieldSpec(f).label), edit);
        }
        save = new QPushButton("Nutzerdaten speichern", sub);
        save->setObjectName(saveName);
        save->setEnabled(false);
        form->addRow(QString(), save);
        return sub;
    };
    using C = TVelmorandeCard;
    // The two tabs split the 14 fields 5 and 9. Every field must appear on one tab, since
    // RefreshPages and SaveOwnerData use FOwnerEdits for all of kOwnerOrder.
    pagerOwner->addTab(makePage({ C::GivenName, C::Surname, C::Street, C::Postcode, C::Town }, btnStorePersonData1,
                           "btnStorePersonData1"), "Adresse");
    pagerOwner->addTab(makePage({ C::Company, C::Department, C::Telephone, C::Fax, C::Cellphone, C::Email,
                                    C::Internet, C::Id, C::Info }, btnStorePersonData2, "btnStorePersonData2"),
        "Sonstiges");
    layout->addWidget(pagerOwner);
    lblMasterpininfo = new QLabel("zum Ändern ist die Master PIN nötig", page);
    lblMasterpininfo->setObjectName("lblMasterpininfo");
    lblMasterpininfo->setStyleSheet("color: red");
    layout->addWidget(lblMasterpininfo);
    return page;
}

QWidget* TfmCardPersonalize::buildPinPage()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    lblPinSchutz = new QLabel(page);
    lblPinSchutz->setObjectName("lblPinSchutz");
    lblPinSchutz->setWordWrap(true);
    form->addRow(lblPinSchutz);
    edtPIN = pinEdit("edtPIN");
    lblNoPin = new QLabel("Keine aktuelle PIN vorhanden", page);
    lblNoPin->setObjectName("lblNoPin");
    auto* current = new QHBoxLayout;
    current->addWidget(edtPIN);
    current->addWidget(lblNoPin);
    form->addRow("PIN - aktuell", current);
    edtp1 = pinEdit("edtp1");
    edtp2 = pinEdit("edtp2");
    form->addRow("PIN - neu", edtp1);
    form->addRow("PIN - neu (Wdh.)", edtp2);
    btnShowPin = new QPushButton("*", page);
    btnShowPin->setObjectName("btnShowPin");
    Button1 = new QPushButton("PIN Festlegen/Ändern", page);
    Button1->setObjectName("Button1");
    auto* row = new QHBoxLayout;
    row->addWidget(btnShowPin);
    row->addStretch();
    row->addWidget(Button1);
    form->addRow(row);
    return page;
}

QWidget* TfmCardPersonalize::buildMasterPage()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    lblMasterPin = new QLabel(page);
    lblMasterPin->setObjectName("lblMasterPin");
    lblMasterPin->setWordWrap(true);
    form->addRow(lblMasterPin);
    edtMasterPIN = pinEdit("edtMasterPIN");
    btnSetCurrentMaster = new QPushButton("Aktuelle Master-PIN setzen", page);
    btnSetCurrentMaster->setObjectName("btnSetCurrentMaster");
    lblNoMasterPin = new QLabel("Keine aktuelle Master-PIN vorhanden", page);
    lblNoMasterPin->setObjectName("lblNoMasterPin");
    auto* current = new QHBoxLayout;
    current->addWidget(edtMasterPIN);
    current->addWidget(btnSetCurrentMaster);
    current->addWidget(lblNoMasterPin);
    form->addRow("Master-PIN aktuell", current);
    edtm1 = pinEdit("edtm1");
    edtm2 = pinEdit("edtm2");
    form->addRow("Master-PIN neu", edtm1);
    form->addRow("Master-PIN neu (Wdh.)", edtm2);
    btnShowMasterPin = new QPushButton("*", page);
    btnShowMasterPin->setObjectName("btnShowMasterPin");
    Button2 = new QPushButton("Master-PIN Festlegen/Ändern", page);
    Button2->setObjectName("Button2");
    auto* row = new QHBoxLayout;
    row->addWidget(btnShowMasterPin);
    row->addStretch();
    row->addWidget(Button2);
    form->addRow(row);
    return page;
}

QWidget* TfmCardPersonalize::buildMasterFunctionsPage()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    // Each master function starts disabled; RefreshPages enables it only once the master PIN is
    // verified.
    auto add = [&](QPushButton*& button, const char* name, const QString& caption, const QString& help) {
        button = new QPushButton(caption, page);
        button->setObjectName(name);
        button->setEnabled(false);
        auto* label = new QLabel(help, page);
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        form->addRow(button, label);
    };
    add(btnProtectUserInfo, "btnProtectUserInfo", "Schutz aktivieren",
        "Schützt die Nutzerdaten mit der Master-PIN vor Veränderung.");
    add(btnDeleteKeys, "btnDeleteKeys", "Karte löschen",
        "Löscht den Schlüssel und die Nutzerdaten der Karte und entfernt die Master-PIN.");
    add(btnReset, "btnReset", "PIN-Fehler zurücksetzen",
        "Hebt die Sperre der Karte nach dreimaliger falscher PIN-Eingabe auf.");
    return page;
}

QString TfmCardPersonalize::StatusBarText() const { return FStatusHtml; }

void TfmCardPersonalize::SetStatusBar(const QString& html)
{
    // The unconverted text is kept, so StatusBarText returns it as it was set.
    FStatusHtml = html;
    // The texts name their colours as the form designer does; the label needs HTML names.
    QString shown = html;
    lblStatusBar->setText(vmq::WithQtColours(shown));
}

void TfmCardPersonalize::AttachCard(TVelmorandeCard& card)
{
    FCard = &card;
    // An exception from attaching is logged and shown as an initialisation failure; the rest of
    // the setup still runs.
    try {
        const CardReaderLink::Outcome outcome = FLink.Attach(
            card, [this] { CardInserted(); }, [this] { CardRemoved(); },
            [this] { SetStatusBar(green("Verbindung zum SmartCard-Leser hergestellt")); });
        switch (outcome) {
        case CardReaderLink::NoDriver: SetStatusBar(red("Fehler beim Initialisieren")); break;
        case CardReaderLink::NoReader: SetStatusBar(green("Es wurde kein PC/SC - Kartenleser gefunden")); break;
        case CardReaderLink::NoCard: SetStatusBar(red("Bitte Karte einlegen")); break;
        // Only a card that is already connected fills the pages here; otherwise CardInserted does
        // it later.
        case CardReaderLink::CardConnected: RefreshPages(); break;
        }
    } catch (...) {
        vmq::LogCaughtException("initialising the card reader");
        SetStatusBar(red("Fehler beim Initialisieren"));
    }
    // Setting tab 0 emits nothing when it is already current, so the texts are set directly.
    pager->setCurrentIndex(0);
    pagerChange(0);
    // All PIN edits start masked, whatever state the "*" buttons left them in.
    for (QLineEdit* e : { edtPIN, edtp1, edtp2, edtMasterPIN, edtm1, edtm2 }) {
        e->setFont(QFont("Tahoma"));
        e->setEchoMode(QLineEdit::Password);
    }
}

void TfmCardPersonalize::SetOwnerEditsEnabled(bool enabled)
{
    for (QLineEdit* e : FOwnerEdits) {
        e->setEnabled(enabled);
        // Grey text marks the edits the user may not change.
        e->setStyleSheet(enabled ? "color: black" : "color: grey");
    }
    btnStorePersonData1->setEnabled(enabled);
    btnStorePersonData2->setEnabled(enabled);
}

void TfmCardPersonalize::SetOwnerPagesEnabled(bool enabled)
{
    for (int i = 0; i < pagerOwner->count(); ++i)
        pagerOwner->widget(i)->setEnabled(enabled);
}

void TfmCardPersonalize::SetProtectButtonOn(bool protectOn)
{
    // True means protection is off now and the button turns it on; btnProtectUserInfoClick reads
    // it to know which way to switch.
    FProtectSwitchesOn = protectOn;
    btnProtectUserInfo->setText(protectOn ? "Schutz aktivieren" : "Schutz deaktivieren");
}

void TfmCardPersonalize::RefreshPages()
{
    // The master functions are disabled first, so a missing or disconnected card leaves them off.
    btnProtectUserInfo->setEnabled(false);
    btnDeleteKeys->setEnabled(false);
    btnReset->setEnabled(false);
    if (!FCard || !FCard->Connected())
        return;
    SetOwnerPagesEnabled(true);
    SetStatusBar(green("Karte verfügbar"));
    bool answer = false;
    // The return value says whether the query worked, and `answer` holds the result. When the
    // query fails, the PIN widgets keep their previous state.
    if (FCard->HasPin(answer)) {
        FHasPin = answer;
        lblPinSchutz->setText(FHasPin
                ? "Die Karte wird durch PIN geschützt, zum Ändern müssen Sie die aktuelle PIN angeben"
                : "Die Karte ist zur Zeit nicht durch eine PIN geschützt.");
        edtPIN->setVisible(FHasPin);
        edtPIN->clear();
        edtPIN->setEnabled(FHasPin);
        lblNoPin->setVisible(!FHasPin);
    }
    if (FCard->HasMasterPin(answer)) {
        FHasMasterPin = answer;
        lblMasterPin->setText(FHasMasterPin
                ? "Die Karte ist mit Master-PIN geschützt. Sie müssen die aktuelle Master-PIN setzen"
                : "Die Karte ist nicht mit Master-PIN geschützt.");
        btnSetCurrentMaster->setVisible(FHasMasterPin);
        edtMasterPIN->setVisible(FHasMasterPin);
        lblNoMasterPin->setVisible(!FHasMasterPin);
    }
    // A card that does not answer counts as not verified and not protected.
    FMasterVerified = FPinVerified = FInfoProtected = false;
    (void)FCard->MasterPinVerified(FMasterVerified);
    (void)FCard->PinVerified(FPinVerified);
    (void)FCard->InfoProtected(FInfoProtected);
    for (TVelmorandeCard::OwnerField f : kOwnerOrder) {
        std::string text;
        // A field that fails to read keeps its previous text.
        if (FCard->ReadOwnerField(f, text))
            FOwnerEdits[f]->setText(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
    }
    // For example, protected and unverified gives false; unprotected gives true whatever the
    // master PIN state.
    const bool editable = !FInfoProtected || FMasterVerified;
    SetOwnerEditsEnabled(editable);
    lblMasterpininfo->setText(editable ? QString() : QString("Zum Ändern bitte Master Pin eingeben!"));
    lblMasterPin->setStyleSheet(FMasterVerified ? "color: green" : "color: red");
    btnDeleteKeys->setEnabled(FMasterVerified);
    btnReset->setEnabled(FMasterVerified);
    // Protection can be switched only when a master PIN exists and has been verified.
    btnProtectUserInfo->setEnabled(FHasMasterPin && FMasterVerified);
    SetProtectButtonOn(!FInfoProtected);
}

bool TfmCardPersonalize::SaveOwnerData(const QString& message)
{
    bool allWritten = true;
    QString firstFailure;
    // Every field is written even after a failure, and only the card's status text from the first
    // failure is kept. With no card, every write counts as failed and no box appears, because
    // firstFailure stays empty.
    for (TVelmorandeCard::OwnerField f : kOwnerOrder) {
        const QByteArray text = FOwnerEdits[f]->text().toUtf8();
        if (!FCard || !FCard->WriteOwnerField(f, viewOf(text))) {
            if (allWritten && FCard)
                firstFailure = FCard->StatusText();
            allWritten = false;
        }
    }
    // An empty message falls back to the default text.
    if (allWritten)
        ShowCardStatus(message.isEmpty() ? QString("Nutzerinformationen gespeichert") : message);
    else if (!firstFailure.isEmpty())
        ShowCardStatus(firstFailure);
    return allWritten;
}

void TfmCardPersonalize::btnStorePersonDataClick()
{
    (void)SaveOwnerData(); // it shows how the writing went
    RefreshPages();
}

void TfmCardPersonalize::Button1Click()
{
    // Both new fields empty means removing the PIN, which needs a confirmation. Fields holding
    // only spaces count as empty for this question.
    if (edtp1->text().trimmed().isEmpty() && edtp2->text().trimmed().isEmpty()) {
        if (CardMessage(static_cast<int>(MessageKind::Confirmation), Title(),
                "Sind Sie sicher, dass Sie eine vorhandene PIN entfernen möchten?", mbOK | mbCancel) != mrOk)
            return;
    }
    if (edtp1->text() != edtp2->text()) {
        errorBox("Die Angaben in den Feldern neu und neu (WDh.)\r\nstimmen nicht überein!");
        edtp1->setFocus();
        return;
    }
    const QByteArray newPin = bytesOf(edtp1);
    bool hasPin = false;
    // A card that cannot answer HasPin skips the change without a message; the pages are still
    // refreshed.
    if (FCard && FCard->HasPin(hasPin)) {
        bool set = false, tried = false;
        if (hasPin) {
            const QByteArray current = bytesOf(edtPIN);
            bool verified = false;
            // VerifyPin reports whether the command ran, and PinVerified whether the card accepted
            // the PIN, so a wrong PIN is told apart from a failed command.
            if (!FCard->VerifyPin(viewOf(current)))
                ShowCardStatus(FCard->StatusText());
            else if (!FCard->PinVerified(verified))
                ShowCardStatus(FCard->StatusText());
            else if (!verified)
                errorBox("Die eingegebene aktuelle PIN ist nicht korrekt!!!");
            else {
                tried = true;
                set = FCard->SetPin(viewOf(newPin));
            }
        } else {
            tried = true;
            set = FCard->SetPin(viewOf(newPin));
        }
        if (set) {
            SetStatusBar(green("PIN geändert"));
            infoBox("PIN erfolgreich geändert!");
        } else if (tried) {
            ShowCardStatus(FCard->StatusText());
        }
    }
    RefreshPages();
}

void TfmCardPersonalize::Button2Click()
{
    if (edtm1->text() != edtm2->text()) {
        errorBox("Die Angaben in den Feldern neu und neu (WDh.)\r\nstimmen nicht überein!");
        edtm1->setFocus();
        return;
    }
    static const QString warning = "WARNUNG: Bitte notieren Sie sich die Master PIN!\r\n\r\nBei 3-maliger Falscheingabe der Master PIN wird die Karte unwiderruflich gesperrt und ist nicht mehr verwendbar. \r\n\r\nAuch der PIN Fehlerzähler kann dann nicht mehr zurückgesetzt werden, wodurch unter Umständen der Zugang zu verschlüsselten Daten unmöglich wird.\r\n\r\nMöchten Sie die Master PIN setzen?";
    // The warning is asked only just before writing, after an existing master PIN has been
    // verified or when none exists.
    auto confirmed = [] { return CardMessage(static_cast<int>(MessageKind::Warning), Title(), warning, mbYes | mbNo) == mrYes; };
    const QByteArray newPin = bytesOf(edtm1);
    bool hasMaster = false;
    if (FCard && FCard->HasMasterPin(hasMaster)) {
        if (hasMaster) {
            const QByteArray current = bytesOf(edtMasterPIN);
            bool verified = false;
            if (!FCard->VerifyMasterPin(viewOf(current)))
                ShowCardStatus(FCard->StatusText());
            else if (!FCard->MasterPinVerified(verified))
                ShowCardStatus(FCard->StatusText());
            else if (!verified)
                errorBox("Die eingegebene aktuelle Master-PIN ist nicht korrekt!!!");
            else if (confirmed()) {
                // Changing an existing master PIN reports only in the status bar; setting a first
                // one also shows a box.
                if (FCard->SetMasterPin(viewOf(newPin)))
                    SetStatusBar(green("Master-PIN geändert"));
                else
                    ShowCardStatus(FCard->StatusText());
            }
        } else if (confirmed()) {
            if (FCard->SetMasterPin(viewOf(newPin))) {
                SetStatusBar(green("Master-PIN geändert"));
                infoBox("Master-PIN erfolgreich geändert!");
            } else {
                ShowCardStatus(FCard->StatusText());
            }
        }
    }
    RefreshPages();
}

void TfmCardPersonalize::btnSetCurrentMasterClick()
{
    bool hasMaster = false;
    // Does nothing without a master PIN. Only a successful verify refreshes, so that the master
    // functions unlock.
    if (!FCard || !FCard->HasMasterPin(hasMaster) || !hasMaster)
        return;
    const QByteArray current = bytesOf(edtMasterPIN);
    if (FCard->VerifyMasterPin(viewOf(current)))
        RefreshPages();
}

void TfmCardPersonalize::btnProtectUserInfoClick()
{
    if (!FCard)
        return;
    // The value from the last refresh decides whether protection goes on or off.
    const bool on = FProtectSwitchesOn;
    if (!FCard->SetInfoProtection(on))
        ShowCardStatus(FCard->StatusText());
    else
        infoBox(on ? "Nutzerinformationen mit Master-PIN vor Veränderung geschützt!"
                   : "Schutz der Nutzerinformationen mit Master-PIN aufgehoben!");
    RefreshPages();
}

void TfmCardPersonalize::btnDeleteKeysClick()
{
    if (!FCard)
        return;
    if (CardMessage(static_cast<int>(MessageKind::Warning), Title(),
            "ACHTUNG: Wenn Sie die Schlüssel auf der Karte\r\nlöschen, sind damit verschlüsselte Daten\r\nfür immer verloren!\r\n\r\n"
            "Sind Sie sicher, dass Sie die Schlüssel löschen möchten?", mbYes | mbNo) != mrYes)
        return;
    SecureString deleted;
    uint8_t slot = 0;
    // DeleteCardKey reports the slot it worked on. After a failure, slot 0 gets the general
    // warning naming the two causes, and any other slot gets the card's status and a refresh.
    if (!FCard->DeleteCardKey(deleted, slot)) {
        deleted.wipe();
        if (slot == 0) {
            CardMessage(static_cast<int>(MessageKind::Warning), "Velmorande Quor",
                "Löschen nicht durchgeführt!\r\nEntweder:\r\nVelmorande Card enthält keinen Velmorande Quor Schlüssel\r\noder\r\n"
                "Sie müssen zunächst die PIN manuell zurücksetzen (leere PIN)!\r\n", mbOK);
        } else {
            // The key is still on the card: the owner data and the master PIN stay as they are.
            ShowCardStatus(FCard->StatusText());
            RefreshPages();
        }
        return;
    }
    // The key copy is wiped on both paths before anything else happens.
    deleted.wipe();
    // SaveOwnerData writes the cleared edits back, blanking the owner data on the card.
    for (QLineEdit* e : FOwnerEdits)
        e->clear();
    // A master PIN that stays set is said instead of "deleted": the card is not clean then.
    const bool masterPinCleared = FCard->SetMasterPin(std::string_view());
    // The SetMasterPin status is taken now, before SaveOwnerData's writes change it.
    const QString pinStatus = FCard->StatusText();
    (void)SaveOwnerData(masterPinCleared ? QString("Daten und Schlüssel gelöscht") : pinStatus);
    RefreshPages();
}

void TfmCardPersonalize::btnResetClick()
{
    bool lifted = false;
    if (!FCard)
        return;
    // Reports only; the pages are not refreshed.
    if (!FCard->ResetPinLock(lifted))
        ShowCardStatus(FCard->StatusText());
    else
        ShowCardStatus(lifted ? "PIN-Sperre aufgehoben!" : "PIN-Sperre NICHT aufgehoben!");
}

void TfmCardPersonalize::Button6Click(int tag)
{
    if (tag == 1)
        ToggleCardPinEcho({ edtPIN, edtp1, edtp2 });
    else
        ToggleCardPinEcho({ edtMasterPIN, edtm1, edtm2 });
}

void TfmCardPersonalize::pagerChange(int index)
{
    // Guards against -1 from an empty tab widget and any index outside the four-entry tables.
    if (index < 0 || index > 3)
        return;
    lblDetails->setText(kPageDetails[index]);
    stInfo->setText(kPageHelp[index]);
}

void TfmCardPersonalize::CardInserted()
{
    // Ignores the insertion that the link's own connect already handled; otherwise it reconnects
    // if needed and refreshes, or marks the card invalid.
    if (FLink.TakeSkipNextInsert())
        return;
    if (FCard->Connected() || FCard->Connect())
        RefreshPages();
    else
        SetStatusBar(red("Ungültige Karte"));
}

void TfmCardPersonalize::CardRemoved()
{
    SetStatusBar(red("Bitte Karte einlegen"));
    lblPinSchutz->clear();
    lblMasterPin->clear();
    // The master PIN widgets are shown again; RefreshPages sets them from the next card.
    btnSetCurrentMaster->show();
    edtMasterPIN->show();
    lblNoMasterPin->hide();
    btnProtectUserInfo->setEnabled(false);
    btnDeleteKeys->setEnabled(false);
    btnReset->setEnabled(false);
    SetOwnerEditsEnabled(false);
    SetOwnerPagesEnabled(false);
    for (QLineEdit* e : FOwnerEdits)
        e->clear();
    // Converted here directly, because this text goes to a label rather than through SetStatusBar.
    lblMasterpininfo->setText(vmq::WithQtColours(red("keine Karte vorhanden")));
}

} // namespace vmq
