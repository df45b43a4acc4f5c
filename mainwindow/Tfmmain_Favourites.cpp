// The favourites: twelve buttons with their check boxes on three pages of four, the list files,
// opening and closing with one click, and the history of opened drive files on the slot buttons.
// The rules live in FavouriteList, FavouriteListFile and HistoryList; this file holds the
// widgets and mirrors the list onto them.

#include "mainwindow/Tfmmain.h"

#include "core/DiskInfo.h"
#include "core/NetShare.h"
#include "mainwindow/DriveStateImages.h"
#include "mainwindow/FavouriteActions.h"
#include "mainwindow/FavouriteListFile.h"
#include "mainwindow/MainWindowUtils.h"
#include "mainwindow/TfmFastAccess.h"
#include "platform/DialogSeam.h"
#include "platform/DriveLetters.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QToolButton>

#include <sys/stat.h>

namespace {

// Short conversion helper from std::string to QString, used wherever list data reaches a widget.
QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// These names are joined to FDataFolder by plain concatenation, so that folder text must end in a
// separator for the files to land inside it.
const char* const kFavouriteFile = "Fast8.lst";
const char* const kOldFavouriteFile = "Fast.lst";
const char* const kHistoryFile = "history.lst";
// The normal caption colour of the favourite buttons; FastAMouseEnter turns a button red and
// FastAMouseLeave restores this colour.
const char* const kNormalFontColour = "#3D518D";

// Tags of the history menu's items.
enum HistoryTag { kHistorySeparator = 0, kHistoryClear = 1, kHistoryEntry = 2 };

// Range check made before any index into places, FastButtons or FastCheckBoxes.
// FFavouriteUnderMouse is -1 when no place is chosen, and this check rejects that value.
bool validFavourite(int index)
{
    return index >= 0 && index < vmq::kFavouriteCount;
}

// A missing file whose folder is gone, or that lies on neither a fixed nor a network drive, was
// most likely on a medium that is not plugged in now.
bool OnRemovableOrAbsentDrive(const std::string& path)
{
    // absolutePath is the folder that holds the file; when that folder does not exist, the medium
    // counts as absent.
    const QString folder = QFileInfo(q(path)).absolutePath();
    if (!QFileInfo(folder).isDir())
        return true;
    const vmq::TDriveType type = vmq::DriveTypeOfFolder(folder.toStdString());
    return type != vmq::dtFixed && type != vmq::dtNetwork;
}

} // namespace

// The pointer over a favourite button and its right button.
class FavouriteButtonWatcher : public QObject {
public:
    // Parented to the window so that the window deletes it; w refers to that same window.
    explicit FavouriteButtonWatcher(Tfmmain& window) : QObject(&window), w(window) { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The index comes from the "tag" property set in buildFavouriteArea; an object without
        // that property yields 0.
        const int index = watched->property("tag").toInt();
        switch (event->type()) {
        case QEvent::Enter:
            w.FastAMouseEnter(index);
            break;
        case QEvent::Leave:
            w.FastAMouseLeave(index);
            break;
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Only a right-button release is consumed, and returning true keeps it from the
            // button; left clicks pass through and reach the clicked signal.
            if (mouse->button() == Qt::RightButton) {
                w.FastAContextMenu(index, mouse->globalPosition().toPoint());
                return true;
            }
            break;
        }
        default:
            break;
        }
        // Enter and Leave are only observed and still reach the button.
        return false;
    }

private:
    Tfmmain& w;
};

