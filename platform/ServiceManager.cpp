/*
 * Keeps services as keys under SYSTEM\CurrentControlSet\Services in the HKLM hive (Type, Start,
 * ErrorControl, ImagePath, DisplayName, and DeleteFlag once a removal is deferred), and runs their
 * images through one of two backends. Under systemd each service also gets a unit file, and
 * systemctl enables, starts, stops and queries it. Otherwise the manager forks a detached process
 * itself and keeps a pid record beside a status file in serviceRecordFolder; the image learns that
 * file's path from VMQ_SERVICE_STATUS. Every call checks the name and the key first, and changing
 * calls also check administrator rights. A service marked for deletion is removed inside
 * queryStatus once it reads as stopped, and deleteService, startService and stopService all go
 * through queryStatus.
 */
#include "platform/ServiceManager.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <QString>

#include "contracts/AtomicFile.h"
#include "platform/CaselessPath.h"
#include "platform/FailureLog.h"
#include "platform/Clock.h"
#include "platform/CommandRunner.h"
#include "platform/RegistryHive.h"
#include "platform/ShellFolders.h"
#include "platform/SystemRoot.h"

namespace vmq {

namespace {

// The trailing backslash lets serviceKey append the name directly: "x" gives
// SYSTEM\CurrentControlSet\Services\x.
constexpr const char* ServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";

QString q(const std::string& s) { return QString::fromStdString(s); }

// The name becomes a file name in recordPath, statusPath and unitPath, and a key path component.
// Refusing slashes, backslashes, "." and ".." keeps it to one component, and control characters
// and more than 256 bytes are refused too.
bool validName(const std::string& name)
{
    if (name.empty() || name.size() > 256 || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

bool startsWithCaseless(const std::string& text, const std::string& prefix)
{
    // The length check guarantees the compared slice is as long as the prefix, so "\sys" cannot
    // match "\SystemRoot\"; the comparison ignores case, so "\systemroot\" does match.
    return text.size() >= prefix.size() &&
           q(text.substr(0, prefix.size())).compare(q(prefix), Qt::CaseInsensitive) == 0;
}

// A missing or unreadable file gives an empty string, which readRecord and readReport take as no
// record and no report.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool writeFileAtomically(const std::string& path, const std::string& text, mode_t mode)
{
    std::string error;
    if (contracts::writeFileAtomically(path, text, mode, error))
        return true;
    // The caller answers with a write fault; the cause goes to the log.
    LogFailure("writing a service file", error);
    return false;
}

// realpath resolves links and ".." so the recorded image matches what /proc/<pid>/exe shows; when
// it fails, the path is kept as given.
std::string canonical(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// Whether `pid` still runs `image`. A replaced image shows as "<path> (deleted)": still the
// same program. Another user's process hides its exe link: its first argument tells then.
bool processRunsImage(pid_t pid, const std::string& image)
{
    // kill with signal 0 only probes: EPERM means the process exists under another user, so it
    // still counts as alive.
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM))
        return false;
    const std::string proc = "/proc/" + std::to_string(pid);
    char buffer[PATH_MAX];
    // readlink does not terminate the text, so only its n bytes are used.
    ssize_t n = ::readlink((proc + "/exe").c_str(), buffer, sizeof(buffer) - 1);
    if (n > 0) {
        std::string exe(buffer, static_cast<size_t>(n));
        const std::string deleted = " (deleted)";
        // Example: "/opt/svc (deleted)" becomes "/opt/svc" before the comparison.
        if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        return exe == image;
    }
    // EACCES is the hidden-link case; any other failure means the pid no longer names a running
    // image.
    if (errno != EACCES)
        return false; // a zombie or gone
    const std::string cmdline = readText(proc + "/cmdline");
    // The first NUL-separated field of cmdline is argv[0], which startProcess sets to the image
    // path itself.
    return cmdline.substr(0, cmdline.find('\0')) == image;
}

// The contents of <name>.pid: the pid, the image, and a "stop" line once stopService has signalled
// the process.
struct ProcessRecord {
    pid_t pid = -1;
    std::string image;
    bool stopRequested = false;
};

// The .pid file is written only by this manager; the .status file is written by the running image.
std::string recordPath(const std::string& name) { return serviceRecordFolder() + "/" + name + ".pid"; }
std::string statusPath(const std::string& name) { return serviceRecordFolder() + "/" + name + ".status"; }

// Parses "pid\nimage\n[stop\n]": "4321\n/usr/sbin/x\nstop\n" gives pid 4321 with stopRequested
// true. The range check keeps the cast to pid_t from wrapping, and ignore(1) skips the newline
// after the number.
bool readRecord(const std::string& name, ProcessRecord* record)
{
    std::istringstream in(readText(recordPath(name)));
    long long pid = -1;
    if (!(in >> pid) || pid <= 0 || pid > INT_MAX)
        return false;
    in.ignore(1);
    std::getline(in, record->image);
    std::string flag;
    std::getline(in, flag);
    record->pid = static_cast<pid_t>(pid);
    record->stopRequested = flag == "stop";
    // A truncated file with no image line counts as no record.
    return !record->image.empty();
}

bool writeRecord(const std::string& name, const ProcessRecord& record)
{
    // Written atomically so a concurrent reader sees either the old record or the new one, with
    // mode 0644 so non-administrators can query status.
    return writeFileAtomically(recordPath(name),
                               std::to_string(record.pid) + "\n" + record.image + "\n" +
                                   (record.stopRequested ? "stop\n" : ""),
                               0644);
}

// Unlink failures are ignored: a file that is already gone is the wanted result.
void clearRecords(const std::string& name)
{
    ::unlink(recordPath(name).c_str());
    ::unlink(statusPath(name).c_str());
}

// What the image last reported: false when it has reported nothing (readable) yet.
bool readReport(const std::string& name, ServiceStatus* status)
{
    // The report is "state checkPoint waitHint", e.g. "4 0 0" for running; a state outside 1..7
    // counts as nothing reported, and missing trailing numbers stay 0.
    std::istringstream in(readText(statusPath(name)));
    uint32_t state = 0, checkPoint = 0, waitHint = 0;
    if (!(in >> state) || state < ServiceStopped || state > 7)
        return false;
    in >> checkPoint >> waitHint;
    status->currentState = state;
    status->checkPoint = checkPoint;
    status->waitHint = waitHint;
    return true;
}

// Used only when Options.isAdministrator is not set; an effective uid of 0 counts as
// administrator.
bool defaultAdministrator() { return ::geteuid() == 0; }

// systemd's quoting for one word of ExecStart: specifiers and variables doubled, C escapes.
std::string unitWord(const std::string& word)
{
    // An empty word starts as not plain, so it comes out as "" rather than vanishing. Example:
    // /opt/a b/x% becomes "/opt/a b/x%%" in quotes, while /usr/bin/svc stays unquoted.
    bool plain = !word.empty();
    std::string quoted = "\"";
    for (char c : word) {
        if (c == '%' || c == '$') {
            quoted += std::string(2, c);
            plain = false;
        } else if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
            plain = false;
        } else {
            if (c == ' ' || c == '\t' || c == '\'' || c == ';')
                plain = false;
            quoted += c;
        }
    }
    return plain ? word : quoted + "\"";
}

} // namespace

// Under a redirected system root the records follow it to <root>/run/services; otherwise they live
// in /run/vmquor/services.
std::string serviceRecordFolder()
{
    return (SystemRoot::isRedirected() ? SystemRoot::root() + "/run" : std::string("/run/vmquor")) + "/services";
}

namespace {

// Clock and runner stay unset here, so the constructor falls back to the system ones.
ServiceManager::Options machineOptions()
{
    ServiceManager::Options options;
    options.backend = ServiceManager::machineBackend();
    return options;
}

} // namespace

ServiceManager::ServiceManager() : ServiceManager(machineOptions()) {}

ServiceManager::ServiceManager(const Options& options)
    : m_options(options),
      m_clock(options.clock ? *options.clock : Clock::system()),
      m_runner(options.runner ? *options.runner : CommandRunner::system())
{
}

ServiceManager::Backend ServiceManager::machineBackend()
{
    // The existence of /run/systemd/system as a folder is the sign that systemd is running;
    // anything else gets the Processes backend.
    struct stat st {};
    // A test's system root never reaches the machine's systemd.
    if (!SystemRoot::isRedirected() && ::stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode))
        return Backend::Systemd;
    return Backend::Processes;
}

