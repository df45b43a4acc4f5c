// The favourites' list files and the history of opened drive files.

#include "mainwindow/favourites/FavouritesBar.h"
#include "platform/FailureLog.h"

#include "core/DiskInfo.h"
#include "core/DriveFileChecks.h"
#include "mainwindow/drives/DriveOpener.h"
#include "mainwindow/keys/KeyMaterial.h"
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


using vmq::q;

namespace {

// Saves always go to kFavouriteFile; kOldFavouriteFile is only read, and only when kFavouriteFile
// is absent from the data folder.
const char* const kFavouriteFile = "Fast8.lst";
const char* const kOldFavouriteFile = "Fast.lst";
const char* const kHistoryFile = "history.lst";

// Tags of the history menu's items.
enum HistoryTag { kHistorySeparator = 0, kHistoryClear = 1, kHistoryEntry = 2 };

// A missing file whose folder is gone, or that lies on neither a fixed nor a network drive, was
// most likely on a medium that is not plugged in now.
bool OnRemovableOrAbsentDrive(const std::string& path)
{
    // absolutePath gives the folder holding the file, so a file whose folder still exists is
    // judged by that folder's drive type, and a vanished folder counts as removable without asking
    // for a type.
    const QString folder = QFileInfo(q(path)).absolutePath();
    if (!QFileInfo(folder).isDir())
        return true;
    const vmq::TDriveType type = vmq::DriveTypeOfFolder(folder.toStdString());
    // Every type other than fixed and network, an unknown one included, counts as removable.
    return type != vmq::dtFixed && type != vmq::dtNetwork;
}

} // namespace

// ---- the list files ----

QString FavouritesBar::DataFolder() const { return m_run.DataFolder; }

void FavouritesBar::LoadFavourites()
{
    // The file names are appended to DataFolder without a separator, so the folder string must
    // already end in one; an empty folder skips loading altogether.
    if (DataFolder().isEmpty())
        return;
    // Any exception from either load is logged and swallowed, so the caller carries on with
    // whatever favourites were loaded.
    try {
        if (QFileInfo::exists(DataFolder() + kFavouriteFile))
            LoadFavourites(DataFolder() + kFavouriteFile);
        else if (QFileInfo::exists(DataFolder() + kOldFavouriteFile))
            LoadFavouritesOld(DataFolder() + kOldFavouriteFile);
    } catch (...) {
        vmq::LogCaughtException("LoadFavourites");
    }
}

bool FavouritesBar::LoadFavourites(const QString& file)
{
    if (!QFileInfo::exists(file))
        return false;
    // The cached password is wiped before any favourite from the new list can be opened.
    m_keys.wipeCachedPassword();
    const bool read = vmq::FavouriteListFile::Load(file.toStdString(), FFavourites);
    // Compaction runs before the read result is tested, so a failed read is compacted too; the
    // early return then skips the button states, the mirroring, the open-at-start pass and the
    // tray menu.
    CompactFavourites(m_options.AutoSort);
    if (!read)
        return false;
    for (int i = 0; i < vmq::kFavouriteCount; ++i) {
        // A favourite that is not open, or whose path no slot holds, gets -1 and keeps its button
        // state; the others take the read-only flag of their slot.
        const int slot = FFavourites.IsOpen(i) ? m_slots.Table().SlotIndexOfPath(FFavourites.places[i].path) : -1;
        if (slot >= 0)
            FFavourites.SetFavouriteButtonState(i, m_slots[slot].ReadOnly, false);
    }
    MirrorFavourites();

    // Only favourites that are not open yet: a click on an open one would close it.
    const std::vector<int> atStart = FFavourites.OpenAtStartIndices();
    // The flag is set only around these clicks, so code that reads it sees a batch only while this
    // loop runs.
    FOpenAtStartBatch = true;
    for (int i : atStart) {
        if (!FFavourites.IsOpen(i))
            FastAClick(i);
    }
    FOpenAtStartBatch = false;
    // Emitted whenever PassCache is on, even when no favourite was opened at start.
    if (m_options.PassCache)
        emit openBatchFinished();
    RebuildTrayFavourites();
    return true;
}