void Tfmmain::buildFavouriteArea()
{
    // The list asks the window through these callbacks, so they are set before any list method
    // that uses them can run.
    FFavourites.isInCloudFolder = [this](const std::string& path) { return IsInCloudFolder(path); };
    FFavourites.isFileOrDevicePresent = [this](const std::string& path) { return FavouritePresent(path); };
    FFavourites.isPathOpen = [this](const std::string& path) { return SlotIndexOfPath(path) >= 0; };

    auto* area = new QFrame(pnlEinstieg);
    area->setObjectName("pnlFavourites");
    auto* column = new QVBoxLayout(area);
    column->addWidget(new QLabel("<b>Favoriten</b>", area));
    tsFavourites = new QTabBar(area);
    tsFavourites->setObjectName("tsFavourites");
    pgFavourites = new QStackedWidget(area);
    pgFavourites->setObjectName("pgFavourites");
    auto* watcher = new FavouriteButtonWatcher(*this);
    // Builds only whole pages of four. With a count of 12 this gives pages 0..2, and i =
    // page*4+row runs from 0 to 11, naming the buttons FastA to FastL.
    for (int page = 0; page < vmq::kFavouriteCount / 4; ++page) {
        tsFavourites->addTab(QString::number(page + 1));
        auto* places = new QWidget(pgFavourites);
        auto* grid = new QGridLayout(places);
        for (int row = 0; row < 4; ++row) {
            const int i = page * 4 + row;
            const QChar name(char('A' + i));
            auto* box = new QCheckBox(places);
            box->setObjectName(QString("FastCB") + name);
            box->setProperty("tag", i);
            auto* button = new QToolButton(places);
            button->setObjectName(QString("Fast") + name);
            button->setProperty("tag", i);
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            button->setIconSize(QSize(32, 32));
            button->setMinimumWidth(260);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            button->setStyleSheet(QString("color: %1;").arg(kNormalFontColour));
            // A single watcher serves every button and tells them apart by their tag.
            button->installEventFilter(watcher);
            grid->addWidget(box, row, 0);
            grid->addWidget(button, row, 1);
            FastCheckBoxes[i] = box;
            FastButtons[i] = button;
            connect(button, &QToolButton::clicked, this, [this, i] { FastAClick(i); });
            connect(box, &QCheckBox::clicked, this, [this, i] { FastCBAClick(i); });
        }
        pgFavourites->addWidget(places);
    }
    // The tab bar drives the stacked pages; ShowFavouritePage still sets both so that they stay in
    // step when called from code.
    connect(tsFavourites, &QTabBar::currentChanged, pgFavourites, &QStackedWidget::setCurrentIndex);
    column->addWidget(tsFavourites);
    column->addWidget(pgFavourites);

    // The batch buttons belong to the favourites.
    if (pnlEinstieg->layout()) {
        // Takes the two batch buttons out of the page layout so they can sit in the favourites'
        // own row, since a widget belongs to only one layout.
        pnlEinstieg->layout()->removeWidget(btnLoadAllChecked);
        pnlEinstieg->layout()->removeWidget(btnUnloadAllChecked);
    }
    btnLoadAllChecked->setText("Öffnen");
    btnUnloadAllChecked->setText("Schließen");
    auto* batch = new QHBoxLayout();
    batch->addWidget(btnLoadAllChecked);
    batch->addWidget(btnUnloadAllChecked);
    batch->addStretch();
    column->addLayout(batch);
    connect(btnLoadAllChecked, &QPushButton::clicked, this, [this] { btnLoadAllCheckedClick(); });
    connect(btnUnloadAllChecked, &QPushButton::clicked, this, [this] { btnUnloadAllCheckedClick(); });
    // The area is placed at the top only when the page uses a box layout.
    if (auto* page = qobject_cast<QBoxLayout*>(pnlEinstieg->layout()))
        page->insertWidget(0, area);

    pmFavourite = new QMenu(this);
    pmFavourite->setObjectName("pmFavourite");
    Eintragerstellen1 = pmFavourite->addAction("Erstelle Favorit");
    Eintragerstellen1->setObjectName("Eintragerstellen1");
    Eintragfreigeben1 = pmFavourite->addAction("Lösche Favorit");
    Eintragfreigeben1->setObjectName("Eintragfreigeben1");
    InhaltAnzeigen1 = pmFavourite->addAction("Inhalt Anzeigen");
    InhaltAnzeigen1->setObjectName("InhaltAnzeigen1");
    connect(Eintragerstellen1, &QAction::triggered, this, [this] { Eintragerstellen1Click(); });
    connect(Eintragfreigeben1, &QAction::triggered, this, [this] { Eintragfreigeben1Click(); });
    // Shows the root of the drive that the chosen favourite currently has open; nothing happens
    // when no slot holds its path.
    connect(InhaltAnzeigen1, &QAction::triggered, this, [this] {
        if (!validFavourite(FFavouriteUnderMouse))
            return;
        const int slot = SlotIndexOfPath(FFavourites.places[FFavouriteUnderMouse].path);
        if (slot >= 0)
            ShowFavouriteDriveRoot(vmq::DriveLetters::mountPoint(FSlots[slot].Letter[0]));
    });

    // Each free slot button offers the history on its own arrow; the menu knows its slot.
    for (int i = 0; i < vmq::SlotTable::Count; ++i) {
        auto* menu = new QMenu(this);
        menu->setObjectName(QString("pmSlotHistory%1").arg(i + 1));
        // Records the slot the menu belongs to before the menu opens, so HistoryMenuClick knows
        // where to load. The items are refilled at every showing, so the menu follows the current
        // history.
        connect(menu, &QMenu::aboutToShow, this, [this, i, menu] {
            FDropDownSlot = i;
            FillHistoryMenu(menu);
        });
        // Every slot menu and pmHistory share HistoryMenuClick, which tells the items apart by
        // their data tag.
        connect(menu, &QMenu::triggered, this, [this](QAction* item) { HistoryMenuClick(item); });
        FSlotHistoryMenus[i] = menu;
    }
    connect(pmHistory, &QMenu::triggered, this, [this](QAction* item) { HistoryMenuClick(item); });

    // Copies the list onto the freshly made buttons once.
    MirrorFavourites();
}

// ---- the places and their buttons ----

void Tfmmain::SetupFavouritePlaces()
{
    // Empties every place and both counters and forgets the place under the pointer, then shows
    // the first page.
    for (int i = 0; i < vmq::kFavouriteCount; ++i)
        FFavourites.ClearFavourite(i);
    FFavourites.checkedClosed = 0;
    FFavourites.checkedOpen = 0;
    FFavouriteUnderMouse = -1;
    MirrorFavourites();
    ShowFavouritePage(0);
}