// No checking here: every caller passes the name through validName first.
std::string ServiceManager::serviceKey(const std::string& name) { return ServicesKey + name; }

// Example: "\SystemRoot\System32\drivers\x.sys" drops its 12-character prefix and resolves
// "System32\drivers\x.sys" under the Windows folder. An empty result turns into PathNotFound at
// start and WriteFault at creation.
std::string ServiceManager::resolveImagePath(const std::string& imagePath)
{
    if (imagePath.empty())
        return {};
    if (imagePath[0] == '/')
        return imagePath;
    const std::string windows = ShellFolders::folderPath(ShellFolders::Windows);
    if (startsWithCaseless(imagePath, "\\SystemRoot\\"))
        return resolveCaseless(windows, imagePath.substr(12));
    if (imagePath[0] == '\\' || imagePath.find(':') != std::string::npos)
        return {}; // a device or drive path: not a form this table runs
    return resolveCaseless(windows, imagePath);
}

std::string ServiceManager::unitText(const ServiceConfig& config, const std::string& image)
{
    // ExecStart carries the image alone, with no arguments; Description falls back to the service
    // name.
    std::string text = "[Unit]\nDescription=" + (config.displayName.empty() ? config.name : config.displayName) +
                       "\n\n[Service]\nType=simple\nExecStart=" + unitWord(image) + "\n";
    // A bound on the service's threads and processes: what a user may make it start (drives,
    // connections) fails his request at this bound, never the machine. Well above what a full
    // set of drives takes (their workers, the connections, the file-system tools).
    text += "TasksMax=" + std::to_string(ServiceTasksMax) + "\n";
    // A redirected root is passed on, so the started service resolves the same root as this
    // manager.
    if (SystemRoot::isRedirected())
        text += "Environment=" + unitWord("VMQ_SYSTEM_ROOT=" + SystemRoot::root()) + "\n";
    // WantedBy is what lets systemctl enable hook the unit into multi-user.target.
    text += "\n[Install]\nWantedBy=multi-user.target\n";
    return text;
}

