// The "Commander" tab of the main window and the remote control end to end: the servers over
// the window's own operations, with drives of the real engine stand-in.

#include "TfmmainEngineFixture.h"
#include "mainwindow/pages/Navigation.h"
#include "remote/WireClient.h"

#include "core/EngineKeyText.h"
#include "crypto/AES.h"
#include "mainwindow/remote/CommanderPanel.h"
#include "mainwindow/remote/RemoteTcpServer.h"
#include "mainwindow/remote/RemoteUdpServer.h"
#include "platform/IniFile.h"
#include "support/Screenshot.h"
#include "support/WaitUntil.h"

#include <QBuffer>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>

#include <sys/stat.h>

using namespace vmqtest;

namespace {

// Shared secret for both ends: the window gets it as its pre-shared key, and line(), plain(),
// sealed() and opened() encrypt or decrypt with it, so a reply only reads back if both sides use
// this same value.
const std::string kKey = "Kommandoschluessel";

// Returns only the permission bits (mask 0777) of the file, or 0 when stat fails, so a missing
// file never equals 0644 or 0600.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(path.toStdString().c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class TfmmainCommander : public TfmmainFixture { };

} // namespace

TEST_F(TfmmainCommander, TheTabShowsItsControlsAndNoServerRuns)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    struct Port {
        const char* name;
        int value;
    };
    // Each port box is checked by object name, and the name is added to a failing message so the
    // box at fault is clear.
    for (const Port& p : { Port { "sedtTCPPortServer", 12530 }, Port { "sedtUDPPortServer", 12433 }, Port { "sedtUDPPortClient", 12435 } }) {
        auto* edit = child<QSpinBox>(p.name);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->value(), p.value) << p.name;
        EXPECT_EQ(edit->minimum(), 1200);
        EXPECT_EQ(edit->maximum(), 65535);
    }
    EXPECT_EQ(child<QCheckBox>("cbEncryptCommunication")->text(), "Kommunikation verschlüsseln!");
    EXPECT_FALSE(child<QCheckBox>("cbEncryptCommunication")->isChecked());
    EXPECT_EQ(child<QLineEdit>("edtkey")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(child<QLineEdit>("edtkey")->isReadOnly());
    EXPECT_TRUE(child<QLineEdit>("edtSalt")->isReadOnly());
    EXPECT_EQ(child<QLabel>("stServerIP")->text(), "???");
    EXPECT_EQ(child<QPushButton>("btnStartServer")->text(), "Starten");
    EXPECT_EQ(child<QPushButton>("btnStartServer")->toolTip(), "Startet das Kommando-Modul");
    EXPECT_EQ(child<QPushButton>("btnCreateNewCommPassword")->text(), "Neu erzeugen");
    EXPECT_EQ(child<QPushButton>("btnCreateQRCode")->text(), "Erzeuge QR Code");
    ASSERT_NE(child<QPlainTextEdit>("Memo1"), nullptr);
    // The buttons have no action: a click starts nothing.
    child<QPushButton>("btnStartServer")->click();
    // Neither server may be active after the click.
    EXPECT_FALSE(w.Commander().IdTCPServer1().isActive());
    EXPECT_FALSE(w.Commander().IdUDPServer1().isActive());

    // The tab's state reaches the copies the server threads read.
    child<QCheckBox>("cbEncryptCommunication")->setChecked(true);
    // The UDP client port moves from its default 12435 to 13000, and the state copy must follow it
    // without any save or restart.
    child<QSpinBox>("sedtUDPPortClient")->setValue(13000);
    EXPECT_TRUE(w.Commander().State().Encrypt());
    EXPECT_EQ(w.Commander().State().ClientPort(), 13000);

    // Only sets up the screenshot: the settings page, index 5 of the options tab bar, a key and
    // one memo line, at a fixed 1000x700 size.
    w.Nav().ShowPage(Page::Settings);
    child<QTabBar>("otsOptionen")->setCurrentIndex(5);
    w.Commander().SetPreSharedKey("geheim");
    w.Commander().LogToMemo("Connected 192.168.0.7");
    w.resize(1000, 700);
    w.show();
    saveShot(w, "commander_tab");
}

TEST_F(TfmmainCommander, StoredSecretsMakeTheSettingsFilePrivate)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    // The first save holds no secret, so the file keeps ordinary 0644 bits; this expectation
    // assumes the process umask leaves read access for group and others.
    ASSERT_TRUE(w.SaveSettings());
    const QString path = w.Settings()->path();
    EXPECT_EQ(modeOf(path), 0644u) << "nothing secret in it yet";

    w.Commander().SetPreSharedKey("Vorab");
    w.Commander().SetAccessTokens("Zugang", "Geheimzugang");
    ASSERT_TRUE(w.SaveSettings());
    // Once a key and tokens are stored, the saved file is owner read/write only.
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(w.Settings()->readString("Commander", "PreSharedKey"), "Vorab");

    // An existing file that holds them is narrowed as soon as it is read.
    ASSERT_EQ(::chmod(path.toStdString().c_str(), 0644), 0);
    // The mode is widened back to 0644 first, and the old window is shut down and dropped, so the
    // 0600 seen after the new window's FormCreate can only come from reading the file.
    ASSERT_TRUE(w.ShutdownCleanup());
    fmmain.reset();
    Tfmmain& again = window();
    ASSERT_TRUE(again.FormCreate());
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(child<QLineEdit>("edtkey")->text(), "Vorab");
    // The tokens and key survive the reload, and the key also reaches the edtkey field.
    EXPECT_TRUE(again.Commander().State().MatchesListToken("Zugang"));
    EXPECT_TRUE(again.Commander().State().HasPreSharedKey());
}