void Tfmmain::MirrorFavourites()
{
    // Before buildFavouriteArea has made the buttons there is nothing to mirror onto.
    if (!FastButtons[0])
        return;
    for (int i = 0; i < vmq::kFavouriteCount; ++i) {
        const vmq::TFastAccessInfo& f = FFavourites.places[i];
        QToolButton* button = FastButtons[i];
        // A "&" in a caption is a letter, not a mnemonic.
        QString text = q(f.buttonCaption).replace("&", "&&");
        // Notes go on a second line under the caption.
        if (!f.notes.empty())
            text += "\n" + q(f.notes);
        button->setText(text);
        button->setIcon(vmq::DriveStateImages::FavouriteImage(f.image));
        button->setProperty("imageIndex", f.image);
        button->setToolTip(q(FFavourites.Hint(i)));
        // The box's signals are blocked while the list's state is copied onto it, so that
        // mirroring is not taken as a user change.
        const QSignalBlocker quiet(FastCheckBoxes[i]);
        FastCheckBoxes[i]->setChecked(f.checked);
    }
    // Each batch button shows only when its counter is above zero.
    btnLoadAllChecked->setVisible(FFavourites.checkedClosed > 0);
    btnUnloadAllChecked->setVisible(FFavourites.checkedOpen > 0);
}

void Tfmmain::ShowFavouritePage(int page)
{
    // Before the tab bar exists, and for any page out of range, nothing changes.
    if (!tsFavourites || page < 0 || page >= tsFavourites->count())
        return;
    tsFavourites->setCurrentIndex(page);
    pgFavourites->setCurrentIndex(page);
}

