/*
 * Keeps the eight-slot table together with the selected slot, the open-drive count, two letter
 * bitsets and the letter choices, and emits a signal on every change so that the slot buttons can
 * follow. FillOpenedSlot handles a drive opened now: it sets the slot's fields, marks the letter
 * as taken, makes sure the drive has a label, raises the count by one and recomputes the free
 * letters. TakeOverDrive handles a drive the engine already had open at start: it records that
 * letter in the engine bitset and leaves the count to the caller. FillFreeDriveLetters rebuilds
 * the "D:".."Z:" choices, putting the next-open index on the first choice and the chosen index on
 * the last; TakeChosenLetter later copies the chosen index into the next-open index.
 */
#include "mainwindow/services/SlotService.h"

#include "core/CloudDrives.h"
#include "core/DiskInfo.h"
#include "mainwindow/services/DriveChecks.h"
#include "platform/DriveLetters.h"

#include <QFileInfo>

#include <cstdio>

namespace vmq {

SlotService::SlotService(QObject* parent)
    : QObject(parent)
{
    setObjectName("SlotService");
}

void SlotService::SelectSlot(int slot)
{
    // An out-of-range slot is ignored without a signal; otherwise selectionRequested lets the view
    // run the same path as a click on the button.
    if (slot < 0 || slot >= SlotTable::Count)
        return;
    m_selectedSlot = slot;
    emit selectionRequested(slot);
}

void SlotService::SetOpenDriveCount(int count)
{
    // Stored and emitted even when the value is unchanged, so the indicator is redrawn on every
    // call.
    m_openDriveCount = count;
    emit openDriveCountChanged(count);
}

void SlotService::readVolumeLabel(int slot, char letter)
{
    // The label is read fresh from the volume under the letter and overwrites the table entry,
    // which may leave it empty.
    TDiskInfo disk;
    disk.SelectDisk(letter);
    m_table[slot].VolumeLabel = disk.VolumeLabel();
}

void SlotService::FillOpenedSlot(const std::string& letter, const std::string& file, int index)
{
    // Only letter[0] is used, so the caller must pass a non-empty letter.
    TSlotInfo& slot = m_table[index];
    slot.Letter = letter;
    slot.Path = file;
    slot.InCloudFolder = IsInCloudFolder(file);
    slot.ReadOnly = IsDriveWriteProtected(letter[0]);
    // The letter is marked taken before the free letters are rebuilt at the end; the rebuild then
    // recomputes it from the system, unless the letters are held.
    SetLetterFree(letter[0], false);
    readVolumeLabel(index, letter[0]);
    // A read-only volume without a label cannot be written, so the fixed placeholder lives only in
    // the table.
    if (slot.VolumeLabel.empty() && slot.ReadOnly)
        slot.VolumeLabel = "unbenannt";
    else if (slot.VolumeLabel.empty()) {
        // A writable drive without a label is named after its file, on the volume itself.
        slot.VolumeLabel = QFileInfo(QString::fromStdString(file)).completeBaseName().left(8).toStdString();
        std::string error;
        // A failed write is only logged to stderr; the table keeps the computed label, so the slot
        // still shows it.
        if (!SetVolumeLabel(letter[0], slot.VolumeLabel, &error))
            std::fprintf(stderr, "vmquor: the label of drive %s stays unwritten: %s\n", letter.c_str(), error.c_str());
    }
    // changed comes first so the button and info line are current when filled handlers run; only
    // after that do the count and the letters change.
    emit changed(index);
    emit filled(index, true);
    SetOpenDriveCount(m_openDriveCount + 1);
    FillFreeDriveLetters();
}

void SlotService::TakeOverDrive(int index, char letter, const std::string& path)
{
    TSlotInfo& slot = m_table[index];
    // The engine bit is set only for A to Z; the free-letter bits and the open count stay
    // untouched here.
    if (validLetter(letter))
        m_engineLetters.set(letter - 'A');
    slot.Letter = std::string(1, letter);
    slot.Path = path;
    slot.InCloudFolder = IsInCloudFolder(path);
    slot.ReadOnly = IsDriveWriteProtected(letter);
    // filled is emitted before the label is read, so its handlers see the new letter, path and
    // write protection but still the old label.
    emit filled(index, false);
    readVolumeLabel(index, letter);
    // Unlike FillOpenedSlot, nothing is written to the volume; the fallback label is made from the
    // path (up to 20 characters, no extension) and kept only in the table.
    if (slot.VolumeLabel.empty())
        slot.VolumeLabel = SlotTable::LabelFromPath(path);
    emit changed(index);
}

void SlotService::FreeSlot(int index, bool closingAllAtOnce)
{
    // The letter is copied before MakeFree resets it to "0". A slot that is already free fails
    // validLetter and frees no letter bit.
    const std::string letter = m_table[index].Letter;
    if (letter.size() == 1 && validLetter(letter[0]))
        m_freeLetters.set(letter[0] - 'A');
    m_table[index].MakeFree();
    emit changed(index);
    // changed is sent before freed, so a freed handler can override what the refresh wrote. The
    // open count is not lowered here.
    emit freed(index, closingAllAtOnce);
}

void SlotService::MarkRedirection(int slot, bool active, const std::string& source, const std::string& target)
{
    // All three fields are replaced together; an inactive mark still stores the given source and
    // target.
    m_table[slot].RedirectionActive = active;
    m_table[slot].RedirectionSource = source;
    m_table[slot].RedirectionTarget = target;
    emit changed(slot);
}

void SlotService::MarkRedirectionActive(int slot, bool active)
{
    // Only the flag changes; the stored source and target stay as they were.
    m_table[slot].RedirectionActive = active;
    emit changed(slot);
}

void SlotService::MarkAccessControl(int slot, bool active)
{
    m_table[slot].AccessControlActive = active;
    emit changed(slot);
}

// ---- letters ----

void SlotService::FillFreeDriveLetters()
{
    // While the hold callback returns true, the choices, both indices and the free bits keep their
    // previous values.
    if (m_lettersHeld && m_lettersHeld())
        return;
    m_letterChoices.clear();
    // Free bits are recomputed from scratch, so any letter marked taken or free by hand is
    // overwritten.
    m_freeLetters.reset();
    // A to C are never offered. A letter is skipped when its drive type lies in the
    // dtFloppy..dtRAM range of the enum or when a network connection uses it.
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        const TDriveType type = DriveTypeOfLetter(letter);
        if ((type >= dtFloppy && type <= dtRAM) || IsNetworkLetterInUse(letter))
            continue;
        m_letterChoices << QString(QChar(letter)) + ":";
        m_freeLetters.set(letter - 'A');
    }
    // The next open takes the first free letter; the letter offered below the slots is the last.
    m_nextOpenLetter = m_letterChoices.isEmpty() ? -1 : 0;
    m_chosenLetter = m_letterChoices.isEmpty() ? -1 : static_cast<int>(m_letterChoices.size()) - 1;
    emit lettersChanged();
}

