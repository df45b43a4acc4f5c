// A service image for the service table's tests. Beside it, "<own path>.plan" lists reports,
// one a line: "<state> <checkpoint> <wait hint> <ms to wait before>"; the stub writes them into
// $VMQ_SERVICE_STATUS in turn and then waits for SIGTERM. An empty plan ends at once (a service
// that fails to start).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

volatile sig_atomic_t g_stop = 0;
void onTerm(int) { g_stop = 1; }

} // namespace

int main(int, char** argv)
{
    ::signal(SIGTERM, onTerm);
    const char* status = std::getenv("VMQ_SERVICE_STATUS");
    std::ifstream plan(std::string(argv[0]) + ".plan");
    int state, checkPoint, waitHint, delay;
    bool any = false;
    while (plan >> state >> checkPoint >> waitHint >> delay) {
        any = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        if (status) {
            const std::string temp = std::string(status) + ".tmp";
            std::ofstream(temp) << state << " " << checkPoint << " " << waitHint << "\n";
            std::rename(temp.c_str(), status);
        }
    }
    if (!any)
        return 1;
    while (!g_stop)
        ::pause();
    return 0;
}
