// The eight drive slots, the drives taken over from the engine and the free drive letters.

#include "mainwindow/slots/DriveSlots.h"
#include "mainwindow/common/FileManagerLauncher.h"

#include "core/EngineResults.h"
#include "core/MountedDrives.h"
#include "core/VMQEngine.h"
#include "mainwindow/drives/DriveEngine.h"
#include "core/VMQFilterEngine.h"
#include "mainwindow/services/DriveStateImages.h"
#include "mainwindow/services/SlotService.h"
#include "mainwindow/common/EventHook.h"
#include "mainwindow/common/MainWindowUtils.h"
#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/slots/SlotsHost.h"
#include "mainwindow/common/WidgetNames.h"
#include "mainwindow/common/MessageDialogs.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QWidgetAction>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

using vmq::named;
using vmq::q;

#include <cstdio>

namespace {

QStringList droppedFiles(const QMimeData* data)
{
    // Null mime data gives an empty list; a non-local URL is kept in its string form and not
    // dropped.
    QStringList files;
    if (!data)
        return files;
    for (const QUrl& url : data->urls())
        files << (url.isLocalFile() ? url.toLocalFile() : url.toString());
    return files;
}

// The link cursor where the source allows it, else the source's own proposal.
void acceptAsLink(QDropEvent* event)
{
    // The link action is preferred whenever the source permits it.
    if (event->possibleActions().testFlag(Qt::LinkAction))
        event->setDropAction(Qt::LinkAction);
    else
        event->setDropAction(event->proposedAction());
    event->accept();
}

} // namespace

DriveSlots::DriveSlots(vmq::SlotService& slotService, vmq::DriveEngine& engine, SlotsHost& host, vmq::MessageDialogs& messages,
    QWidget* parent)
    : QWidget(parent)
    , m_slots(slotService)
    , m_engine(engine)
    , m_host(host)
    , m_messages(messages)
{
    // The slots column is fixed at 330 pixels wide.
    setFixedWidth(330);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new QLabel("<b>Quor Laufwerke</b>"));
    // The widgets are built before showService runs, because its connections use m_cbDrives and
    // the slot buttons.
    buildSlotRows(column);
    buildLetterRows(column);
    column->addStretch();
    buildSlotMenu();
    connect(m_indiActiveDrives, &QPushButton::clicked, this, &DriveSlots::indiActiveDrivesClick);
    connect(m_btnAlleSchlieszen, &QPushButton::clicked, this, &DriveSlots::closeAllForcedRequested);
    showService();
}

void DriveSlots::showService()
{
    connect(&m_slots, &vmq::SlotService::changed, this, &DriveSlots::RefreshSlotButton);
    connect(&m_slots, &vmq::SlotService::filled, this, [this](int index, bool openedNow) {
        // The workgroup marker is registered both for drives taken over at start and for drives
        // opened now; the remaining steps apply only to drives opened now.
        RegisterWorkgroupMarker(index);
        if (!openedNow)
            return;
        ClosePopupSlot();
        m_slotButtons[index]->setText(QString());
        // The tooltip shows only the file name; the full path stays in the info line.
        m_slotButtons[index]->setToolTip(QFileInfo(q(m_slots[index].Path)).fileName());
        m_btnAlleSchlieszen->setVisible(true);
    });
    connect(&m_slots, &vmq::SlotService::freed, this, [this](int index, bool closingAllAtOnce) {
        QToolButton* button = m_slotButtons[index];
        button->setText(QString());
        button->setToolTip(QString());
        button->setChecked(false);
        // Because changed precedes freed, this replaces the placeholder text that
        // RefreshSlotInfoLabel has just written, but only when every drive is being closed at
        // once.
        if (closingAllAtOnce)
            m_infos[index]->setText("<P align=\"center\">Öffnen...</P>");
        button->update();
    });
    connect(&m_slots, &vmq::SlotService::selectionRequested, this, &DriveSlots::SelectSlot);
    connect(&m_slots, &vmq::SlotService::openDriveCountChanged, this, [this](int count) {
        m_indiActiveDrives->setText(QString::number(count));
        // Green when no drive is open, red otherwise.
        m_indiActiveDrives->setStyleSheet(count == 0 ? "background-color: #3CB043; color: white; font-weight: bold;"
                                                     : "background-color: #D0312D; color: white; font-weight: bold;");
    });
    connect(&m_slots, &vmq::SlotService::lettersChanged, this, &DriveSlots::showLetters);
    // The user's pick below the slots is the service's chosen letter.
    connect(m_cbDrives, &QComboBox::currentIndexChanged, &m_slots, &vmq::SlotService::SetChosenLetterIndex);
}

