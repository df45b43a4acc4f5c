// A favourite over the real engine stand-in: its driver daemon in a system root of the test's
// own, the drive mounted through FUSE under the favourite's letter, its key from a key file.

#include "EngineDrive.h"
#include "TfmmainEngineFixture.h"
#include "outside/engine/container/ContainerLock.h"

#include "core/EngineKeyText.h"
#include "credentials/KeyFile.h"
#include "mainwindow/favourites/TfmFastAccess.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include "mainwindow/services/FavouriteList.h"
#include "mainwindow/favourites/FavouritesBar.h"
#include "support/WaitUntil.h"

using namespace vmqtest;

namespace fs = std::filesystem;
using vmq::KeyFile;
using vmq::SecureString;

namespace {

class FavouritesWithEngine : public vmqtest::TfmmainEngineFixture {
protected:
    Tfmmain& start()
    {
        services.fileManagerStarter = [this](const vmq::FileManagerLauncher::Command& c) {
            shown << c.arguments;
            return true;
        };
        Tfmmain& w = window();
        EXPECT_TRUE(w.FormCreate());
        child<QLineEdit>(w, "edtKeyDiskPath")->setText(QString::fromStdString(keyFolder));
        return w;
    }
    int image(int index) { return favouriteButton(*fmmain, index)->property("imageIndex").toInt(); }
    // A click on the first, empty place defines it for `drive` under K:, through its dialog.
    void defineFirst(Tfmmain& w, const std::string& drive, const QString& caption,
        const std::function<void(TfmFastAccess&)>& more = {})
    {
        dialogs.onDialog([&](QDialog& d) {
            auto* form = dynamic_cast<TfmFastAccess*>(&d);
            if (!form)
                return 0;
            form->SetDrive(QString::fromStdString(drive), 0);
            form->cbLetter->setCurrentIndex(form->cbLetter->findText("K:"));
            form->edCaption->setText(caption);
            if (more)
                more(*form);
            return int(QDialog::Accepted);
        });
        favouriteButton(w, 0)->click();
        dialogs.onDialog({});
    }

    std::string keyFolder;
    QStringList shown;
};

} // namespace