std::string ServiceManager::unitPath(const std::string& name) const
{
    return m_options.unitFolder + "/" + name + ".service";
}

bool ServiceManager::administrator() const
{
    return m_options.isAdministrator ? m_options.isAdministrator() : defaultAdministrator();
}

// The runner's result is the command's status; callers treat only 0 as success.
int ServiceManager::systemctl(const std::vector<std::string>& arguments, std::string* output)
{
    std::vector<std::string> argv {"systemctl"};
    argv.insert(argv.end(), m_options.systemctlOptions.begin(), m_options.systemctlOptions.end());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return m_runner.run(argv, output);
}

// False for an invalid name, an unreadable hive or a missing key; values that are missing keep
// ServiceConfig's defaults (type 1, start 3, error control 1), and markedForDelete is true only
// for a DeleteFlag dword other than 0.
bool ServiceManager::readKey(const std::string& name, ServiceConfig* config, bool* markedForDelete) const
{
    if (!validName(name))
        return false;
    RegistryHive hive(RegistryRoot::LocalMachine);
    if (!hive.load())
        return false;
    const QString key = q(serviceKey(name));
    if (!hive.keyExists(key))
        return false;
    ServiceConfig c;
    c.name = name;
    QString text;
    if (hive.readString(key, "DisplayName", &text))
        c.displayName = text.toStdString();
    if (hive.readString(key, "ImagePath", &text))
        c.imagePath = text.toStdString();
    hive.readDword(key, "Type", &c.type);
    hive.readDword(key, "Start", &c.startType);
    hive.readDword(key, "ErrorControl", &c.errorControl);
    uint32_t flag = 0;
    if (markedForDelete)
        *markedForDelete = hive.readDword(key, "DeleteFlag", &flag) && flag != 0;
    if (config)
        *config = c;
    return true;
}

uint32_t ServiceManager::openManager() { return administrator() ? svcerr::Success : svcerr::AccessDenied; }

// No rights check: anyone may open a service to query it.
uint32_t ServiceManager::openService(const std::string& name)
{
    if (!validName(name))
        return svcerr::InvalidName;
    return readKey(name, nullptr, nullptr) ? svcerr::Success : svcerr::DoesNotExist;
}

uint32_t ServiceManager::queryConfig(const std::string& name, ServiceConfig* config)
{
    if (!validName(name))
        return svcerr::InvalidName;
    return readKey(name, config, nullptr) ? svcerr::Success : svcerr::DoesNotExist;
}