void DriveSlots::showLetters()
{
    const QStringList choices = m_slots.LetterChoices();
    // Both combos are blocked so that setting their indices does not feed SetChosenLetterIndex
    // back into the service.
    const QSignalBlocker quietChosen(m_cbDrives);
    const QSignalBlocker quietNext(m_cblwMount);
    QStringList shown;
    for (int i = 0; i < m_cbDrives->count(); ++i)
        shown << m_cbDrives->itemText(i);
    // The items are rebuilt only when the texts or the hidden combo's size differ, so an unchanged
    // list keeps its items and only the indices are set.
    if (shown != choices || m_cblwMount->count() != choices.size()) {
        m_cblwMount->clear();
        m_cbDrives->clear();
        m_cblwMount->addItems(choices);
        m_cbDrives->addItems(choices);
    }
    // An index of -1, when there are no choices, leaves the combos without a current item.
    m_cblwMount->setCurrentIndex(m_slots.NextOpenLetterIndex());
    m_cbDrives->setCurrentIndex(m_slots.ChosenLetterIndex());
}

void DriveSlots::buildSlotRows(QVBoxLayout* column)
{
    // The open-drives panel holds the slots in two halves of four; its view shows one half.
    m_activeDrivesView = new QWidget(this);
    m_pnlActiveDrives = named(new QFrame(m_activeDrivesView), "pnlActiveDrives");
    auto* halves = new QHBoxLayout(m_pnlActiveDrives);
    halves->setContentsMargins(0, 0, 0, 0);
    halves->setSpacing(0);
    QVBoxLayout* half = nullptr;
    for (int i = 0; i < vmq::SlotTable::Count; ++i) {
        // Slots 0–3 start the left page and slots 4–7 the right page.
        if (i % (vmq::SlotTable::Count / 2) == 0) {
            auto* page = new QWidget(m_pnlActiveDrives);
            page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // the halves share the width evenly
            half = new QVBoxLayout(page);
            half->setContentsMargins(0, 0, kActiveDrivesEdge, 0); // the neighbour half's edge shows there
            halves->addWidget(page, 1);
        }
        auto* row = new QHBoxLayout();
        auto* button = new QToolButton(this);
        button->setObjectName(QString("SlotButton%1").arg(i + 1));
        button->setCheckable(true);
        button->setIconSize(QSize(32, 32));
        button->setFixedSize(64, 44);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setPopupMode(QToolButton::DelayedPopup);
        // The "tag" property holds the slot index on both the button and its info label.
        button->setProperty("tag", i);
        auto* info = vmq::htmlLabel(QString(), "");
        info->setObjectName(QString("hlbInfo%1").arg(i + 1));
        info->setProperty("tag", i);
        info->setMinimumHeight(44);
        row->addWidget(button);
        row->addWidget(info, 1);
        half->addLayout(row);
        m_slotButtons[i] = button;
        m_infos[i] = info;
        // Left clicks go to DrivesButtonClick; right-button releases reach DrivesButtonMouseUp
        // through eventFilter.
        connect(button, &QToolButton::clicked, this, [this, i] { DrivesButtonClick(i); });
        button->installEventFilter(this);
        watchSlotButton(i);
    }
    column->addWidget(m_activeDrivesView);
    // The view takes the panel's height; the panel's width is set by PlaceActiveDrives whenever
    // the view is resized.
    m_activeDrivesView->setFixedHeight(m_pnlActiveDrives->sizeHint().height());
    m_pnlActiveDrives->move(kActiveDrivesEdge, 0);
    new vmq::EventHook(m_activeDrivesView, [this](QEvent* event) {
        if (event->type() == QEvent::Resize)
            PlaceActiveDrives();
        // Returning false lets the view handle its resize as usual.
        return false;
    });
    auto* bottom = new QHBoxLayout();
    m_indiActiveDrives = named(new QPushButton("0"), "indiActiveDrives");
    m_indiActiveDrives->setFixedSize(36, 28);
    m_indiActiveDrives->setToolTip("Geöffnete Laufwerke");
    m_btnAlleSchlieszen = named(new QPushButton("Notaus"), "btnAlleSchlieszen"); // closes every drive with force
    bottom->addWidget(m_indiActiveDrives);
    bottom->addWidget(m_btnAlleSchlieszen);
    bottom->addStretch();
    m_btnToLeft = named(new QToolButton(this), "btnToLeft");
    m_btnToLeft->setArrowType(Qt::LeftArrow);
    m_btnToRight = named(new QToolButton(this), "btnToRight");
    m_btnToRight->setArrowType(Qt::RightArrow);
    connect(m_btnToLeft, &QToolButton::clicked, this, &DriveSlots::btnToLeftClick);
    connect(m_btnToRight, &QToolButton::clicked, this, &DriveSlots::btnToRightClick);
    bottom->addWidget(m_btnToLeft);
    bottom->addWidget(m_btnToRight);
    column->addLayout(bottom);
}