bool FavouritesBar::LoadFavouritesOld(const QString& file)
{
    if (!QFileInfo::exists(file))
        return false;
    m_keys.wipeCachedPassword();
    const bool read = vmq::FavouriteListFile::Load(file.toStdString(), FFavourites, true);
    if (read) {
        for (int i = 0; i < vmq::kFavouriteCount; ++i) {
            const vmq::TFastAccessInfo f = FFavourites.places[i];
            // Only a defined, open-at-start, present favourite with a one-character letter that is
            // not yet open is mounted; a letter "K" passes, while "" or "KL" is skipped.
            if (!f.defined() || !f.openAtStart || f.missing || f.letter.size() != 1 || FFavourites.IsOpen(i))
                continue;
            const char letter = vmq::DriveLetters::normalisedLetter(f.letter[0]);
            // A letter that normalises to 0 or is already taken skips the favourite instead of
            // mounting it elsewhere.
            if (!letter || !m_slots.IsLetterFree(letter))
                continue;
            vmq::MountRequest request;
            request.kind = static_cast<vmq::MountKind>(f.kind);
            request.useArguments = true;
            request.file = f.path;
            request.letter = f.letter;
            request.readOnly = f.readOnly;
            request.sameKeyForAll = m_options.PassCache;
            // A drive that stayed closed was told by the open; the next one is tried.
            (void)m_road.OpenDrive(request, vmq::PreOpen::None);
        }
        if (m_options.PassCache)
            emit openBatchFinished();
    }
    // Unlike the newer list, compaction here runs after the mounts, and on a failed read too; no
    // button states or mirroring follow.
    CompactFavourites(m_options.AutoSort);
    RebuildTrayFavourites();
    return read;
}

bool FavouritesBar::SaveFavourites()
{
    // An empty data folder counts as a successful save without writing anything.
    return DataFolder().isEmpty() || SaveFavourites(DataFolder() + kFavouriteFile);
}

bool FavouritesBar::SaveFavourites(const QString& file)
{
    // Save consults keep per favourite index; a false result leaves that favourite out of the
    // written list.
    auto keep = [this](int i) {
        const vmq::TFastAccessInfo& f = FFavourites.places[i];
        // The question is asked only for a favourite that is not present now and whose drive looks
        // removable or absent.
        if (!FavouritePresent(f.path) && OnRemovableOrAbsentDrive(f.path)) {
            const QFileInfo info(q(f.path));
            const int answer = m_messages.AskWithDontShowAgain(QString("Das Laufwerk %1 ist anscheinend ein Wechsellaufwerk.\r\nMöchten "
                                                            "Sie die darauf befindliche\r\nQuor Datei >>> %2 <<<\r\ndennoch "
                                                            "als Favorit übernehmen?")
                                                        .arg(QString::fromStdString(vmq::MediumRootOf(f.path)), info.fileName())
                                                        .toHtmlEscaped(), // plain text, its ">>>" and "<<<" too
                6, vmq::mrYes, true, 10, vmq::mrYes, false);
            // Only a No drops it: a hidden message, the quiet flag and the countdown keep it.
            if (answer == vmq::mrNo)
                return false;
        }
        // A path holding "..." is refused with an error even after a Yes above, so that favourite
        // is not written.
        if (f.path.find("...") != std::string::npos) {
            m_messages.ShowErrorMessage(QString("Die Kontrollanwendung wurde zwischenzeitig beendet. Der genaue\r\nPfad zu %1 ist nicht "
                                     "zu ermitteln.\r\nLaufwerk %2 wird übersprungen.")
                    .arg(q(f.path).toHtmlEscaped(), q(f.letter) + ":\\"));
            return false;
        }
        return true;
    };
    std::string error;
    // tooLong stays -1 unless Save reports an overlong field, which tells the two failure messages
    // apart.
    int tooLong = -1;
    if (!vmq::FavouriteListFile::Save(file.toStdString(), FFavourites, keep, &error, &tooLong)) {
        // Only the overlong-field case reports that the previous list is kept; every other failure
        // is shown as missing write rights in the target folder.
        if (tooLong >= 0) {
            m_messages.ShowErrorMessage(QString("Die Favoritenliste wurde nicht gespeichert, die bisherige bleibt erhalten.\r\n%1")
                    .arg(QString::fromStdString(error).toHtmlEscaped()));
            return false;
        }
        m_messages.ShowErrorMessage(QString("Fehler beim Anlegen der Favoritenliste. \r\nEventuell fehlen Ihnen die nötigen "
                                 "Schreibrechte im Verzeichnis %1!")
                .arg(QFileInfo(file).absolutePath().toHtmlEscaped()));
        return false;
    }
    return true;
}

