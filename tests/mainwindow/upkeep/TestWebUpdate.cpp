// The update: the feed's rules, the engine over a loopback HTTP server and a file feed, and the
// window, which starts a downloaded setup only when its signature checks.

#include "TfmmainFixture.h"
#include "support/SigningIdentity.h"

#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/upkeep/WebUpdate.h"
#include "mainwindow/upkeep/WebUpdateArea.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <map>
#include <sys/stat.h>

using namespace vmqtest;

namespace {

// Answers each GET with the body stored for its path (404 for others); "/weiter" redirects.
class LoopbackServer : public QTcpServer {
public:
    std::map<QString, QByteArray> bodies;
    QByteArray redirectTo;
    QStringList agents;

    LoopbackServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray request = s->readAll();
                    const QList<QByteArray> lines = request.split('\n');
                    const QString path = QString::fromLatin1(lines.value(0).split(' ').value(1));
                    for (const QByteArray& line : lines)
                        if (line.toLower().startsWith("user-agent:"))
                            agents << QString::fromLatin1(line.mid(11).trimmed());
                    QByteArray answer;
                    if (path == "/weiter") {
                        answer = "HTTP/1.1 302 Found\r\nLocation: " + redirectTo + "\r\nContent-Length: 0\r\n"
                                 "Connection: close\r\n\r\n";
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
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost, 0);
    }
    QUrl url(const QString& path) const { return QUrl(QString("http://127.0.0.1:%1%2").arg(serverPort()).arg(path)); }
};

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
    for (const char* bad : { "", "8.x", "1.2.3.4.5", "-1.0", "8..0" }) {
        vmq::CompareVersions(bad, "8.0", &valid);
        EXPECT_FALSE(valid) << bad;
    }

    const QUrl web("https://velmorande.example/update/vmquor8.inf");
    vmq::UpdateFeed feed;
    ASSERT_TRUE(vmq::ParseUpdateFeed(feedText("8.1.0.0", { "vmquor-setup.exe", "vmquor-setup.exe.sig" }), web, &feed));
    EXPECT_EQ(feed.version, "8.1.0.0");
    ASSERT_EQ(feed.files.size(), 2);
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
    for (const char* hostile : { "https://x.example/", "https://x.example/.profile", "https://x.example/..%5Cb" })
        EXPECT_EQ(vmq::LocalNameOf(QUrl(hostile)), QString()) << hostile;
    // Encoded separators never reach the name: only the last segment is taken.
    EXPECT_EQ(vmq::LocalNameOf(QUrl("https://x.example/a%2F..%2Fb")), "b");
}

class WebUpdateEngine : public ::testing::Test {
protected:
    TempSystemRoot root;
    LoopbackServer server;
    WebUpdate1 engine { QString::fromStdString(root.sub("WUPDATE.LOG")) };