void DriveSlots::buildLetterRows(QVBoxLayout* column)
{
    auto* letters = new QHBoxLayout();
    m_cblwMount = named(new QComboBox(), "cblwMount");
    m_cbDrives = named(new QComboBox(), "cbDrives");
    letters->addWidget(new QLabel("Laufwerksbuchstabe:"));
    letters->addWidget(m_cbDrives);
    letters->addStretch();
    column->addLayout(letters);
    m_cblwMount->hide(); // the letter the next opening uses; it follows cbDrives
    column->addWidget(m_cblwMount);
    // Key presses on both letter combos are swallowed in eventFilter.
    m_cblwMount->installEventFilter(this);
    m_cbDrives->installEventFilter(this);
}

// The load panel at the head of the slot menu: the drive file or partition to open, the letter
// and the read-only choice.
QFrame* DriveSlots::buildLoadPanel()
{
    auto* panel = named(new QFrame(m_popupSlot), "pnlLoadDrive");
    auto* load = new QVBoxLayout(panel);
    auto* header = new QLabel("<b>Quor Laufwerk öffnen</b>", panel);
    load->addWidget(header);
    m_btnLoadFile = named(new QPushButton("Quor-Datei laden...", panel), "btnLoadDriveFile");
    m_btnLoadPartition = named(new QPushButton("Quor-Partition laden...", panel), "btnLoadDrivePartition");
    load->addWidget(m_btnLoadFile);
    load->addWidget(m_btnLoadPartition);
    auto* letterRow = new QHBoxLayout;
    letterRow->addWidget(new QLabel("Laufwerksbuchstabe:", panel));
    m_cbLoadLetter = named(new QComboBox(panel), "cbLoadDriveLetter");
    letterRow->addWidget(m_cbLoadLetter);
    load->addLayout(letterRow);
    m_radioread = named(new QRadioButton("Nur lesen", panel), "radioread");
    m_radiowrite = named(new QRadioButton("Lesen und schreiben", panel), "radiowrite");
    m_radiowrite->setChecked(true);
    connect(m_radioread, &QRadioButton::toggled, this, &DriveSlots::readOnlyChoiceChanged);
    load->addWidget(m_radioread);
    load->addWidget(m_radiowrite);
    // The panel's letter is the letter of the box below the slots.
    connect(m_cbLoadLetter, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index the box below the slots does not have is ignored.
        if (index >= 0 && index < m_cbDrives->count())
            m_cbDrives->setCurrentIndex(index);
    });
    connect(m_btnLoadFile, &QPushButton::clicked, this, [this] {
        // The menu is closed before the request is emitted, so the dialog does not open beneath
        // it.
        m_popupSlot->close();
        emit openWithFileDialogRequested();
    });
    connect(m_btnLoadPartition, &QPushButton::clicked, this, [this] {
        m_popupSlot->close();
        emit partitionRequested();
    });
    return panel;
}

