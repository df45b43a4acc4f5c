// The command server and the discovery listener on 127.0.0.1, with the main-window operations
// recorded: the request lines and their replies, plain and encrypted, the files of a drive, and
// the discovery answers.

#include "RecordingOperations.h"
#include "WireClient.h"
#include "crypto/AES.h"
#include "mainwindow/remote/RemoteControlState.h"
#include "mainwindow/remote/RemoteTcpServer.h"
#include "mainwindow/remote/RemoteUdpServer.h"
#include "support/TempSystemRoot.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vmqtest;
using namespace std::chrono_literals;

namespace {

const std::string kKey = "Vorab geteilter Schluessel";
const std::string kFavourites = "Privat^^^/home/anna/Privat.vmq";

struct Started {
    QString program;
    QStringList arguments;
    QString directory;
};

void writeText(const std::string& path, const std::string& text)
{
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
}

std::string readText(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

class RemoteServerTest : public ::testing::Test {
public:
    void SetUp() override
    {
        state.SetPreSharedKey(kKey);
        state.SetPlainToken("tok");
        state.SetEncryptedToken("etok");
        ops.driveRoot = root.sub("drive");
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(ops.driveRoot)));
        server = std::make_unique<vmq::RemoteTcpServer>(state, ops);
        server->setReadTimeout(100);
        server->setProgramStarter([this](const QString& program, const QStringList& arguments, const QString& dir) {
            started.push_back({ program, arguments, dir });
            return true;
        });
        ASSERT_TRUE(server->start(QHostAddress::LocalHost, 0));
    }
    void TearDown() override { server->stop(); }

    // The request line of a command ("name###arguments"): encrypted while encryption is on.
    std::string request(const std::string& body) const
    {
        return state.Encrypt() ? "VMDOXE###1###" + vmq::EncryptStringAES(body, kKey) : "VMDOXU###1###" + body;
    }
    std::string reply(const std::optional<std::string>& line) const
    {
        if (!line)
            return "<none>";
        if (!state.Encrypt())
            return *line;
        try {
            return vmq::DecryptStringAES(*line, kKey);
        } catch (const std::exception&) {
            return "<plain>" + *line;
        }
    }
    // The favourites request: its answer shows the connection is open and nothing else came first.
    bool stillOpen(WireClient& c) const
    {
        return c.sendLine(request("ctQuorListFavs###tok")) && reply(c.readLine()) == kFavourites;
    }

    TempSystemRoot root;
    vmq::RemoteControlState state;
    RecordingOperations ops;
    std::unique_ptr<vmq::RemoteTcpServer> server;
    std::vector<Started> started;
};

struct Row {
    const char* name;
    std::string body;                  // command name "###" arguments
    std::vector<std::string> replies;  // when it comes encrypted
    bool acting;                       // plain: "Server:Enc" instead
    bool closes;                       // the server ends the connection after the replies
};

const std::vector<Row>& rows()
{
    static const std::vector<Row> table = {
        { "list open with the token", "ctQuorListOpen###tok", { "empty" }, false, false },
        { "list open without a fourth field", "ctQuorListOpen###", {}, false, true },
        { "list favourites, token in other case", "ctQuorListFavs###TOK", { "List Favs error" }, false, false },
        { "list open with the encrypted-mode token", "ctQuorListOpen###etok", { "List Open error" }, false, false },
        { "command name in any case", "CTQUORLISTFAVS###tok", { kFavourites }, false, false },
        { "unknown command", "ctNoSuchThing###x", {}, false, false },
        { "close all forced", "ctQuorClose###-^^^1", { "Alle Laufwerke erfolgreich geschlossen" }, true, false },
        { "close with one field", "ctQuorClose###E", { "Invalid Command" }, true, false },
        { "acting command without a fourth field", "ctQuorClose###", {}, true, true },
        { "open without password", "ctQuorOpen###/x.vmq^^^-^^^-^^^0", { "Invalid Command" }, true, false },
        { "open", "ctQuorOpen###/x.vmq^^^-^^^geheim^^^1", { "Laufwerk erfolgreich geladen" }, true, false },
        { "find without folder", "ctQuorFind###E^^^-^^^*^^^1", { "Invalid Command" }, true, false },
        // The found lines go as one text, each line ending with CR LF.
        { "find in the empty root", "ctQuorFind###E^^^/^^^*^^^1", { "empty\r\n" }, true, false },
        { "get-file of \"-\"", "ctQuorGetFile###-", { "Invalid Command" }, true, false },
        { "get-file missing", "ctQuorGetFile###E:\\nothing.txt", { "empty" }, true, false },
        { "set-file size 0", "ctQuorSetFile###E:\\a.txt^^^0", { "Invalid Command" }, true, false },
        { "set-file size -5", "ctQuorSetFile###E:\\a.txt^^^-5", { "Invalid Command" }, true, false },
        { "set-file size beyond 32 bits", "ctQuorSetFile###E:\\a.txt^^^2147483648", { "Invalid Command" }, true, false },
        { "set-file size not a number", "ctQuorSetFile###E:\\a.txt^^^viel", { "Invalid Command" }, true, false },
        { "shell execute with two fields", "ctShellExecute###open^^^x", { "ShellExecute Error 2" }, true, false },
        { "shell execute to print", "ctShellExecute###print^^^/bin/sh^^^-^^^-^^^1", { "ShellExecute Error 1" }, true, false },
        { "shell execute of a missing file", "ctShellExecute###-^^^/nonexistent/x^^^-^^^-^^^1", { "ShellExecute Error 1" }, true, false },
    };
    return table;
}

