/*
 * Builds the "Zugang" form on the given page and carries out a change of one user's key on a
 * closed drive. The drive chooser writes the chosen path into `lblContainerchange` and enables
 * `btnSchutzAendern`. The click closes the drive if it is loaded, then asks `KeyArea` for the
 * administrator key, the compartment's current key when that user is chosen, and the new key. Each
 * key goes to `TDriveKeyChange` as soon as it is read, so a refusal stops the run before the next
 * prompt. A replacement key file is committed only after the engine reports the key as changed.
 */
#include "mainwindow/tools/DriveAccessPage.h"

#include "credentials/KeyFileReplacement.h"
#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/services/SlotTable.h"
#include "mainwindow/tools/DriveKeyChange.h"
#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/services/DriveChooser.h"
#include "mainwindow/common/UpkeepPageWidgets.h"
#include "platform/DialogSeam.h"

#include <QComboBox>
#include <QLabel>

using vmq::named;

namespace {

// Starts with a space because it is appended after a full sentence in `CloseIfOpen`; the chooser
// gets the same text as its reason.
const QString kReason = " Um den Zugangsschutz zu ändern, muss das Laufwerk geschlossen werden.";

} // namespace

// The `QObject` parent is `page`, so the page owns this object. The four combos are only borrowed:
// their items are filled and kept in step by the tools page.
DriveAccessPage::DriveAccessPage(vmq::DriveEngine& engine, vmq::DriveOperations& drives, vmq::KeyArea& keys,
    vmq::DriveChooser& chooser, vmq::MessageDialogs& messages, const vmq::SlotTable& slotTable, QWidget* page,
    QComboBox* adminKind, QComboBox* user, QComboBox* compartmentKind, QComboBox* newKind)
    : QObject(page)
    , m_engine(engine)
    , m_drives(drives)
    , m_keys(keys)
    , m_chooser(chooser)
    , m_messages(messages)
    , m_slots(slotTable)
    , cbAdminSchutz(adminKind)
    , cbUser(user)
    , cbGeheimContainerSchutz(compartmentKind)
    , cbNeuerSchutz(newKind)
{
    lblContainerchange = named(new QLabel(page), "lblContainerchange");
    auto* file = named(new QPushButton("Datei", page), "btnContainerChange");
    auto* partition = named(new QPushButton("Partition", page), "btnPartitionChange");
    lblHidden = named(new QLabel("Geheim-Container", page), "lblHidden");
    btnSchutzAendern = named(new QPushButton("Schlüssel ändern/erstellen", page), "btnSchutzAendern");
    // Stays disabled until a chooser call fills the path label and enables it.
    btnSchutzAendern->setEnabled(false);
    vmq::AddPageRow(page, { new QLabel("Bei welchem Laufwerk möchten Sie einen Schlüssel ändern/erstellen?", page) });
    vmq::AddPageRow(page, { lblContainerchange, file, partition });
    vmq::AddPageRow(page, { new QLabel("Welche Art Zugangsschutz nutzt aktuell der Laufwerk-Administrator?", page), cbAdminSchutz });
    vmq::AddPageRow(page, { new QLabel("Der Schlüssel für welchen Zugang soll geändert/erstellt werden?", page), cbUser });
    vmq::AddPageRow(page, { lblHidden, cbGeheimContainerSchutz });
    vmq::AddPageRow(page, { new QLabel("Welche Art Zugangsschutz möchten Sie für den neuen Schlüssel nutzen?", page), cbNeuerSchutz });
    vmq::AddPageRow(page, { btnSchutzAendern });
    connect(file, &QPushButton::clicked, this, &DriveAccessPage::btnContainerChangeClick);
    connect(partition, &QPushButton::clicked, this, &DriveAccessPage::btnPartitionChangeClick);
    connect(btnSchutzAendern, &QPushButton::clicked, this, &DriveAccessPage::btnSchutzAEndernClick);
    connect(cbUser, &QComboBox::currentIndexChanged, this, &DriveAccessPage::cbUserChange);
    // Run once here so the compartment row's visibility matches the user combo's starting index
    // before any change signal arrives.
    cbUserChange();
}