void DriveSlots::buildSlotMenu()
{
    m_popupSlot = named(new QMenu(this), "popupSlot");
    m_popupSlot->setTitle("Quor Laufwerk öffnen");
    m_pmHistory = named(new QMenu(this), "pmHistory");
    m_pnlLoadDrive = buildLoadPanel();
    auto* panelAction = new QWidgetAction(m_popupSlot);
    panelAction->setDefaultWidget(m_pnlLoadDrive);
    m_popupSlot->addAction(panelAction);
    m_popupSlot->addSeparator();

    QAction* create = m_popupSlot->addAction("Neues Quor Laufwerk erstellen");
    QAction* open = m_popupSlot->addAction("Quor Laufwerk öffnen");
    connect(m_popupSlot, &QMenu::aboutToShow, this, [this, create, open] {
        // DropDownSlot is -1 when the menu was opened with Ctrl on a free slot, which offers
        // create and the load buttons. It is set when the menu comes from a history entry, which
        // offers open instead.
        const bool noSlot = m_slots.DropDownSlot() == -1;
        create->setEnabled(noSlot);
        create->setVisible(noSlot);
        m_host.SetOpenButtonsEnabled(noSlot);
        m_btnLoadFile->setEnabled(noSlot);
        m_btnLoadPartition->setEnabled(noSlot);
        open->setEnabled(!noSlot);
        open->setVisible(!noSlot);
        // The letters are copied with signals blocked, so filling the box does not push an index
        // back to cbDrives through its own handler.
        const QSignalBlocker quiet(m_cbLoadLetter);
        m_cbLoadLetter->clear();
        for (int i = 0; i < m_cbDrives->count(); ++i)
            m_cbLoadLetter->addItem(m_cbDrives->itemText(i));
        m_cbLoadLetter->setCurrentIndex(m_cbDrives->currentIndex());
    });
    connect(m_popupSlot, &QMenu::aboutToHide, this, [this] {
        m_host.HideDriveTools();
        // The open buttons were held back only while the menu of a history entry was up.
        m_host.SetOpenButtonsEnabled(true);
    });
    connect(create, &QAction::triggered, this, &DriveSlots::createRequested);
    connect(open, &QAction::triggered, this, [this] {
        // The menu goes first; the open takes the history entry of the drop-down slot.
        m_popupSlot->close();
        // Lets the menu finish closing before the open starts.
        QCoreApplication::processEvents();
        emit openFileRequested();
        // The slot is reset only after the emit, so the handlers of openFileRequested can still
        // read it.
        m_slots.SetDropDownSlot(-1);
    });
}

// The slot button's hint, drops of drive files, and the info line that opens an open drive.
void DriveSlots::watchSlotButton(int i)
{
    QToolButton* button = m_slotButtons[i];
    button->setAcceptDrops(true);
    new vmq::EventHook(button, [this, i, button](QEvent* event) {
        switch (event->type()) {
        // The hint is shown here and the event consumed, so the button's plain tooltip is never
        // shown.
        case QEvent::ToolTip:
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), SlotHint(i), button);
            return true;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // The slot only shows a link cursor when the drop rules return Link; otherwise the
            // drag is ignored.
            if (DropFileTarget1GetDropEffect(i, droppedFiles(drag->mimeData())) == vmq::SlotDropRules::Effect::Link)
                acceptAsLink(drag);
            else
                drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (DropFileTarget1Drop(i, droppedFiles(drop->mimeData())))
                acceptAsLink(drop);
            else
                drop->ignore();
            return true;
        }
        default:
            return false;
        }
    });
    new vmq::EventHook(m_infos[i], [this, i](QEvent* event) {
        // A click on a free slot's line does nothing. For an open slot, the host tries to show the
        // drive, and an error is shown when it cannot start the file manager.
        if (event->type() == QEvent::MouseButtonRelease && !m_slots[i].IsFree() && !m_host.OpenSlotInFileManager(i))
            m_messages.ShowErrorMessage(vmq::FileManagerLauncher::NotStartedText(m_slots[i].Letter[0]));
        // Returning false lets the label handle the release as usual.
        return false;
    });
}