void runTable(RemoteServerTest& t, bool encrypted)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> expected = row.acting && !encrypted ? std::vector<std::string> { "Server:Enc" } : row.replies;
        const bool closes = row.closes && !(row.acting && !encrypted);
        const auto outcome = whileServing([&] {
            WireClient c(t.server->port());
            std::vector<std::string> got;
            if (!c.connected() || !c.sendLine(t.request(row.body)))
                return std::make_pair(got, std::string("no connection"));
            for (size_t i = 0; i < expected.size(); ++i)
                got.push_back(t.reply(c.readLine()));
            const bool open = closes ? !c.closedByServer() : t.stillOpen(c);
            return std::make_pair(got, std::string(open == !closes ? "" : (closes ? "left open" : "closed")));
        });
        EXPECT_EQ(outcome.first, expected);
        EXPECT_EQ(outcome.second, "");
    }
}

} // namespace

TEST_F(RemoteServerTest, PlainRequestsAreAnsweredAsTheTableSays)
{
    runTable(*this, false);
    // Acting commands never reached the window.
    EXPECT_TRUE(ops.closes.empty());
    EXPECT_TRUE(ops.opens.empty());
}

TEST_F(RemoteServerTest, EncryptedRequestsAreAnsweredAsTheTableSays)
{
    state.SetEncrypt(true);
    runTable(*this, true);
    EXPECT_EQ(ops.closes, std::vector<std::string> { "0!" });
    ASSERT_EQ(ops.opens.size(), 1u);
    EXPECT_EQ(ops.opens[0].path, "/x.vmq");
    EXPECT_EQ(ops.opens[0].password, "geheim");
    EXPECT_EQ(ops.opens[0].letter, "0");
    EXPECT_TRUE(ops.opens[0].readOnly);
}

TEST_F(RemoteServerTest, LinesOutsideTheGrammar)
{
    struct Raw {
        const char* name;
        std::string line;
        std::vector<std::string> replies;
        bool closes;
    };
    const std::vector<Raw> lines = {
        { "second field not 1", "VMDOXU###2###ctQuorListOpen###tok", {}, false },
        { "prefix and 1 only", "VMDOXU###1", {}, true },
        { "prefix alone", "VMDOXU", {}, true },
        { "no known prefix", "HELLO###1###ctQuorListOpen###tok", { "Invalid Command" }, true },
        { "empty line", "", {}, false },
        { "carriage return before the line feed", "VMDOXU###1###ctQuorListOpen###tok\r", { "empty" }, false },
        { "encrypted field that is no Base64", "VMDOXE###1###!!!", { "Invalid Command" }, false },
        { "encrypted text without separator", "VMDOXE###1###" + vmq::EncryptStringAES("ctQuorListFavs", kKey),
            { "Invalid Command" }, false },
        { "encrypted request while encryption is off",
            "VMDOXE###1###" + vmq::EncryptStringAES("ctQuorClose###E^^^0", kKey), { "Alle Laufwerke erfolgreich geschlossen" }, false },
    };
    for (const Raw& raw : lines) {
        SCOPED_TRACE(raw.name);
        const std::string result = whileServing([&] {
            WireClient c(server->port());
            c.sendLine(raw.line);
            for (const std::string& r : raw.replies)
                if (reply(c.readLine()) != r)
                    return std::string("wrong reply");
            if (raw.closes)
                return std::string(c.closedByServer() ? "" : "left open");
            return std::string(stillOpen(c) ? "" : "closed");
        });
        EXPECT_EQ(result, "");
    }
}

