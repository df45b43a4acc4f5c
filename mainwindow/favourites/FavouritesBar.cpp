// The favourites' buttons: mirroring the list, clicking, ticking, defining and deleting.

#include "mainwindow/favourites/FavouritesBar.h"
#include "platform/FailureLog.h"
#include "mainwindow/common/NamedWidget.h"

#include "core/DiskInfo.h"
#include "mainwindow/drives/DriveOpener.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/services/Desktop.h"
#include "mainwindow/services/ProgramRun.h"
#include "mainwindow/services/ProgramSettings.h"
#include "core/NetShare.h"
#include "mainwindow/services/DriveStateImages.h"
#include "mainwindow/favourites/FavouriteActions.h"
#include "mainwindow/favourites/FavouriteListFile.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/common/MessageDialogs.h"
#include "mainwindow/favourites/TfmFastAccess.h"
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

using vmq::named;
using vmq::q;

namespace {

// The buttons' text colour when the pointer is not over them. FastAMouseLeave puts it back after
// the red hover colour.
const char* const kNormalFontColour = "#3D518D";

// Guards indices taken from the "tag" property and from FFavouriteUnderMouse, which stays -1 until
// a button has been under the pointer.
bool validFavourite(int index)
{
    return index >= 0 && index < vmq::kFavouriteCount;
}

} // namespace

// The pointer over a favourite button and its right button.
class FavouriteButtonWatcher : public QObject {
public:
    // Parented to the bar, so it is deleted with it. buildPlaces installs this one watcher on
    // every favourite button.
    explicit FavouriteButtonWatcher(FavouritesBar& window) : QObject(&window), w(window) { }

protected:
    // Enter and Leave fall through to return false, so the button still gets them. Only a
    // right-button release is consumed, after the context menu has been opened at the pointer.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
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
            if (mouse->button() == Qt::RightButton) {
                w.FastAContextMenu(index, mouse->globalPosition().toPoint());
                return true;
            }
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    FavouritesBar& w;
};

FavouritesBar::FavouritesBar(FavouritesHost& host, vmq::DriveRoad& road, const vmq::ProgramRun& run, vmq::SlotService& slotService,
    vmq::KeyMaterial& keys, vmq::Desktop& desktop, vmq::MessageDialogs& messages, const vmq::ProgramOptions& options,
    const vmq::OpenDriveCheck& openDrives, QWidget* parent)
    : QFrame(parent)
    , m_host(host)
    , m_road(road)
    , m_run(run)
    , m_slots(slotService)
    , m_keys(keys)
    , m_desktop(desktop)
    , m_messages(messages)
    , m_options(options)
    , m_openDrives(openDrives)
{
    // The list reaches the slots and the host only through these three callbacks, which are
    // installed before any list call below.
    FFavourites.isInCloudFolder = [this](const std::string& path) { return m_slots.IsInCloudFolder(path); };
    FFavourites.isFileOrDevicePresent = [this](const std::string& path) { return FavouritePresent(path); };
    FFavourites.isPathOpen = [this](const std::string& path) { return m_slots.Table().SlotIndexOfPath(path) >= 0; };

    setObjectName("pnlFavourites");
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel("<b>Favoriten</b>", this));
    // buildPlaces and buildBatchButtons create the widgets that MirrorFavourites dereferences, so
    // the mirror has to come last.
    buildPlaces(column);
    buildBatchButtons(column);
    buildContextMenu();
    buildHistoryMenus();
    MirrorFavourites();
}