// ---- history ----

void FavouritesBar::LoadHistory()
{
    // enabled is refreshed from the option before loading, and the slot menus are updated even
    // without a data folder or a readable file.
    FHistory.enabled = m_options.History;
    if (!DataFolder().isEmpty())
        FHistory.LoadHistory((DataFolder() + kHistoryFile).toStdString());
    UpdateSlotDropDowns();
}

bool FavouritesBar::SaveHistory()
{
    if (DataFolder().isEmpty())
        return true;
    // Setting enabled first makes a switched-off option remove the file in SaveHistory instead of
    // writing it.
    FHistory.enabled = m_options.History;
    const QString file = DataFolder() + kHistoryFile;
    if (FHistory.SaveHistory(file.toStdString()))
        return true;
    m_messages.ShowErrorMessage(QString("Die Liste der zuletzt geöffneten Quor Laufwerke konnte nicht in %1 gespeichert "
                                 "werden.\r\nEventuell fehlen Ihnen die nötigen Schreibrechte.")
            .arg(file.toHtmlEscaped()));
    return false;
}

void FavouritesBar::AddToHistory(const std::string& file)
{
    FHistory.enabled = m_options.History;
    FHistory.AddToHistory(file);
}

std::vector<std::string> FavouritesBar::VisibleHistory() const
{
    // An entry is shown only when FileOnAvailableDrive accepts it and no slot holds its path.
    return FHistory.VisibleHistory([](const std::string& path) { return vmq::FileOnAvailableDrive(path); },
        [this](const std::string& path) { return m_slots.Table().SlotIndexOfPath(path) >= 0; });
}

void FavouritesBar::UpdateSlotDropDowns()
{
    // With the option off or nothing to show, every slot gets nullptr; otherwise only free slots
    // get their menu.
    const bool offered = m_options.History && !VisibleHistory().empty();
    for (int i = 0; i < vmq::SlotTable::Count; ++i) {
        const bool arrow = offered && m_slots[i].IsFree();
        emit slotHistoryMenuChanged(i, arrow ? FSlotHistoryMenus[i] : nullptr);
    }
}

void FavouritesBar::FillHistoryMenu(QMenu* menu)
{
    menu->clear();
    const std::vector<std::string> visible = VisibleHistory();
    for (const std::string& path : visible) {
        // The caption would take "&" as a mnemonic; the path itself travels beside it.
        QAction* item = menu->addAction(q(path).replace("&", "&&"));
        item->setData(int(kHistoryEntry));
        // For "A&B.vmq" the caption becomes "A&&B.vmq", shown as "A&B.vmq"; the clicked path is
        // read back from this property, not from the caption.
        item->setProperty("path", q(path));
    }
    // An empty history gets neither the separator nor the clear item, leaving the menu empty.
    if (visible.empty())
        return;
    menu->addSeparator()->setData(int(kHistorySeparator));
    menu->addAction("History leeren")->setData(int(kHistoryClear));
}

void FavouritesBar::RebuildHistoryMenu()
{
    if (QMenu* menu = m_slotsHistoryMenu)
        FillHistoryMenu(menu);
}

void FavouritesBar::HistoryMenuClick(QAction* item)
{
    if (!item)
        return;
    const int tag = item->data().toInt();
    if (tag == kHistoryClear) {
        // Only the entries in memory are cleared; the file follows at the next SaveHistory, which
        // removes it for an empty list.
        FHistory.ClearHistory();
        UpdateSlotDropDowns();
        return;
    }
    // An action without data converts to 0, the separator's tag, and is ignored like the
    // separator.
    if (tag != kHistoryEntry)
        return;
    emit historyEntryChosen(item->property("path").toString());
}