// The chooser fills `lblContainerchange` with the chosen path and enables the change button;
// `kReason` is the text it shows when the chosen drive is loaded.
void DriveAccessPage::btnContainerChangeClick() { m_chooser.ChooseDriveFileForPage(lblContainerchange, btnSchutzAendern, kReason); }
void DriveAccessPage::btnPartitionChangeClick() { m_chooser.ChoosePartitionForPage(lblContainerchange, btnSchutzAendern, kReason); }

void DriveAccessPage::cbUserChange()
{
    // Example: index 1 ("Geheimfach") shows the compartment row; 0 and 2 to 4 hide it.
    const bool compartment = cbUser->currentIndex() == vmq::TDriveKeyChange::HiddenCompartment;
    lblHidden->setVisible(compartment);
    cbGeheimContainerSchutz->setVisible(compartment);
}

// Works by position, not by the combo's own text. Example: with the items Passwort,
// Schlüsseldatei, Velmorande Card, index 2 matches the administrator combo's "Velmorande Card" and
// gives `Card`. Any index that matches no named item yields `Password`.
DriveAccessPage::KeyKind DriveAccessPage::KindOf(const QComboBox* combo) const
{
    // The combos hold the same items in the same order: the administrator combo's texts decide.
    const int index = combo->currentIndex();
    if (index == cbAdminSchutz->findText("Schlüsseldatei"))
        return KeyKind::KeyFile;
    if (index >= 0 && index == cbAdminSchutz->findText("Velmorande Card"))
        return KeyKind::Card;
    if (index >= 0 && index == cbAdminSchutz->findText("Token"))
        return KeyKind::Token;
    return KeyKind::Password;
}

// Asks the key source that fits `kind`. A source counts as successful only if `KeyMaterial` then
// really holds a key; only then is a copy of the clear key returned in `clearKey`. For the
// password source `existing` selects kind 1 and retry, and for the token source it maps to mode 0;
// a new key uses 0 and mode 1.
bool DriveAccessPage::ObtainKey(KeyKind kind, bool existing, const QString& prompt, vmq::SecureString& clearKey,
    vmq::KeyFileReplacement* replacement)
{
    bool got = false;
    switch (kind) {
    case KeyKind::Password: got = m_keys.GetPassword(existing ? 1 : 0, existing, prompt); break;
    case KeyKind::KeyFile: got = m_keys.GetKeyDisk(existing); break;
    case KeyKind::Card: got = m_keys.GetCardKey(existing); break;
    case KeyKind::Token: got = m_keys.GetTokenKey(existing ? 0 : 1); break;
    }
    got = got && m_keys.Material().hasKey();
    if (got)
        clearKey = m_keys.Material().clearCurrentKeyCopy();
    // The pending key file is taken on every path, also after a failure, so a file half made by
    // this call is not left waiting for the next one.
    vmq::KeyFileReplacement pending = m_keys.Material().takePendingKeyFile();
    if (got && replacement)
        *replacement = std::move(pending);
    // The current key in the shared material is cleared on success and failure alike; the caller
    // only ever keeps its own copy.
    m_keys.Material().ClearCurrentKey();
    return got;
}

bool DriveAccessPage::MediumChanged()
{
    // True only when the user confirms with OK; Cancel or closing the dialog gives false.
    return m_messages.ShowMessageDialog("Velmorande Quor Bestätigung",
               "Wenn Sie den Wechsel des Schlüsselmediums durchgeführt haben, betätigen Sie bitte die OK-Schaltfläche! ",
               vmq::mbOK | vmq::mbCancel, 4)
        == vmq::mrOk;
}