void FavouritesBar::buildPlaces(QVBoxLayout* column)
{
    tsFavourites = named(new QTabBar(this), "tsFavourites");
    pgFavourites = named(new QStackedWidget(this), "pgFavourites");
    auto* watcher = new FavouriteButtonWatcher(*this);
    // Four places per page. Place i = page * 4 + row gets the letter 'A' + i, so page 2, row 1 is
    // place 9, with the objects "FastCBJ" and "FastJ".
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
            button->installEventFilter(watcher);
            grid->addWidget(box, row, 0);
            grid->addWidget(button, row, 1);
            FastCheckBoxes[i] = box;
            FastButtons[i] = button;
            // Each lambda captures its own i, so a click always reports the place it was made on.
            connect(button, &QToolButton::clicked, this, [this, i] { FastAClick(i); });
            connect(box, &QCheckBox::clicked, this, [this, i] { FastCBAClick(i); });
        }
        pgFavourites->addWidget(places);
    }
    // The last tab makes a new favourite in the first free place; it never becomes a page.
    tsFavourites->addTab("Neuer Favorit");
    // With three pages the tabs are 0 to 2, and tab 3 is "Neuer Favorit". A click on it starts a
    // definition.
    connect(tsFavourites, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index == tsFavourites->count() - 1)
            NewFavouriteTabClick();
    });
    // The selection is snapped back to the page already shown, so the stacked widget never goes
    // out of step with the tab bar.
    connect(tsFavourites, &QTabBar::currentChanged, this, [this](int index) {
        if (index == tsFavourites->count() - 1) {
            tsFavourites->setCurrentIndex(pgFavourites->currentIndex());
            return;
        }
        pgFavourites->setCurrentIndex(index);
    });
    column->addWidget(tsFavourites);
    column->addWidget(pgFavourites);
}

void FavouritesBar::buildBatchButtons(QVBoxLayout* column)
{
    // The buttons get their parent when the layout is added to the bar. They stay hidden until
    // MirrorFavourites finds ticked favourites.
    btnLoadAllChecked = named(new QPushButton("Öffnen"), "btnLoadAllChecked");
    btnUnloadAllChecked = named(new QPushButton("Schließen"), "btnUnloadAllChecked");
    btnLoadAllChecked->hide();
    btnUnloadAllChecked->hide();
    auto* batch = new QHBoxLayout();
    batch->addWidget(btnLoadAllChecked);
    batch->addWidget(btnUnloadAllChecked);
    batch->addStretch();
    column->addLayout(batch);
    connect(btnLoadAllChecked, &QPushButton::clicked, this, [this] { btnLoadAllCheckedClick(); });
    connect(btnUnloadAllChecked, &QPushButton::clicked, this, [this] { btnUnloadAllCheckedClick(); });
}

void FavouritesBar::buildContextMenu()
{
    pmFavourite = named(new QMenu(this), "pmFavourite");
    Eintragerstellen1 = named(pmFavourite->addAction("Erstelle Favorit"), "Eintragerstellen1");
    Eintragfreigeben1 = named(pmFavourite->addAction("Lösche Favorit"), "Eintragfreigeben1");
    InhaltAnzeigen1 = named(pmFavourite->addAction("Inhalt Anzeigen"), "InhaltAnzeigen1");
    connect(Eintragerstellen1, &QAction::triggered, this, [this] { Eintragerstellen1Click(); });
    connect(Eintragfreigeben1, &QAction::triggered, this, [this] { Eintragfreigeben1Click(); });
    // Shows the root of the letter the drive really has. Nothing happens when the favourite's file
    // is not open in any slot.
    connect(InhaltAnzeigen1, &QAction::triggered, this, [this] {
        if (!validFavourite(FFavouriteUnderMouse))
            return;
        const int slot = m_slots.Table().SlotIndexOfPath(FFavourites.places[FFavouriteUnderMouse].path);
        if (slot >= 0)
            ShowFavouriteDriveRoot(vmq::DriveLetters::mountPoint(m_slots[slot].Letter[0]));
    });
}

void FavouritesBar::buildHistoryMenus()
{
    // Each free slot button offers the history on its own arrow; the menu knows its slot.
    for (int i = 0; i < vmq::SlotTable::Count; ++i) {
        auto* menu = new QMenu(this);
        menu->setObjectName(QString("pmSlotHistory%1").arg(i + 1));
        // The drop-down slot is set before the menu is filled, so the filling and a later
        // HistoryMenuClick both refer to this slot.
        connect(menu, &QMenu::aboutToShow, this, [this, i, menu] {
            m_slots.SetDropDownSlot(i);
            FillHistoryMenu(menu);
        });
        connect(menu, &QMenu::triggered, this, [this](QAction* item) { HistoryMenuClick(item); });
        FSlotHistoryMenus[i] = menu;
    }
}

// ---- the places and their buttons ----

