// The update: the feed's rules, the engine over a loopback HTTP server and a file feed, and the
// window, which starts a downloaded setup only when its signature checks.

#include "TfmmainFixture.h"
#include "support/SigningIdentity.h"
#include "support/WaitUntil.h"

#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/upkeep/WebUpdate.h"
#include "mainwindow/upkeep/UpkeepArea.h"
#include "mainwindow/upkeep/WebUpdateArea.h"

#include "core/CheckCertificateInFile.h"
#include "mainwindow/upkeep/UpdateManifest.h"
#include "platform/SystemRoot.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QPointer>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <map>
#include <sys/stat.h>

using namespace vmqtest;

namespace {

// Answers each GET with the body stored for its path (404 for others); "/weiter" redirects.
class LoopbackServer : public QTcpServer {
public:
    // Bodies sent whole, keyed by request path.
    std::map<QString, QByteArray> bodies;
    // Paths whose body is sent up to its middle, the rest only on release().
    std::map<QString, QByteArray> heldBodies;
    // Sent as the Location header for "/weiter".
    QByteArray redirectTo;
    // Every User-Agent value seen, in request order.
    QStringList agents;

    void release()
    {
        // The QPointer is null once a socket has been deleted after disconnecting, so such sockets
        // are skipped.
        for (auto& [socket, rest] : m_held)
            if (socket) {
                socket->write(rest);
                socket->disconnectFromHost();
            }
        m_held.clear();
    }

    LoopbackServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several connections, so every pending one is
            // taken.
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray request = s->readAll();
                    const QList<QByteArray> lines = request.split('\n');
                    // The path is the second word of the request line: "GET /neu.inf HTTP/1.1"
                    // gives "/neu.inf".
                    const QString path = QString::fromLatin1(lines.value(0).split(' ').value(1));
                    for (const QByteArray& line : lines)
                        if (line.toLower().startsWith("user-agent:"))
                            agents << QString::fromLatin1(line.mid(11).trimmed());
                    QByteArray answer;
                    if (path == "/weiter") {
                        answer = "HTTP/1.1 302 Found\r\nLocation: " + redirectTo + "\r\nContent-Length: 0\r\n"
                                 "Connection: close\r\n\r\n";
                    } else if (heldBodies.count(path)) {
                        const QByteArray& body = heldBodies[path];
                        // Content-Length announces the whole body but only the first half is
                        // written, so the client keeps waiting. A 3 MiB body sends 1.5 MiB here.
                        s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                            + "\r\nConnection: close\r\n\r\n" + body.left(body.size() / 2));
                        m_held.emplace_back(s, body.mid(body.size() / 2));
                        // The socket stays open, with its second half kept, until release().
                        return;
                    } else if (bodies.count(path)) {
                        const QByteArray& body = bodies[path];
                        answer = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                            + "\r\nConnection: close\r\n\r\n" + body;
                    } else {
                        answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                    }
                    s->write(answer);
                    s->disconnectFromHost();
                });
                // Sockets delete themselves once closed, which is what nulls the held QPointers.
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system pick a free port; url() reads it back through serverPort().
        listen(QHostAddress::LocalHost, 0);
    }
    QUrl url(const QString& path) const { return QUrl(QString("http://127.0.0.1:%1%2").arg(serverPort()).arg(path)); }

private:
    std::vector<std::pair<QPointer<QTcpSocket>, QByteArray>> m_held;
};

// Builds an [Update] feed with CRLF lines and numbers its files from 1: {a, b} gives File1=a and
// File2=b.
QByteArray feedText(const QString& version, const QStringList& files = {})
{
    QByteArray text = "[Update]\r\nSignature=Quor 8\r\nVersion=" + version.toUtf8() + "\r\n";
    for (int i = 0; i < files.size(); ++i)
        text += "File" + QByteArray::number(i + 1) + "=" + files[i].toUtf8() + "\r\n";
    return text;
}

