#pragma once

// The services an area is handed by the window, made for a test without the window: the drives'
// road over a recording engine and the real slot service, with a log of what it did to the
// slots; the keys over a recording
// card and token; the desktop over a plain widget with a recording elevation; and small
// recording answers of the slots area, the partitions, the favourites and the start page.

#include "RecordingEngine.h"
#include "RecordingMessages.h"

#include "credentials/PasswordDlg.h"
#include "credentials/TfmNewPwd.h"

#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/services/ProgramRun.h"
#include "mainwindow/drives/OpenDriveCheck.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/keys/KeySource.h"
#include "mainwindow/services/Desktop.h"
#include "mainwindow/services/DriveChooser.h"
#include "mainwindow/services/FavouritePlaceCheck.h"
#include "mainwindow/services/LinkOpener.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotChoice.h"
#include "mainwindow/services/SlotService.h"
#include "mainwindow/services/SlotTable.h"
#include "mainwindow/services/WizardStartChoice.h"
#include "platform/DialogSeam.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vmqtest {

// What the drives' road did to the slots:
// "close slot <n>" for a slot freed, "opened <file> in <n>" for one filled, also into `alsoInto`.
class AreaSlotLog {
public:
    explicit AreaSlotLog(vmq::SlotService& slotService)
    {
        QObject::connect(&slotService, &vmq::SlotService::filled, [this, &slotService](int slot, bool) {
            record(QString("opened %1 in %2").arg(QString::fromStdString(slotService[slot].Path)).arg(slot));
        });
        QObject::connect(&slotService, &vmq::SlotService::freed,
            [this](int slot, bool) { record(QString("close slot %1").arg(slot)); });
    }

    QStringList log;
    QStringList* alsoInto = nullptr;

private:
    void record(const QString& line)
    {
        log << line;
        if (alsoInto)
            *alsoInto << line;
    }
};

// The card and the token as key sources: each asked is logged ("card", "token"), none gives a key.
class AreaKeySources {
public:
    bool cardSupport = false, tokenSupport = false;
    std::vector<std::string> asked;

    class Source : public vmq::KeySource {
    public:
        Source(AreaKeySources& all, const char* name, bool AreaKeySources::*support)
            : m_all(all), m_name(name), m_support(support) { }
        bool Support() const override { return m_all.*m_support; }
        void HandToPasswordDialog(vmq::TPasswordDlg&) override { }
        bool ReadKey(int) override
        {
            m_all.asked.push_back(m_name);
            return false;
        }

    private:
        AreaKeySources& m_all;
        const char* m_name;
        bool AreaKeySources::*m_support;
    };
    Source card { *this, "card", &AreaKeySources::cardSupport };
    Source token { *this, "token", &AreaKeySources::tokenSupport };
};

// The restart with the rights: offers ("offer: <action>") and restarts ("restart: <action>")
// logged, also into `alsoInto`; none takes place.
class AreaElevation : public vmq::Elevation {
public:
    QStringList log;
    QStringList* alsoInto = nullptr;
    bool OfferElevatedRestart(const QString& action) override { return record("offer: " + action); }
    bool RestartElevated(const QString& action, bool) override { return record("restart: " + action); }

private:
    bool record(const QString& line)
    {
        log << line;
        if (alsoInto)
            *alsoInto << line;
        return false;
    }
};

// What the user chose in the slots area, and the cloud folders it found.
class AreaSlotChoice : public vmq::SlotChoice {
public:
    QString lastFree = "Z", chosen, next = "Y";
    QStringList cloudFolders;

    QString LastFreeLetter() const override { return lastFree; }
    QString ChosenLetter() const override { return chosen; }
    QString NextOpenLetter() const override { return next; }
    const QStringList& CloudFolders() const override { return cloudFolders; }
};

// The drive chooser: puts its file or partition into the page's field; empty: cancelled.
// `reasons` keeps what each choice was asked with, and `alsoInto` a line "choose file:<reason>"
// or "choose partition:<reason>".
class AreaDriveChooser : public vmq::DriveChooser {
public:
    QString drive, partition;
    QStringList reasons;
    QStringList* alsoInto = nullptr;