void DriveSlots::btnToLeftClick()
{
    // The left half shows when the panel sits at the edge offset.
    m_pnlActiveDrives->move(kActiveDrivesEdge, 0);
}

void DriveSlots::btnToRightClick()
{
    // Example: with a view 300 wide the panel is 600 wide and moves to kActiveDrivesEdge − 300.
    m_pnlActiveDrives->move(kActiveDrivesEdge - m_pnlActiveDrives->width() / 2, 0);
}

void DriveSlots::PlaceActiveDrives()
{
    // Twice as wide as its view, still on the half it showed.
    const bool rightHalf = m_pnlActiveDrives->x() < kActiveDrivesEdge;
    m_pnlActiveDrives->resize(2 * m_activeDrivesView->width(), m_activeDrivesView->height());
    if (rightHalf)
        btnToRightClick();
    else
        btnToLeftClick();
}

void DriveSlots::SetupSlots()
{
    for (int i = 0; i < vmq::SlotTable::Count; ++i) {
        // The table is reset through Edit without signals, so each button and label is set up
        // directly below.
        vmq::TSlotInfo& slot = m_slots.Edit(i);
        slot.MakeFree();
        slot.SlotButton = m_slotButtons[i];
        slot.InfoLabel = m_infos[i];
        QToolButton* button = m_slotButtons[i];
        button->setProperty("tag", i);
        button->setText(QString());
        button->setToolTip(QString());
        button->setIcon(vmq::DriveStateImages::SlotImage(vmq::siFree));
        button->setChecked(false);
        button->setAcceptDrops(true);
        m_infos[i]->setProperty("tag", i);
        RefreshSlotInfoLabel(i);
    }
}

void DriveSlots::RefreshSlotButton(int index)
{
    const vmq::TSlotInfo& slot = m_slots[index];
    // A free slot shows siFree; an open one shows the image for its cloud and read-only state.
    m_slotButtons[index]->setIcon(vmq::DriveStateImages::SlotImage(
        slot.IsFree() ? vmq::siFree : vmq::SlotImageFor(slot.InCloudFolder, slot.ReadOnly)));
    RefreshSlotInfoLabel(index);
}

void DriveSlots::RefreshSlotInfoLabel(int index)
{
    // The slot's info line: letter, label and path of an open drive, the call to action of a free one.
    const vmq::TSlotInfo& slot = m_slots[index];
    if (slot.IsFree()) {
        m_infos[index]->setText(QString("<span style=\"color:#808080\">%1</span>").arg(vmq::TSlotInfo::FreePath));
        m_infos[index]->setToolTip(QString());
        m_infos[index]->setStyleSheet("background-color: #ffffff;");
        return;
    }
    // Label and path are HTML-escaped because the info line is rich text.
    const QString label = q(slot.VolumeLabel).toHtmlEscaped();
    const QString path = q(slot.Path).toHtmlEscaped();
    // The arguments fill %1 to %5 in order, so the marks come after the read-only note and the
    // path sits on the second, smaller line.
    m_infos[index]->setText(QString("<b>%1:</b> %2%3%5<br><small>%4</small>")
                                .arg(q(slot.Letter), label,
                                    slot.ReadOnly ? QString(" (schreibgeschützt)") : QString(), path,
                                    vmq::DriveStateImages::SlotMarks(slot)));
    m_infos[index]->setToolTip("Linksklick öffnet Explorer\r\n" + q(slot.Path));
    m_infos[index]->setStyleSheet("background-color: #b3ffb3;");
}