TEST_F(RemoteServerTest, WithEncryptionOnPlainLinesGetServerEncInTheClear)
{
    state.SetEncrypt(true);
    const std::vector<std::string> got = whileServing([&] {
        WireClient c(server->port());
        c.sendLine("VMDOXU###1###ctQuorListFavs###tok");
        std::vector<std::string> lines { c.readLine().value_or("<none>") };
        lines.push_back(stillOpen(c) ? "open" : "closed");
        return lines;
    });
    EXPECT_EQ(got, (std::vector<std::string> { "Server:Enc", "open" }));
}

TEST_F(RemoteServerTest, WithoutAKeyNothingEncryptedIsTaken)
{
    // An empty key text would be the all-zero AES key that anyone can use.
    state.SetPreSharedKey("");
    const std::string got = whileServing([&] {
        WireClient c(server->port());
        c.sendLine("VMDOXE###1###" + vmq::EncryptStringAES("ctQuorClose###-^^^1", ""));
        return c.readLine().value_or("<none>");
    });
    EXPECT_EQ(got, "Invalid Command");
    EXPECT_TRUE(ops.closes.empty());
}

TEST_F(RemoteServerTest, RequestsAreAnsweredInOrderAndAPauseKeepsTheConnection)
{
    server->setAdmissionLimit(350);
    const std::vector<std::string> got = whileServing([&] {
        WireClient c(server->port());
        c.send(request("ctQuorListFavs###tok") + "\n" + request("ctQuorListOpen###tok") + "\n");
        std::vector<std::string> lines { reply(c.readLine()), reply(c.readLine()) };
        // Several read timeouts pass without a line: a connection made now is closed when the
        // admission limit has passed since.
        WireClient clock(server->port());
        if (!clock.closedByServer(5000))
            lines.push_back("no pause");
        lines.push_back(stillOpen(c) ? "open" : "closed");
        return lines;
    });
    EXPECT_EQ(got, (std::vector<std::string> { kFavourites, "empty", "open" }));
}

TEST_F(RemoteServerTest, OverlongLinesAndSurplusConnectionsAreRefused)
{
    const bool closed = whileServing([&] {
        WireClient c(server->port());
        c.send(std::string(17 * 1024, 'V'));
        return c.closedByServer();
    });
    EXPECT_TRUE(closed);

    const std::vector<bool> open = whileServing([&] {
        std::vector<std::unique_ptr<WireClient>> clients;
        std::vector<bool> result;
        for (int i = 0; i < vmq::RemoteTcpServer::kMaxConnections; ++i) {
            clients.push_back(std::make_unique<WireClient>(server->port()));
            result.push_back(stillOpen(*clients.back()));
        }
        WireClient surplus(server->port());
        result.push_back(!surplus.closedByServer());
        return result;
    });
    std::vector<bool> expected(vmq::RemoteTcpServer::kMaxConnections, true);
    expected.push_back(false);
    EXPECT_EQ(open, expected);
}

// A connection that sends no whole line within the idle limit is closed, a trickle of bytes
// included, so silent clients cannot hold every slot; the slots serve again afterwards.
TEST_F(RemoteServerTest, IdleConnectionsAreClosedAndFreeTheirSlots)
{
    server->setIdleLimit(300);
    const std::vector<bool> closed = whileServing([&] {
        std::vector<std::unique_ptr<WireClient>> clients;
        for (int i = 0; i < vmq::RemoteTcpServer::kMaxConnections; ++i)
            clients.push_back(std::make_unique<WireClient>(server->port()));
        std::atomic<bool> stop { false };
        std::thread trickle([&] {
            while (!stop && clients[0]->send("V"))
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        });
        std::vector<bool> result;
        for (auto& c : clients)
            result.push_back(c->closedByServer(5000));
        stop = true;
        trickle.join();
        return result;
    });
    EXPECT_EQ(closed, std::vector<bool>(vmq::RemoteTcpServer::kMaxConnections, true));
    waitUntil([&] { return server->connectionCount() == 0; });
    EXPECT_TRUE(whileServing([&] {
        WireClient c(server->port());
        return stillOpen(c);
    }));
}