void FavouritesBar::SetupFavouritePlaces()
{
    // The ticked counters are zeroed and the place under the mouse is reset, so the mirror hides
    // both batch buttons.
    for (int i = 0; i < vmq::kFavouriteCount; ++i)
        FFavourites.ClearFavourite(i);
    FFavourites.checkedClosed = 0;
    FFavourites.checkedOpen = 0;
    FFavouriteUnderMouse = -1;
    MirrorFavourites();
    ShowFavouritePage(0);
}

void FavouritesBar::MirrorFavourites()
{
    // Before buildPlaces has run there are no buttons to mirror onto.
    if (!FastButtons[0])
        return;
    for (int i = 0; i < vmq::kFavouriteCount; ++i) {
        const vmq::TFastAccessInfo& f = FFavourites.places[i];
        QToolButton* button = FastButtons[i];
        // A "&" in a caption is a letter, not a mnemonic.
        QString text = q(f.buttonCaption).replace("&", "&&");
        if (!f.notes.empty())
            text += "\n" + q(f.notes);
        button->setText(text);
        button->setIcon(vmq::DriveStateImages::FavouriteImage(f.image));
        button->setProperty("imageIndex", f.image);
        button->setToolTip(q(FFavourites.Hint(i)));
        // Blocks the box's signals while the list's tick is copied onto it, so mirroring does not
        // come back as a user change.
        const QSignalBlocker quiet(FastCheckBoxes[i]);
        FastCheckBoxes[i]->setChecked(f.checked);
    }
    // Each batch button shows only while at least one ticked favourite is closed, or open,
    // respectively.
    btnLoadAllChecked->setVisible(FFavourites.checkedClosed > 0);
    btnUnloadAllChecked->setVisible(FFavourites.checkedOpen > 0);
}

void FavouritesBar::ShowFavouritePage(int page)
{
    // The page is checked against the stacked widget's count, so the "Neuer Favorit" tab can never
    // be chosen here.
    if (!tsFavourites || page < 0 || page >= pgFavourites->count())
        return;
    tsFavourites->setCurrentIndex(page);
    pgFavourites->setCurrentIndex(page);
}

bool FavouritesBar::FavouritePresent(const std::string& path)
{
    return m_host.IsFileOrDevicePresent(path);
}

void FavouritesBar::CompactFavourites(bool sort)
{
    FFavourites.CompactFavourites(sort);
    MirrorFavourites();
}

void FavouritesBar::SetFavouriteButtonState(int index, bool readOnly, bool closed)
{
    FFavourites.SetFavouriteButtonState(index, readOnly, closed);
    MirrorFavourites();
}

void FavouritesBar::UpdateFavouriteButtonsForPath(const std::string& path, bool open, bool readOnly)
{
    FFavourites.UpdateFavouritesForPath(path, open, readOnly);
    MirrorFavourites();
    RebuildTrayFavourites();
}

bool FavouritesBar::IsFavouritePath(const std::string& path)
{
    return FFavourites.IsFavouritePath(path);
}

bool FavouritesBar::FavouritePlaceFree()
{
    return FFavourites.FirstFreeFavourite() >= 0;
}

bool FavouritesBar::MakeSlotFavourite(int index)
{
    // FirstFreeFavourite gives -1 when every place is taken, and CreateFavouriteFromSlot then
    // returns false.
    return CreateFavouriteFromSlot(index, FFavourites.FirstFreeFavourite());
}

void FavouritesBar::RebuildTrayFavourites()
{
    // The menu as the icon holds it now: it comes with the tray's actions.
    QMenu* tray = m_trayIcon ? m_trayIcon->contextMenu() : nullptr;
    if (!tray)
        return;
    // The submenu is found by its title. If several match, the last one found is used.
    QMenu* favourites = nullptr;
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
    // Each item carries its place's index as data, and a click on it runs the same path as the
    // button's click.
    for (int i = 0; i < vmq::kFavouriteCount; ++i) {
        const vmq::TFastAccessInfo& f = FFavourites.places[i];
        if (!f.defined())
            continue;
        QAction* item
            = favourites->addAction(vmq::DriveStateImages::FavouriteImage(f.image), q(f.caption).replace("&", "&&"));
        item->setData(i);
        connect(item, &QAction::triggered, this, [this, i] { FastAClick(i); });
    }
    // The lock state is read only here, so a change made through SetApplicationLocked takes effect
    // at the next rebuild.
    favourites->setEnabled(!m_applicationLocked);
}

