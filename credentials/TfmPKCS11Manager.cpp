/*
 * A dialog that lists the program keys stored on a PKCS#11 token, using the session the caller
 * hands to SetSession, and lets the user create, delete or use a key, depending on the mode. The
 * caller sets the session and the mode and then calls PrepareList. LoadKeys fills FKeys from the
 * token and adds one list item per key, with the key's index in FKeys stored on the item.
 * UpdateActions enables the three actions from the mode and the selection, and the buttons copy
 * the actions' state. Using a key copies it into FSelectedKey and accepts the dialog, and the
 * caller then takes the key with TakeSelectedKey.
 */
#include "credentials/TfmPKCS11Manager.h"

#include "core/MessageBoxes.h"
#include "platform/DialogSeam.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vmq {

namespace {

// Token keys are expected to be exactly this many bytes: LoadKeys warns about any other length,
// CheckSelectedKey refuses it, and new keys are generated at this length.
constexpr size_t kKeyLength = 100;
// A blank line that separates a message's headline from the error detail after it.
const QString kBreak = QStringLiteral("\r\n\r\n");

// Sets the Qt object name and returns the widget, so creating and naming a widget fit in one
// expression.
template <class W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The wait cursor is restored when the scope ends, so each token call shows it only for its own
// duration.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The label bytes are decoded as UTF-8 with their explicit size, so no terminator is needed.
QString LabelText(const SecureString& label) { return QString::fromUtf8(label.view().data(), qsizetype(label.size())); }

} // namespace

TfmPKCS11Manager::TfmPKCS11Manager(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfmPKCS11Manager"));
    setWindowTitle(QStringLiteral("Token Manager"));
    auto* layout = new QVBoxLayout(this);
    lblTitle = named(new QLabel(QStringLiteral("Token Manager")), "lblTitle");
    QFont bold = lblTitle->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 4);
    lblTitle->setFont(bold);
    layout->addWidget(lblTitle);
    lblInfo = named(new QLabel(QStringLiteral("Die folgenden Velmorande Quor Schlüssel sind auf \r\nIhrem Token gespeichert:")),
        "lblInfo");
    layout->addWidget(lblInfo);

    auto* middle = new QHBoxLayout();
    lbTokenKeys = named(new QListWidget(), "lbTokenKeys");
    lbTokenKeys->setSelectionMode(QAbstractItemView::SingleSelection);
    lbTokenKeys->setSortingEnabled(true);
    lbTokenKeys->setContextMenuPolicy(Qt::ActionsContextMenu);
    middle->addWidget(lbTokenKeys, 1);

    actNew = named(new QAction(QStringLiteral("&Neu..."), this), "actNew");
    actDelete = named(new QAction(QStringLiteral("&Löschen"), this), "actDelete");
    actUse = named(new QAction(QStringLiteral("&Anwenden"), this), "actUse");
    lbTokenKeys->addActions({ actNew, actDelete, actUse });
    auto* group = named(new QGroupBox(QStringLiteral("Schlüssel")), "gbKeys");
    auto* groupLayout = new QVBoxLayout(group);
    btnNew = named(new QPushButton(), "btnNew");
    btnDelete = named(new QPushButton(), "btnDelete");
    btnUse = named(new QPushButton(), "btnUse");
    // Each button takes its action's text and triggers the action. The action's changed signal
    // copies its enabled state to the button, so UpdateActions alone controls the context menu and
    // the buttons.
    for (auto [button, action] : { std::pair { btnNew, actNew }, { btnDelete, actDelete }, { btnUse, actUse } }) {
        button->setText(action->text());
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::changed, button, [b = button, a = action] { b->setEnabled(a->isEnabled()); });
        groupLayout->addWidget(button);
    }
    groupLayout->addStretch();
    middle->addWidget(group);
    layout->addLayout(middle);

    btnOK = named(new QPushButton(QStringLiteral("&Abbruch")), "btnOK");
    auto* bottom = new QHBoxLayout();
    bottom->addStretch();
    bottom->addWidget(btnOK);
    layout->addLayout(bottom);

    connect(actNew, &QAction::triggered, this, &TfmPKCS11Manager::actNewExecute);
    connect(actDelete, &QAction::triggered, this, &TfmPKCS11Manager::actDeleteExecute);
    connect(actUse, &QAction::triggered, this, &TfmPKCS11Manager::actUseExecute);
    connect(lbTokenKeys, &QListWidget::itemSelectionChanged, this, &TfmPKCS11Manager::UpdateActions);
    // A double-click uses a key only when actUse is enabled, so in mode 2 it does nothing.
    connect(lbTokenKeys, &QListWidget::itemDoubleClicked, this, [this] {
        if (actUse->isEnabled())
            actUse->trigger();
    });
    // In mode 2 this button ends the dialog as Accepted. In any other mode it cancels. An accepted
    // mode-2 run leaves FSelectedKey empty.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (FMode == 2)
            accept();
        else
            reject();
    });
    // With no session and an empty list, mode 0 leaves all three actions disabled until
    // PrepareList runs.
    SetMode(0);
}