TEST(UpdateFeed, VersionsAndFeedsAndLocalNames)
{
    bool valid = false;
    EXPECT_EQ(vmq::CompareVersions("8.0.0", "8.0.0.0", &valid), 0);
    EXPECT_TRUE(valid);
    EXPECT_EQ(vmq::CompareVersions("8.0.10.0", "8.0.9.9"), 1); // numbers, not texts
    EXPECT_EQ(vmq::CompareVersions("7.9", "8.0.0.1"), -1);
    // Refused in turn: an empty text, a non-number, five parts, a negative part and an empty part.
    for (const char* bad : { "", "8.x", "1.2.3.4.5", "-1.0", "8..0" }) {
        vmq::CompareVersions(bad, "8.0", &valid);
        EXPECT_FALSE(valid) << bad;
    }

    const QUrl web("https://velmorande.example/update/vmquor8.inf");
    vmq::UpdateFeed feed;
    ASSERT_TRUE(vmq::ParseUpdateFeed(feedText("8.1.0.0", { "vmquor-setup.exe", "vmquor-setup.exe.sig" }), web, &feed));
    EXPECT_EQ(feed.version, "8.1.0.0");
    ASSERT_EQ(feed.files.size(), 2);
    // A relative file name resolves against the feed's own folder.
    EXPECT_EQ(feed.files[0], QUrl("https://velmorande.example/update/vmquor-setup.exe"));
    // Unparsable feeds mean no update.
    const std::vector<QByteArray> refused = { "", "garbage \x01\x02", "[Update]\r\nSignature=Quor 7\r\nVersion=9.0\r\n",
        feedText("neu"), feedText("9.0", { ".bashrc" }), feedText("9.0", { "file:///etc/passwd" }),
        feedText("9.0", { "ordner/" }) };
    for (const QByteArray& text : refused)
        EXPECT_FALSE(vmq::ParseUpdateFeed(text, web, &feed)) << text.toStdString();
    // A local feed may name local files.
    EXPECT_TRUE(vmq::ParseUpdateFeed(feedText("9.0", { "file:///tmp/a-setup.exe" }), QUrl("file:///tmp/feed.inf"), &feed));

    EXPECT_EQ(vmq::LocalNameOf(QUrl("https://x.example/a/setup.exe?x=1")), "setup.exe");
    // An empty last segment, a dot-file and an encoded backslash with ".." all give no name.
    for (const char* hostile : { "https://x.example/", "https://x.example/.profile", "https://x.example/..%5Cb" })
        EXPECT_EQ(vmq::LocalNameOf(QUrl(hostile)), QString()) << hostile;
    // Encoded separators never reach the name: only the last segment is taken.
    EXPECT_EQ(vmq::LocalNameOf(QUrl("https://x.example/a%2F..%2Fb")), "b");
}

class WebUpdateEngine : public ::testing::Test {
protected:
    TempSystemRoot root;
    LoopbackServer server;
    // The engine logs to WUPDATE.LOG in the temporary root; the first test checks that the log got
    // written.
    WebUpdate1 engine { QString::fromStdString(root.sub("WUPDATE.LOG")) };

    // The outcome of one check: -1 failed, else whether the feed is newer than 8.0.0.
    int check(const QUrl& feed)
    {
        engine.SetUpdateAddress(feed);
        // -2 means no answer yet; the wait ends once the checked signal sets a real outcome or
        // after 15 s.
        int outcome = -2;
        const auto connection = QObject::connect(&engine, &WebUpdate1::checked, &engine,
            [&](bool ok, const vmq::UpdateFeed& f, const QString&) {
                outcome = ok ? int(vmq::CompareVersions(f.version, "8.0.0") > 0) : -1;
            });
        engine.Check();
        vmqtest::waitUntil([&] { return outcome != -2; }, std::chrono::seconds(15));
        // outcome is a local captured by reference, so the connection has to go before returning.
        // Cancel ends anything still running before the next check.
        QObject::disconnect(connection);
        engine.Cancel();
        return outcome;
    }
};