    // The outcome of one check: -1 failed, else whether the feed is newer than 8.0.0.
    int check(const QUrl& feed)
    {
        engine.SetUpdateAddress(feed);
        int outcome = -2;
        const auto connection = QObject::connect(&engine, &WebUpdate1::checked, &engine,
            [&](bool ok, const vmq::UpdateFeed& f, const QString&) {
                outcome = ok ? int(vmq::CompareVersions(f.version, "8.0.0") > 0) : -1;
            });
        engine.Check();
        QElapsedTimer t;
        t.start();
        while (outcome == -2 && t.elapsed() < 15000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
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
    ASSERT_TRUE(engine.MakePrivateTempFolder(QString::fromStdString(root.sub("run/user")), &error)) << error.toStdString();
    struct stat st {};
    ASSERT_EQ(stat(engine.TempFolder().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    server.bodies["/a/vmquor-setup.exe"] = "#!/bin/sh\n";
    server.bodies["/escape.exe"] = "draußen";
    vmq::UpdateFeed feed;
    ASSERT_TRUE(vmq::ParseUpdateFeed(feedText("9.0", { "vmquor-setup.exe", "../escape.exe" }), server.url("/a/feed.inf"), &feed));
    QStringList files;
    bool done = false, ok = false;
    QObject::connect(&engine, &WebUpdate1::OnFileDownloaded, &engine, [&](const QString& f) { files << f; });
    QObject::connect(&engine, &WebUpdate1::downloaded, &engine, [&](bool success, const QString&) {
        done = true;
        ok = success;
    });
    engine.Download(feed);
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(ok);
    EXPECT_EQ(files, QStringList({ engine.TempFolder() + "/vmquor-setup.exe", engine.TempFolder() + "/escape.exe" }));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(root.sub("escape.exe"))));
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
        WritePem((programFolder + "/codesign-anchor.pem").toStdString(), anchor.cert);
        feedFolder = QString::fromStdString(root.sub("feed"));
        QDir().mkpath(feedFolder);
        marker = QString::fromStdString(root.sub("gestartet"));
        writeProgramFile("company.ini",
            ("[Versions]\r\nUpdate=" + QUrl::fromLocalFile(feedFolder + "/feed.inf").toString() + "\r\n").toUtf8());
        services.programEnd = [this] { ended = true; };
        ASSERT_TRUE(window().FormCreate());
        dialogs.onDialog([this](QDialog& d) {
            auto* wizard = qobject_cast<WebUpdateWizard1*>(&d);
            if (!wizard)
                return 0;
            steps << wizard->CurrentStep();
            for (auto wanted : { WebUpdateWizard1::Step::Offer, WebUpdateWizard1::Step::Restart }) {
                QElapsedTimer t;
                t.start();
                while (wizard->CurrentStep() != wanted && wizard->CurrentStep() != WebUpdateWizard1::Step::Failed
                    && wizard->CurrentStep() != WebUpdateWizard1::Step::UpToDate && t.elapsed() < 10000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                steps << wizard->CurrentStep();
                if (wizard->CurrentStep() != wanted)
                    break;
                wizard->btnNextClick();
            }
            return int(vmq::mrOk);
        });
    }
    // A setup under that name, signed by `signer` (none: unsigned), changed after signing when asked.
    void offer(const QString& name, const Identity* signer, bool tamper = false)
    {
        const std::string setup = (feedFolder + "/" + name).toStdString();
        WriteBytes(setup, "#!/bin/sh\necho gestartet > '" + marker.toStdString() + "'\n");
        QStringList files { name };
        if (signer) {
            Sign(setup, { signer });
            files << name + ".sig";
        }
        if (tamper)
            WriteBytes(setup, "#!/bin/sh\necho anders > '" + marker.toStdString() + "'\n");
        WriteBytes((feedFolder + "/feed.inf").toStdString(), feedText("99.0.0.0", files).toStdString());
    }
    bool markerAppears()
    {
        QElapsedTimer t;
        t.start();
        while (!QFileInfo::exists(marker) && t.elapsed() < 5000)
            QTest::qWait(20);
        return QFileInfo::exists(marker);
    }

    Identity anchor, maker, stranger;
    QString feedFolder, marker;
    bool ended = false;
    QList<WebUpdateWizard1::Step> steps;
};

TEST_F(TfmmainUpdate, ASignedSetupStartsAndTheProgramEnds)
{
    offer("test-setup.exe", &maker);
    window().DoUpdate();
    EXPECT_TRUE(steps.contains(WebUpdateWizard1::Step::Restart));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(markerAppears());
    // It ran from this run's private folder.
    EXPECT_TRUE(window().SetupPath().startsWith(QString::fromStdString(root.sub("run"))));
}

TEST_F(TfmmainUpdate, NoSetupStartsWithoutTheMakersValidSignature)
{
    struct Case {
        const char* what;
        const char* name;
        bool signedByMaker, signedByStranger, tampered, warned;
    } cases[] = {
        { "unsigned", "test-setup.exe", false, false, false, true },
        { "tampered", "test-setup.exe", true, false, true, true },
        { "wrong signer", "test-setup.exe", false, true, false, true },
        { "no setup in the name", "test-install.exe", true, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(marker);
        const size_t messagesBefore = dialogs.messages().size();
        offer(c.name, c.signedByMaker ? &maker : (c.signedByStranger ? &stranger : nullptr), c.tampered);
        window().DoUpdate();
        EXPECT_FALSE(ended);
        QTest::qWait(200);
        EXPECT_FALSE(QFileInfo::exists(marker));
        const bool warned = dialogs.messages().size() > messagesBefore
            && dialogs.lastMessage().text.startsWith("<B>WARNUNG:</B> Die geladene Datei ist korrupt");
        EXPECT_EQ(warned, c.warned);
    }
}

TEST_F(TfmmainUpdate, TheStartCheckShowsANewerVersionWhenAsked)
{
    offer("test-setup.exe", &maker);
    window().TmrShowTimer();
    EXPECT_TRUE(child<QLabel>("lblNewVersion")->isHidden()); // the setting is off
    window().findChild<OptionsPage*>()->SetAutoUpdateChecked(true);
    window().TmrShowTimer();
    EXPECT_FALSE(child<QLabel>("lblNewVersion")->isHidden());
}

} // namespace