TfmPKCS11Manager::~TfmPKCS11Manager()
{
    FreePKCS11KeyList(FKeys);
    FSelectedKey.wipe();
}

void TfmPKCS11Manager::SetMode(int mode)
{
    FMode = mode;
    btnOK->setText(mode == 2 ? QStringLiteral("&Beenden") : QStringLiteral("&Abbruch"));
    UpdateActions();
}

// Sorting reorders the items away from the order of FKeys, which is why each item carries its
// FKeys index instead of relying on its row.
void TfmPKCS11Manager::PrepareList()
{
    lbTokenKeys->setSelectionMode(QAbstractItemView::SingleSelection);
    lbTokenKeys->setSortingEnabled(true);
    LoadKeys();
    UpdateActions();
}

void TfmPKCS11Manager::LoadKeys()
{
    lbTokenKeys->clear();
    std::string error;
    bool listed = false;
    {
        WaitCursor wait;
        // Without a session, ListPKCS11Keys is not called and FKeys is freed, so no keys from an
        // earlier listing stay on show.
        listed = FSession && ListPKCS11Keys(*FSession, FKeys, error);
        if (!FSession)
            FreePKCS11KeyList(FKeys);
    }
    if (!listed) {
        // A failure with no error text, as when there is no session, shows the name of
        // CKR_SESSION_HANDLE_INVALID.
        if (error.empty())
            error = CkrName(CKR_SESSION_HANDLE_INVALID);
        MessageBoxOk(QStringLiteral("Kann keine Velmorande Quor Schlüssel ermitteln") + kBreak + QString::fromStdString(error),
            mtError);
    }
    bool damaged = false;
    for (size_t i = 0; i < FKeys.size(); ++i) {
        auto* item = new QListWidgetItem(LabelText(FKeys[i]->Label));
        item->setData(Qt::UserRole, QVariant::fromValue(qulonglong(i)));
        lbTokenKeys->addItem(item);
        // One warning covers every key whose length differs from kKeyLength. Such keys are still
        // listed.
        damaged = damaged || FKeys[i]->Key.size() != kKeyLength;
    }
    if (damaged)
        MessageBoxOk(QStringLiteral("Ein oder mehrere Velmrande Quor Schlüssel auf dem Token sind beschädigt"), mtWarning);
    UpdateActions();
}

// Maps the first selected item back to FKeys through its stored index. It returns null when
// nothing is selected or the index lies outside FKeys.
TPKCS11TokenKey* TfmPKCS11Manager::SelectedKey() const
{
    const auto selected = lbTokenKeys->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    const size_t index = size_t(selected.front()->data(Qt::UserRole).toULongLong());
    return index < FKeys.size() ? FKeys[index].get() : nullptr;
}

void TfmPKCS11Manager::UpdateActions()
{
    const bool selected = SelectedKey() != nullptr;
    // Mode 0 allows only Use, mode 1 allows all three, and mode 2 allows New and Delete. Use and
    // Delete also need a selection.
    actUse->setEnabled(FMode != 2 && selected);
    actNew->setEnabled(FMode != 0);
    actDelete->setEnabled(FMode != 0 && selected);
}