// A connection is admitted by its first accepted request: a list request with the access token,
// or an encrypted request that decrypts to a well-formed request. One that sends none within the admission limit is
// closed, however often it sends a line, so that nobody without the key holds the slots.
TEST_F(RemoteServerTest, ConnectionsWithoutAnAcceptedRequestAreClosedAfterTheAdmissionLimit)
{
    server->setAdmissionLimit(400);
    server->setIdleLimit(20000);
    struct Case {
        const char* name;
        bool encrypt;
        std::string line; // sent now and then, as long as the connection lives
        bool admitted;
    };
    const std::vector<Case> cases = {
        { "blank lines", false, "", false },
        { "plain lines while encryption is on", true, "VMDOXU###1###ctQuorListFavs###tok", false },
        { "a list request with a wrong token", false, "VMDOXU###1###ctQuorListOpen###falsch", false },
        { "an unknown command", false, "VMDOXU###1###ctNoSuchThing###x", false },
        { "encrypted under another key", false, "VMDOXE###1###" + vmq::EncryptStringAES("ctQuorListFavs###tok", "anders"), false },
        // The wire's AES has no integrity: text that merely holds "###" proves no key.
        { "encrypted text with an unknown command", true, "VMDOXE###1###" + vmq::EncryptStringAES("x7#q###tok", kKey), false },
        { "encrypted close with one field", true, "VMDOXE###1###" + vmq::EncryptStringAES("ctQuorClose###E", kKey), false },
        { "a list request with the token", false, "VMDOXU###1###ctQuorListFavs###tok", true },
        { "an encrypted request", true, "VMDOXE###1###" + vmq::EncryptStringAES("ctQuorListFavs###tok", kKey), true },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        state.SetEncrypt(k.encrypt);
        const std::string outcome = whileServing([&] {
            WireClient tested(server->port());
            WireClient silent(server->port()); // connected after it: its limit passes later
            std::atomic<bool> stop { false };
            std::thread talk([&] {
                while (!stop && tested.sendLine(k.line))
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            });
            // The silent connection's close says that the tested one's limit has passed too.
            const bool silentClosed = silent.closedByServer(5000);
            stop = true;
            talk.join();
            if (!silentClosed)
                return std::string("a silent connection stayed");
            if (!k.admitted)
                return std::string(tested.closedByServer(5000) ? "closed" : "open");
            // Everything answered so far is read off before the last request.
            while (tested.readLine(0)) { }
            return std::string(tested.sendLine(k.line) && tested.readLine() ? "open" : "closed");
        });
        EXPECT_EQ(outcome, k.admitted ? "open" : "closed");
    }
}

namespace {

// A line in the encrypted form as someone without the key makes it: a sealed text of a valid
// length whose blocks are random, so that it decrypts under the key to random bytes.
std::string randomEncryptedLine()
{
    unsigned char size[2];
    RAND_bytes(size, sizeof size);
    const size_t length = 8000 + (size[0] | size[1] << 8) % 4000; // the line stays below 16 KiB
    std::string sealed(8 + (length + 15) / 16 * 16, '\0');
    for (size_t i = 0; i < 8; ++i)
        sealed[i] = static_cast<char>(static_cast<uint64_t>(length) >> (8 * i));
    RAND_bytes(reinterpret_cast<unsigned char*>(sealed.data() + 8), static_cast<int>(sealed.size() - 8));
    return "VMDOXE###1###" + QByteArray::fromStdString(sealed).toBase64().toStdString();
}

} // namespace

// Random encrypted lines, about one in 1,400 of which decrypts to text that holds "###", on
// connections with a short admission limit: none of them admits its connection, so each is closed
// when the limit has passed, after as many lines as the server read by then (each line read gets
// its reply). Rounds of connections go on until 20,000 lines have been read.
TEST_F(RemoteServerTest, RandomEncryptedLinesAdmitNoConnection)
{
    constexpr int kLines = 20000, kLinesEach = 2500;
    constexpr int kConnections = vmq::RemoteTcpServer::kMaxConnections;
    state.SetEncrypt(true);
    server->setAdmissionLimit(1000);
    server->setIdleLimit(60000);
    // Connections are taken by this thread's event loop: the clients run beside it.
    auto outcome = std::async(std::launch::async, [&] {
        int read = 0;
        while (read < kLines) {
            std::vector<std::unique_ptr<WireClient>> clients;
            std::vector<int> replies(kConnections, 0);
            std::vector<std::thread> senders, readers;
            for (int i = 0; i < kConnections; ++i) {
                clients.push_back(std::make_unique<WireClient>(server->port()));
                WireClient& c = *clients.back();
                senders.emplace_back([&c] {
                    for (int n = 0; n < kLinesEach && c.sendLine(randomEncryptedLine()); ++n) { }
                    // A plain line while encryption is on: answered in the clear, after all before it.
                    c.sendLine("VMDOXU###1###ctQuorListFavs###tok");
                });
                readers.emplace_back([&c, &count = replies[i]] {
                    while (const auto line = c.readLine(10000)) {
                        if (*line == "Server:Enc")
                            return;
                        ++count;
                    }
                });
            }
            for (auto& t : senders)
                t.join();
            for (auto& t : readers)
                t.join();
            for (int i = 0; i < kConnections; ++i) {
                if (!clients[i]->closedByServer(10000))
                    return std::string("a random line admitted its connection");
                read += replies[i];
            }
        }
        return std::string();
    });
    ASSERT_TRUE(waitUntil([&] { return outcome.wait_for(0ms) == std::future_status::ready; }, 240s));
    EXPECT_EQ(outcome.get(), "");
    EXPECT_TRUE(ops.closes.empty());
    EXPECT_TRUE(ops.opens.empty());
}