TEST_F(WebUpdateEngine, ChecksOverHttpAndFromAFile)
{
    ASSERT_TRUE(server.isListening());
    server.bodies["/neu.inf"] = feedText("8.0.1");
    server.bodies["/gleich.inf"] = feedText("8.0.0.0");
    server.bodies["/alt.inf"] = feedText("7.9.9.9");
    server.bodies["/kaputt.inf"] = "<html>nicht gefunden</html>";
    EXPECT_EQ(check(server.url("/neu.inf")), 1);
    EXPECT_EQ(check(server.url("/gleich.inf")), 0);
    EXPECT_EQ(check(server.url("/alt.inf")), 0);
    EXPECT_EQ(check(server.url("/kaputt.inf")), -1);
    EXPECT_EQ(check(server.url("/fehlt.inf")), -1);
    EXPECT_TRUE(server.agents.contains("Quor 8"));
    // Nobody listens: unreachable is no update.
    LoopbackServer closed;
    const QUrl gone = closed.url("/x.inf");
    closed.close();
    EXPECT_EQ(check(gone), -1);
    // A redirect to a local file is not followed.
    server.redirectTo = "file://" + QByteArray::fromStdString(root.sub("x.inf"));
    WriteBytes(root.sub("x.inf"), feedText("99.0").toStdString());
    EXPECT_EQ(check(server.url("/weiter")), -1);
    // A file feed needs no connection.
    WriteBytes(root.sub("feed.inf"), feedText("9.0").toStdString());
    EXPECT_EQ(check(QUrl::fromLocalFile(QString::fromStdString(root.sub("feed.inf")))), 1);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(root.sub("WUPDATE.LOG"))).size() > 0);
}

TEST_F(WebUpdateEngine, DownloadsStayInThePrivateFolder)
{
    QString error;
    // The private folder is made under a runtime folder and must end up with mode 0700.
    ASSERT_TRUE(engine.MakePrivateTempFolder(QString::fromStdString(root.sub("run/user")), &error)) << error.toStdString();
    struct stat st {};
    ASSERT_EQ(stat(engine.TempFolder().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    server.bodies["/a/vmquor-setup.exe"] = "#!/bin/sh\n";
    server.bodies["/escape.exe"] = "draußen";
    vmq::UpdateFeed feed;
    // "../escape.exe" against /a/feed.inf resolves to /escape.exe on the server, yet it is saved
    // as escape.exe inside the private folder.
    ASSERT_TRUE(vmq::ParseUpdateFeed(feedText("9.0", { "vmquor-setup.exe", "../escape.exe" }), server.url("/a/feed.inf"), &feed));
    QStringList files;
    bool done = false, ok = false;
    QObject::connect(&engine, &WebUpdate1::OnFileDownloaded, &engine, [&](const QString& f) { files << f; });
    QObject::connect(&engine, &WebUpdate1::downloaded, &engine, [&](bool success, const QString&) {
        done = true;
        ok = success;
    });
    engine.Download(feed);
    vmqtest::waitUntil([&] { return done; }, std::chrono::seconds(15));
    ASSERT_TRUE(ok);
    EXPECT_EQ(files, QStringList({ engine.TempFolder() + "/vmquor-setup.exe", engine.TempFolder() + "/escape.exe" }));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(root.sub("escape.exe"))));
}

