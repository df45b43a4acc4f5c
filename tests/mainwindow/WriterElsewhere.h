#pragma once

// A drive file that another computer holds open for writing, as the window's workgroup sees it:
// the workgroup options on, the file's folder taken for a cloud folder, and a marker beside it
// that names another writer. The conflict question is answered as the test says.

#include "WindowControls.h"
#include "mainwindow/frame/Tfmmain.h"
#include "mainwindow/slots/DriveSlots.h"
#include "platform/DialogSeam.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QString>

#include <fstream>
#include <string>

namespace vmqtest {

inline const QString kWriteConflictQuestionStart = "Das Laufwerk ist bereits von einem anderen Rechner aus mit";

inline void holdOpenElsewhere(Tfmmain& w, const std::string& driveFile)
{
    for (const char* name : { "cbUseWorkgroup", "cbCloudWorkgroup" }) {
        auto* box = vmqtest::child<QCheckBox>(w, name);
        if (!box->isChecked())
            box->click();
    }
    const QFileInfo file(QString::fromStdString(driveFile));
    w.findChild<DriveSlots*>()->SetCloudFolders({ QString(), QString(), file.absolutePath() });
    std::ofstream(file.absolutePath().toStdString() + "/" + file.completeBaseName().toStdString() + ".vmn")
        << "[Writer]\r\nName=S-1-5-21-1-2-3-1000\r\n";
}

// The conflict question gets `answer` (mrYes "Öffnen", mrCancel "Abbruch"); every other message Ok.
inline void answerWriteConflict(vmq::ScriptedDialogs& dialogs, int answer)
{
    dialogs.onMessage([answer](const vmq::MessageRequest& m) {
        return vmq::MessageAnswer { m.text.startsWith(kWriteConflictQuestionStart) ? answer : vmq::mrOk, false };
    });
}

} // namespace vmqtest