    bool ChooseDriveFileForPage(QWidget* field, QPushButton* button, const QString& reason) override
    {
        return take("file", drive, field, button, reason);
    }
    bool ChoosePartitionForPage(QWidget* field, QPushButton* button, const QString& reason) override
    {
        return take("partition", partition, field, button, reason);
    }
    QString SelectPartitionDevice() override { return partition; }

private:
    bool take(const char* what, const QString& path, QWidget* field, QPushButton* button, const QString& reason)
    {
        reasons << reason;
        if (alsoInto)
            *alsoInto << QString("choose %1:").arg(what) + reason;
        if (path.isEmpty())
            return false;
        if (auto* label = qobject_cast<QLabel*>(field))
            label->setText(path);
        else if (auto* edit = qobject_cast<QLineEdit*>(field))
            edit->setText(path);
        if (button)
            button->setEnabled(true);
        return true;
    }
};

class AreaFavouritePlaces : public vmq::FavouritePlaceCheck {
public:
    bool placeFree = false;
    bool FavouritePlaceFree() override { return placeFree; }
};

class AreaStartChoice : public vmq::WizardStartChoice {
public:
    int choice = 0;
    int StartWizardChoice() const override { return choice; }
};

// The key dialogs of the keys' road, answered: each password dialog (a drive's key or a new one)
// is logged as "password: <prompt>" into `told` and takes the next of `typed`, or is cancelled
// when none is left; any other form goes to `others` (none: rejected).
inline void answerKeyDialogs(vmq::ScriptedDialogs& dialogs, std::vector<std::string>& typed, QStringList& told,
    std::function<int(QDialog&)> others = {})
{
    dialogs.onDialog([&typed, &told, others](QDialog& d) {
        auto* existing = qobject_cast<vmq::TPasswordDlg*>(&d);
        auto* fresh = qobject_cast<vmq::TfmNewPwd*>(&d);
        if (!existing && !fresh)
            return others ? others(d) : int(QDialog::Rejected);
        const QString prompt = existing
            ? QTextDocumentFragment::fromHtml(d.findChild<QLabel*>("lblHint")->text()).toPlainText()
            : d.windowTitle();
        told << "password: " + prompt;
        if (typed.empty()) {
            d.findChild<QPushButton*>("btnCancel")->click();
            return d.result();
        }
        d.findChild<QLineEdit*>("edPassword")->setText(QString::fromStdString(typed.front()));
        if (auto* repeat = d.findChild<QLineEdit*>("edRepeat"))
            repeat->setText(QString::fromStdString(typed.front()));
        typed.erase(typed.begin());
        d.findChild<QPushButton*>(existing ? "btnOK" : "btnAccept")->click();
        return d.result();
    });
}

// All of them together, as the window builds them once. The messages answer every question No
// unless a test says otherwise; the key dialogs are answered by the test's ScriptedDialogs.
struct AreaServices {
    explicit AreaServices(vmq::DriveEngine& engine)
        : openDrives(slotTable, engine)
        , drives(slotService, keys, engine, messages, options, run, {}, &window, openClose, [](int) { })
    {
        keys.Session().MakeSessionPad();
        keys.SetKeySources(&keyHost.card, &keyHost.token);
        // The drives open under the last free letter, as the slots offer it.
        slotService.FillFreeDriveLetters();
    }

    vmq::SlotService slotService;
    const vmq::SlotTable& slotTable = slotService.Table();
    RecordingMessages messages;
    vmq::ProgramOptions options;
    QWidget window;
    AreaElevation elevation;
    LinkOpener links { messages, options, slotTable, [](const vmq::FileManagerLauncher::Command&) { return true; },
        [](const QUrl&) { return true; } };
    vmq::Desktop desktop { window, links, [this]() -> vmq::Elevation& { return elevation; } };
    AreaKeySources keyHost;
    vmq::KeyArea keys { options, messages, &window };
    AreaSlotLog slotLog { slotService };
    vmq::ProgramRun run; // the window's flags, none set
    std::shared_ptr<RecordingEngine> openClose = std::make_shared<RecordingEngine>();
    vmq::OpenDriveCheck openDrives;
    vmq::DriveOperations drives;
    AreaSlotChoice slotChoice;
    AreaDriveChooser chooser;
    AreaFavouritePlaces favourites;
    AreaStartChoice startChoice;

    // A drive the engine finds in `path`, of that format version at that offset; what the road
    // remembers of an earlier probe is forgotten.
    void holdsDrive(const std::string& path, int32_t version, int64_t offset = 0)
    {
        openClose->probes[path] = { 0, offset, version };
        drives.ForgetProbedVolumes();
    }
};

} // namespace vmqtest
