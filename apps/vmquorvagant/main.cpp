// VMQuorVagant: the portable launcher. It opens one drive where VMQuor is not installed and
// takes everything it brought with it away again when it ends.

#include "core/GermanQtTexts.h"
#include "launcher/LauncherMessage.h"
#include "launcher/VagantMainWindow.h"
#include "launcher/VagantSession.h"
#include "platform/ProcessProtection.h"
#include "platform/SystemRoot.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = { -1, -1 };

void onSignal(int)
{
    const char c = 1;
    (void)!::write(g_signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char** argv)
{
    // The drive's key passes through this process: no core dump may carry it to disk.
    if (!vmq::DisableCoreDumps())
        std::fprintf(stderr, "VMQuorVagant: core dumps could not be turned off\n");
    // Root has no session runtime folder without a login; Qt would complain at every start.
    (void)vmq::SystemRoot::provideRootRuntimeFolder(); // where it cannot be made, Qt only complains
    QApplication app(argc, argv);
    (void)vmq::InstallGermanQtTexts(app); // without them Qt's own few texts stay English
    vmq::NameLauncherApplication();
    QApplication::setApplicationVersion(QStringLiteral(VMQ_VERSION_TEXT));
    QApplication::setQuitOnLastWindowClosed(false);

    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);

    vmq::VagantSession session;
    if (session.Start(arguments) != vmq::VagantStart::ShowWindow) {
        session.RemoveOwnCopy();
        return 0;
    }

    vmq::vagant::Tfmmain window(session);
    session.SetUi([&window](const QString& caption) { window.SetMainButtonCaption(caption); },
                  [&window](bool afterAutoMount) { window.ToTray(afterAutoMount); }, &window);

    // Ending the session (logout, kill) closes the drive like "Beenden".
    if (::pipe2(g_signalPipe, O_CLOEXEC) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
            char c;
            (void)!::read(g_signalPipe[0], &c, 1);
            window.CloseAndExit();
        });
        struct sigaction action {};
        action.sa_handler = onSignal;
        ::sigemptyset(&action.sa_mask);
        for (int signal : { SIGTERM, SIGINT, SIGHUP })
            ::sigaction(signal, &action, nullptr);
    }

    window.show();
    const int result = app.exec();
    session.CloseAllDrives();
    session.RemoveOwnCopy();
    return result;
}