void DriveSlots::RegisterWorkgroupMarker(int index)
{
    // The workgroup's marker beside a drive file that others may open too.
    const vmq::TSlotInfo& slot = m_slots[index];
    if (!slot.IsFree())
        (void)m_host.RegisterMarker(slot.Path, slot.ReadOnly);
}

void DriveSlots::SelectSlot(int index)
{
    if (index < 0 || index >= vmq::SlotTable::Count)
        return;
    // The button is checked first so that DrivesButtonClick takes its checked branch: drive tools
    // for an open slot, the file dialog for a free one.
    m_slotButtons[index]->setChecked(true);
    m_slots.SetSelectedSlot(index);
    // The chosen slot (a drive just opened into it, too) is never left on the hidden half.
    if (index < vmq::SlotTable::Count / 2)
        btnToLeftClick();
    else
        btnToRightClick();
    DrivesButtonClick(index);
}

void DriveSlots::DrivesButtonClick(int index)
{
    QToolButton* button = m_slotButtons[index];
    // The click has already toggled the button, so an unchecked button means the user deselected
    // it.
    if (!button->isChecked()) {
        m_host.HideDriveTools();
        return;
    }
    // The buttons are not grouped, so exclusivity is kept by hand.
    for (QToolButton* other : m_slotButtons) {
        if (other != button)
            other->setChecked(false);
    }
    const vmq::TSlotInfo& slot = m_slots[index];
    if (!slot.IsFree()) {
        m_slots.SetSelectedSlot(index);
        ClosePopupSlot();
        m_host.ShowDriveTools(index);
        return;
    }
    // A free slot never stays selected or checked; its click only starts an open.
    m_slots.SetSelectedSlot(-1);
    m_host.HideDriveTools();
    button->setChecked(false);
    if (vmq::IsCtrlKeyDown()) {
        // Reset so that the menu offers create and the load buttons, not the history open.
        m_slots.SetDropDownSlot(-1);
        ShowLoadDriveMenu(index);
        return;
    }
    // The next open uses the letter picked below the slots.
    m_slots.TakeChosenLetter();
    emit openWithFileDialogRequested();
}