uint32_t ServiceManager::createService(const ServiceConfig& config)
{
    if (!administrator())
        return svcerr::AccessDenied;
    if (!validName(config.name))
        return svcerr::InvalidName;
    // A key marked for deletion still blocks a new service of the same name until queryStatus
    // removes it.
    bool marked = false;
    if (readKey(config.name, nullptr, &marked))
        return marked ? svcerr::MarkedForDelete : svcerr::Exists;
    const QString key = q(serviceKey(config.name));
    // The lambda always returns true, so the hive is always written; the registry comes first so
    // that a failed unit can be undone by deleting the key.
    bool written = Registry::edit(RegistryRoot::LocalMachine, [&](RegistryHive& hive) {
        hive.writeDword(key, "Type", config.type);
        hive.writeDword(key, "Start", config.startType);
        hive.writeDword(key, "ErrorControl", config.errorControl);
        hive.writeString(key, "ImagePath", q(config.imagePath));
        hive.writeString(key, "DisplayName", q(config.displayName));
        return true;
    });
    if (!written)
        return svcerr::WriteFault;
    if (m_options.backend == Backend::Systemd) {
        const std::string image = resolveImagePath(config.imagePath);
        // A folder that cannot be made fails the unit's write below.
        (void)SystemRoot::ensureFolder(m_options.unitFolder);
        if (image.empty() || !writeFileAtomically(unitPath(config.name), unitText(config, image), 0644)) {
            // Undone as far as it goes; the write fault is what the caller hears of.
            (void)Registry::deleteKey(RegistryRoot::LocalMachine, key);
            return svcerr::WriteFault;
        }
        // A unit systemd has not read yet fails its start, which reports it.
        (void)systemctl({"daemon-reload"});
        // Start types 0 to 2 are enabled for boot. An enable failure returns ProcessAborted while
        // the key and unit stay in place.
        if (config.startType <= 2 && systemctl({"enable", config.name + ".service"}) != 0)
            return svcerr::ProcessAborted;
    }
    return svcerr::Success;
}

uint32_t ServiceManager::removeKeyAndUnit(const std::string& name)
{
    // Under systemd the unit is disabled, its file removed and systemd reloaded; under processes
    // only the pid and status files go.
    if (m_options.backend == Backend::Systemd) {
        // The unit goes with its file whatever systemctl says; the key's removal is the result.
        (void)systemctl({"disable", name + ".service"});
        ::unlink(unitPath(name).c_str());
        (void)systemctl({"daemon-reload"});
    } else {
        clearRecords(name);
    }
    // The result comes from the key alone, and a key that is already gone also yields WriteFault.
    return Registry::deleteKey(RegistryRoot::LocalMachine, q(serviceKey(name))) ? svcerr::Success
                                                                                 : svcerr::WriteFault;
}

uint32_t ServiceManager::deleteService(const std::string& name)
{
    if (!administrator())
        return svcerr::AccessDenied;
    if (!validName(name))
        return svcerr::InvalidName;
    bool marked = false;
    if (!readKey(name, nullptr, &marked))
        return svcerr::DoesNotExist;
    if (marked)
        return svcerr::MarkedForDelete;
    ServiceStatus status; // a status that cannot be read leaves "stopped"
    (void)queryStatus(name, &status);
    // Any state but stopped, pending states included, only sets DeleteFlag and answers Success;
    // queryStatus removes the service once it has stopped, and a second delete meanwhile answers
    // MarkedForDelete.
    if (status.currentState != ServiceStopped) {
        const QString key = q(serviceKey(name));
        return Registry::writeDword(RegistryRoot::LocalMachine, key, "DeleteFlag", 1) ? svcerr::Success
                                                                                      : svcerr::WriteFault;
    }
    return removeKeyAndUnit(name);
}

uint32_t ServiceManager::startService(const std::string& name)
{
    if (!administrator())
        return svcerr::AccessDenied;
    if (!validName(name))
        return svcerr::InvalidName;
    ServiceConfig config;
    bool marked = false;
    if (!readKey(name, &config, &marked))
        return svcerr::DoesNotExist;
    if (marked)
        return svcerr::MarkedForDelete;
    // Start type 4 is the disabled setting listed in ServiceConfig.
    if (config.startType == 4)
        return svcerr::Disabled;
    ServiceStatus status; // a status that cannot be read leaves "stopped": the start then tells
    (void)queryStatus(name, &status);
    // Start-pending and stop-pending both count as running here.
    if (status.currentState != ServiceStopped)
        return svcerr::AlreadyRunning;
    const std::string image = resolveImagePath(config.imagePath);
    if (image.empty())
        return svcerr::PathNotFound;
    // The image is checked before either backend runs, so a missing file reports FileNotFound
    // rather than a failed start.
    if (::access(image.c_str(), F_OK) != 0)
        return svcerr::FileNotFound;
    if (m_options.backend == Backend::Systemd)
        return systemctl({"start", name + ".service"}) == 0 ? svcerr::Success : svcerr::ProcessAborted;
    return startProcess(name, canonical(image));
}