// A download goes to its file as it arrives: half of a body is on disk while the server still
// holds the other half, and the whole file is right at the end.
TEST_F(WebUpdateEngine, DownloadsStreamToTheFile)
{
    QString error;
    ASSERT_TRUE(engine.MakePrivateTempFolder(QString::fromStdString(root.sub("run/user")), &error)) << error.toStdString();
    // 3 MiB of bytes that change with the offset and with every 4096-byte block, so a misplaced
    // chunk would show in the final comparison.
    QByteArray body(3 << 20, '\0');
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(i * 7 + i / 4096);
    server.heldBodies["/gross-setup.exe"] = body;
    vmq::UpdateFeed feed;
    ASSERT_TRUE(vmq::ParseUpdateFeed(feedText("9.0", { "gross-setup.exe" }), server.url("/feed.inf"), &feed));
    bool done = false, ok = false;
    QObject::connect(&engine, &WebUpdate1::downloaded, &engine, [&](bool success, const QString&) {
        done = true;
        ok = success;
    });
    engine.Download(feed);
    // The file being written may have no name yet (an unnamed temporary file): it is found
    // among this process's open files.
    const auto largestOnDisk = [&] {
        qint64 largest = 0;
        // Each entry in /proc/self/fd is a link to an open file. stat follows the link, which also
        // sizes files that have no name in the folder.
        for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
            struct stat st {};
            if (fd.symLinkTarget().startsWith(engine.TempFolder()) && ::stat(fd.absoluteFilePath().toLocal8Bit().constData(), &st) == 0)
                largest = std::max<qint64>(largest, st.st_size);
        }
        return largest;
    };
    // Half the body is 1.5 MiB, so at least 1 MiB on disk shows that data is written while the
    // rest is still held.
    vmqtest::waitUntil([&] { return done || largestOnDisk() >= (1 << 20); }, std::chrono::seconds(10));
    EXPECT_GE(largestOnDisk(), 1 << 20) << "nothing reached the disk before the download ended";
    // The rest of the body is sent only now; the download can finish only after this.
    server.release();
    vmqtest::waitUntil([&] { return done; }, std::chrono::seconds(10));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ReadBytes((engine.TempFolder() + "/gross-setup.exe").toStdString()), body.toStdString());
}

