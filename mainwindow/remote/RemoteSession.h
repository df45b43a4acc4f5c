#pragma once

// The request loop of one command-server connection: reads request lines, answers them as the
// reply table says, and hands every drive operation to the user-interface thread.

#include "mainwindow/remote/RemoteCommands.h"

#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace vmq {

class RemoteConnection;
class RemoteControlState;
class RemoteHandOver;
class RemoteOperations;
struct TcmdShellExecute;

// Starts a program detached, without a shell; false when it could not be started.
using RemoteProgramStarter = std::function<bool(const QString& program, const QStringList& arguments, const QString& directory)>;

struct RemoteSessionContext {
    RemoteControlState& state;
    RemoteOperations& operations;
    RemoteHandOver& handOver;
    RemoteProgramStarter startProgram;
};

class RemoteSession {
public:
    RemoteSession(RemoteConnection& connection, RemoteSessionContext& context);
    // Until the client or the server ends the connection.
    void Run();

private:
    // False when the connection is to end.
    bool HandleLine(std::string& line);
    // The split request (prefix, "1", command name, arguments): the command's checks, then its
    // handler.
    bool RunCommand(const std::vector<std::string>& fields, bool encrypted);
    bool Reply(const std::string& text);
    bool EncryptReplyLines(const std::vector<std::string>& lines);

    using Handler = bool (RemoteSession::*)(const std::string& arguments);
    // A command the session serves: its request has at least `fields` fields (the last its
    // arguments); an acting command (IsActingCommand) is taken only encrypted.
    struct Command {
        TCommandType type;
        size_t fields;
        Handler handler;
    };
    static const Command kCommands[];
    static const Command* CommandNamed(const std::string& name);

    bool ShellExecute(const std::string& arguments);
    bool ListFavourites(const std::string& token);
    bool ListOpenDrives(const std::string& token);
    template <typename Sync>
    bool ListText(const std::string& token, const char* refusal);
    bool CloseDrive(const std::string& arguments);
    bool OpenDrive(const std::string& arguments);
    bool FindFiles(const std::string& arguments);
    bool GetFile(const std::string& arguments);
    bool SetFile(const std::string& arguments);
    std::string DriveRootOf(char letter, bool& stopped);

    RemoteConnection& m_connection;
    RemoteSessionContext& m_context;
};

// What a shell-execute request starts: the file itself when it is an executable and the operation
// is "" or "open", else the desktop's opener with the file; false for any other operation or a
// missing file.
bool StartShellExecute(const TcmdShellExecute& command, const RemoteProgramStarter& start);

} // namespace vmq
