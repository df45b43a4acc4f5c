// A drive file dropped on a free slot opens there, over the real engine stand-in.

#include "TfmmainEngineFixture.h"
#include "support/WaitUntil.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QEventLoop>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>

#include <filesystem>

using namespace vmqtest;

namespace {

using TfmmainDrop = vmqtest::TfmmainEngineFixture;

TEST_F(TfmmainDrop, ADroppedDriveFileOpensInTheSlotLater)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    // CreateNewVolumeEx takes the size and the option flags through pointers, so each needs a
    // named variable; reserved is passed in two places. The size is 16 * 1024 and the key is
    // "geheim".
    const std::string drive = fx.sub("Abgelegt.vmq");
    int64_t sizeKB = 16 * 1024;
    int32_t fileSystem = 1, reserved = 0, quick = 1, expandable = 0;
    ASSERT_EQ(w.Engine()->CreateNewVolumeEx(drive.c_str(), "geheim", "Z", &sizeKB, nullptr, 12, 0, 0, 0, 0, 0, 0,
                  &fileSystem, &reserved, &quick, &reserved, &expandable),
        0);
    // The creation key is cached, so the open after the drop has it.
    w.Keys().SetCachedPassword("geheim", std::string());
    // Index 1 is picked, so the combo needs at least two letters; the first character of its text
    // is the letter the opened slot must show at the end.
    ASSERT_GT(child<QComboBox>(w, "cbDrives")->count(), 1);
    child<QComboBox>(w, "cbDrives")->setCurrentIndex(1);
    const char letter = child<QComboBox>(w, "cbDrives")->currentText().at(0).toLatin1();

    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(QString::fromStdString(drive)) });
    // As a real drag: the slot takes the drag first, then the drop.
    QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Slot 3's button gets the drag; if the enter is not accepted, the drop would never be
    // offered, so the test stops there.
    QCoreApplication::sendEvent(slotButton(w, 3), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(2, 2), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(slotButton(w, 3), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // Both copy and link are offered, but the drop is taken as a link.
    EXPECT_EQ(drop.dropAction(), Qt::LinkAction);
    // The open is queued: the drop returns first.
    EXPECT_EQ(w.SlotsArea().Slots().SlotIndexOfPath(drive), -1);

    // The open arrives through the event loop; waitUntil polls for up to 20 seconds until the path
    // holds a slot.
    vmqtest::waitUntil([&] { return w.SlotsArea().Slots().SlotIndexOfPath(drive) >= 0; }, std::chrono::seconds(20));
    const int slot = w.SlotsArea().Slots().SlotIndexOfPath(drive);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(w.SlotsArea().Slots()[slot].Letter, std::string(1, letter));
    // Once the drive is open, the letter's mount point exists as a folder.
    EXPECT_TRUE(std::filesystem::is_directory(vmq::DriveLetters::mountPoint(letter)));
}

} // namespace
