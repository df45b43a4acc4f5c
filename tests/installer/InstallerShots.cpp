// Screenshots of the installer's window for looking at it by eye: run under Xvfb with
// QT_QPA_PLATFORM=xcb, e.g. xvfb-run -s "-screen 0 1024x768x24" installer_shots <folder>.
// Works in a system root of its own (VMQ_SYSTEM_ROOT must be set) and installs there, as root.
#include "installer/TForm1.h"

#include "core/GermanQtTexts.h"
#include "platform/DialogSeam.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

void shoot(const QString& path)
{
    QCoreApplication::processEvents();
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    std::printf("%s\n", qPrintable(path));
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    vmq::InstallGermanQtTexts(app);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
    vmq::ScriptedDialogs dialogs;
    dialogs.setShowReal(true);
    vmq::InstallerSetup setup;
    vmq::TForm1 form(setup);
    if (!form.FormCreate({}))
        return 1;
    form.show();
    settle(500);
    shoot(folder + "/installer-notes.png");
    form.findChild<QPushButton*>("btnReadmeWeiter")->click();
    settle(300);
    shoot(folder + "/installer-install.png");
    // The result dialog: shot while it is up, then closed.
    QTimer::singleShot(1500, [&] {
        shoot(folder + "/installer-result.png");
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    form.findChild<QPushButton*>("btnMulti")->click();
    settle(300);
    shoot(folder + "/installer-done.png");
    form.findChild<QPushButton*>("btnMulti")->click();
    return 0;
}