// A run's folder goes when it is not needed; folders of earlier runs go at the next run.
TEST_F(WebUpdateEngine, OldDownloadFoldersAreRemoved)
{
    const QString runtime = QString::fromStdString(root.sub("run/user"));
    QString error;
    ASSERT_TRUE(engine.MakePrivateTempFolder(runtime, &error)) << error.toStdString();
    const QString first = engine.TempFolder();
    WriteBytes((first + "/alt-setup.exe").toStdString(), "alt");
    // Left by an earlier process (one whose setup started, or that ended early).
    ASSERT_TRUE(QDir().mkpath(runtime + "/update-Ab12Cd/sub"));
    // A second engine, with no log file, stands for the next run.
    WebUpdate1 next { QString() };
    ASSERT_TRUE(next.MakePrivateTempFolder(runtime, &error)) << error.toStdString();
    // Making the new folder removed the first run's folder and the stale update-Ab12Cd folder,
    // leaving just the new one.
    EXPECT_EQ(QDir(runtime).entryList({ "update-*" }, QDir::Dirs | QDir::NoDotAndDotDot),
        QStringList { QFileInfo(next.TempFolder()).fileName() });
    next.RemoveTempFolder();
    EXPECT_TRUE(QDir(runtime).entryList({ "update-*" }, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

// The release manifest: what it must name, and who must have signed it.
class UpdateManifestCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The anchor is the root; maker and stranger are both issued by it for code signing, but
        // only the maker's name is in the allowed signer list.
        Make(anchor, "Anker", nullptr, true);
        Make(maker, "Velmorande Code Signing", &anchor, false, "codeSigning");
        Make(stranger, "Jemand Anderes", &anchor, false, "codeSigning");
        anchorFile = root.sub("anchor.pem");
        WritePem(anchorFile, anchor.cert);
        setup = QString::fromStdString(root.sub("vmquor-setup.exe"));
        WriteBytes(setup.toStdString(), "#!/bin/sh\necho neu\n");
    }
    QByteArray manifest(const QString& file, const QString& version, const QByteArray& hash) const
    {
        // The hash is written as hex; parsing turns it back into 32 raw bytes.
        return "[Release]\r\nFile=" + file.toUtf8() + "\r\nVersion=" + version.toUtf8() + "\r\nSHA256=" + hash.toHex()
            + "\r\n";
    }
    QByteArray setupHash() const
    {
        return QCryptographicHash::hash(QByteArray::fromStdString(ReadBytes(setup.toStdString())), QCryptographicHash::Sha256);
    }
    TempSystemRoot root;
    Identity anchor, maker, stranger;
    std::string anchorFile;
    QString setup;
};

TEST_F(UpdateManifestCheck, TheSignedManifestMustNameTheOfferedNewerVersionAndTheSetup)
{
    vmq::UpdateManifest parsed;
    ASSERT_TRUE(vmq::ParseUpdateManifest(manifest("a-setup.exe", "8.2", QByteArray(32, 'x')), &parsed));
    EXPECT_EQ(parsed.file, "a-setup.exe");
    EXPECT_EQ(parsed.sha256, QByteArray(32, 'x'));
    // Refused in turn: empty text, no file name, a path with "..", a non-numeric version and a
    // hash of 31 bytes.
    for (const QByteArray& bad : { QByteArray(), manifest("", "8.2", QByteArray(32, 'x')),
             manifest("../a-setup.exe", "8.2", QByteArray(32, 'x')), manifest("a-setup.exe", "neu", QByteArray(32, 'x')),
             manifest("a-setup.exe", "8.2", QByteArray(31, 'x')) })
        EXPECT_FALSE(vmq::ParseUpdateManifest(bad, &parsed)) << bad.toStdString();

    // offered is the feed's version and running is the installed one. A manifest version below the
    // offered one is refused even when it is above the running one, as in the 7.0 under 9.0 case.
    struct Case {
        const char* what;
        QString file, version;
        bool rightHash;
        const Identity* signer;
        QString offered, running;
        bool allowed;
    } cases[] = {
        { "the release", "vmquor-setup.exe", "9.0.0.0", true, &maker, "9.0", "8.0.0.0", true },
        { "an older release under a newer feed", "vmquor-setup.exe", "7.0.0.0", true, &maker, "9.0", "6.0", false },
        { "not newer than the running version", "vmquor-setup.exe", "8.0.0.0", true, &maker, "8.0", "8.0.0.0", false },
        { "older than the running version", "vmquor-setup.exe", "7.5", true, &maker, "7.5", "8.0.0.0", false },
        { "for another file", "anderes-setup.exe", "9.0", true, &maker, "9.0", "8.0", false },
        { "another setup's hash", "vmquor-setup.exe", "9.0", false, &maker, "9.0", "8.0", false },
        { "signed by a stranger", "vmquor-setup.exe", "9.0", true, &stranger, "9.0", "8.0", false },
        { "unsigned", "vmquor-setup.exe", "9.0", true, nullptr, "9.0", "8.0", false },
    };
    const std::string manifestFile = (setup + ".manifest").toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink((manifestFile + ".sig").c_str());
        WriteBytes(manifestFile, manifest(c.file, c.version, c.rightHash ? setupHash() : QByteArray(32, 'y')).toStdString());
        if (c.signer)
            Sign(manifestFile, { c.signer });
        QString error;
        EXPECT_EQ(vmq::CheckSetupRelease(setup, c.offered, c.running, anchorFile, { "Velmorande Code Signing" }, &error),
            c.allowed)
            << error.toStdString();
        // An error text comes exactly when the check refuses.
        EXPECT_EQ(error.isEmpty(), c.allowed);
    }
    ::unlink(manifestFile.c_str());
    QString error;
    // Once the manifest is gone, the same setup is refused.
    EXPECT_FALSE(vmq::CheckSetupRelease(setup, "9.0", "8.0", anchorFile, { "Velmorande Code Signing" }, &error));
}