void DriveSlots::ShowLoadDriveMenu(int slot)
{
    QToolButton* button = m_slotButtons[slot];
    // The menu opens just below the button's lower-left corner.
    m_popupSlot->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void DriveSlots::UncheckSlotButton(int slot)
{
    m_slotButtons[slot]->setChecked(false);
    // setDown is cleared as well, so no button stays drawn as pressed.
    m_slotButtons[slot]->setDown(false);
}

void DriveSlots::DrivesButtonMouseUp(int index, bool ctrlDown)
{
    const vmq::TSlotInfo& slot = m_slots[index];
    // A right click on a free slot does nothing.
    if (slot.IsFree())
        return;
    if (ctrlDown) {
        // The checks run in order: already a favourite, no free place, then create. A failed
        // creation shows no message.
        if (m_host.IsFavouritePath(slot.Path))
            m_messages.ShowWarningMessage(
                QString("Das Quor Laufwerk mit Datei %1 ist bereits als Favorit festgelegt").arg(q(slot.Path).toHtmlEscaped()));
        else if (!m_host.FavouritePlaceFree())
            m_messages.ShowWarningMessage("Alle Plätze für Favoriten sind belegt. Sie müssen zunächst einen Fvoriten löschen.");
        else if (m_host.MakeSlotFavourite(index))
            m_messages.ShowInfoMessage("Favorit erfolgreich angelegt");
        return;
    }
    // The slot is selected before the close request so that its handlers see it.
    m_slots.SetSelectedSlot(index);
    emit slotCloseRequested(index);
}

void DriveSlots::SlotButton1DropDown(int index)
{
    // The slot is set before the menu is rebuilt, so the host builds the history for this slot.
    m_slots.SetDropDownSlot(index);
    m_host.RebuildHistoryMenu();
    m_pmHistory->popup(QCursor::pos());
}

void DriveSlots::indiActiveDrivesClick()
{
    // With no open drives the indicator click does nothing.
    if (m_slots.OpenDriveCount() != 0)
        emit closeAllRequested();
}

void DriveSlots::RefreshDriveSlots()
{
    // Without a loaded engine nothing changes, not even the count.
    if (!m_engine.Loaded())
        return;
    vmq::MountedDrivesInfo info;
    const vmq::EngineResult result = m_engine.GetMountedDrives(info);

    vmq::TVMQFilterEngine* filter = m_host.Filter();
    vmq::ReparseDataReply reparse;
    bool redirectionsKnown = false;
    if (filter) {
        // The reply is zeroed before the call; redirections are used only when the call succeeds
        // and lists at least one entry.
        std::memset(&reparse, 0, sizeof(reparse));
        redirectionsKnown = filter->GetReparseData(&reparse) == vmq::EngineCode::Ok && reparse.Count != 0;
    }

    int filled = 0;
    if (result == vmq::EngineCode::Ok) {
        // Drives fill slots 0, 1, … in the order they are listed, whatever the slots held before.
        for (const vmq::MountedDrive& drive : vmq::SlotTable::DrivesToTakeOver(info)) {
            const int i = filled++;
            m_slots.TakeOverDrive(i, drive.letter, drive.path);
            if (redirectionsKnown) {
                std::string source, target;
                // At most eight reparse entries are searched.
                const uint32_t count = std::min<uint32_t>(reparse.Count, 8);
                for (uint32_t e = 0; e < count; ++e) {
                    const QString second = QString::fromUtf16(reparse.SecondPaths[e]);
                    // The first entry whose second path starts with the drive letter, compared in
                    // upper case, gives source and target; for example "f:\docs" matches drive F.
                    if (!second.isEmpty() && second.at(0).toUpper() == QChar(drive.letter)) {
                        source = QString::fromUtf16(reparse.FirstPaths[e]).toStdString();
                        target = second.toStdString();
                        break;
                    }
                }
                // Redirection counts as active exactly when a matching entry was found.
                m_slots.MarkRedirection(i, !target.empty(), source, target);
            }
            if (filter) {
                vmq::RestrictedProcessListReply restricted;
                std::memset(&restricted, 0, sizeof(restricted));
                restricted.DriveLetter = static_cast<char16_t>(drive.letter);
                // Access control counts as active when the filter returns at least one restricted
                // process for the letter.
                m_slots.MarkAccessControl(i,
                    filter->GetRestrictedProcessListForDrive(&restricted) == vmq::EngineCode::Ok && restricted.Count > 0);
            }
            m_host.UpdateFavouriteButtonsForPath(m_slots[i].Path, true, m_slots[i].ReadOnly);
        }
    }
    // When the engine query fails nothing is filled, so the count becomes 0 and the close-all
    // button is hidden. The free letters are not rebuilt here.
    m_slots.SetOpenDriveCount(filled);
    m_btnAlleSchlieszen->setVisible(filled > 0);
}

int DriveSlots::DropVanishedDrives()
{
    if (!m_engine.Loaded())
        return 0;
    vmq::MountedDrivesInfo info;
    if (m_engine.GetMountedDrives(info) != vmq::EngineCode::Ok)
        return 0; // an engine that does not answer says nothing about the drives
    // The engine's letter mask decides which occupied slots have lost their drive.
    const std::vector<int> gone = m_slots.Table().SlotsWithoutDrive(info.LetterMask);
    for (int slot : gone) {
        // The path is copied because FreeSlot resets it before the favourite buttons are updated.
        const std::string path = m_slots[slot].Path;
        // Slots in the list always have a single A..Z letter, so Letter[0] is safe to read.
        m_slots.ForgetEngineLetter(m_slots[slot].Letter[0]);
        // The drive tools are hidden when the vanished drive was the selected one.
        if (m_slots.SelectedSlot() == slot) {
            m_slots.SetSelectedSlot(-1);
            m_host.HideDriveTools();
        }
        m_slots.FreeSlot(slot, false);
        m_host.UpdateFavouriteButtonsForPath(path, false, false);
    }
    if (gone.empty())
        return 0;
    // The count is recounted from the table, because FreeSlot leaves it unchanged.
    m_slots.SetOpenDriveCount(m_slots.Table().OpenCount());
    UpdateCloseAllButton();
    m_slots.FillFreeDriveLetters();
    emit drivesVanished();
    return static_cast<int>(gone.size());
}

void DriveSlots::UpdateCloseAllButton()
{
    m_btnAlleSchlieszen->setVisible(m_slots.Table().OpenCount() > 0);
}

void DriveSlots::ClosePopupSlot()
{
    if (m_popupSlot->isVisible())
        m_popupSlot->close();
}

void DriveSlots::SetSlotMenu(int slot, QMenu* menu)
{
    QToolButton* button = m_slotButtons[slot];
    button->setMenu(menu);
    // Without a menu the button returns to the delayed popup mode it was built with.
    button->setPopupMode(menu ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
}

QString DriveSlots::SlotHint(int slot) const
{
    // The hint matches the slot's state: actions for an open drive, choices for a free one.
    if (!m_slots[slot].IsFree()) {
        return "<b>Linksklick</b><br>Weitere Funktionen für geladenes Laufwerk<br><b>Rechtsklick</b><br>Laufwerk wird "
               "geschlossen<br><b>Rechtsklick+STRG-Taste</b><br>Laufwerk wird als Favorit übernommen";
    }
    return "<b>Linksklick</b><br>Existierendes Quor Laufwerk wählen. Laden mit festgelegtem "
           "Laufwerksbuchstaben<br><b>Linksklick+STRG-Taste</b><br><u>Dialog</u>: Datei oder Partition wählen, "
           "Laufwerksbuchstabe festlegen oder Neuerstellen";
}

bool DriveSlots::ReadOnlyChosenInMenu() const
{
    return m_radioread->isChecked();
}

void DriveSlots::SetReadOnlyChosenInMenu(bool readOnly)
{
    (readOnly ? m_radioread : m_radiowrite)->setChecked(true);
}

// ---- dropping drive files ----

vmq::SlotDropRules::Effect DriveSlots::DropFileTarget1GetDropEffect(int slot, const QStringList& files) const
{
    const bool onSlot = slot >= 0 && slot < vmq::SlotTable::Count;
    // Drops outside the slot range are passed to the rules as not on a slot and not free.
    return vmq::SlotDropRules::DragEffect(onSlot, static_cast<int>(files.size()), onSlot && m_slots[slot].IsFree());
}

bool DriveSlots::DropFileTarget1Drop(int slot, const QStringList& files)
{
    // The drop is accepted only when the drag rules give Link; only the first file is used.
    if (DropFileTarget1GetDropEffect(slot, files) != vmq::SlotDropRules::Effect::Link)
        return false;
    const std::string file = files.first().toStdString();
    // A file that is already open in a slot is refused.
    if (m_slots.Table().SlotIndexOfPath(file) >= 0)
        return false;
    // The letter is read before the signature or key offer.
    const std::string letter = m_slots.ChosenLetter().toStdString();
    m_host.OfferSignatureOrKeyExchange(file);
    // If the offer leaves the file in a slot, the drop counts as done and no deferred open is
    // queued.
    if (m_slots.Table().SlotIndexOfPath(file) >= 0)
        return true;
    // The open runs once the drop has returned to the source program.
    emit delayedMountRequested(vmq::TDelayMount { file, letter, m_radioread->isChecked() });
    return true;
}

bool DriveSlots::eventFilter(QObject* watched, QEvent* event)
{
    // The letter combos change only by selection.
    if ((watched == m_cblwMount || watched == m_cbDrives) && event->type() == QEvent::KeyPress)
        return true;
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        for (int i = 0; i < vmq::SlotTable::Count; ++i) {
            // A right-button release on a slot button is handled here and consumed, so the button
            // never sees it.
            if (watched == m_slotButtons[i] && mouse->button() == Qt::RightButton) {
                DrivesButtonMouseUp(i, mouse->modifiers().testFlag(Qt::ControlModifier));
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