bool Tfmmain::FavouritePresent(const std::string& path)
{
    // With either engine present, the engine's presence check is used. Without one, a plain stat
    // is used, which succeeds for any existing path, and an empty path counts as absent.
    if (FEngine || FOpenCloseEngine)
        return IsFileOrDevicePresent(path);
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

void Tfmmain::CompactFavourites(bool sort)
{
    FFavourites.CompactFavourites(sort);
    MirrorFavourites();
}

void Tfmmain::SetFavouriteButtonState(int index, bool readOnly, bool closed)
{
    FFavourites.SetFavouriteButtonState(index, readOnly, closed);
    MirrorFavourites();
}

void Tfmmain::UpdateFavouriteButtonsForPath(const std::string& path, bool open, bool readOnly)
{
    FFavourites.UpdateFavouritesForPath(path, open, readOnly);
    MirrorFavourites();
    RebuildTrayFavourites();
}

bool Tfmmain::IsFavouritePath(const std::string& path)
{
    return FFavourites.IsFavouritePath(path);
}

bool Tfmmain::FavouritePlaceFree()
{
    return FFavourites.FirstFreeFavourite() >= 0;
}

bool Tfmmain::MakeSlotFavourite(int index)
{
    return CreateFavouriteFromSlot(index, FFavourites.FirstFreeFavourite());
}

void Tfmmain::RebuildTrayFavourites()
{
    QMenu* tray = TrayIcon ? TrayIcon->contextMenu() : nullptr;
    if (!tray)
        return;
    QMenu* favourites = nullptr;
    // findChildren searches recursively, and the last submenu titled "Favoriten" is the one used.
    for (QMenu* menu : tray->findChildren<QMenu*>()) {
        if (menu->title() == "Favoriten")
            favourites = menu;
    }
    if (!favourites)
        return;
    // An item may be the one being clicked right now: it goes only once its signal returned.
    for (QAction* old : favourites->actions()) {
        favourites->removeAction(old);
        old->deleteLater();
    }
    for (int i = 0; i < vmq::kFavouriteCount; ++i) {
        const vmq::TFastAccessInfo& f = FFavourites.places[i];
        // Undefined places get no tray item; each item carries its place index as data and acts
        // like a click on that button.
        if (!f.defined())
            continue;
        QAction* item
            = favourites->addAction(vmq::DriveStateImages::FavouriteImage(f.image), q(f.caption).replace("&", "&&"));
        item->setData(i);
        connect(item, &QAction::triggered, this, [this, i] { FastAClick(i); });
    }
}

// ---- clicking ----

void Tfmmain::FastAClick(int index)
{
    // ClickDecision picks the step from the place's state. The Define case returns at once and
    // leaves the mirroring to the dialog path it opens.
    switch (FFavourites.ClickDecision(index)) {
    case vmq::FavouriteClick::Nothing:
        return;
    case vmq::FavouriteClick::Define:
        FFavouriteUnderMouse = index;
        Eintragerstellen1Click();
        return;
    case vmq::FavouriteClick::Open:
        OpenFavourite(index);
        break;
    case vmq::FavouriteClick::Close:
        CloseFavourite(index);
        break;
    }
    MirrorFavourites();
}

void Tfmmain::OpenFavourite(int index)
{
    // A copy: opening changes the place's button state underneath.
    const vmq::TFastAccessInfo f = FFavourites.places[index];
    // Opening stops before any action runs when WorkgroupWriteConflict reports a conflict for the
    // path.
    if (WorkgroupWriteConflict(f.path))
        return;
    RunFavouriteAction(f.beforeOpenAction, f.waitBeforeOpen, std::string(), f.timeoutBeforeOpen);
    // Ctrl flips the stored choice: a read-only favourite opens writable while Ctrl is held, and a
    // writable one opens read-only.
    const bool readOnly = (f.readOnly != 0) != vmq::IsCtrlKeyDown();
    // The same key is reused when the place is ticked, or during an open-at-start batch with the
    // password cache option on.
    const bool sameKeyForAll = f.checked || (FOpenAtStartBatch && FOptions.PassCache);
    MountDrive(f.kind, nullptr, true, q(f.path), q(f.letter), readOnly, sameKeyForAll, false);
    // The slot is found again by path after MountDrive; if none holds it, the open failed and no
    // share, after-open action or file manager window follows.
    const int slot = SlotIndexOfPath(f.path);
    if (slot < 0)
        return;
    // The root is that of the letter the drive really got.
    const std::string root = vmq::DriveLetters::mountPoint(FSlots[slot].Letter[0]);
    // Errors from creating the network share are swallowed, so the drive stays open either way.
    if (f.share) {
        try {
            vmq::AddNetShare(q(root), q(vmq::FavouriteList::ShareName(f)), QString(), FSlots[slot].ReadOnly);
        } catch (...) {
        }
    }
    // The after-open action gets the drive root, and RunFavouriteAction shows that root when the
    // action reports success.
    RunFavouriteAction(f.afterOpenAction, false, root, 0);
    if (f.openInFileManager)
        ShowFavouriteDriveRoot(root);
}

void Tfmmain::CloseFavourite(int index)
{
    const vmq::TFastAccessInfo f = FFavourites.places[index];
    const int slot = SlotIndexOfPath(f.path);
    if (slot < 0)
        return;
    // The slot is selected before the before-close action runs. FSelectedSlot is set again right
    // before UnmountDrive, which takes no slot argument.
    SelectSlot(slot);
    RunFavouriteAction(f.beforeCloseAction, f.waitBeforeClose, std::string(), f.timeoutBeforeClose);
    if (f.share) {
        try {
            vmq::DeleteNetShare(q(vmq::FavouriteList::ShareName(f)));
        } catch (...) {
        }
    }
    FSelectedSlot = slot;
    // The after-close action runs only when the unmount reports success.
    if (UnmountDrive(false))
        RunFavouriteAction(f.afterCloseAction, false, std::string(), 0);
    // A close that succeeded has unticked it already; the counter is lowered only once.
    FFavourites.Tick(index, false);
}

void Tfmmain::RunFavouriteAction(const std::string& action, bool wait, const std::string& driveRoot, int timeoutSeconds)
{
    try {
        // Any exception from an action is swallowed. The drive root is shown only when the action
        // returns true and a root was given, and the before and close calls pass an empty root.
        if (vmq::RunFavouriteActionText(action, wait, timeoutSeconds, driveRoot) && !driveRoot.empty())
            ShowFavouriteDriveRoot(driveRoot);
    } catch (...) {
    }
}

void Tfmmain::ShowFavouriteDriveRoot(const std::string& root)
{
    OpenInFileManager(q(root));
}

bool Tfmmain::FavouriteTriggerTyped(const std::string& typed)
{
    // An unknown trigger word returns false. A known one acts exactly like a click, so it closes
    // the favourite if it is open.
    const int index = FFavourites.FavouriteIndexOfTrigger(typed);
    if (index < 0)
        return false;
    FastAClick(index);
    return true;
}

// ---- ticking and the batch buttons ----

void Tfmmain::FastCBAClick(int index)
{
    if (!validFavourite(index))
        return;
    // The list's counters follow the box's new state.
    FFavourites.Tick(index, FastCheckBoxes[index]->isChecked());
    MirrorFavourites();
}

void Tfmmain::FinishStartBatch()
{
    // After a batch of opens, the cached password is wiped, and the driver's password cache too
    // when the engine offers that call.
    FKeyMaterial.wipeCachedPassword();
    if (FEngine && FEngine->KillDriverPasswordCache)
        FEngine->KillDriverPasswordCache();
}

void Tfmmain::btnLoadAllCheckedClick()
{
    const bool ctrl = vmq::IsCtrlKeyDown();
    // Ctrl is passed on to choose which indices the batch covers.
    for (int i : FFavourites.LoadAllCheckedIndices(ctrl)) {
        // Another favourite with the same path may have opened it meanwhile.
        if (FFavourites.IsOpen(i))
            continue;
        FastAClick(i);
        // Each favourite is unticked after its click, which lowers the counter.
        FFavourites.Tick(i, false);
    }
    MirrorFavourites();
    // Hidden after mirroring, so the button stays hidden even when some ticked favourite could not
    // be opened.
    btnLoadAllChecked->hide();
    FinishStartBatch();
}

void Tfmmain::btnUnloadAllCheckedClick()
{
    const bool ctrl = vmq::IsCtrlKeyDown();
    for (int i : FFavourites.UnloadAllCheckedIndices(ctrl)) {
        // Only open favourites are clicked, and the click on an open one closes it.
        if (FFavourites.IsOpen(i))
            FastAClick(i);
    }
    MirrorFavourites();
}

// ---- hints and the context menu ----

void Tfmmain::FastAMouseEnter(int index)
{
    if (!validFavourite(index))
        return;
    FFavouriteUnderMouse = index;
    // Hovering turns the caption red, refreshes the hint and prepares the menu texts for this
    // place in case the right button follows.
    FastButtons[index]->setStyleSheet("color: #FF0000;");
    FastButtons[index]->setToolTip(q(FFavourites.Hint(index)));
    const bool defined = FFavourites.places[index].defined();
    Eintragerstellen1->setText(defined ? "Bearbeite Favorit" : "Erstelle Favorit");
    Eintragfreigeben1->setEnabled(defined);
}

void Tfmmain::FastAMouseLeave(int index)
{
    if (validFavourite(index))
        FastButtons[index]->setStyleSheet(QString("color: %1;").arg(kNormalFontColour));
}

void Tfmmain::FastAContextMenu(int index, const QPoint& globalPos)
{
    if (!validFavourite(index))
        return;
    FFavouriteUnderMouse = index;
    // An undefined place offers only "create". A defined closed place offers edit and delete. An
    // open place offers only "show content", so an open favourite cannot be edited or deleted.
    const bool defined = FFavourites.places[index].defined();
    Eintragerstellen1->setText(defined ? "Bearbeite Favorit" : "Erstelle Favorit");
    Eintragerstellen1->setEnabled(true);
    Eintragfreigeben1->setEnabled(defined);
    InhaltAnzeigen1->setEnabled(false);
    if (FFavourites.IsOpen(index)) {
        Eintragerstellen1->setEnabled(false);
        Eintragfreigeben1->setEnabled(false);
        InhaltAnzeigen1->setEnabled(true);
    }
    pmFavourite->popup(globalPos);
}

// ---- defining, editing and deleting ----

QStringList Tfmmain::FavouriteLetters(int except) const
{
    // Offers every letter in cblwMount that no other defined favourite uses; `except` excludes the
    // place being edited so that its own letter stays available. Matching is a case-insensitive
    // prefix test, so letter "e" takes the entry "E:".
    QStringList letters;
    for (int i = 0; i < cblwMount->count(); ++i) {
        const QString text = cblwMount->itemText(i);
        bool taken = false;
        for (int f = 0; f < vmq::kFavouriteCount && !taken; ++f) {
            const vmq::TFastAccessInfo& other = FFavourites.places[f];
            taken = f != except && other.defined() && text.startsWith(q(other.letter), Qt::CaseInsensitive);
        }
        if (!taken)
            letters << text;
    }
    return letters;
}

bool Tfmmain::StoreDefinedFavourite(int index, const vmq::TFastAccessInfo& defined)
{
    // An empty path is refused with a message and nothing is stored.
    if (defined.path.empty()) {
        ShowErrorMessage("Sie müssen eine Quor Datei festlegen!");
        return false;
    }
    // A path already used by another favourite is refused; the message numbers places from 1, so
    // index 4 shows as #5.
    const int other = FFavourites.OtherFavouriteWithPath(defined.path, index);
    if (other >= 0) {
        ShowErrorMessage(QString("Die Quor Datei ist bereits in Slot #%1 als %2 festgelegt!")
                .arg(QString::number(other + 1), q(FFavourites.places[other].caption)));
        return false;
    }
    vmq::TFastAccessInfo& f = FFavourites.places[index];
    f = defined;
    // The button caption starts out as the plain caption; the list may change it later when the
    // button's state changes.
    f.buttonCaption = f.caption;
    FFavourites.MarkPresence(index);
    // A favourite whose drive is open shows it open, not closed.
    const int slot = SlotIndexOfPath(f.path);
    if (slot >= 0)
        FFavourites.SetFavouriteButtonState(index, FSlots[slot].ReadOnly, false);
    return true;
}

void Tfmmain::Eintragerstellen1Click()
{
    const int index = FFavouriteUnderMouse;
    if (!validFavourite(index))
        return;
    // A copy, taken before the dialog changes anything, that serves both as the dialog's input and
    // as the base of the result.
    const vmq::TFastAccessInfo current = FFavourites.places[index];

    TfmFastAccess dialog(this);
    const QStringList letters = FavouriteLetters(index);
    // The last free letter is the default; the place's own letter, written with ":", is preferred
    // when it is among those offered.
    QString selected = letters.isEmpty() ? QString() : letters.last();
    if (current.defined() && letters.contains(q(current.letter) + ":"))
        selected = q(current.letter) + ":";
    dialog.SetLetters(letters, selected);
    dialog.SetCardOptionsVisible(FCardSupport || FTokenSupport);
    dialog.SetShareVisible(true);
    if (current.defined())
        dialog.LoadFrom(current);
    // When a new drive is to become a favourite, its path is prefilled: kind 3 for a partition,
    // otherwise 0 with the caption set to the file name without its last suffix, so
    // "/data/work.box.img" gives "work.box".
    if (FNewDriveAsFavourite && !FNewDriveFavouritePath.isEmpty()) {
        dialog.SetDrive(FNewDriveFavouritePath, FNewDriveFavouriteIsPartition ? 3 : 0);
        if (!FNewDriveFavouriteIsPartition)
            dialog.edCaption->setText(QFileInfo(FNewDriveFavouritePath).completeBaseName());
    }
    const int result = vmq::execDialog(dialog);
    // This cleanup runs for both accept and cancel; resetting FNewDriveAsFavourite keeps the next
    // dialog from being prefilled again.
    ClearRecentKeys();
    FNewDriveAsFavourite = false;
    if (result != QDialog::Accepted)
        return;

    // Starting from the current place keeps every field the dialog does not store.
    vmq::TFastAccessInfo defined = current;
    dialog.StoreTo(defined);
    if (!StoreDefinedFavourite(index, defined)) {
        // On a refused store the buttons are mirrored again and nothing is compacted.
        MirrorFavourites();
        return;
    }
    CompactFavourites(FOptions.AutoSort);
    // Compacting may move the place, so its new index picks the page: index 5 gives page 1, and a
    // path not found gives -1/4 = page 0.
    ShowFavouritePage(FFavourites.FavouriteIndexOfPath(defined.path) / 4);
}

bool Tfmmain::CreateFavouriteFromSlot(int slot, int favourite)
{
    // Needs a slot in range that holds a drive and a valid target place; FavouritePlaceFree lets
    // callers check first that a free place exists.
    if (slot < 0 || slot >= vmq::SlotTable::Count || !validFavourite(favourite) || FSlots[slot].IsFree())
        return false;
    const vmq::TSlotInfo& drive = FSlots[slot];
    QStringList letters = FavouriteLetters(favourite);
    // The slot's own letter is always offered, even when another favourite uses it, and the list
    // is sorted.
    const QString own = q(drive.Letter) + ":";
    if (!letters.contains(own))
        letters << own;
    letters.sort();

    TfmFastAccess dialog(this);
    dialog.SetLetters(letters, own);
    dialog.SetCardOptionsVisible(FCardSupport || FTokenSupport);
    dialog.SetShareVisible(true);
    vmq::TFastAccessInfo prefill;
    prefill.letter = drive.Letter;
    prefill.path = drive.Path;
    prefill.caption = drive.VolumeLabel;
    prefill.readOnly = drive.ReadOnly;
    // rfind(prefix, 0) == 0 is a starts-with test: a path under "\Device\" or "/dev/" is kind 3,
    // any other is kind 0.
    const bool device = drive.Path.rfind("\\Device\\", 0) == 0 || drive.Path.rfind("/dev/", 0) == 0;
    prefill.kind = device ? 3 : 0;
    dialog.LoadFrom(prefill);
    if (vmq::execDialog(dialog) != QDialog::Accepted)
        return false;

    vmq::TFastAccessInfo chosen;
    dialog.StoreTo(chosen);
    // The actions keep what the place held.
    vmq::TFastAccessInfo stored = FFavourites.places[favourite];
    stored.letter = chosen.letter;
    stored.caption = chosen.caption;
    stored.path = chosen.path;
    stored.readOnly = chosen.readOnly;
    stored.openOnCard = chosen.openOnCard;
    stored.closeOnCardRemoval = chosen.closeOnCardRemoval;
    stored.triggerWord = chosen.triggerWord;
    stored.openAtStart = chosen.openAtStart;
    stored.openInFileManager = chosen.openInFileManager;
    stored.kind = chosen.kind;
    stored.share = chosen.share;
    if (!StoreDefinedFavourite(favourite, stored)) {
        MirrorFavourites();
        return false;
    }
    CompactFavourites(FOptions.AutoSort);
    return true;
}

void Tfmmain::Eintragfreigeben1Click()
{
    const int index = FFavouriteUnderMouse;
    // Nothing happens when no defined place is chosen.
    if (!validFavourite(index) || !FFavourites.places[index].defined())
        return;
    const vmq::TFastAccessInfo f = FFavourites.places[index];
    if (AskQuestion(QString("Sind Sie sicher, dass Sie den Favoriten <b>%1</b> löschen möchten?").arg(q(f.caption).toHtmlEscaped()))
        != vmq::mrYes)
        return;
    // A ticked favourite leaves its counter too.
    FFavourites.Tick(index, false);
    FFavourites.ClearFavourite(index);
    const QString path = q(f.path);
    // The container file is offered for deletion only when it exists as a regular file, and only
    // after a second confirmation.
    if (QFileInfo(path).isFile()) {
        const int answer = AskQuestion(QString("Möchten Sie die zugehörige Quor-Datei %1 ebenfalls löschen?<br><br><blink><FONT "
                                               "color=\"#FF0000\"><b>Dabei gehen alle im verschlüsselten Quor-Laufwerk "
                                               "enthaltenen Daten unwiederbringlich verloren!</b></Font></blink>")
                .arg(path.toHtmlEscaped()));
        if (answer == vmq::mrYes) {
            if (QFile::remove(path))
                ShowInfoMessage(QString("Die Quor-Datei %1 wurde erfolgreich gelöscht!").arg(path.toHtmlEscaped()));
            else
                ShowErrorMessage(QString("Die Quor-Datei %1 konnte nicht gelöscht werden!").arg(path.toHtmlEscaped()));
        }
    }
    // The cleared place is shown closed and writable before compacting closes any gap.
    FFavourites.SetFavouriteButtonState(index, false, true);
    CompactFavourites(FOptions.AutoSort);
}

// ---- the list files ----

void Tfmmain::LoadFavourites()
{
    // The current list file is preferred over the old one; an exception while loading is
    // swallowed, so start-up goes on with whatever was read.
    if (FDataFolder.isEmpty())
        return;
    try {
        if (QFileInfo::exists(FDataFolder + kFavouriteFile))
            LoadFavourites(FDataFolder + kFavouriteFile);
        else if (QFileInfo::exists(FDataFolder + kOldFavouriteFile))
            LoadFavouritesOld(FDataFolder + kOldFavouriteFile);
    } catch (...) {
    }
}

bool Tfmmain::LoadFavourites(const QString& file)
{
    if (!QFileInfo::exists(file))
        return false;
    // The cached password is wiped first, so opens during this load cannot reuse an earlier one.
    FKeyMaterial.wipeCachedPassword();
    const bool read = vmq::FavouriteListFile::Load(file.toStdString(), FFavourites);
    // The list is compacted even when reading failed.
    CompactFavourites(FOptions.AutoSort);
    if (!read)
        return false;
    for (int i = 0; i < vmq::kFavouriteCount; ++i) {
        // Favourites the list reports open are shown with the read-only state of the slot that
        // holds their path.
        const int slot = FFavourites.IsOpen(i) ? SlotIndexOfPath(FFavourites.places[i].path) : -1;
        if (slot >= 0)
            FFavourites.SetFavouriteButtonState(i, FSlots[slot].ReadOnly, false);
    }
    MirrorFavourites();

    // Only favourites that are not open yet: a click on an open one would close it.
    const std::vector<int> atStart = FFavourites.OpenAtStartIndices();
    // The flag is raised only for this batch; OpenFavourite reads it to share one key among the
    // drives when the password cache option is on.
    FOpenAtStartBatch = true;
    for (int i : atStart) {
        if (!FFavourites.IsOpen(i))
            FastAClick(i);
    }
    FOpenAtStartBatch = false;
    if (FOptions.PassCache)
        FinishStartBatch();
    RebuildTrayFavourites();
    return true;
}

bool Tfmmain::LoadFavouritesOld(const QString& file)
{
    if (!QFileInfo::exists(file))
        return false;
    FKeyMaterial.wipeCachedPassword();
    // The old list opens its drives directly through MountDrive, so no favourite actions, shares
    // or file manager windows follow.
    const bool read = vmq::FavouriteListFile::Load(file.toStdString(), FFavourites, true);
    if (read) {
        for (int i = 0; i < vmq::kFavouriteCount; ++i) {
            const vmq::TFastAccessInfo f = FFavourites.places[i];
            // Skips places that are undefined, not marked for start, missing, open already, or
            // whose letter is not exactly one character.
            if (!f.defined() || !f.openAtStart || f.missing || f.letter.size() != 1 || FFavourites.IsOpen(i))
                continue;
            // A zero result means the letter is invalid. Otherwise FFreeLetters is indexed from
            // 'A', so 'D' is bit 3, and a taken letter is skipped.
            const char letter = vmq::DriveLetters::normalisedLetter(f.letter[0]);
            if (!letter || !FFreeLetters.test(letter - 'A'))
                continue;
            MountDrive(f.kind, nullptr, true, q(f.path), q(f.letter), f.readOnly, FOptions.PassCache, false);
        }
        if (FOptions.PassCache)
            FinishStartBatch();
    }
    CompactFavourites(FOptions.AutoSort);
    RebuildTrayFavourites();
    return read;
}

void Tfmmain::SaveFavourites()
{
    if (!FDataFolder.isEmpty())
        SaveFavourites(FDataFolder + kFavouriteFile);
}

bool Tfmmain::SaveFavourites(const QString& file)
{
    // Decides for each place whether Save writes it out.
    auto keep = [this](int i) {
        const vmq::TFastAccessInfo& f = FFavourites.places[i];
        if (!FavouritePresent(f.path) && OnRemovableOrAbsentDrive(f.path)) {
            const QFileInfo info(q(f.path));
            const int answer = AskWithDontShowAgain(QString("Das Laufwerk %1 ist anscheinend ein Wechsellaufwerk.\r\nMöchten "
                                                            "Sie die darauf befindliche\r\nQuor Datei >>> %2 <<<\r\ndennoch "
                                                            "als Favorit übernehmen?")
                                                        .arg(info.absolutePath(), info.fileName()),
                6, vmq::mrYes, true, 10, vmq::mrYes, false);
            // Only a No drops it: a hidden message, the quiet flag and the countdown keep it.
            if (answer == vmq::mrNo)
                return false;
        }
        // A path containing "..." is never saved, and the user is told which drive is skipped.
        if (f.path.find("...") != std::string::npos) {
            ShowErrorMessage(QString("Die Kontrollanwendung wurde zwischenzeitig beendet. Der genaue\r\nPfad zu %1 ist nicht "
                                     "zu ermitteln.\r\nLaufwerk %2 wird übersprungen.")
                    .arg(q(f.path), q(f.letter) + ":\\"));
            return false;
        }
        return true;
    };
    std::string error;
    // Any failed save is reported as possibly missing write rights in the target folder.
    if (!vmq::FavouriteListFile::Save(file.toStdString(), FFavourites, keep, &error)) {
        ShowErrorMessage(QString("Fehler beim Anlegen der Favoritenliste. \r\nEventuell fehlen Ihnen die nötigen "
                                 "Schreibrechte im Verzeichnis %1!")
                .arg(QFileInfo(file).absolutePath()));
        return false;
    }
    return true;
}

// ---- history ----

void Tfmmain::LoadHistory()
{
    // enabled is copied from the options before each load, save and add, so a changed option takes
    // effect at the next such call.
    FHistory.enabled = FOptions.History;
    if (!FDataFolder.isEmpty())
        FHistory.LoadHistory((FDataFolder + kHistoryFile).toStdString());
    UpdateSlotDropDowns();
}

void Tfmmain::SaveHistory()
{
    if (FDataFolder.isEmpty())
        return;
    FHistory.enabled = FOptions.History;
    FHistory.SaveHistory((FDataFolder + kHistoryFile).toStdString());
}

void Tfmmain::AddToHistory(const std::string& file)
{
    FHistory.enabled = FOptions.History;
    FHistory.AddToHistory(file);
}

std::vector<std::string> Tfmmain::VisibleHistory() const
{
    // Passes two tests: whether the file lies on an available drive, and whether a slot has it
    // open.
    return FHistory.VisibleHistory([](const std::string& path) { return vmq::FileOnAvailableDrive(path); },
        [this](const std::string& path) { return SlotIndexOfPath(path) >= 0; });
}

void Tfmmain::UpdateSlotDropDowns()
{
    // A slot button gets the history arrow only when the option is on, some entry is visible and
    // the slot is free; otherwise it has no menu.
    const bool offered = FOptions.History && !VisibleHistory().empty();
    for (int i = 0; i < vmq::SlotTable::Count; ++i) {
        const bool arrow = offered && FSlots[i].IsFree();
        QToolButton* button = SlotButtons[i];
        button->setMenu(arrow ? FSlotHistoryMenus[i] : nullptr);
        button->setPopupMode(arrow ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
    }
}

void Tfmmain::UpdateHistoryArrows()
{
    UpdateSlotDropDowns();
}

void Tfmmain::FillHistoryMenu(QMenu* menu)
{
    // Rebuilt from scratch at every showing.
    menu->clear();
    const std::vector<std::string> visible = VisibleHistory();
    for (const std::string& path : visible) {
        // The caption would take "&" as a mnemonic; the path itself travels beside it.
        QAction* item = menu->addAction(q(path).replace("&", "&&"));
        item->setData(int(kHistoryEntry));
        item->setProperty("path", q(path));
    }
    // An empty history gives an empty menu, with no separator and no clear item.
    if (visible.empty())
        return;
    menu->addSeparator()->setData(int(kHistorySeparator));
    menu->addAction("History leeren")->setData(int(kHistoryClear));
}

void Tfmmain::RebuildHistoryMenu()
{
    FillHistoryMenu(pmHistory);
}

void Tfmmain::HistoryMenuClick(QAction* item)
{
    if (!item)
        return;
    // The separator and any untagged item have a tag other than clear or entry, so they do
    // nothing.
    const int tag = item->data().toInt();
    if (tag == kHistoryClear) {
        FHistory.ClearHistory();
        UpdateSlotDropDowns();
        return;
    }
    if (tag != kHistoryEntry)
        return;
    // The path is shown in the label even when the slot turns out to be unusable.
    lblTraegerdatei->setText(item->property("path").toString());
    // FDropDownSlot is set when a slot's menu opens; a click from pmHistory uses whatever slot was
    // recorded last.
    const int slot = FDropDownSlot;
    if (slot < 0 || slot >= vmq::SlotTable::Count || !FSlots[slot].IsFree())
        return;
    // Selection is dropped and the slot button released before loading, so no slot stays selected.
    FSelectedSlot = -1;
    pnlAdditionalDriveTools->hide();
    SlotButtons[slot]->setChecked(false);
    SlotButtons[slot]->setDown(false);
    // With Ctrl held, the load panel and the slot popup open under the button instead of loading
    // at once.
    if (vmq::IsCtrlKeyDown()) {
        pnlLoadDrive->show();
        popupSlot->popup(SlotButtons[slot]->mapToGlobal(QPoint(0, SlotButtons[slot]->height())));
        return;
    }
    // Otherwise the mount letter follows the drive combo and loading goes on through
    // btnTraegerdateiClick.
    cblwMount->setCurrentIndex(cbDrives->currentIndex());
    btnTraegerdateiClick();
}