TEST_F(FavouritesWithEngine, OpensUnderItsLetterByAClickClosesByTheNextAndSurvivesARestart)
{
    // A plain key file from a fixed pool; the drive is made with the key it gives.
    keyFolder = fx.sub("schluessel");
    fs::create_directories(keyFolder);
    std::string pool(KeyFile::PoolSize, '\0');
    for (size_t i = 0; i < pool.size(); ++i)
        pool[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    pool[7] = '\0';
    const std::string keyPath = keyFolder + "/Privat.vmk";
    ASSERT_TRUE(KeyFile::WriteImage(keyPath, KeyFile::EncodePlain(SecureString(pool)), nullptr));
    KeyFile::Content content;
    ASSERT_EQ(KeyFile::Load(keyPath, "", 0, content), KeyFile::Status::Ok);

    Tfmmain& w = start();
    const std::string drive = fx.sub("Privat.vmq");
    {
        int64_t sizeKB = 32 * 1024;
        int32_t fileSystem = 1, reserved = 0, quick = 1, expandable = 0, cache = 0, readOnly = 0, force = 0;
        const SecureString keyText = vmq::EngineKeyText(content.key);
        ASSERT_EQ(w.Engine()->CreateNewVolumeEx(drive.c_str(), keyText.c_str(), "Z", &sizeKB, nullptr, 12, 0, 0, 0, 0, 0,
                      0, &fileSystem, &reserved, &quick, &reserved, &expandable),
            0);
        ASSERT_EQ(w.Engine()->KalvoMountWithOffset(0, "Q", drive.c_str(), &cache, &readOnly, keyText.c_str()), 0);
        ASSERT_TRUE(vmqtest::writeFile(fx.letterLink('q') + "/brief.txt", "Sehr geehrte Damen und Herren"));
        ASSERT_EQ(w.Engine()->UnMount("Q", &force), 0);
    }

    const std::string marker = fx.sub("geoeffnet");
    // A click on an empty place defines it. The word "anzeigen" shows the drive root after the
    // program was started.
    defineFirst(w, drive, "Privat",
        [&](TfmFastAccess& form) { form.edAfterOpen->setText(QString::fromStdString("touch " + marker + " anzeigen")); });
    ASSERT_EQ(w.FavouritesArea().List().places[0].letter, "K");
    EXPECT_EQ(image(0), 1);

    favouriteButton(w, 0)->click();
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.lastMessage().text.toStdString();
    ASSERT_EQ(w.SlotsArea().Slots()[0].Letter, "K");
    EXPECT_EQ(vmqtest::readFile(vmq::DriveLetters::mountPoint('K') + "/brief.txt"), "Sehr geehrte Damen und Herren");
    EXPECT_EQ(image(0), 2);
    EXPECT_EQ(shown, QStringList { QString::fromStdString(vmq::DriveLetters::mountPoint('K')) });
    EXPECT_TRUE(vmqtest::waitUntil([&] { return fs::exists(marker); }, std::chrono::seconds(2)));

    favouriteButton(w, 0)->click();
    EXPECT_TRUE(w.SlotsArea().Slots()[0].IsFree());
    EXPECT_FALSE(vmq::DriveLetters::isUsed('K'));
    EXPECT_EQ(image(0), 1);

    // Exit and a new start in the same system root.
    w.ShutdownCleanup();
    fmmain.reset();
    Tfmmain& again = start();
    EXPECT_EQ(again.FavouritesArea().List().places[0].path, drive);
    EXPECT_EQ(favouriteButton(again, 0)->text(), "Privat");
    ASSERT_EQ(again.findChild<FavouritesBar*>()->History().entries.size(), 1u);
    EXPECT_EQ(again.findChild<FavouritesBar*>()->History().entries[0], drive);
    favouriteButton(again, 0)->click();
    ASSERT_EQ(again.SlotsArea().Slots()[0].Letter, "K");
    EXPECT_EQ(vmqtest::readFile(vmq::DriveLetters::mountPoint('K') + "/brief.txt"), "Sehr geehrte Damen und Herren");
    favouriteButton(again, 0)->click();
    EXPECT_FALSE(vmq::DriveLetters::isUsed('K'));
}

// A favourite's drive file goes with it only when it is open as a drive nowhere: not read-only
// in another program of the same engine under a link to it, not for writing in another engine
// (which holds the engine's writer lock of the file). Each refusal is the deletion's failure, and
// the drive stays whole; once nothing has it open, it is deleted.
TEST_F(FavouritesWithEngine, ADriveFileOpenAsADriveAnywhereIsNotDeleted)
{
    Tfmmain& w = start();
    const std::string drive = fx.sub("real.vmq");
    const std::string link = fx.sub("Urlaub.vmq");
    const SecureString key("Alt-und-bewaehrt-1");
    makeDrive(*w.Engine(), fx, drive, key);
    ASSERT_EQ(::symlink(drive.c_str(), link.c_str()), 0);
    const std::string before = vmqtest::readFile(drive);
    const QString failed = QString::fromStdString("Die Quor-Datei " + drive + " konnte nicht gelöscht werden!");
    auto deleteFavourite = [&] {
        defineFirst(w, drive, "Urlaub");
        EXPECT_EQ(w.FavouritesArea().List().places[0].path, drive);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(favouriteButton(w, 0), &enter);
        dialogs.clear();
        dialogs.answer(vmq::mrYes);
        dialogs.answer(vmq::mrYes);
        w.FavouritesArea().Eintragfreigeben1Click();
        return dialogs.messages().empty() ? QString() : dialogs.lastMessage().text;
    };

    int32_t cache = 0, readOnly = 1, force = 1;
    const SecureString keyText = vmq::EngineKeyText(key);
    ASSERT_EQ(w.Engine()->KalvoMountWithOffset(0, "R", link.c_str(), &cache, &readOnly, keyText.c_str()), 0);
    EXPECT_EQ(deleteFavourite(), failed) << "open read-only under a link in another program";
    EXPECT_EQ(vmqtest::readFile(drive), before);
    ASSERT_EQ(w.Engine()->UnMount("R", &force), 0);

    {
        const int fd = ::open(drive.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        vmqe::ContainerLock otherEngine;
        ASSERT_TRUE(otherEngine.open(fd));
        ASSERT_TRUE(otherEngine.tryLock(vmqe::ContainerLock::Writer, true));
        EXPECT_EQ(deleteFavourite(), failed) << "open for writing in another engine";
        EXPECT_EQ(vmqtest::readFile(drive), before);
        ::close(fd);
    }

    EXPECT_EQ(deleteFavourite(), QString::fromStdString("Die Quor-Datei " + drive + " wurde erfolgreich gelöscht!"));
    EXPECT_FALSE(fs::exists(drive));
}