TEST_F(RemoteServerTest, ConnectionsAreLogged)
{
    whileServing([&] {
        WireClient c(server->port());
        c.sendLine(request("ctQuorListFavs###tok"));
        c.readLine();
        c.close();
        return 0;
    });
    // The server sees the close at its next read.
    waitUntil([&] { return ops.logLines().size() >= 2; }, 10s);
    serveEvents(100);
    EXPECT_EQ(ops.logLines(), (std::vector<std::string> { "Connected 127.0.0.1", "Verbindung getrennt 127.0.0.1" }));
}

TEST_F(RemoteServerTest, StopAnswersAWaitingHandOverAtOnce)
{
    UnservedRequest unserved(*server);
    auto client = std::async(std::launch::async, [&] {
        WireClient c(server->port());
        c.sendLine(request("ctQuorListFavs###tok"));
        return c.closedByServer(5000);
    });
    // The request waits for this thread, which does not serve it.
    ASSERT_TRUE(unserved.waitUntilWaiting());
    QElapsedTimer timer;
    timer.start();
    server->stop();
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_TRUE(client.get());
    EXPECT_FALSE(server->isActive());
}

TEST_F(RemoteServerTest, ShellExecuteStartsWithoutAShell)
{
    state.SetEncrypt(true);
    const std::string tool = root.sub("drive/werkzeug.sh");
    writeText(tool, "#!/bin/sh\n");
    ::chmod(tool.c_str(), 0755);
    const std::string doc = root.sub("drive/brief.txt");
    writeText(doc, "Brief");
    const std::vector<std::string> got = whileServing([&] {
        WireClient c(server->port());
        c.sendLine(request("ctShellExecute###open^^^" + tool + "^^^-a \"b c\" ;rm^^^" + root.path() + "^^^x"));
        std::vector<std::string> lines { reply(c.readLine()) };
        c.sendLine(request("ctShellExecute###-^^^" + doc + "^^^-^^^-^^^1"));
        lines.push_back(reply(c.readLine()));
        return lines;
    });
    EXPECT_EQ(got, (std::vector<std::string> { "CommandSuccess:ShellExecute", "CommandSuccess:ShellExecute" }));
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].program.toStdString(), tool);
    EXPECT_EQ(started[0].arguments, (QStringList { "-a", "b c", ";rm" }));
    EXPECT_EQ(started[0].directory.toStdString(), root.path());
    EXPECT_EQ(started[1].program, "xdg-open");
    EXPECT_EQ(started[1].arguments, QStringList { QString::fromStdString(doc) });
}

// A program named without a path is looked up along the absolute entries of PATH; a name found
// nowhere keeps the error. The current folder is never searched, even with PATH ending in "." or
// holding an empty entry: a program that another user put into a folder he may write is not started.
TEST_F(RemoteServerTest, AProgramNamedWithoutAPathIsFoundInThePath)
{
    state.SetEncrypt(true);
    const std::string bin = root.sub("bin");
    QDir().mkpath(QString::fromStdString(bin));
    const std::string tool = bin + "/werkzeug";
    writeText(tool, "#!/bin/sh\n");
    ::chmod(tool.c_str(), 0755);
    const std::string shared = root.sub("gemeinsam");
    QDir().mkpath(QString::fromStdString(shared));
    ::chmod(shared.c_str(), 01777);
    writeText(shared + "/fremd", "#!/bin/sh\n");
    ::chmod((shared + "/fremd").c_str(), 0755);
    if (::geteuid() == 0)
        ::chown((shared + "/fremd").c_str(), 65534, 65534);
    struct Surroundings {
        QByteArray old = qgetenv("PATH");
        QString folder = QDir::currentPath();
        ~Surroundings()
        {
            qputenv("PATH", old);
            QDir::setCurrent(folder);
        }
    } guard;
    qputenv("PATH", QByteArray::fromStdString(bin) + ":" + guard.old + "::.");
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(shared)));
    const std::vector<std::string> got = whileServing([&] {
        WireClient c(server->port());
        c.sendLine(request("ctShellExecute###open^^^werkzeug^^^-x^^^-^^^1"));
        std::vector<std::string> lines { reply(c.readLine()) };
        c.sendLine(request("ctShellExecute###open^^^gibtesnicht^^^-^^^-^^^1"));
        lines.push_back(reply(c.readLine()));
        c.sendLine(request("ctShellExecute###open^^^fremd^^^-^^^-^^^1"));
        lines.push_back(reply(c.readLine()));
        return lines;
    });
    EXPECT_EQ(got, (std::vector<std::string> { "CommandSuccess:ShellExecute", "ShellExecute Error 1", "ShellExecute Error 1" }));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program.toStdString(), tool);
    EXPECT_EQ(started[0].arguments, QStringList { "-x" });
}

