#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "outside/engine/daemon/DriverProtocol.h"
#include "outside/engine/daemon/Wire.h"

namespace vmqe {

struct MountedDrive {
    char letter = 0;
    std::string container;
};

// Each request between the engine library and the driver daemon as a type, with its one encoding
// and decoding: the library encodes requests and decodes answers, the daemon the other way round.
// A request names its command, the fields it needs after it (`kFields`; more are ignored) and the
// field that names what it concerns, for the log (`kPathField`, 0 for none). Decoding fails on a
// missing command, too few fields or a field that the request cannot take; a number that is no
// number reads as 0. A key is a view: into the received message, or into the caller's key while
// its request is encoded, so no decoded request holds a copy of it.
namespace wire {

// The requests without fields, one type for each command.
template <const char* const* command>
struct NoFields {
    static constexpr std::string_view kCommand = *command;
    static constexpr size_t kFields = 0;
    static constexpr size_t kPathField = 0;
};
using Status = NoFields<&protocol::kStatus>;       // -> OK version
using List = NoFields<&protocol::kList>;           // -> DRIVES (letter path)...
using KillCache = NoFields<&protocol::kKillCache>; // -> RESULT 0
using Shutdown = NoFields<&protocol::kShutdown>;   // -> RESULT 0, then the daemon unmounts all and ends
// -> RESULT 0: a session's engine passes to the next process that asks it something
using HandOver = NoFields<&protocol::kHandOver>;
// -> RESULT 0 and a session's engine ends, or RESULT 55 while it holds drives (it ends once they
// are closed)
using Release = NoFields<&protocol::kRelease>;

// MOUNT offset path letter readOnly cache fixed key -> MountAnswer. Every drive of this engine
// is a fixed (local) disk, so the daemon mounts alike whatever `fixed` says; the field stays on
// the wire because libraries and daemons of before read the key as the seventh field.
struct Mount {
    static constexpr std::string_view kCommand = protocol::kMount;
    static constexpr size_t kFields = 7;
    static constexpr size_t kPathField = 2;
    uint64_t volumeOffset = 0;
    std::string container;
    char letter = 0; // the letter field must be one character
    bool readOnly = false;
    bool cache = false;
    bool fixed = false;
    std::string_view key;
};

// UNMOUNT letter force -> RESULT code
struct Unmount {
    static constexpr std::string_view kCommand = protocol::kUnmount;
    static constexpr size_t kFields = 2;
    static constexpr size_t kPathField = 1;
    char letter = 0; // one character
    bool force = false;
};

// What FORMAT and SHRINK work on, their first three fields: path offset key.
struct ContainerJob {
    static constexpr size_t kPathField = 1;
    std::string container;
    uint64_t volumeOffset = 0;
    std::string_view key;
};

// FORMAT path offset key fileSystem ("ntfs", anything else formats ext4) -> PROGRESS reports,
// each answered, then RESULT code
struct Format : ContainerJob {
    static constexpr std::string_view kCommand = protocol::kFormat;
    static constexpr size_t kFields = 4;
    bool ntfs = false;
};

// SHRINK path offset key hiddenBytes (more than 0) -> RESULT code: the outer file system makes
// room for a hidden drive of that size
struct Shrink : ContainerJob {
    static constexpr std::string_view kCommand = protocol::kShrink;
    static constexpr size_t kFields = 4;
    uint64_t hiddenBytes = 0;
};

// The answers.
// OK version: the answer to STATUS.
struct StatusAnswer {
    int version = 0;
};
// RESULT code: the answer to UNMOUNT, KILLCACHE, SHRINK, SHUTDOWN, HANDOVER and RELEASE, the end
// of FORMAT, and every request's refusal.
struct Result {
    int code = 0;
};
// RESULT code readOnly cache: the answer of a MOUNT that reached the drive table. A refusal before
// it is a bare RESULT code, which decodes with the flags left as they were.
struct MountAnswer {
    int code = 0;
    bool readOnly = false;
    bool cache = false;
};
// DRIVES (letter path)...: the answer to LIST; an entry whose letter is not one character is
// passed over.
struct ListAnswer {
    std::vector<MountedDrive> drives;
};
// PROGRESS percent phase: FORMAT's report, answered by GO or CANCEL.
struct Progress {
    int percent = 0;
    int phase = 0;
};
struct ProgressReply {
    bool goOn = false;
};

template <const char* const* command>
Message encode(const NoFields<command>&)
{
    return Message(NoFields<command>::kCommand);
}
template <const char* const* command>
[[nodiscard]] bool decode(const Message& message, NoFields<command>&)
{
    return message.command() == NoFields<command>::kCommand;
}

Message encode(const Mount& request);
Message encode(const Unmount& request);
Message encode(const Format& request);
Message encode(const Shrink& request);
Message encode(const StatusAnswer& answer);
Message encode(const Result& answer);
Message encode(const MountAnswer& answer);
Message encode(const ListAnswer& answer);
Message encode(const Progress& report);
Message encode(const ProgressReply& reply);

[[nodiscard]] bool decode(const Message& message, Mount& request);
[[nodiscard]] bool decode(const Message& message, Unmount& request);
[[nodiscard]] bool decode(const Message& message, Format& request);
[[nodiscard]] bool decode(const Message& message, Shrink& request);
[[nodiscard]] bool decode(const Message& message, StatusAnswer& answer);
[[nodiscard]] bool decode(const Message& message, Result& answer);
[[nodiscard]] bool decode(const Message& message, MountAnswer& answer);
[[nodiscard]] bool decode(const Message& message, ListAnswer& answer);
[[nodiscard]] bool decode(const Message& message, Progress& report);
// GO goes on; CANCEL, or anything else, cancels (false for anything else).
[[nodiscard]] bool decode(const Message& message, ProgressReply& reply);

} // namespace wire
} // namespace vmqe
