#pragma once

// The "Commander" tab: the command server's and the discovery listener's ports, the encryption
// switch, the pre-shared key and salt (shown, never edited), the log and the server's address.
// It owns both servers, the drive operations they reach (over the drives' road (RemoteRoad)) and
// the copies of its state that their threads read. Nothing on the tab starts a server.

#include "mainwindow/remote/RemoteControlState.h"
#include "mainwindow/services/FastAccessInfo.h"

#include <QWidget>

#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace vmq {

class RemoteRoad;
class IniFile;
class MessageDialogs;
class RemoteDriveOperations;
struct ProgramRun;
class SlotService;
class RemoteTcpServer;
class RemoteUdpServer;

class CommanderPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kSection = "Commander";

    // A client lists the favourites and the slots, and its closes are silent through the run.
    CommanderPanel(RemoteRoad& host, const FavouritePlaces& favourites, ProgramRun& run, MessageDialogs& messages,
        SlotService& slotService, QWidget* parent = nullptr);
    ~CommanderPanel() override;

    // The pre-shared key and the two access tokens (section "Commander"; empty by default).
    // A file that holds one of them is made private (0600) at once.
    void LoadSettings(IniFile* settings);
    // Writes them without saving; the file turns private (0600) once it holds one of them.
    void WriteSettings(IniFile* settings) const;

    void SetPreSharedKey(const QString& key);
    void SetAccessTokens(const QString& plainToken, const QString& encryptedToken);

    void LogToMemo(const std::string& text);
    void StopRemoteControlServers();

    // What a remote client's commands do: the lists, opening, closing, the file search.
    RemoteDriveOperations& Operations() { return *m_operations; }
    RemoteControlState& State() { return m_state; }
    RemoteTcpServer& IdTCPServer1() { return *m_tcp; }
    RemoteUdpServer& IdUDPServer1() { return *m_udp; }

private:
    RemoteControlState m_state;
    QString m_key, m_plainToken, m_encryptedToken;
    std::unique_ptr<RemoteDriveOperations> m_operations;
    std::unique_ptr<RemoteTcpServer> m_tcp;
    std::unique_ptr<RemoteUdpServer> m_udp;

    QSpinBox *sedtTCPPortServer = nullptr, *sedtUDPPortServer = nullptr, *sedtUDPPortClient = nullptr;
    QCheckBox* cbEncryptCommunication = nullptr;
    QLineEdit *edtkey = nullptr, *edtSalt = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* stServerIP = nullptr;
    QPushButton *btnStartServer = nullptr, *btnCreateNewCommPassword = nullptr, *btnCreateQRCode = nullptr;
};

} // namespace vmq