// ---- the files of drive E ----

class RemoteFilesTest : public RemoteServerTest {
protected:
    void SetUp() override
    {
        RemoteServerTest::SetUp();
        state.SetEncrypt(true);
        QDir().mkpath(QString::fromStdString(root.sub("drive/docs")));
        writeText(root.sub("drive/docs/a.txt"), "Hallo Welt");
        writeText(root.sub("drive/docs/b.doc"), "Dokument");
        writeText(root.sub("outside.txt"), "geheim draussen");
        ::symlink(root.sub("outside.txt").c_str(), root.sub("drive/out.txt").c_str());
        ::symlink("../outside.txt", root.sub("drive/rel.txt").c_str());
        ::symlink(root.path().c_str(), root.sub("drive/outdir").c_str());
    }

    std::vector<std::string> find(const std::string& arguments)
    {
        return whileServing([&] {
            WireClient c(server->port());
            c.sendLine(request("ctQuorFind###" + arguments));
            std::string text = reply(c.readLine());
            std::vector<std::string> lines;
            for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n")) {
                lines.push_back(text.substr(0, at));
                text.erase(0, at + 2);
            }
            return lines;
        });
    }
    // "prepare file" and the decrypted stream, or the one reply.
    std::string get(const std::string& path)
    {
        return whileServing([&] {
            WireClient c(server->port());
            c.sendLine(request("ctQuorGetFile###" + path));
            const std::string first = reply(c.readLine());
            if (first != "prepare file")
                return first;
            const auto stream = c.readStream();
            return stream ? state.Encrypt() ? openStream(*stream, kKey) : *stream : std::string("<no stream>");
        });
    }
    // The replies to a set-file request whose stream is `stream` with the count `count`.
    std::vector<std::string> set(const std::string& path, int64_t size, const std::string& stream, uint64_t count,
        bool cutOff = false)
    {
        return whileServing([&] {
            WireClient c(server->port());
            c.sendLine(request("ctQuorSetFile###" + path + "^^^" + std::to_string(size)));
            std::vector<std::string> lines { reply(c.readLine()) };
            if (lines[0] != "filesend")
                return lines;
            c.sendCount(count);
            c.send(cutOff ? stream.substr(0, stream.size() / 2) : stream);
            if (cutOff) {
                c.close();
                return lines;
            }
            lines.push_back(reply(c.readLine()));
            lines.push_back(stillOpen(c) ? "open" : "closed");
            return lines;
        });
    }
    std::vector<std::string> leftovers(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const QString& n : QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden))
            if (n.endsWith(".part"))
                names.push_back(n.toStdString());
        return names;
    }
};

TEST_F(RemoteFilesTest, FindStaysOnTheDriveAndAnswersInTheLetterForm)
{
    EXPECT_EQ(find("E^^^root^^^*.TXT^^^1"), std::vector<std::string> { "E:\\docs\\a.txt" });
    EXPECT_EQ(find("E^^^\\docs^^^*^^^0"), (std::vector<std::string> { "E:\\docs\\a.txt", "E:\\docs\\b.doc" }));
    EXPECT_EQ(find("e^^^/^^^*.doc;*.txt^^^1"), (std::vector<std::string> { "E:\\docs\\a.txt", "E:\\docs\\b.doc" }));
    EXPECT_EQ(find("E^^^/^^^*.doc^^^0"), std::vector<std::string> { "empty" }) << "not recursive";
    EXPECT_EQ(find("E^^^\\..^^^*^^^1"), std::vector<std::string> { "empty" });
    EXPECT_EQ(find("E^^^\\outdir^^^*^^^1"), std::vector<std::string> { "empty" });
    EXPECT_EQ(find("F^^^/^^^*^^^1"), std::vector<std::string> { "empty" });
}

TEST_F(RemoteFilesTest, GetFileSendsTheFileAndNothingOutsideTheDrive)
{
    EXPECT_EQ(get("E:\\docs\\a.txt"), std::string("Hallo Welt") + std::string(6, '\0')) << "the stream keeps its padding";
    for (const char* outside : { "E:\\..\\outside.txt", "E:\\out.txt", "E:\\rel.txt", "E:\\outdir\\outside.txt",
             "F:\\x.txt", "/etc/hostname", "E:\\docs" }) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(get(outside), "empty");
    }
    // With encryption off (an encrypted request still), the stream is the file as it is.
    state.SetEncrypt(false);
    EXPECT_EQ(whileServing([&] {
        WireClient c(server->port());
        c.sendLine("VMDOXE###1###" + vmq::EncryptStringAES("ctQuorGetFile###E:\\docs\\b.doc", kKey));
        const std::string first = c.readLine().value_or("<none>");
        return first + "|" + c.readStream().value_or("<none>");
    }),
        "prepare file|Dokument");
}

