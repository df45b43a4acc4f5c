/*
 * Turns each request and answer type into a Message and back. Encode adds the command, then the
 * type's fields in a fixed order. Decode checks the command and, for requests, the field count,
 * then reads the fields by position; field 0 is the command. Letters travel as one-character
 * fields and flags as 1 or 0. FORMAT and SHRINK share their first three fields through
 * ContainerJob. Each decode reads at the positions its encode writes, so changing one order means
 * changing the other.
 */
#include "outside/engine/daemon/DriverWire.h"

namespace vmqe::wire {

namespace {

// True only when the command matches and the message holds the command plus at least `fields`
// more. For MOUNT's 7 fields, size() must be at least 8; extra fields pass.
bool hasFields(const Message& m, std::string_view command, size_t fields)
{
    return m.command() == command && m.size() >= fields + 1;
}

// A field of any other length, the empty one included, is refused, and `letter` is then left as it
// was.
bool oneLetter(const std::string& field, char& letter)
{
    if (field.size() != 1)
        return false;
    letter = field[0];
    return true;
}

// The char is added as a field of length one, which is what oneLetter accepts on the other side.
Message& addLetter(Message& m, char letter) { return m.add(std::string_view(&letter, 1)); }

// Codes, versions, percents and phases are all read through this narrowing to int.
int integer(const Message& m, size_t i) { return static_cast<int>(m.number(i)); }

// Offsets and sizes travel as signed numbers; a negative one reads as the huge size it is bit
// for bit, which no container has.
uint64_t size(const Message& m, size_t i) { return static_cast<uint64_t>(m.number(i)); }

// Path, offset and key become fields 1 to 3; readJob reads those positions, and Format and Shrink
// append their field 4 after them.
Message& addJob(Message& m, const ContainerJob& job)
{
    return m.add(job.container).add(static_cast<int64_t>(job.volumeOffset)).add(job.key);
}

void readJob(const Message& m, ContainerJob& job)
{
    job.container = m.field(1);
    job.volumeOffset = size(m, 2);
    job.key = m.field(3);
}

// An answer of one number after its kind: OK version, RESULT code.
Message numbered(std::string_view kind, int value)
{
    Message m(kind);
    m.add(value);
    return m;
}

// Only the command is checked; the field count is not checked before field 1 is read.
bool readNumbered(const Message& m, std::string_view kind, int& value)
{
    if (m.command() != kind)
        return false;
    value = integer(m, 1);
    return true;
}

} // namespace

Message encode(const Mount& request)
{
    Message m(Mount::kCommand);
    // Offset is field 1 and path field 2, then letter 3, the flags 4 to 6 and key 7, the positions
    // decode reads.
    m.add(static_cast<int64_t>(request.volumeOffset)).add(request.container);
    addLetter(m, request.letter)
        .add(request.readOnly ? 1 : 0)
        .add(request.cache ? 1 : 0)
        .add(request.fixed ? 1 : 0)
        .add(request.key);
    return m;
}

bool decode(const Message& m, Mount& request)
{
    // The letter is the last check and oneLetter writes only on success, so a refused message
    // leaves `request` wholly unchanged.
    if (!hasFields(m, Mount::kCommand, Mount::kFields) || !oneLetter(m.field(3), request.letter))
        return false;
    request.volumeOffset = size(m, 1);
    request.container = m.field(2);
    // Any nonzero number counts as set, so "2" reads as true just like "1".
    request.readOnly = m.number(4) != 0;
    request.cache = m.number(5) != 0;
    request.fixed = m.number(6) != 0;
    request.key = m.field(7);
    return true;
}

Message encode(const Unmount& request)
{
    Message m(Unmount::kCommand);
    addLetter(m, request.letter).add(request.force ? 1 : 0);
    return m;
}

bool decode(const Message& m, Unmount& request)
{
    // Field 1 must be exactly one character; field 2 carries force.
    if (!hasFields(m, Unmount::kCommand, Unmount::kFields) || !oneLetter(m.field(1), request.letter))
        return false;
    request.force = m.number(2) != 0;
    return true;
}

Message encode(const Format& request)
{
    Message m(Format::kCommand);
    // The file system goes as a word; decode treats any word other than kNtfs as ext4.
    addJob(m, request).add(request.ntfs ? protocol::kNtfs : protocol::kExt4);
    return m;
}

bool decode(const Message& m, Format& request)
{
    if (!hasFields(m, Format::kCommand, Format::kFields))
        return false;
    readJob(m, request);
    // Only an exact match with kNtfs sets ntfs; a misspelt name silently means ext4.
    request.ntfs = m.field(4) == protocol::kNtfs;
    return true;
}

Message encode(const Shrink& request)
{
    Message m(Shrink::kCommand);
    addJob(m, request).add(static_cast<int64_t>(request.hiddenBytes));
    return m;
}

bool decode(const Message& m, Shrink& request)
{
    // The hidden drive's size is checked as the signed number it travels as: "-5" is no size.
    if (!hasFields(m, Shrink::kCommand, Shrink::kFields) || m.number(4) <= 0)
        return false;
    // Fields are read only after every check has passed, so a refused SHRINK leaves `request`
    // untouched.
    readJob(m, request);
    // Being positive, checked above, the number keeps its value through the unsigned cast: 1048576
    // stays 1048576.
    request.hiddenBytes = size(m, 4);
    return true;
}

Message encode(const StatusAnswer& answer) { return numbered(protocol::kOk, answer.version); }

bool decode(const Message& m, StatusAnswer& answer) { return readNumbered(m, protocol::kOk, answer.version); }

Message encode(const Result& answer) { return numbered(protocol::kResult, answer.code); }

bool decode(const Message& m, Result& answer) { return readNumbered(m, protocol::kResult, answer.code); }

Message encode(const MountAnswer& answer)
{
    Message m(protocol::kResult);
    // The code goes first, then the two flags, which decode reads only when all four fields are
    // present.
    m.add(answer.code).add(answer.readOnly ? 1 : 0).add(answer.cache ? 1 : 0);
    return m;
}

bool decode(const Message& m, MountAnswer& answer)
{
    if (m.command() != protocol::kResult)
        return false;
    answer.code = integer(m, 1);
    // A bare RESULT has size 2 and skips this branch, so the flags keep whatever the caller set
    // before.
    if (m.size() >= 4) {
        answer.readOnly = m.number(2) != 0;
        answer.cache = m.number(3) != 0;
    }
    return true;
}

Message encode(const ListAnswer& answer)
{
    // Each drive adds a letter and a path, so DRIVES with two drives has 5 fields.
    Message m(protocol::kDrives);
    for (const MountedDrive& d : answer.drives)
        addLetter(m, d.letter).add(d.container);
    return m;
}

bool decode(const Message& m, ListAnswer& answer)
{
    if (m.command() != protocol::kDrives)
        return false;
    answer.drives.clear();
    // Steps in pairs from field 1, and i + 1 < size keeps each pair whole. With size 5, i is 1 and
    // 3; with size 4, only i = 1 runs, and field 3 is dropped.
    for (size_t i = 1; i + 1 < m.size(); i += 2) {
        char letter = 0;
        // A pair whose letter is not one character is skipped, while the pairs after it still
        // decode.
        if (oneLetter(m.field(i), letter))
            answer.drives.push_back({letter, m.field(i + 1)});
    }
    return true;
}

Message encode(const Progress& report)
{
    Message m(protocol::kProgress);
    m.add(report.percent).add(report.phase);
    return m;
}

bool decode(const Message& m, Progress& report)
{
    if (m.command() != protocol::kProgress)
        return false;
    report.percent = integer(m, 1);
    report.phase = integer(m, 2);
    return true;
}

// GO and CANCEL carry no fields: the command alone is the answer.
Message encode(const ProgressReply& reply) { return Message(reply.goOn ? protocol::kGo : protocol::kCancel); }

bool decode(const Message& m, ProgressReply& reply)
{
    // goOn is set before the check, so any other command leaves it false while decode returns
    // false.
    reply.goOn = m.command() == protocol::kGo;
    return reply.goOn || m.command() == protocol::kCancel;
}

} // namespace vmqe::wire