// What the release tool writes is what the window accepts.
TEST(UpdateRelease, TheReleaseToolMakesAManifestTheCheckAccepts)
{
    TempSystemRoot root;
    const std::string tools = std::string(VMQ_SOURCE_DIR) + "/tools/codesign";
    const std::string identity = root.sub("codesign"), anchor = root.sub("anchor.pem");
    const std::string setup = root.sub("vmquor-setup.exe");
    WriteBytes(setup, "#!/bin/sh\necho neu\n");
    // The scripts make a signing identity and its anchor, then release the setup as 8.2.0.0. A
    // non-zero exit status fails the test.
    ASSERT_EQ(std::system(("sh '" + tools + "/make-identity.sh' '" + identity + "' '" + anchor
                              + "' 'Velmorande Code Signing' && sh '" + tools + "/release.sh' '" + identity + "' '" + setup
                              + "' 8.2.0.0")
                              .c_str()),
        0);
    QString error;
    EXPECT_TRUE(vmq::CheckSetupRelease(QString::fromStdString(setup), "8.2", "8.1.9", anchor, { "Velmorande Code Signing" }, &error))
        << error.toStdString();
    // The release tool also signs the setup itself, which the anchor has to accept.
    EXPECT_TRUE(vmq::IsFileTrusted(setup, anchor));
}

// The window's update run over a file feed: the wizard is driven through its steps.
class TfmmainUpdate : public TfmmainFixture {
protected:
    void SetUp() override
    {
        TfmmainFixture::SetUp();
        Make(anchor, "Anker", nullptr, true);
        Make(maker, "Velmorande Code Signing", &anchor, false, "codeSigning");
        Make(stranger, "Jemand Anderes", &anchor, false, "codeSigning");
        // The window looks for the signing anchor in its program folder under this name.
        WritePem((programFolder + "/codesign-anchor.pem").toStdString(), anchor.cert);
        feedFolder = QString::fromStdString(root.sub("feed"));
        QDir().mkpath(feedFolder);
        marker = QString::fromStdString(root.sub("gestartet"));
        // company.ini points the update at the file feed, so no server is needed.
        writeProgramFile("company.ini",
            ("[Versions]\r\nUpdate=" + QUrl::fromLocalFile(feedFolder + "/feed.inf").toString() + "\r\n").toUtf8());
        services.programEnd = [this] { ended = true; };
        // Every setup start is seen here, before the setup itself runs.
        services.setupStarter = [this](const QString& program) {
            startedSetups << program;
            // The setup is really started, and its script writes the marker file.
            return QProcess::startDetached(program, QStringList());
        };
        ASSERT_TRUE(window().FormCreate());
        // Drives the wizard: it records the first step, then waits for Offer and clicks next, then
        // for Restart and clicks next. It stops early at Failed or UpToDate and ignores other
        // dialogs.
        dialogs.onDialog([this](QDialog& d) {
            auto* wizard = qobject_cast<WebUpdateWizard1*>(&d);
            if (!wizard)
                return 0;
            steps << wizard->CurrentStep();
            for (auto wanted : { WebUpdateWizard1::Step::Offer, WebUpdateWizard1::Step::Restart }) {
                vmqtest::waitUntil([&] {
                    const auto step = wizard->CurrentStep();
                    return step == wanted || step == WebUpdateWizard1::Step::Failed || step == WebUpdateWizard1::Step::UpToDate;
                }, std::chrono::seconds(10));
                steps << wizard->CurrentStep();
                if (wizard->CurrentStep() != wanted)
                    break;
                wizard->btnNextClick();
            }
            return int(vmq::mrOk);
        });
    }
    // A setup under that name, signed by `signer` (none: unsigned), changed after signing when
    // asked, with its release manifest naming `release` (none: no manifest), signed by the maker.
    void offer(const QString& name, const Identity* signer, bool tamper = false, const QString& release = "99.0.0.0")
    {
        const std::string setup = (feedFolder + "/" + name).toStdString();
        WriteBytes(setup, "#!/bin/sh\necho gestartet > '" + marker.toStdString() + "'\n");
        QStringList files { name };
        if (signer) {
            Sign(setup, { signer });
            files << name + ".sig";
        }
        // The manifest hashes the setup as signed and is always signed by the maker, whoever
        // signed the setup.
        if (!release.isEmpty()) {
            const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(ReadBytes(setup)), QCryptographicHash::Sha256);
            WriteBytes(setup + ".manifest",
                ("[Release]\r\nFile=" + name + "\r\nVersion=" + release + "\r\nSHA256=" + hash.toHex() + "\r\n").toStdString());
            Sign(setup + ".manifest", { &maker });
            files << name + ".manifest" << name + ".manifest.sig";
        }
        // Tampering comes after signing and hashing, so both the setup's signature and the
        // manifest hash no longer match.
        if (tamper)
            WriteBytes(setup, "#!/bin/sh\necho anders > '" + marker.toStdString() + "'\n");
        WriteBytes((feedFolder + "/feed.inf").toStdString(), feedText("99.0.0.0", files).toStdString());
    }
    QStringList downloadFolders() const
    {
        return QDir(QString::fromStdString(vmq::SystemRoot::userRuntimeFolder()))
            .entryList({ "update-*" }, QDir::Dirs | QDir::NoDotAndDotDot);
    }
    bool markerAppears()
    {
        return vmqtest::waitUntil([&] { return QFileInfo::exists(marker); });
    }

    Identity anchor, maker, stranger;
    QString feedFolder, marker;
    QStringList startedSetups;
    bool ended = false;
    QList<WebUpdateWizard1::Step> steps;
};