// Only regular files are sent: a FIFO is opened without blocking and answered "empty", and the
// connection goes on.
TEST_F(RemoteFilesTest, GetFileOfAFifoAnswersEmptyAtOnce)
{
    const std::string fifo = root.sub("drive/docs/rohr");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> got = whileServing([&] {
        WireClient c(server->port());
        c.sendLine(request("ctQuorGetFile###E:\\docs\\rohr"));
        std::vector<std::string> lines { reply(c.readLine()) };
        lines.push_back(stillOpen(c) ? "open" : "closed");
        return lines;
    });
    // A reader left blocked in open() would otherwise keep the server from stopping.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        ::close(writer);
    EXPECT_EQ(got, (std::vector<std::string> { "empty", "open" }));
}

// A client that asks for a file and takes none of it is idle too: its connection is closed.
TEST_F(RemoteFilesTest, AClientThatReadsNothingIsClosed)
{
    server->setIdleLimit(300);
    writeText(root.sub("drive/docs/gross.bin"), std::string(24 << 20, 'g'));
    WireClient c(server->port());
    ASSERT_TRUE(c.sendLine(request("ctQuorGetFile###E:\\docs\\gross.bin")));
    // The connection is counted until its thread ends.
    waitUntil([&] { return server->connectionCount() > 0; });
    waitUntil([&] { return server->connectionCount() == 0; }, 15s);
    EXPECT_EQ(server->connectionCount(), 0) << "the server still writes to a client that reads nothing";
}

TEST_F(RemoteFilesTest, SetFileSavesWhatArrivesCutToTheSize)
{
    const std::string text = "siebzehn Zeichen!";
    ASSERT_EQ(text.size(), 17u);
    const std::string sealed = sealStream(text, kKey);
    ASSERT_EQ(sealed.size(), 32u);
    EXPECT_EQ(set("E:\\docs\\neu.txt", 17, sealed, 32), (std::vector<std::string> { "filesend", "filesuccess", "open" }));
    EXPECT_EQ(readText(root.sub("drive/docs/neu.txt")), text);
    // An existing file is replaced.
    EXPECT_EQ(set("E:\\docs\\a.txt", 17, sealed, 32), (std::vector<std::string> { "filesend", "filesuccess", "open" }));
    EXPECT_EQ(readText(root.sub("drive/docs/a.txt")), text);
    EXPECT_TRUE(leftovers(root.sub("drive/docs")).empty());
}

TEST_F(RemoteFilesTest, SetFileRefusesWhatDoesNotFitAndKeepsTheOldFile)
{
    const std::string sealed = sealStream(std::string(40, 'x'), kKey); // 48 bytes
    EXPECT_EQ(set("E:\\docs\\a.txt", 17, sealed, 48), (std::vector<std::string> { "filesend", "filefailed", "open" }));
    EXPECT_EQ(set("E:\\docs\\a.txt", 17, sealed.substr(0, 20), 20),
        (std::vector<std::string> { "filesend", "filefailed", "open" }))
        << "not whole blocks";
    EXPECT_EQ(set("E:\\docs\\a.txt", 48, "", 0), (std::vector<std::string> { "filesend", "filefailed", "open" }));
    // Cut off half-way: the old file stays, nothing half-written is left.
    EXPECT_EQ(set("E:\\docs\\a.txt", 48, sealed, 48, true), std::vector<std::string> { "filesend" });
    // The server has seen the close and cleaned up once the connection is gone.
    EXPECT_TRUE(waitUntil([&] { return server->connectionCount() == 0; }, 10s));
    EXPECT_EQ(readText(root.sub("drive/docs/a.txt")), "Hallo Welt");
    EXPECT_TRUE(leftovers(root.sub("drive/docs")).empty());

    state.SetEncrypt(false);
    EXPECT_EQ(whileServing([&] {
        WireClient c(server->port());
        c.sendLine("VMDOXE###1###" + vmq::EncryptStringAES("ctQuorSetFile###E:\\docs\\a.txt^^^4", kKey));
        std::string out = c.readLine().value_or("<none>");
        c.sendCount(5);
        c.send("fuenf");
        out += "|" + c.readLine().value_or("<none>");
        return out + (stillOpen(c) ? "|open" : "|closed");
    }),
        "filesend|filefailed|open")
        << "plain: more than the size";
    EXPECT_EQ(readText(root.sub("drive/docs/a.txt")), "Hallo Welt");
}