void FavouritesBar::SetApplicationLocked(bool locked) { m_applicationLocked = locked; }

// ---- clicking ----

void FavouritesBar::FastAClick(int index)
{
    // The Define case returns without mirroring, because the definition path mirrors by itself
    // whenever it changes the list.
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

void FavouritesBar::OpenFavourite(int index)
{
    // A copy: opening changes the place's button state underneath.
    const vmq::TFastAccessInfo f = FFavourites.places[index];
    vmq::MountRequest request;
    request.kind = static_cast<vmq::MountKind>(f.kind);
    request.useArguments = true;
    request.file = f.path;
    request.letter = f.letter;
    // One key serves every open of a ticked favourite, and of an open-at-start batch when
    // PassCache is set.
    request.sameKeyForAll = f.checked || (FOpenAtStartBatch && m_options.PassCache);
    // Past the workgroup: the action before, then Ctrl as it is held now.
    const vmq::OpenOutcome outcome = m_road.OpenDrive(request, vmq::PreOpen::Conflict, [&](vmq::MountRequest& r) {
        RunFavouriteAction(f.beforeOpenAction, f.waitBeforeOpen, std::string(), f.timeoutBeforeOpen);
        // Ctrl inverts the stored setting: a read-only favourite opened with Ctrl held opens
        // writable, and a writable one opens read-only.
        r.readOnly = (f.readOnly != 0) != vmq::IsCtrlKeyDown();
    });
    // After a write conflict there is no share, no after-open action and no file manager.
    if (outcome == vmq::OpenOutcome::WriteConflict)
        return;
    // Whether it opened is read from the slots: a drive may also have been open already.
    const int slot = m_slots.Table().SlotIndexOfPath(f.path);
    if (slot < 0)
        return;
    // The root is that of the letter the drive really got.
    const std::string root = vmq::DriveLetters::mountPoint(m_slots[slot].Letter[0]);
    if (f.share) {
        try {
            // The share is an extra; the drive is open (or closed) either way.
            (void)vmq::AddNetShare(q(root), q(vmq::FavouriteList::ShareName(f)), QString(), m_slots[slot].ReadOnly);
        } catch (...) {
            vmq::LogCaughtException("AddNetShare");
        }
    }
    // The after-open action is never waited for. It gets the root, so an action with "anzeigen"
    // shows it.
    RunFavouriteAction(f.afterOpenAction, false, root, 0);
    if (f.openInFileManager)
        ShowFavouriteDriveRoot(root);
}

void FavouritesBar::CloseFavourite(int index)
{
    const vmq::TFastAccessInfo f = FFavourites.places[index];
    const int slot = m_slots.Table().SlotIndexOfPath(f.path);
    // A favourite that is not open in any slot runs none of its close actions.
    if (slot < 0)
        return;
    // The slot is selected once before the actions and again just before UnmountDrive, which takes
    // no slot argument.
    m_slots.SelectSlot(slot);
    RunFavouriteAction(f.beforeCloseAction, f.waitBeforeClose, std::string(), f.timeoutBeforeClose);
    if (f.share) {
        try {
            (void)vmq::DeleteNetShare(q(vmq::FavouriteList::ShareName(f)));
        } catch (...) {
            vmq::LogCaughtException("DeleteNetShare");
        }
    }
    m_slots.SetSelectedSlot(slot);
    // The after-close action runs only when the unmount reports success.
    if (m_road.UnmountDrive(false))
        RunFavouriteAction(f.afterCloseAction, false, std::string(), 0);
    // A close that succeeded has unticked it already; the counter is lowered only once.
    FFavourites.Tick(index, false);
}

void FavouritesBar::RunFavouriteAction(const std::string& action, bool wait, const std::string& driveRoot, int timeoutSeconds)
{
    try {
        // The root is shown only when the action text asks for it and a root was given. The
        // before-actions pass an empty root, so their "anzeigen" has no effect.
        if (vmq::RunFavouriteActionText(action, wait, timeoutSeconds, driveRoot) && !driveRoot.empty())
            ShowFavouriteDriveRoot(driveRoot);
    } catch (...) {
        vmq::LogCaughtException("RunFavouriteAction");
    }
}

void FavouritesBar::ShowFavouriteDriveRoot(const std::string& root)
{
    // A folder that could not be shown was told by the file manager launcher.
    (void)m_desktop.OpenInFileManager(q(root));
}

bool FavouritesBar::FavouriteTriggerTyped(const std::string& typed)
{
    // Returns true whenever a favourite owns the typed word, whatever its click then does.
    const int index = FFavourites.FavouriteIndexOfTrigger(typed);
    if (index < 0)
        return false;
    FastAClick(index);
    return true;
}

// ---- ticking and the batch buttons ----

void FavouritesBar::FastCBAClick(int index)
{
    if (!validFavourite(index))
        return;
    // Takes the box's new state, which Qt has already toggled by the time clicked is emitted.
    FFavourites.Tick(index, FastCheckBoxes[index]->isChecked());
    MirrorFavourites();
}

void FavouritesBar::btnLoadAllCheckedClick()
{
    // Ctrl is read once, so the whole batch is chosen with the same key state.
    const bool ctrl = vmq::IsCtrlKeyDown();
    for (int i : FFavourites.LoadAllCheckedIndices(ctrl)) {
        // Another favourite with the same path may have opened it meanwhile.
        if (FFavourites.IsOpen(i))
            continue;
        FastAClick(i);
        // Each favourite is unticked right after its open. The signal below is emitted only after
        // the last one, when the shared key is no longer needed.
        FFavourites.Tick(i, false);
    }
    MirrorFavourites();
    btnLoadAllChecked->hide();
    emit openBatchFinished();
}

void FavouritesBar::btnUnloadAllCheckedClick()
{
    const bool ctrl = vmq::IsCtrlKeyDown();
    for (int i : FFavourites.UnloadAllCheckedIndices(ctrl)) {
        // Clicking an open favourite closes it. Ticked favourites that are already closed are
        // passed over.
        if (FFavourites.IsOpen(i))
            FastAClick(i);
    }
    MirrorFavourites();
}

// ---- hints and the context menu ----

void FavouritesBar::FastAMouseEnter(int index)
{
    if (!validFavourite(index))
        return;
    FFavouriteUnderMouse = index;
    // The hint is rebuilt on every hover, so it shows the state the favourite has now.
    FastButtons[index]->setStyleSheet("color: #FF0000;");
    FastButtons[index]->setToolTip(q(FFavourites.Hint(index)));
    const bool defined = FFavourites.places[index].defined();
    // The menu's texts are set here as well as on right-click, so they match the place last under
    // the pointer.
    Eintragerstellen1->setText(defined ? "Bearbeite Favorit" : "Erstelle Favorit");
    Eintragfreigeben1->setEnabled(defined);
}

void FavouritesBar::FastAMouseLeave(int index)
{
    if (validFavourite(index))
        FastButtons[index]->setStyleSheet(QString("color: %1;").arg(kNormalFontColour));
}

void FavouritesBar::FastAContextMenu(int index, const QPoint& globalPos)
{
    if (!validFavourite(index))
        return;
    FFavouriteUnderMouse = index;
    const bool defined = FFavourites.places[index].defined();
    Eintragerstellen1->setText(defined ? "Bearbeite Favorit" : "Erstelle Favorit");
    Eintragerstellen1->setEnabled(true);
    Eintragfreigeben1->setEnabled(defined);
    InhaltAnzeigen1->setEnabled(false);
    // An open favourite can neither be edited nor deleted. Only "Inhalt Anzeigen" is offered for
    // it.
    if (FFavourites.IsOpen(index)) {
        Eintragerstellen1->setEnabled(false);
        Eintragfreigeben1->setEnabled(false);
        InhaltAnzeigen1->setEnabled(true);
    }
    pmFavourite->popup(globalPos);
}

// ---- defining, editing and deleting ----

QStringList FavouritesBar::FavouriteLetters(int except) const
{
    // Drops every choice that begins with another defined favourite's letter, ignoring case. If
    // place 2 holds "F", the choices "E:", "F:" and "G:" give "E:" and "G:" for any other place,
    // and all three for place 2.
    QStringList letters;
    for (const QString& text : m_slots.LetterChoices()) {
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

bool FavouritesBar::StoreDefinedFavourite(int index, const vmq::TFastAccessInfo& defined)
{
    // An empty path and a path held by another place are both refused with a message, and the
    // place is left as it was. The message numbers places from 1.
    if (defined.path.empty()) {
        m_messages.ShowErrorMessage("Sie müssen eine Quor Datei festlegen!");
        return false;
    }
    const int other = FFavourites.OtherFavouriteWithPath(defined.path, index);
    if (other >= 0) {
        m_messages.ShowErrorMessage(QString("Die Quor Datei ist bereits in Slot #%1 als %2 festgelegt!")
                .arg(QString::number(other + 1), q(FFavourites.places[other].caption).toHtmlEscaped()));
        return false;
    }
    vmq::TFastAccessInfo& f = FFavourites.places[index];
    // The whole place is replaced, and its button caption and presence mark are renewed to match.
    f = defined;
    f.buttonCaption = f.caption;
    FFavourites.MarkPresence(index);
    // A favourite whose drive is open shows it open, not closed.
    const int slot = m_slots.Table().SlotIndexOfPath(f.path);
    if (slot >= 0)
        FFavourites.SetFavouriteButtonState(index, m_slots[slot].ReadOnly, false);
    return true;
}

void FavouritesBar::Eintragerstellen1Click()
{
    const int index = FFavouriteUnderMouse;
    if (!validFavourite(index))
        return;
    // A copy, so the fields the dialog does not store keep the values they had before the dialog
    // opened.
    const vmq::TFastAccessInfo current = FFavourites.places[index];

    TfmFastAccess dialog(this);
    dialog.selectPartition = [this] { return m_chooser ? m_chooser->SelectPartitionDevice() : QString(); };
    dialog.showError = [this](const QString& text) { m_messages.ShowErrorMessage(text); };
    const QStringList letters = FavouriteLetters(index);
    // The default is the last free letter. A defined favourite keeps its own letter if that letter
    // is still free, compared in the "X:" form.
    QString selected = letters.isEmpty() ? QString() : letters.last();
    if (current.defined() && letters.contains(q(current.letter) + ":"))
        selected = q(current.letter) + ":";
    dialog.SetLetters(letters, selected);
    dialog.SetCardOptionsVisible((m_card && m_card->Support()) || (m_token && m_token->Support()));
    dialog.SetShareVisible(true);
    if (current.defined())
        dialog.LoadFrom(current);
    if (FNewDriveAsFavourite && !FNewDriveFavouritePath.isEmpty()) {
        // Kind 3 for a partition, 0 for a file. A file's caption comes from its name without the
        // last suffix, so "/x/Safe.quor" gives "Safe".
        dialog.SetDrive(FNewDriveFavouritePath, FNewDriveFavouriteIsPartition ? 3 : 0);
        if (!FNewDriveFavouriteIsPartition)
            dialog.edCaption->setText(QFileInfo(FNewDriveFavouritePath).completeBaseName());
    }
    const int result = vmq::execDialog(dialog);
    // Emitted whatever the result. The new-drive flag is cleared as well, so a later edit does not
    // reuse that path.
    emit favouriteDialogClosed();
    FNewDriveAsFavourite = false;
    if (result != QDialog::Accepted)
        return;

    vmq::TFastAccessInfo defined = current;
    dialog.StoreTo(defined);
    if (!StoreDefinedFavourite(index, defined)) {
        // Nothing was stored, but the buttons are mirrored again anyway.
        MirrorFavourites();
        return;
    }
    CompactFavourites(m_options.AutoSort);
    // Compaction may have moved the favourite, so its page is found by its path: place 6 is on
    // page 1, and a lookup giving -1 falls to page 0 through integer division.
    ShowFavouritePage(FFavourites.FavouriteIndexOfPath(defined.path) / 4);
}

void FavouritesBar::NewFavouriteTabClick()
{
    const int index = FFavourites.FirstFreeFavourite();
    if (index < 0)
        return;
    FFavouriteUnderMouse = index;
    Eintragerstellen1Click();
}

void FavouritesBar::DefineNewDrive(const QString& path, bool partition)
{
    const int index = FFavourites.FirstFreeFavourite();
    if (index < 0)
        return;
    FFavouriteUnderMouse = index;
    FNewDriveAsFavourite = true;
    FNewDriveFavouritePath = path;
    FNewDriveFavouriteIsPartition = partition;
    Eintragerstellen1Click();
}

bool FavouritesBar::CreateFavouriteFromSlot(int slot, int favourite)
{
    if (slot < 0 || slot >= vmq::SlotTable::Count || !validFavourite(favourite) || m_slots[slot].IsFree())
        return false;
    const vmq::TSlotInfo& drive = m_slots[slot];
    QStringList letters = FavouriteLetters(favourite);
    // The slot's own letter is offered even when another favourite uses it, and the list is sorted
    // with it included.
    const QString own = q(drive.Letter) + ":";
    if (!letters.contains(own))
        letters << own;
    letters.sort();

    TfmFastAccess dialog(this);
    dialog.selectPartition = [this] { return m_chooser ? m_chooser->SelectPartitionDevice() : QString(); };
    dialog.showError = [this](const QString& text) { m_messages.ShowErrorMessage(text); };
    dialog.SetLetters(letters, own);
    dialog.SetCardOptionsVisible((m_card && m_card->Support()) || (m_token && m_token->Support()));
    dialog.SetShareVisible(true);
    vmq::TFastAccessInfo prefill;
    prefill.letter = drive.Letter;
    prefill.path = drive.Path;
    prefill.caption = drive.VolumeLabel;
    prefill.readOnly = drive.ReadOnly;
    // rfind with position 0 tests for a prefix. A path under "\Device\" or "/dev/" is treated as a
    // partition, kind 3.
    const bool device = drive.Path.rfind("\\Device\\", 0) == 0 || drive.Path.rfind("/dev/", 0) == 0;
    prefill.kind = device ? 3 : 0;
    dialog.LoadFrom(prefill);
    if (vmq::execDialog(dialog) != QDialog::Accepted)
        return false;

    // Only the fields copied below come from the dialog. Everything else keeps what the place
    // held.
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
    CompactFavourites(m_options.AutoSort);
    return true;
}

void FavouritesBar::Eintragfreigeben1Click()
{
    const int index = FFavouriteUnderMouse;
    if (!validFavourite(index) || !FFavourites.places[index].defined())
        return;
    const vmq::TFastAccessInfo f = FFavourites.places[index];
    if (m_messages.AskQuestion(QString("Sind Sie sicher, dass Sie den Favoriten <b>%1</b> löschen möchten?").arg(q(f.caption).toHtmlEscaped()))
        != vmq::mrYes)
        return;
    // A ticked favourite leaves its counter too.
    FFavourites.Tick(index, false);
    FFavourites.ClearFavourite(index);
    const QString path = q(f.path);
    // Only a regular file is offered for deletion, never a device path.
    if (QFileInfo(path).isFile()) {
        const int answer = m_messages.AskQuestion(QString("Möchten Sie die zugehörige Quor-Datei %1 ebenfalls löschen?<br><br><blink><FONT "
                                               "color=\"#FF0000\"><b>Dabei gehen alle im verschlüsselten Quor-Laufwerk "
                                               "enthaltenen Daten unwiederbringlich verloren!</b></Font></blink>")
                .arg(path.toHtmlEscaped()));
        if (answer == vmq::mrYes) {
            // A file open as a drive, here under another name or in another program, stays.
            if (!m_openDrives.IsOpen(f.path) && QFile::remove(path))
                m_messages.ShowInfoMessage(QString("Die Quor-Datei %1 wurde erfolgreich gelöscht!").arg(path.toHtmlEscaped()));
            else
                m_messages.ShowErrorMessage(QString("Die Quor-Datei %1 konnte nicht gelöscht werden!").arg(path.toHtmlEscaped()));
        }
    }
    // The cleared place is set closed and not read-only before the compaction moves the places.
    FFavourites.SetFavouriteButtonState(index, false, true);
    CompactFavourites(m_options.AutoSort);
}

