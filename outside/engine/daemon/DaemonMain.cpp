// The engine's driver: a daemon that holds the open drives and their keys. Installed under the
// driver's file names; `--per-user` serves only the user who starts it (the portable launcher's
// way), otherwise root serves every user of the machine; `--launcher PID` makes it the engine of
// that launcher's session, which ends with it. `--log FILE` appends its log to FILE
// (else standard error). `--status` tells (exit code 0) whether a driver answers; `--stop` asks
// the one that answers to close its drives and end.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "contracts/ServiceStatusFile.h"
#include "outside/engine/daemon/DriverClient.h"
#include "outside/engine/daemon/DriverServer.h"

namespace {

vmqe::DriverServer* g_server = nullptr;

void onSignal(int)
{
    if (g_server)
        g_server->stop();
}

} // namespace

int main(int argc, char** argv)
{
    // The daemon holds master keys and passwords: no core dump of it, and nobody of the same user
    // reads its memory.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    rlimit noCore {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);

    bool perUser = ::geteuid() != 0;
    std::string logPath;
    pid_t launcher = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            logPath = argv[++i];
        } else if (std::strcmp(argv[i], "--per-user") == 0) {
            perUser = true;
        } else if (std::strcmp(argv[i], "--launcher") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long pid = std::strtol(argv[++i], &end, 10);
            if (!end || *end || pid <= 0) {
                std::fprintf(stderr, "--launcher needs a process id\n");
                return 2;
            }
            launcher = static_cast<pid_t>(pid);
            perUser = true;
        } else if (std::strcmp(argv[i], "--machine") == 0) {
            perUser = false;
        } else if (std::strcmp(argv[i], "--status") == 0) {
            int version = 0;
            if (vmqe::DriverClient().status(version))
                return 0;
            if (!vmqe::DriverClient::lastRefusal().empty())
                std::fprintf(stderr, "not trusted: %s\n", vmqe::DriverClient::lastRefusal().c_str());
            return 1;
        } else if (std::strcmp(argv[i], "--stop") == 0) {
            return vmqe::DriverClient().shutdown() == 0 ? 0 : 1;
        } else {
            std::fprintf(stderr, "usage: %s [--per-user [--launcher PID] | --machine] [--log FILE] | --status | --stop\n", argv[0]);
            return 2;
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    vmqe::DaemonLog log;
    std::string error;
    if (!logPath.empty() && !log.open(logPath, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    vmqe::DriverServer server(perUser, log, launcher);
    if (!server.listen(error)) {
        log.note(error);
        return 1;
    }
    g_server = &server;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    // Started as a service, the daemon tells the service table that it serves.
    if (!vmq::contracts::reportServiceStatus(4, 0, 0, error))
        log.note("service status: " + error);
    server.run();
    g_server = nullptr;
    return 0;
}
