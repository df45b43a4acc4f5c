#include "mainwindow/remote/CommanderPanel.h"

#include "mainwindow/common/NamedWidget.h"
#include "mainwindow/remote/RemoteDriveOperations.h"
#include "mainwindow/remote/RemoteTcpServer.h"
#include "mainwindow/remote/RemoteUdpServer.h"
#include "platform/IniFile.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vmq {

namespace {

const char* const kKeyName = "PreSharedKey";
const char* const kPlainTokenName = "AccessToken";
const char* const kEncryptedTokenName = "AccessTokenEnc";

QSpinBox* portEdit(const char* name, int value)
{
    auto* edit = named(new QSpinBox(), name);
    edit->setRange(1200, 65535);
    edit->setValue(value);
    return edit;
}

} // namespace

CommanderPanel::CommanderPanel(RemoteRoad& host, const FavouritePlaces& favourites, ProgramRun& run,
    MessageDialogs& messages, SlotService& slotService, QWidget* parent)
    : QWidget(parent)
{
    setObjectName("CommanderPanel");
    m_operations = std::make_unique<RemoteDriveOperations>(
        host, favourites, run, messages, slotService, [this](const std::string& text) { LogToMemo(text); });
    m_tcp = std::make_unique<RemoteTcpServer>(m_state, *m_operations);
    m_udp = std::make_unique<RemoteUdpServer>(m_state, [this](const std::string& text) { LogToMemo(text); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* ports = new QGroupBox("Ports");
    auto* portForm = new QFormLayout(ports);
    sedtTCPPortServer = portEdit("sedtTCPPortServer", 12530);
    sedtUDPPortServer = portEdit("sedtUDPPortServer", RemoteUdpServer::kDefaultPort);
    sedtUDPPortClient = portEdit("sedtUDPPortClient", 12435);
    portForm->addRow("TCP-Port (Server)", sedtTCPPortServer);
    portForm->addRow("UDP-Port (Server)", sedtUDPPortServer);
    portForm->addRow("UDP-Port (Client)", sedtUDPPortClient);
    layout->addWidget(ports);

    auto* security = new QGroupBox("Sicherheit");
    auto* grid = new QGridLayout(security);
    cbEncryptCommunication = named(new QCheckBox("Kommunikation verschlüsseln!"), "cbEncryptCommunication");
    grid->addWidget(cbEncryptCommunication, 0, 0, 1, 3);
    edtkey = named(new QLineEdit(), "edtkey");
    edtkey->setReadOnly(true);
    // The key unlocks every acting command: it is never shown in the clear.
    edtkey->setEchoMode(QLineEdit::Password);
    btnCreateNewCommPassword = named(new QPushButton("Neu erzeugen"), "btnCreateNewCommPassword");
    grid->addWidget(new QLabel("Pre-Shared Key"), 1, 0);
    grid->addWidget(edtkey, 1, 1);
    grid->addWidget(btnCreateNewCommPassword, 1, 2);
    edtSalt = named(new QLineEdit(), "edtSalt");
    edtSalt->setReadOnly(true);
    btnCreateQRCode = named(new QPushButton("Erzeuge QR Code"), "btnCreateQRCode");
    grid->addWidget(new QLabel("Pre-Shared Salt"), 2, 0);
    grid->addWidget(edtSalt, 2, 1);
    grid->addWidget(btnCreateQRCode, 2, 2);
    layout->addWidget(security);

    auto* serverRow = new QHBoxLayout();
    btnStartServer = named(new QPushButton("Starten"), "btnStartServer");
    btnStartServer->setToolTip("Startet das Kommando-Modul");
    stServerIP = named(new QLabel("???"), "stServerIP");
    serverRow->addWidget(btnStartServer);
    serverRow->addWidget(stServerIP, 1);
    layout->addLayout(serverRow);

    Memo1 = named(new QPlainTextEdit(), "Memo1");
    Memo1->setReadOnly(true);
    layout->addWidget(Memo1, 1);

    m_state.SetEncrypt(cbEncryptCommunication->isChecked());
    m_state.SetClientPort(sedtUDPPortClient->value());
    connect(cbEncryptCommunication, &QCheckBox::toggled, this, [this](bool on) { m_state.SetEncrypt(on); });
    connect(sedtUDPPortClient, &QSpinBox::valueChanged, this, [this](int port) { m_state.SetClientPort(port); });
}

CommanderPanel::~CommanderPanel() { StopRemoteControlServers(); }

void CommanderPanel::LoadSettings(IniFile* settings)
{
    if (!settings)
        return;
    SetPreSharedKey(settings->readString(kSection, kKeyName));
    SetAccessTokens(settings->readString(kSection, kPlainTokenName), settings->readString(kSection, kEncryptedTokenName));
    if (!m_key.isEmpty() || !m_plainToken.isEmpty() || !m_encryptedToken.isEmpty())
        settings->setPrivate(true);
}

void CommanderPanel::WriteSettings(IniFile* settings) const
{
    if (!settings)
        return;
    const bool holdsSecret = !m_key.isEmpty() || !m_plainToken.isEmpty() || !m_encryptedToken.isEmpty();
    if (holdsSecret)
        settings->setPrivate(true);
    if (!holdsSecret && !settings->sectionExists(kSection))
        return;
    // Into the settings file in memory; its save at the end reports a failure.
    (void)settings->writeString(kSection, kKeyName, m_key);
    (void)settings->writeString(kSection, kPlainTokenName, m_plainToken);
    (void)settings->writeString(kSection, kEncryptedTokenName, m_encryptedToken);
}

void CommanderPanel::SetPreSharedKey(const QString& key)
{
    m_key = key;
    m_state.SetPreSharedKey(key.toStdString());
    edtkey->setText(key);
}

void CommanderPanel::SetAccessTokens(const QString& plainToken, const QString& encryptedToken)
{
    m_plainToken = plainToken;
    m_encryptedToken = encryptedToken;
    m_state.SetPlainToken(plainToken.toStdString());
    m_state.SetEncryptedToken(encryptedToken.toStdString());
}

void CommanderPanel::LogToMemo(const std::string& text)
{
    Memo1->appendPlainText(QString::fromStdString(text));
}

void CommanderPanel::StopRemoteControlServers()
{
    if (m_tcp)
        m_tcp->stop();
    if (m_udp)
        m_udp->stop();
}

} // namespace vmq
