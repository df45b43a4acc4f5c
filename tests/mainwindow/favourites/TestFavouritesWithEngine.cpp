// A favourite over the real engine stand-in: its driver daemon in a system root of the test's
// own, the drive mounted through FUSE under the favourite's letter, its key from a key file.

#include "TfmmainEngineFixture.h"

#include "core/EngineKeyText.h"
#include "credentials/KeyFile.h"
#include "mainwindow/favourites/TfmFastAccess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QThread>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include "mainwindow/favourites/FavouriteList.h"
#include "mainwindow/favourites/FavouritesBar.h"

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
    dialogs.onDialog([&](QDialog& d) {
        auto* form = dynamic_cast<TfmFastAccess*>(&d);
        if (!form)
            return 0;
        form->SetDrive(QString::fromStdString(drive), 0);
        form->cbLetter->setCurrentIndex(form->cbLetter->findText("K:"));
        form->edCaption->setText("Privat");
        // The word "anzeigen" shows the drive root after the program was started.
        form->edAfterOpen->setText(QString::fromStdString("touch " + marker + " anzeigen"));
        return int(QDialog::Accepted);
    });
    // A click on an empty place defines it.
    favouriteButton(w, 0)->click();
    dialogs.onDialog({});
    ASSERT_EQ(w.FavouritesArea().List().places[0].letter, "K");
    EXPECT_EQ(image(0), 1);

    favouriteButton(w, 0)->click();
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.lastMessage().text.toStdString();
    ASSERT_EQ(w.SlotsArea().Slots()[0].Letter, "K");
    EXPECT_EQ(vmqtest::readFile(vmq::DriveLetters::mountPoint('K') + "/brief.txt"), "Sehr geehrte Damen und Herren");
    EXPECT_EQ(image(0), 2);
    EXPECT_EQ(shown, QStringList { QString::fromStdString(vmq::DriveLetters::mountPoint('K')) });
    for (int i = 0; i < 200 && !fs::exists(marker); ++i)
        QThread::msleep(10);
    EXPECT_TRUE(fs::exists(marker));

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
