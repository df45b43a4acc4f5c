#include "mainwindow/favourites/FavouriteActions.h"
#include "platform/FailureLog.h"
#include "platform/ProgramLookup.h"

#include <QString>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vmq {

namespace {

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

// Reaps a child we do not wait for, so it leaves no zombie.
void reapLater(pid_t pid) {
    std::thread([pid] {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

bool waitWithTimeout(pid_t pid, int timeoutSeconds) {
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, timeoutSeconds * 1000);
        } while (r < 0 && errno == EINTR);
        ::close(fd);
    }
    int status;
    if (::waitpid(pid, &status, WNOHANG) == pid)
        return true;
    reapLater(pid);
    return false;
}

pid_t spawn(const std::vector<std::string>& argv) {
    // posix_spawnp would also search the relative entries of PATH; the program keeps its name as argv[0].
    const std::string program = FindProgram(argv[0]);
    if (program.empty())
        return -1;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    return pid;
}

} // namespace

FavouriteAction ParseFavouriteAction(const std::string& text) {
    FavouriteAction action;
    QString t = QString::fromUtf8(text).trimmed();
    if (t.isEmpty())
        return action;
    action.kind = FavouriteAction::Kind::Start;
    static const struct {
        const char* word;
        FavouriteAction::Kind kind;
    } keywords[] = {{"Terminate", FavouriteAction::Kind::Terminate},
                    {"Close", FavouriteAction::Kind::Close},
                    {"Quit", FavouriteAction::Kind::Quit}};
    for (const auto& k : keywords) {
        QString w = QString::fromLatin1(k.word);
        if (t.startsWith(w, Qt::CaseInsensitive) && (t.size() == w.size() || t[w.size()].isSpace())) {
            action.kind = k.kind;
            t = t.mid(w.size()).trimmed();
            break;
        }
    }
    if (t.contains(QStringLiteral("anzeigen"), Qt::CaseInsensitive)) {
        action.showRoot = true;
        t.remove(QStringLiteral("anzeigen"), Qt::CaseInsensitive);
        t = t.trimmed();
    }
    if (action.kind == FavouriteAction::Kind::Start) {
        action.argv = splitWords(t.toStdString());
    } else if (!t.isEmpty()) {
        std::string name = t.toStdString();
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        action.argv = {name};
    }
    if (action.argv.empty() && !action.showRoot)
        action.kind = FavouriteAction::Kind::None;
    return action;
}

std::vector<pid_t> FindUserProcessesByName(const std::string& name) {
    std::vector<pid_t> found;
    if (name.empty())
        return found;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    const uid_t me = ::getuid();
    const pid_t self = ::getpid();
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end || pid == self)
            continue;
        std::string dir = std::string("/proc/") + e->d_name;
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0 || st.st_uid != me)
            continue;
        char exe[4096];
        ssize_t n = ::readlink((dir + "/exe").c_str(), exe, sizeof exe - 1);
        if (n <= 0)
            continue;
        std::string path(exe, static_cast<size_t>(n));
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        std::string base = path.substr(path.rfind('/') + 1);
        if (base == name)
            found.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return found;
}

bool RunFavouriteActionText(const std::string& text, bool wait, int timeoutSeconds, const std::string& driveRoot) {
    try {
        FavouriteAction action = ParseFavouriteAction(text);
        switch (action.kind) {
        case FavouriteAction::Kind::None:
            break;
        case FavouriteAction::Kind::Terminate:
        case FavouriteAction::Kind::Quit:
        case FavouriteAction::Kind::Close:
            if (!action.argv.empty()) {
                int sig = action.kind == FavouriteAction::Kind::Terminate ? SIGKILL : SIGTERM;
                for (pid_t pid : FindUserProcessesByName(action.argv[0]))
                    ::kill(pid, sig);
            }
            break;
        case FavouriteAction::Kind::Start:
            if (!action.argv.empty()) {
                pid_t pid = spawn(action.argv);
                if (pid > 0) {
                    if (wait)
                        waitWithTimeout(pid, std::max(0, timeoutSeconds));
                    else
                        reapLater(pid);
                }
            }
            break;
        }
        return action.showRoot && !driveRoot.empty();
    } catch (...) {
        vmq::LogCaughtException("running a favourite's action");
        return false;
    }
}

} // namespace vmq
