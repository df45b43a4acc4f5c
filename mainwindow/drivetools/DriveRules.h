#pragma once

#include <QString>

#include <string>

namespace vmq {

class MessageDialogs;
class TVMQFilterEngine;
struct TSlotInfo;

// What the drive rules need from the window: the filter (null while it is not loaded), the
// slots and starting programs.
class DriveRulesHost {
public:
    virtual ~DriveRulesHost() = default;
    virtual TVMQFilterEngine* Filter() = 0;
    virtual TSlotInfo& Slot(int index) = 0;
    virtual void PaintSlotLabel(int index) = 0;
    // The running program's own file name ("VMQuor8"), always allowed on its drives.
    virtual QString OwnProgramName() = 0;
    // Opens a file as the desktop would, or starts it when it is a program; native path.
    virtual void OpenWithShell(const QString& nativePath) = 0;
};

// The three rules a drive brings along, applied through the filter: the autostart file, the
// redirection of an empty folder onto the drive and the programs allowed on it.
class DriveRules {
public:
    DriveRules(DriveRulesHost& host, MessageDialogs& messages)
        : m_host(host)
        , m_messages(messages)
    {
    }

    void RunAutostart(const std::string& root);
    struct Redirection {
        bool found = false;
        QString source; // letter form
        QString target;
    };
    Redirection ReadRedirection(const std::string& root) const;
    bool ApplyRedirection(const std::string& root, int slot);
    bool RemoveRedirection(const std::string& root, int slot, bool deleteRuleFile);
    // The slot's access flag is set only when every call succeeded; else the drive's list goes.
    void ApplyAccessRules(const std::string& root, int slot);

    static bool IsFolderEmptyLocal(const QString& folder); // native path
    // Paths the filter takes, UTF-16 and zero-terminated.
    static std::u16string Wide(const QString& text);

    static QString SourceMustBeEmptyText(const QString& source);

private:
    DriveRulesHost& m_host;
    MessageDialogs& m_messages;
};

} // namespace vmq