// A set-file that fails after "filesend" takes the stream, answers "filefailed" and keeps the
// session: into a folder that does not exist, and into one where no file can be made.
TEST_F(RemoteFilesTest, AFailedSetFileKeepsTheConnection)
{
    const std::string readOnly = root.sub("drive/nurlesen");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(readOnly)));
    struct ReadOnlyMount {
        std::string dir;
        ~ReadOnlyMount()
        {
            if (!dir.empty())
                ::umount2(dir.c_str(), MNT_DETACH);
        }
    } guard;
    if (::geteuid() == 0) {
        ASSERT_EQ(::mount("tmpfs", readOnly.c_str(), "tmpfs", MS_RDONLY, "size=64k"), 0);
        guard.dir = readOnly;
    } else {
        ASSERT_EQ(::chmod(readOnly.c_str(), 0555), 0);
    }
    const std::string sealed = sealStream("sechzehn Zeichen", kKey);
    for (const char* target : { "E:\\fehlt\\neu.txt", "E:\\fehlt\\tiefer\\neu.txt", "E:\\nurlesen\\neu.txt" }) {
        SCOPED_TRACE(target);
        EXPECT_EQ(set(target, 16, sealed, sealed.size()), (std::vector<std::string> { "filesend", "filefailed", "open" }));
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(root.sub("drive/fehlt"))));
    EXPECT_TRUE(leftovers(readOnly).empty());
}

TEST_F(RemoteFilesTest, SetFileOutsideTheDriveOrOnAFolderIsLocked)
{
    for (const char* target : { "E:\\..\\evil.txt", "E:\\outdir\\evil.txt", "E:\\out.txt", "E:\\rel.txt", "E:\\docs",
             "E:\\", "F:\\evil.txt", "/tmp/evil.txt" }) {
        SCOPED_TRACE(target);
        EXPECT_EQ(set(target, 16, std::string(16, 'x'), 16), std::vector<std::string> { "filelocked" });
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(root.sub("evil.txt"))));
    EXPECT_EQ(readText(root.sub("outside.txt")), "geheim draussen");
}

// ---- discovery ----

class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.SetPlainToken("Zugang");
        state.SetEncryptedToken("Geheimzugang");
        ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
        state.SetClientPort(client.localPort());
        server = std::make_unique<vmq::RemoteUdpServer>(state, [this](const std::string& line) { log.push_back(line); });
        ASSERT_TRUE(server->start(QHostAddress::LocalHost, 0));
    }
    std::string ask(const QByteArray& datagram)
    {
        client.writeDatagram(datagram, QHostAddress::LocalHost, server->port());
        waitUntil([&] { return client.hasPendingDatagrams(); }, 3s);
        return client.hasPendingDatagrams() ? client.receiveDatagram().data().toStdString() : "<none>";
    }

    vmq::RemoteControlState state;
    QUdpSocket client;
    std::unique_ptr<vmq::RemoteUdpServer> server;
    std::vector<std::string> log;
};

TEST_F(DiscoveryTest, TheTokenOfTheModeIsAnsweredWithTheAddress)
{
    EXPECT_EQ(ask("Zugang"), "Server:127.0.0.1");
    EXPECT_EQ(ask("zUGANG"), "Server:127.0.0.1") << "without regard to case";
    EXPECT_EQ(ask("Geheimzugang"), "Server:Nenc");
    EXPECT_EQ(ask(""), "Server:Nenc");
    state.SetEncrypt(true);
    EXPECT_EQ(ask("GEHEIMZUGANG"), "Server:127.0.0.1");
    EXPECT_EQ(ask("Zugang"), "Server:Enc");
    // No log line holds a token.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0], "6 Bytes/127.0.0.1");
    for (const std::string& line : log) {
        EXPECT_EQ(line.find("ugang"), std::string::npos) << line;
        EXPECT_EQ(line.find("UGANG"), std::string::npos) << line;
    }
}

TEST(RemoteControlState, AnEmptyTokenNeverMatches)
{
    vmq::RemoteControlState state;
    EXPECT_FALSE(state.CheckAccessToken(""));
    EXPECT_FALSE(state.MatchesListToken(""));
    state.SetPlainToken("abc");
    EXPECT_TRUE(state.MatchesListToken("abc"));
    EXPECT_FALSE(state.MatchesListToken("ABC"));
    EXPECT_FALSE(state.MatchesListToken("abcd"));
    EXPECT_TRUE(state.CheckAccessToken("ABC"));
}
