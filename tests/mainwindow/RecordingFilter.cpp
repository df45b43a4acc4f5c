/*
 * Provides a filter library made of plain extern "C" functions that all write into one file-local
 * RecordingFilterState. Each call appends its export name, followed by its arguments when it has
 * any, to calls, and returns the value listed under that name in results, or 0 when none is
 * listed. makeRecordingFilter binds TVMQFilterEngine to these functions by export name and returns
 * null for any other name. Because the state is one global, tests clear it with
 * resetRecordingFilter before a run and inspect it afterwards through recordingFilter and
 * withPrefix.
 */
#include "RecordingFilter.h"

#include <QString>

#include <cstring>

namespace vmqtest {

namespace {

// The only state in the process; the exports take no context argument, so this is all they can
// reach.
RecordingFilterState g_state;

// Converts a null-terminated UTF-16 argument to std::string for the recorded line.
std::string text(const char16_t* p) { return QString::fromUtf16(p).toStdString(); }
// Records a drive letter as a single character: u'G' becomes "G".
std::string letter(char16_t l) { return std::string(1, static_cast<char>(l)); }
int32_t answer(const std::string& name, const std::string& line)
{
    // Every export passes through here. The line is the bare name when there are no arguments,
    // otherwise name, a space and the arguments, e.g. "RemoveReparseData /a/b".
    g_state.calls.push_back(line.empty() ? name : name + " " + line);
    auto it = g_state.results.find(name);
    return it == g_state.results.end() ? 0 : it->second;
}

extern "C" {
// Always writes version 3 to the out parameter, whatever answer is scripted for the call.
int32_t rfVersion(uint32_t* v) { *v = 3; return answer("GetVolumeMinifilterVersion", ""); }
// Install and uninstall return nothing, so their scripted answer is looked up but dropped; the
// call is still recorded.
void rfInstall() { answer("InstallFilter", ""); }
void rfUninstall() { answer("UninstallFilter", ""); }
int32_t rfStop() { return answer("StopFilter", ""); }
int32_t rfStart() { return answer("StartFilter", ""); }
int32_t rfAddAccess(const char16_t* path, char16_t l, uint32_t flags)
{
    // The 0-based number of this access rule, counted over every AddAccessFlagsForProcess call
    // since the last reset. With failAccessRule 1, the first call gets its scripted answer and the
    // second gets the fixed error code, even when results lists a value. Both calls are recorded.
    const int index = g_state.accessRules++;
    const int32_t r = answer("AddAccessFlagsForProcess", text(path) + " " + letter(l) + " " + std::to_string(flags));
    return index == g_state.failAccessRule ? static_cast<int32_t>(0x80070005u) : r;
}
int32_t rfRemoveAccess(const char16_t* path, char16_t l) { return answer("RemoveAccessFlagsForProcess", text(path) + " " + letter(l)); }
int32_t rfAddReparse(const char16_t* a, const char16_t* b) { return answer("AddReparseData", text(a) + " -> " + text(b)); }
int32_t rfRemoveReparse(const char16_t* a) { return answer("RemoveReparseData", text(a)); }
int32_t rfRemoveAccessForDrive(char16_t l) { return answer("RemoveAccessFlagsForDrive", letter(l)); }
int32_t rfGetReparse(vmq::ReparseDataReply*) { return answer("GetReparseData", ""); }
int32_t rfClear() { return answer("ClearReparseData", ""); }
int32_t rfRemoveReparseForDrive(char16_t l) { return answer("RemoveReparseDataForDrive", letter(l)); }
int32_t rfRestricted(vmq::RestrictedProcessListReply*) { return answer("GetRestrictedProcessListForDrive", ""); }
}

} // namespace

// Keeps the calls that begin with the prefix, in call order. rfind from position 0 matches only at
// the start, so the prefix "Remove" keeps both RemoveReparseData and RemoveAccessFlagsForDrive
// lines.
std::vector<std::string> RecordingFilterState::withPrefix(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.rfind(prefix, 0) == 0)
            out.push_back(c);
    return out;
}

RecordingFilterState& recordingFilter() { return g_state; }
// Replaces the whole state, so the scripted results, the failing rule and its counter return to
// their defaults along with the calls.
void resetRecordingFilter() { g_state = RecordingFilterState {}; }

std::unique_ptr<vmq::TVMQFilterEngine> makeRecordingFilter()
{
    // Static, so the capture-less lambda below can reach it, and the table is built only once.
    static const std::map<std::string, void*> exports = {
        { "GetVolumeMinifilterVersion", reinterpret_cast<void*>(&rfVersion) },
        { "InstallFilter", reinterpret_cast<void*>(&rfInstall) },
        { "UninstallFilter", reinterpret_cast<void*>(&rfUninstall) },
        { "StopFilter", reinterpret_cast<void*>(&rfStop) },
        { "StartFilter", reinterpret_cast<void*>(&rfStart) },
        { "AddAccessFlagsForProcess", reinterpret_cast<void*>(&rfAddAccess) },
        { "RemoveAccessFlagsForProcess", reinterpret_cast<void*>(&rfRemoveAccess) },
        { "AddReparseData", reinterpret_cast<void*>(&rfAddReparse) },
        { "RemoveReparseData", reinterpret_cast<void*>(&rfRemoveReparse) },
        { "RemoveAccessFlagsForDrive", reinterpret_cast<void*>(&rfRemoveAccessForDrive) },
        { "GetReparseData", reinterpret_cast<void*>(&rfGetReparse) },
        { "ClearReparseData", reinterpret_cast<void*>(&rfClear) },
        { "RemoveReparseDataForDrive", reinterpret_cast<void*>(&rfRemoveReparseForDrive) },
        { "GetRestrictedProcessListForDrive", reinterpret_cast<void*>(&rfRestricted) },
    };
    return vmq::TVMQFilterEngine::Bind([](const char* name) -> void* {
        auto it = exports.find(name);
        // Any name outside the table resolves to null.
        return it == exports.end() ? nullptr : it->second;
    });
}

} // namespace vmqtest