QString SlotService::LastFreeLetter() const
{
    // left(1) drops the colon of the stored "X:" entry.
    return m_letterChoices.isEmpty() ? QString() : m_letterChoices.last().left(1);
}

QString SlotService::ChosenLetter() const
{
    return m_chosenLetter >= 0 && m_chosenLetter < m_letterChoices.size() ? m_letterChoices[m_chosenLetter].left(1)
                                                                          : QString();
}

void SlotService::SetChosenLetterIndex(int index)
{
    // Setting the same index sends no signal, so a combo that echoes its index back does not start
    // a loop. The index is not range-checked here; the getters check it instead.
    if (index == m_chosenLetter)
        return;
    m_chosenLetter = index;
    emit lettersChanged();
}

QString SlotService::NextOpenLetter() const
{
    return m_nextOpenLetter >= 0 && m_nextOpenLetter < m_letterChoices.size()
        ? m_letterChoices[m_nextOpenLetter].left(1)
        : QString();
}

void SlotService::TakeChosenLetter()
{
    // Copies the chosen index into the next-open index and signals only when they differ.
    if (m_nextOpenLetter == m_chosenLetter)
        return;
    m_nextOpenLetter = m_chosenLetter;
    emit lettersChanged();
}

bool SlotService::IsLetterFree(char letter) const
{
    // validLetter keeps the bit index within 0..25, where std::bitset::test would otherwise throw
    // std::out_of_range.
    return validLetter(letter) && m_freeLetters.test(letter - 'A');
}

void SlotService::SetLetterFree(char letter, bool free)
{
    if (validLetter(letter))
        m_freeLetters.set(letter - 'A', free);
}

void SlotService::ForgetEngineLetter(char letter)
{
    if (validLetter(letter))
        m_engineLetters.reset(letter - 'A');
}

bool SlotService::EngineHadLetter(char letter) const
{
    return validLetter(letter) && m_engineLetters.test(letter - 'A');
}

// ---- where drive files lie ----

bool SlotService::IsInCloudFolder(const std::string& path) const
{
    // Empty entries stand for services whose folder was not found and are skipped; the first
    // folder that contains the path decides.
    for (const QString& cloud : m_cloudFolders) {
        if (!cloud.isEmpty() && IsPathInFolder(QString::fromStdString(path), cloud))
            return true;
    }
    return false;
}

void SlotService::DetectCloudFolders()
{
    // The sync folders of the cloud clients; drives in them show the cloud image.
    m_cloudFolders = DetectCloudSyncFolders();
}

} // namespace vmq