uint32_t ServiceManager::startProcess(const std::string& name, const std::string& image)
{
    // Mode 0755 lets non-administrators read the records for status queries.
    if (!SystemRoot::ensureFolder(serviceRecordFolder(), 0755))
        return svcerr::WriteFault;
    // Dropping the previous run's files keeps an old status file from being taken as this run's
    // report.
    clearRecords(name);
    // Everything the child needs is made before fork: between fork and exec only plain
    // system calls run.
    std::vector<std::string> environment {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                                          "VMQ_SERVICE_STATUS=" + statusPath(name)};
    if (SystemRoot::isRedirected())
        environment.push_back("VMQ_SYSTEM_ROOT=" + SystemRoot::root());
    for (const char* carried : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(carried))
            environment.push_back(std::string(carried) + "=" + value);
    // envp and argv point into strings owned by this frame, which the child's copy keeps alive up
    // to execve.
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string argv0 = image;
    char* argv[] = {argv0.data(), nullptr};

    // O_CLOEXEC closes the write end on a successful execve, so the parent's second read sees
    // end-of-file; a failed exec writes errno there instead.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return svcerr::ProcessAborted;
    pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return svcerr::ProcessAborted;
    }
    if (child == 0) {
        // Own session, then a second fork: the service belongs to no one who started it.
        ::setsid();
        // The intermediate process exits 0 or 1 at once, leaving the grandchild as the service;
        // the parent reaps only the intermediate.
        pid_t service = ::fork();
        if (service != 0)
            ::_exit(service > 0 ? 0 : 1);
        // Signal masks and ignored signals survive execve, so both are reset for the image.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s = 1; s < 32; ++s)
            if (s != SIGKILL && s != SIGSTOP)
                ::signal(s, SIG_DFL);
        ::umask(022);
        // Exiting here, before the pid is written, leaves the parent with nothing to read, so it
        // answers ProcessAborted.
        if (::chdir("/") != 0)
            ::_exit(126);
        // The image's standard streams all go to /dev/null.
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        // The pid goes through the pipe because only the grandchild knows its own pid; the parent
        // knows only the intermediate's.
        pid_t self = ::getpid();
        (void)!::write(report[1], &self, sizeof(self));
        ::execve(argv[0], argv, envp.data());
        int error = errno;
        (void)!::write(report[1], &error, sizeof(error));
        ::_exit(127);
    }
    ::close(report[1]);
    // Waiting on the intermediate, retried on EINTR, keeps it from lingering as a zombie; the
    // service itself is not this process's child.
    int childStatus = 0;
    while (::waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
    }
    pid_t service = -1;
    int execError = 0;
    // The second read either returns errno from a failed execve or 0 at end-of-file after a
    // successful one.
    ssize_t got = ::read(report[0], &service, sizeof(service));
    ssize_t failed = got == sizeof(service) ? ::read(report[0], &execError, sizeof(execError)) : 0;
    ::close(report[0]);
    if (got != sizeof(service) || service <= 0)
        return svcerr::ProcessAborted;
    // The exec error is mapped to a result code: ENOENT gives FileNotFound, EACCES gives
    // AccessDenied and anything else gives ProcessAborted; no record is written in these cases.
    if (failed == sizeof(execError))
        return execError == ENOENT ? svcerr::FileNotFound
               : execError == EACCES ? svcerr::AccessDenied
                                     : svcerr::ProcessAborted;
    ProcessRecord record {service, image, false};
    // Without a record the service could not be stopped or queried later, so it is sent SIGTERM.
    if (!writeRecord(name, record)) {
        ::kill(service, SIGTERM);
        return svcerr::WriteFault;
    }
    // Polls every 20 ms. Any readable report counts as started; an image that died clears its
    // records and aborts. On timeout the record stays, so queries keep showing start pending.
    const int64_t started = m_clock.nowMs();
    for (;;) {
        ServiceStatus reported;
        if (readReport(name, &reported))
            return svcerr::Success;
        if (!processRunsImage(service, image)) {
            clearRecords(name);
            return svcerr::ProcessAborted;
        }
        if (m_clock.nowMs() - started >= m_options.startTimeoutMs)
            return svcerr::RequestTimeout;
        m_clock.sleepMs(20);
    }
}

