// Peak memory of an update download: a file of N MiB (default 600) served over loopback HTTP and
// fetched by the update engine into its private folder, as the window's update does.
// Usage: update_bench [MiB]. Prints the size, the time and the process's peak RSS before and after.

#include "mainwindow/upkeep/WebUpdate.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// ru_maxrss is in KiB on Linux, so dividing by 1024 gives MiB (614400 KiB becomes 600). It is the
// highest value reached so far, so it never falls, and a later reading can only equal or exceed an
// earlier one.
long PeakRssMiB()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Answers one GET with the file, sent by the kernel (the server side holds no copy).
void ServeOnce(int listener, const std::string& file)
{
    // Blocks until the engine connects. Only one connection is ever accepted, so the download must
    // fit in a single request.
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0)
        return;
    std::string request;
    char buf[4096];
    // Reads only up to the end of the headers. The requested path is never looked at, so any
    // request gets the same file.
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        request.append(buf, static_cast<size_t>(n));
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    // Content-Length and "Connection: close" mark the end of the body for the client.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(st.st_size) + "\r\nConnection: close\r\n\r\n";
    [[maybe_unused]] ssize_t sent = ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
    off_t offset = 0;
    // sendfile moves `offset` forward itself. The loop stops once the whole file is sent or a call
    // returns 0 or an error.
    while (offset < st.st_size && ::sendfile(client, fd, &offset, static_cast<size_t>(st.st_size - offset)) > 0) { }
    ::close(fd);
    ::shutdown(client, SHUT_WR);
    ::close(client);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long mib = argc > 1 ? std::atol(argv[1]) : 600;
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/bench-setup.exe";
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::string block(1 << 20, 'b');
        for (long i = 0; i < mib; ++i)
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                return 1;
        ::close(fd);
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address has port 0, so the kernel picks a free port. getsockname reads that port
    // back for the feed address below.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 1;
    // Started before the download so the accept is waiting. It answers one request and then
    // returns, which lets the join after the event loop finish.
    std::thread server(ServeOnce, listener, file);

    WebUpdate1 engine { QString() };
    QString error;
    if (!engine.MakePrivateTempFolder(dir.path() + "/run", &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QUrl feedAddress(QString("http://127.0.0.1:%1/feed.inf").arg(ntohs(address.sin_port)));
    vmq::UpdateFeed feed;
    if (!vmq::ParseUpdateFeed("[Update]\r\nSignature=Quor 8\r\nVersion=99.0\r\nFile1=bench-setup.exe\r\n", feedAddress, &feed))
        return 1;
    // Taken after the file and buffers are set up, so the difference to the later reading is the
    // download's own peak.
    const long before = PeakRssMiB();
    bool ok = false;
    QEventLoop loop;
    // The event loop runs until the engine reports its result; success and error text are kept for
    // the report.
    QObject::connect(&engine, &WebUpdate1::downloaded, &loop, [&](bool success, const QString& text) {
        ok = success;
        error = text;
        loop.quit();
    });
    const auto start = std::chrono::steady_clock::now();
    engine.Download(feed);
    loop.exec();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    server.join();
    ::close(listener);
    std::printf("download of %ld MiB: %s in %.2f s; peak RSS %ld MiB before, %ld MiB after\n", mib,
        ok ? "ok" : qPrintable(error), seconds, before, PeakRssMiB());
    engine.RemoveTempFolder();
    return ok ? 0 : 1;
}
