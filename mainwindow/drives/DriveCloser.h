#pragma once

#include "mainwindow/services/ProgramRun.h"
#include "mainwindow/drives/OpenCloseEngine.h"

#include <functional>
#include <string>

namespace vmq {

class DriveNotices;
class MessageDialogs;
class SlotService;
class TVMQFilterEngine;
struct ProgramOptions;

// `UnmountDrive` and `UnmountAllDrives`: a slot is freed only when the engine closed its drive;
// a drive with files still open (7) gets one more try after about a second.
class DriveCloser {
public:
    using Pause = std::function<void(int milliseconds)>;
    // The filter library, null while it is not loaded.
    using Filter = std::function<TVMQFilterEngine*()>;
    static constexpr int kSlotCount = 8;

    DriveCloser(OpenCloseEngine& engine, SlotService& slotService, const ProgramRun& run, const ProgramOptions& options,
        MessageDialogs& messages, DriveNotices& notices, Filter filter = {}, Pause pause = {});

    bool UnmountDrive(bool forced);
    bool UnmountAllDrives(bool forced);

    // The rules in force that the close took out of the filter.
    struct TakenRules {
        bool redirection = false;
        bool access = false;
    };
    // The engine close of one slot's letter, with the filter entries removed before it.
    int32_t DismountLetter(int slot, const std::string& letter, bool forced, TakenRules* taken = nullptr);

    static std::string CloseAllErrorText();
    // A close that finds the drive already gone has nothing left to do but free its slot.
    static int32_t GoneCountsAsClosed(int32_t result);

private:
    void playCloseSound();

    OpenCloseEngine& m_engine;
    SlotService& m_slots;
    const ProgramRun& m_run; // the window's flags: silent closes, the close of all, the end
    const ProgramOptions& m_options;
    MessageDialogs& m_messages;
    DriveNotices& m_notices;
    Filter m_filter;
    Pause m_pause;
};

} // namespace vmq