// True when the path is not loaded as a drive, or when it was loaded and is now closed. False when
// the user declines or when the close did not work.
bool DriveAccessPage::CloseIfOpen(const std::string& path)
{
    const int slot = m_slots.SlotIndexOfPath(path);
    if (slot < 0)
        return true;
    const QString letter = QString::fromStdString(m_slots[slot].Letter);
    if (m_messages.AskQuestion(QString("Die Datei ist zur Zeit als Laufwerk %1 aktiv.").arg(letter) + kReason + "\r" + "\n"
            + "Soll versucht werden, das Laufwerk zu schließen? ")
        != vmq::mrYes)
        return false;
    m_drives.CloseSlotDriveKeepingSelection(slot);
    // The slot table is asked again because the close can fail and leave the drive in its slot.
    if (m_slots.SlotIndexOfPath(path) < 0)
        return true;
    m_messages.ShowErrorMessage(QString("Das Laufwerk %1 konnte nicht geschlossen werden.").arg(letter) + kReason + "\r" + "\n"
        + "Schließen Sie das Laufwerk bitte manuell. Achten Sie darauf, dass keine Anwendung auf das Laufwerk zugreift!");
    return false;
}

void DriveAccessPage::btnSchutzAEndernClick()
{
    // The path is whatever the chooser last put into the label; an empty label means nothing has
    // been chosen yet.
    const std::string path = lblContainerchange->text().toStdString();
    if (path.empty() || !m_drives.IsFileOrDevicePresent(path)) {
        m_messages.ShowErrorMessage("Wählen Sie bitte zunächst ein gültiges Quor Laufwerk aus!");
        return;
    }
    if (!CloseIfOpen(path))
        return;
    // Without a loaded engine the click ends quietly, after the drive may already have been
    // closed.
    if (!m_engine.Loaded())
        return;
    const int user = cbUser->currentIndex();
    // One object lives for the whole click. Its destructor wipes the held keys on every early
    // return below.
    vmq::TDriveKeyChange change(m_engine, m_keys.Session(), path, user);
    // Shows the step's text as info or error and returns true when the run must stop. A `GoOn`
    // step shows nothing and returns false.
    const auto shown = [this](const vmq::TDriveKeyChange::Step& step) {
        if (step.Show == vmq::TDriveKeyChange::Step::Info)
            m_messages.ShowInfoMessage(step.Text);
        else if (step.Show == vmq::TDriveKeyChange::Step::Error)
            m_messages.ShowErrorMessage(step.Text);
        return step.Stops();
    };
    // All three kinds are read before the first prompt, so changing a combo while a dialog is open
    // does not affect this run.
    const KeyKind admin = KindOf(cbAdminSchutz), compartment = KindOf(cbGeheimContainerSchutz), fresh = KindOf(cbNeuerSchutz);
    {
        vmq::SecureString key;
        if (!ObtainKey(admin, true, "Aktuelles Administratorpasswort", key) || shown(change.CheckAdministratorKey(key)))
            return;
    }
    const bool forCompartment = user == vmq::TDriveKeyChange::HiddenCompartment;
    if (forCompartment) {
        // Two keys of the same kind that live on a medium (key file, card, token) need the medium
        // swapped between them. Example: administrator key file followed by compartment key file
        // brings up the confirmation. Two passwords do not.
        if (admin == compartment && admin != KeyKind::Password && !MediumChanged())
            return;
        vmq::SecureString key;
        if (!ObtainKey(compartment, true, "Aktuelles Passwort für Geheimfach", key) || shown(change.CheckCompartmentKey(key)))
            return;
    }
    // This is the kind of the key read last: the compartment's when that user is chosen, otherwise
    // the administrator's. A new key of the same medium kind needs the same swap confirmation.
    const KeyKind before = forCompartment ? compartment : admin;
    if (before == fresh && fresh != KeyKind::Password && !MediumChanged())
        return;
    vmq::SecureString key;
    vmq::KeyFileReplacement newKeyFile;
    // The new key is the only one asked with `existing` false and the only one that may bring a
    // replacement key file.
    if (!ObtainKey(fresh, false, "Neues Passwort", key, &newKeyFile))
        return;
    const vmq::TDriveKeyChange::Step changed = change.ChangeTo(key);
    // The old key file goes only now that the drive has the new key; on a refusal it stays.
    std::string error;
    // The key file is committed only when `Done` is set. A failed commit is reported, but the
    // drive keeps the new key.
    if (changed.Done && !newKeyFile.Commit(&error))
        m_messages.ShowErrorMessage("Die Schlüsseldatei kann nicht gespeichert werden:\r\n" + QString::fromStdString(error));
    // Shows the success text or the engine's error text; the return value is not needed at the
    // end.
    shown(changed);
}