TEST_F(TfmmainCommander, ClosingTheWindowWithAWaitingRequestEndsAtOnce)
{
    Tfmmain& w = window();
    ASSERT_TRUE(w.FormCreate());
    w.Commander().SetAccessTokens("Zugang", "");
    ASSERT_TRUE(w.Commander().IdTCPServer1().start(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(w.Commander().IdUDPServer1().start(QHostAddress::LocalHost, 0));
    const quint16 port = w.Commander().IdTCPServer1().port();
    // The test waits until unserved reports waiting before closing, so the close happens while a
    // request is still pending on the server.
    UnservedRequest unserved(w.Commander().IdTCPServer1());
    // The client runs on its own thread so the test thread can close the window meanwhile;
    // client.get() then joins it and yields whether the server closed the connection within 5000
    // ms.
    auto client = std::async(std::launch::async, [port] {
        WireClient c(port);
        // Unlike line(), which sends "VMDOXE" with an AES body, this request uses "VMDOXU" with
        // the body in clear text.
        c.sendLine("VMDOXU###1###ctQuorListOpen###Zugang");
        return c.closedByServer(5000);
    });
    ASSERT_TRUE(unserved.waitUntilWaiting());
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(w.FormCloseQuery());
    // Under 1000 ms shows the close did not wait out the client's 5000 ms.
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_TRUE(client.get());
    EXPECT_FALSE(w.Commander().IdTCPServer1().isActive());
    EXPECT_FALSE(w.Commander().IdUDPServer1().isActive());
}

// ---- over the engine stand-in ----

namespace {

class CommanderWithEngine : public TfmmainEngineFixture {
protected:
    // The servers are stopped before the base teardown; fmmain is checked because a test may have
    // reset it.
    void TearDown() override
    {
        if (fmmain)
            fmmain->Commander().StopRemoteControlServers();
        TfmmainEngineFixture::TearDown();
    }

    // Sets the key and both tokens, turns on encryption through the check box, and starts only the
    // TCP server on localhost; port 0 lets the system pick a free port, which port() reads back.
    Tfmmain& start()
    {
        Tfmmain& w = window();
        EXPECT_TRUE(w.FormCreate());
        w.Commander().SetPreSharedKey(QString::fromStdString(kKey));
        w.Commander().SetAccessTokens("Zugang", "Geheimzugang");
        child<QCheckBox>("cbEncryptCommunication")->setChecked(true);
        EXPECT_TRUE(w.Commander().IdTCPServer1().start(QHostAddress::LocalHost, 0));
        return w;
    }

    // Creates a 16 * 1024 KB volume with password "geheim" and requires return code 0; because
    // ASSERT_EQ sits in a void helper, a failure leaves only this helper, and the test itself
    // keeps running.
    void createDrive(const std::string& path)
    {
        int64_t sizeKB = 16 * 1024;
        int32_t fileSystem = 1, reserved = 0, quick = 1, expandable = 0;
        ASSERT_EQ(fmmain->Engine()->CreateNewVolumeEx(path.c_str(), "geheim", "Z", &sizeKB, nullptr, 12, 0, 0, 0, 0, 0,
                      0, &fileSystem, &reserved, &quick, &reserved, &expandable),
            0);
    }

    static std::string line(const std::string& body) { return "VMDOXE###1###" + vmq::EncryptStringAES(body, kKey); }
    static std::string plain(const std::optional<std::string>& reply)
    {
        try {
            return reply ? vmq::DecryptStringAES(*reply, kKey) : "<none>";
        } catch (const std::exception&) {
            return "<undecryptable>" + *reply;
        }
    }
    static std::string sealed(const std::string& text) { return sealStream(text, kKey); }
    static std::string opened(const std::string& bytes) { return openStream(bytes, kKey); }
    quint16 port() { return fmmain->Commander().IdTCPServer1().port(); }
};

} // namespace

TEST_F(CommanderWithEngine, OpenFindGetSetAndCloseByRequest)
{
    Tfmmain& w = start();
    const std::string drive = fx.sub("Fern.vmq");
    createDrive(drive);
    const std::string text = "Notiz aus der Ferne";

    // All replies are collected in order and compared in one go afterwards, so a failure shows the
    // whole exchange rather than only the first bad step.
    const std::vector<std::string> got = whileServing([&] {
        WireClient c(port());
        std::vector<std::string> r;
        // The wrong password "falsch" comes first and must give the engine's error text for code
        // 3; the second open with "geheim" succeeds.
        c.sendLine(line("ctQuorOpen###" + drive + "^^^K^^^falsch^^^0"));
        r.push_back(plain(c.readLine(20000)));
        c.sendLine(line("ctQuorOpen###" + drive + "^^^K^^^geheim^^^0"));
        r.push_back(plain(c.readLine(20000)));
        c.sendLine(line("ctQuorListOpen###Zugang"));
        r.push_back(plain(c.readLine()));
        // The size announced here is the clear text length (19 bytes); after "filesend" the client
        // sends the sealed stream's byte count, then the stream, and waits for "filesuccess".
        c.sendLine(line("ctQuorSetFile###K:\\notiz.txt^^^" + std::to_string(text.size())));
        r.push_back(plain(c.readLine()));
        const std::string stream = sealed(text);
        c.sendCount(stream.size());
        c.send(stream);
        r.push_back(plain(c.readLine(10000)));
        c.sendLine(line("ctQuorFind###K^^^root^^^*.txt^^^1"));
        r.push_back(plain(c.readLine()));
        c.sendLine(line("ctQuorGetFile###K:\\notiz.txt"));
        r.push_back(plain(c.readLine()));
        // Only the first text.size() characters of the opened stream are compared with the note.
        r.push_back(opened(c.readStream().value_or("")).substr(0, text.size()));
        // A path that climbs out of the drive with ".." gets the answer "empty".
        c.sendLine(line("ctQuorGetFile###K:\\..\\Fern.vmq"));
        r.push_back(plain(c.readLine()));
        c.sendLine(line("ctQuorClose###K^^^0"));
        r.push_back(plain(c.readLine(20000)));
        // A second close of the same letter finds no drive and gets the not-found message.
        c.sendLine(line("ctQuorClose###K^^^0"));
        r.push_back(plain(c.readLine()));
        return r;
    });
    const std::vector<std::string> expected = {
        vmq::TVMQEngine::EngineErrorText(3),
        "Laufwerk erfolgreich geladen",
        "K^^^" + drive,
        "filesend",
        "filesuccess",
        "K:\\notiz.txt\r\n",
        "prepare file",
        text,
        "empty",
        "Laufwerk erfolgreich geschlossen",
        "Fehler Laufwerk mit diesem Laufwerksbuchstaben wurde nicht gefunden!",
    };
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(w.SlotsArea().Slots()[0].IsFree());
    EXPECT_TRUE(dialogs.messages().empty()) << "a remote action shows no dialog";
    QString log;
    // The memo is polled rather than read once; its first entry must name the loopback client, and
    // the password "geheim" must never show up in it.
    EXPECT_TRUE(vmqtest::waitUntil([&] {
        log = child<QPlainTextEdit>("Memo1")->toPlainText();
        return log.startsWith("Connected 127.0.0.1");
    })) << log.toStdString();
    EXPECT_FALSE(log.contains("geheim"));
}

TEST_F(CommanderWithEngine, AFileOnAReadOnlyDriveIsLockedAndCloseAllClosesEverything)
{
    Tfmmain& w = start();
    const std::string drive = fx.sub("Lesen.vmq");
    createDrive(drive);
    const std::string stream = sealed("alt");
    const std::vector<std::string> got = whileServing([&] {
        WireClient c(port());
        std::vector<std::string> r;
        // The last field is 0 here; the reopen at the later open passes 1, and after that the same
        // upload is refused with "filelocked".
        c.sendLine(line("ctQuorOpen###" + drive + "^^^L^^^geheim^^^0"));
        r.push_back(plain(c.readLine(20000)));
        c.sendLine(line("ctQuorSetFile###L:\\alt.txt^^^3"));
        r.push_back(plain(c.readLine()));
        // "alt" is 3 bytes, matching the size 3 announced in the request.
        c.sendCount(stream.size());
        c.send(stream);
        r.push_back(plain(c.readLine(10000)));
        c.sendLine(line("ctQuorClose###L^^^0"));
        r.push_back(plain(c.readLine(20000)));
        c.sendLine(line("ctQuorOpen###" + drive + "^^^L^^^geheim^^^1"));
        r.push_back(plain(c.readLine(20000)));
        c.sendLine(line("ctQuorSetFile###L:\\alt.txt^^^3"));
        r.push_back(plain(c.readLine()));
        // Opening a volume file that does not exist gives "Datei nicht gefunden".
        c.sendLine(line("ctQuorOpen###" + fx.sub("fehlt.vmq") + "^^^M^^^geheim^^^0"));
        r.push_back(plain(c.readLine()));
        // A "-" letter with flag 1 closes every open drive, which the open drive count of 0 then
        // confirms.
        c.sendLine(line("ctQuorClose###-^^^1"));
        r.push_back(plain(c.readLine(20000)));
        return r;
    });
    const std::vector<std::string> expected = {
        "Laufwerk erfolgreich geladen",
        "filesend",
        "filesuccess",
        "Laufwerk erfolgreich geschlossen",
        "Laufwerk erfolgreich geladen",
        "filelocked",
        "Datei nicht gefunden",
        "Alle Laufwerke erfolgreich geschlossen",
    };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(w.SlotsArea().OpenDriveCount(), 0);
}
