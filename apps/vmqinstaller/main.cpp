// VMQInstaller: installs, updates and removes the engine (library, driver daemon and its
// service) on this computer; "-s" runs without a window, "-u" removes, "-r" leaves out the
// uninstall entry. Scripts read the outcome from the exit code.

#include "core/GermanQtTexts.h"
#include "installer/EngineInstaller.h"
#include "installer/InstallerElevation.h"
#include "installer/InstallerExitCode.h"
#include "installer/InstallerStores.h"
#include "installer/InstallerSwitches.h"
#include "installer/TForm1.h"

#include <QApplication>
#include <QCoreApplication>

#include <memory>

int main(int argc, char** argv)
{
    QStringList parameters;
    for (int i = 1; i < argc; ++i)
        parameters << QString::fromLocal8Bit(argv[i]);
    vmq::InstallerSetup setup;

    // A silent run shows nothing and needs no display: a script or a service may start it.
    if (vmq::InstallerSwitches::Parse(parameters).silent) {
        QCoreApplication app(argc, argv);
        vmq::InstallerStores stores;
        vmq::InstallerHost host;
        vmq::EngineInstaller rules(stores.EngineN, stores.Engine10, host, setup);
        rules.FormCreate(parameters);
        return vmq::ProcessExitStatus(rules.InstallerExitCode());
    }

    QApplication app(argc, argv);
    (void)vmq::InstallGermanQtTexts(app); // without them Qt's own few texts stay English
    // Without root the window offers a run of this program through pkexec.
    setup.runElevated = [](const QStringList& switches) {
        return vmq::RunInstallerElevated(QCoreApplication::applicationFilePath(), switches,
                                         [] { QCoreApplication::processEvents(); });
    };
    QApplication::setApplicationName(QStringLiteral("VMQInstaller"));
    QApplication::setApplicationDisplayName(QString::fromUtf8("Velmorande Quor Engine Installer"));
    vmq::TForm1 form(setup);
    if (!form.FormCreate(parameters))
        return vmq::ProcessExitStatus(form.InstallerExitCode());
    form.show();
    app.exec();
    return vmq::ProcessExitStatus(form.InstallerExitCode());
}