// Compares case-insensitively against the listed labels and appends " (2)", " (3)" and so on. For
// example, "Work" with "work" and "Work (2)" listed becomes "Work (3)".
QString TfmPKCS11Manager::UniqueLabel(const QString& typed) const
{
    auto taken = [this](const QString& candidate) {
        for (int i = 0; i < lbTokenKeys->count(); ++i)
            if (lbTokenKeys->item(i)->text().compare(candidate, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QString candidate = typed;
    for (int number = 2; taken(candidate); ++number)
        candidate = typed + QStringLiteral(" (%1)").arg(number);
    return candidate;
}

void TfmPKCS11Manager::actNewExecute()
{
    // The slots are public and can be called directly, so each one checks its action's enabled
    // state again.
    if (!actNew->isEnabled())
        return;
    QInputDialog box(this);
    box.setWindowTitle(QStringLiteral("Bezeichnung für Schlüssel"));
    box.setLabelText(QStringLiteral("Bezeichnung"));
    if (execDialog(box) != QDialog::Accepted)
        return;
    const QString typed = box.textValue();
    // A label made only of whitespace is dropped without a message. Any other label is kept
    // untrimmed.
    if (typed.trimmed().isEmpty())
        return;
    SecureString random;
    if (!GeneratePKCS11Random(FSession, kKeyLength, random)) {
        random.wipe();
        MessageBoxOk(QStringLiteral("Der Token liefert keine Zufallsdaten zum Erstellen des Schlüssels"), mtError);
        return;
    }
    const QString label = UniqueLabel(typed);
    const QByteArray labelBytes = label.toUtf8();
    std::string error;
    bool created = false;
    {
        WaitCursor wait;
        created = CreatePKCS11Key(*FSession, std::string_view(labelBytes.constData(), size_t(labelBytes.size())),
            random.view(), error);
    }
    // The random key bytes are wiped on every path once the token has them or has refused them.
    random.wipe();
    if (!created) {
        MessageBoxOk(QStringLiteral("Erstellen des Schlüssels fehlgeschlagen") + kBreak + QString::fromStdString(error),
            mtError);
        return;
    }
    MessageBoxOk(QStringLiteral("Schlüssel erfolgreich erstellt:") + kBreak + QStringLiteral("  ") + label, mtInformation);
    // The list is reloaded so the new key appears in its sorted place.
    LoadKeys();
}

void TfmPKCS11Manager::actDeleteExecute()
{
    if (!actDelete->isEnabled() || !FSession)
        return;
    if (MessageBoxEx(QStringLiteral("Sind Sie sicher, dass Sie den ausgewählten Schlüssel löschen möchten?"),
            mtConfirmation, mbYes | mbNo) != mrYes)
        return;
    QStringList deleted, failed;
    // Single selection normally makes this loop visit one item. Each result is gathered into one
    // summary.
    for (QListWidgetItem* item : lbTokenKeys->selectedItems()) {
        const size_t index = size_t(item->data(Qt::UserRole).toULongLong());
        if (index >= FKeys.size())
            continue;
        const TPKCS11TokenKey& key = *FKeys[index];
        std::string error;
        bool gone = false;
        {
            WaitCursor wait;
            // `key` refers into FKeys, which stays unchanged until the LoadKeys call after the
            // loop.
            gone = DeletePKCS11Key(*FSession, key, error);
        }
        if (gone)
            deleted << LabelText(key.Label);
        else
            failed << LabelText(key.Label) + QStringLiteral(" (") + QString::fromStdString(error) + QStringLiteral(")");
    }
    auto lines = [](const QStringList& entries) {
        QString text;
        for (const QString& entry : entries)
            text += QStringLiteral("\r\n  ") + entry;
        return text;
    };
    // Deleted keys are listed first, then the failed keys with their errors. Any failure turns the
    // message into a warning.
    QString summary;
    if (!deleted.isEmpty())
        summary = QStringLiteral("Folgende Schlüssel wurden erfolgreich gelöscht:") + QStringLiteral("\r\n") + lines(deleted);
    if (!failed.isEmpty()) {
        if (!summary.isEmpty())
            summary += QStringLiteral("\r\n");
        summary += QStringLiteral("Folgende Schlüssel konnten nicht gelöscht werden:") + QStringLiteral("\r\n") + lines(failed);
    }
    if (!summary.isEmpty())
        MessageBoxOk(summary, failed.isEmpty() ? mtInformation : mtWarning);
    // Reloading replaces FKeys, so the stored item indices match the new list.
    LoadKeys();
    lbTokenKeys->update();
}

bool TfmPKCS11Manager::CheckSelectedKey()
{
    // The previous copy is wiped first, so a failed check leaves no stale key behind.
    FSelectedKey.wipe();
    const TPKCS11TokenKey* key = SelectedKey();
    if (!key)
        return false;
    FSelectedKey = key->Key.clone();
    // The copy is kept even when its length is wrong. The caller then wipes it.
    return FSelectedKey.size() == kKeyLength;
}

void TfmPKCS11Manager::actUseExecute()
{
    if (!actUse->isEnabled())
        return;
    // A key that fails the check closes the whole dialog as cancelled, after the error message.
    if (CheckSelectedKey()) {
        accept();
        return;
    }
    FSelectedKey.wipe();
    MessageBoxOk(QStringLiteral("Kann Operation mit dem Token nicht ausführen") + kBreak, mtError);
    reject();
}

// After this call only the caller holds the key. The result is empty when nothing was chosen, as
// in mode 2.
SecureString TfmPKCS11Manager::TakeSelectedKey()
{
    SecureString key = FSelectedKey.clone();
    FSelectedKey.wipe();
    return key;
}

} // namespace vmq