uint32_t ServiceManager::stopService(const std::string& name, ServiceStatus* status)
{
    if (!administrator())
        return svcerr::AccessDenied;
    if (!validName(name))
        return svcerr::InvalidName;
    if (!readKey(name, nullptr, nullptr))
        return svcerr::DoesNotExist;
    ServiceStatus current; // a status that cannot be read leaves "stopped"
    (void)queryStatus(name, &current);
    // The caller sees the state the stop was accepted in; StopPending is filled in only after the
    // stop was sent.
    if (status)
        *status = current;
    if (current.currentState == ServiceStopped)
        return svcerr::NotActive;
    if (current.currentState == ServiceStopPending)
        return svcerr::CannotAcceptControl;
    if (m_options.backend == Backend::Systemd) {
        // --no-block returns as soon as systemd queues the stop, matching the interface's promise
        // not to wait.
        if (systemctl({"stop", "--no-block", name + ".service"}) != 0)
            return svcerr::CannotAcceptControl;
    } else {
        ProcessRecord record;
        if (!readRecord(name, &record) || ::kill(record.pid, SIGTERM) != 0)
            return svcerr::NotActive;
        // The rewritten record makes processStatus report StopPending until the process is gone.
        record.stopRequested = true;
        writeRecord(name, record);
    }
    if (status)
        status->currentState = ServiceStopPending;
    return svcerr::Success;
}

uint32_t ServiceManager::queryStatus(const std::string& name, ServiceStatus* status)
{
    if (!validName(name))
        return svcerr::InvalidName;
    bool marked = false;
    if (!readKey(name, nullptr, &marked))
        return svcerr::DoesNotExist;
    ServiceStatus s;
    // Both status readers return Success on every path, so only the state, the mark and
    // administrator rights decide on the removal below.
    uint32_t result = m_options.backend == Backend::Systemd ? systemdStatus(name, &s) : processStatus(name, &s);
    // A marked service that stopped goes now; should that fail, the next query tries again.
    if (result == svcerr::Success && s.currentState == ServiceStopped && marked && administrator())
        (void)removeKeyAndUnit(name);
    if (status)
        *status = s;
    return result;
}

uint32_t ServiceManager::processStatus(const std::string& name, ServiceStatus* status)
{
    *status = ServiceStatus {};
    ProcessRecord record;
    // No record reads as a stopped service with default values.
    if (!readRecord(name, &record))
        return svcerr::Success;
    if (!processRunsImage(record.pid, record.image)) {
        // Stale records are removed only by an administrator; other callers just read the service
        // as stopped.
        if (administrator())
            clearRecords(name);
        return svcerr::Success;
    }
    status->processId = record.pid;
    // A running image that has reported nothing yet counts as start pending with checkpoint and
    // wait hint 0.
    if (!readReport(name, status)) {
        status->currentState = ServiceStartPending;
        status->checkPoint = 0;
        status->waitHint = 0;
    }
    // A sent stop overrides the image's own report: "4 0 0" with a stop flag reads as StopPending.
    if (record.stopRequested)
        status->currentState = ServiceStopPending;
    return svcerr::Success;
}

uint32_t ServiceManager::systemdStatus(const std::string& name, ServiceStatus* status)
{
    *status = ServiceStatus {};
    std::string output;
    // A failing systemctl reads as stopped rather than as an error.
    if (systemctl({"show", "--property=ActiveState", "--property=MainPID", name + ".service"}, &output) != 0)
        return svcerr::Success;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("ActiveState=", 0) == 0) {
            const std::string state = line.substr(12);
            // Every other ActiveState, such as inactive or failed, counts as stopped; e.g.
            // "ActiveState=active" and "MainPID=812" give running with process 812.
            status->currentState = state == "active" || state == "reloading" ? ServiceRunning
                                   : state == "activating"                   ? ServiceStartPending
                                   : state == "deactivating"                 ? ServiceStopPending
                                                                             : ServiceStopped;
        } else if (line.rfind("MainPID=", 0) == 0) {
            status->processId = std::atoll(line.c_str() + 8);
        }
    }
    return svcerr::Success;
}

} // namespace vmq