TEST_F(TfmmainUpdate, ASignedSetupStartsAndTheProgramEnds)
{
    offer("test-setup.exe", &maker);
    window().Upkeep().DoUpdate();
    EXPECT_TRUE(steps.contains(WebUpdateWizard1::Step::Restart));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(markerAppears());
    // It ran from this run's private folder.
    EXPECT_TRUE(window().Upkeep().SetupPath().startsWith(QString::fromStdString(root.sub("run"))));
}

TEST_F(TfmmainUpdate, NoSetupStartsWithoutTheMakersValidSignature)
{
    struct Case {
        const char* what;
        const char* name;
        bool signedByMaker, signedByStranger, tampered, warned;
        QString release = "99.0.0.0";
    } cases[] = {
        { "unsigned", "test-setup.exe", false, false, false, true },
        { "tampered", "test-setup.exe", true, false, true, true },
        { "wrong signer", "test-setup.exe", false, true, false, true },
        { "no setup in the name", "test-install.exe", true, false, false, false },
        // An older signed release with its own manifest, offered by a feed as the newest.
        { "an older release under the feed's version", "test-setup.exe", true, false, false, true, "7.0.0.0" },
        { "no release manifest", "test-setup.exe", true, false, false, true, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the marker and counts the messages already shown.
        QFile::remove(marker);
        const size_t messagesBefore = dialogs.messages().size();
        offer(c.name, c.signedByMaker ? &maker : (c.signedByStranger ? &stranger : nullptr), c.tampered, c.release);
        window().Upkeep().DoUpdate();
        // A refused run removes its download folder as well.
        EXPECT_TRUE(downloadFolders().isEmpty()) << "the run's download folder stays behind";
        EXPECT_FALSE(ended);
        EXPECT_TRUE(startedSetups.isEmpty()) << startedSetups.join(' ').toStdString();
        const bool warned = dialogs.messages().size() > messagesBefore
            && dialogs.lastMessage().text.startsWith("<B>WARNUNG:</B> Die geladene Datei ist korrupt");
        EXPECT_EQ(warned, c.warned);
    }
}

TEST_F(TfmmainUpdate, TheStartCheckShowsANewerVersionWhenAsked)
{
    offer("test-setup.exe", &maker);
    // The start check shows nothing while automatic update is off.
    window().TmrShowTimer();
    EXPECT_TRUE(child<QLabel>("lblNewVersion")->isHidden()); // the setting is off
    window().findChild<OptionsPage*>()->SetAutoUpdateChecked(true);
    window().TmrShowTimer();
    EXPECT_FALSE(child<QLabel>("lblNewVersion")->isHidden());
    // The note's link runs that update through to its setup.
    emit child<QLabel>("lblNewVersion")->linkActivated("update");
    EXPECT_TRUE(steps.contains(WebUpdateWizard1::Step::Restart));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(markerAppears());
}

} // namespace
