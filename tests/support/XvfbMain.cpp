/*
 * Runs the X11 tests against an Xvfb server started for this process. The server picks a free
 * display and writes its number into a pipe, which becomes DISPLAY before the QApplication is
 * built on the xcb platform. Waits in tests then process Qt events between looks. The
 * TempSystemRoot is declared before the server and the application, so it is destroyed last.
 * Listing tests returns before any server starts.
 */
#include "support/SanitizerOptions.h"
#include "support/TempSystemRoot.h"
#include "support/WaitUntilQt.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An X server of the test's own: it picks a free display and dies with the test process.
class Xvfb {
public:
    bool Start()
    {
        int fds[2];
        // The pipe carries the display number: -displayfd makes Xvfb write it, followed by a
        // newline, to the given descriptor.
        if (::pipe(fds) != 0)
            return false;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The descriptor number is passed as text on Xvfb's command line.
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent closed its write end. If exec fails, the child's _exit closes the last
        // writer, read returns 0 and display stays empty.
        std::string display;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            display += c;
        ::close(fds[0]);
        // A failed fork gives m_pid -1. It skips the child branch and lands here, as does a server
        // that wrote no number.
        if (m_pid < 0 || display.empty())
            return false;
        ::setenv("DISPLAY", (":" + display).c_str(), 1);
        return true;
    }
    ~Xvfb()
    {
        // SIGTERM ends the server and waitpid reaps it, so no zombie is left.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

private:
    pid_t m_pid = -1;
};

} // namespace

// Tests of the X11 layers: one QApplication on the xcb platform of an own Xvfb server.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing tests needs no display, so it runs before Xvfb is started.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    vmqtest::TempSystemRoot root;
    Xvfb server;
    if (!server.Start()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    // The platform plugin is chosen when QApplication is built, so DISPLAY and QT_QPA_PLATFORM
    // must be set before this line.
    QApplication app(argc, argv);
    vmqtest::betweenLooks = vmqtest::runEventsBetweenLooks;
    return RUN_ALL_TESTS();
}
