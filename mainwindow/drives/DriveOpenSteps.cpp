/*
 * Wraps the shared open checks, the volume probe and the engine's mount as single steps, each
 * giving an OpenStep that either goes on or stops with the text to show. A path counts as present
 * when it is a file or a readable path, or when the engine reports it as a device. The probe
 * yields the drive's version and offset. The letter step normalises the letter and has a
 * FreeLetters refresh its list before testing.
 */
#include "mainwindow/drives/DriveOpenSteps.h"

#include "core/TextHelpers.h"
#include "core/VMQEngine.h"
#include "mainwindow/drives/DriveOpenTexts.h"
#include "mainwindow/drives/OpenCloseEngine.h"
#include "mainwindow/drives/VolumeProbe.h"

#include <cctype>

namespace vmq {

namespace {

const char* const kGone = "Die Quor-Datei/-Partition ist nicht mehr verfügbar. \r\n"
                          "Die Datei/Partition wurde möglicherweise gelöscht oder verschoben.";

} // namespace

// The checks get their three failure texts here, and a presence test that asks the engine about a
// device only when the path is neither a file nor readable.
DriveOpenSteps::DriveOpenSteps(OpenCloseEngine& engine, VolumeProbe& probe)
    : m_engine(engine)
    , m_probe(probe)
    , m_checks({ kGone, TVMQEngine::EngineErrorText(9), kNoFreeSlotText },
          [&engine](const std::string& path) { return IsFileOrReadablePath(path) || engine.IsDevicePresent(path); })
{
}

// Same test as FilePresent, with only its yes or no kept and its text dropped.
bool DriveOpenSteps::IsFileOrDevicePresent(const std::string& path)
{
    return m_checks.FilePresent(path).ok;
}

OpenStep DriveOpenSteps::FilePresent(const std::string& file)
{
    return m_checks.FilePresent(file);
}

OpenStep DriveOpenSteps::NotCompressed(const std::string& file)
{
    return m_checks.NotCompressed(file);
}

OpenStep DriveOpenSteps::HoldsDrive(const std::string& file, int32_t& version, int64_t& offset)
{
    // ProbeVolume returns the format version and writes the offset; any version of 0 or below
    // means the file holds no drive.
    version = m_probe.ProbeVolume(file, offset);
    return version > 0 ? OpenStep::Go() : OpenStep::Stop(kNoDrive);
}

OpenStep DriveOpenSteps::LetterFree(std::string& letter, FreeLetters& letters)
{
    // Only the first character after trimming is kept, upper-cased, so " e: " becomes "E".
    const std::string trimmed = TrimText(letter);
    if (trimmed.empty())
        return OpenStep::Stop(kNoLetter);
    letter = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(trimmed[0]))));
    // The free letters are refreshed before the test, so a letter taken since the last refresh is
    // not reported free.
    letters.FillFreeDriveLetters();
    if (letters.IsLetterFree(letter[0]))
        return OpenStep::Go();
    std::string text = kLetterTaken;
    // kLetterTaken holds one "%s", which is replaced by the normalised letter.
    text.replace(text.find("%s"), 2, letter);
    return OpenStep::Stop(text);
}

int32_t DriveOpenSteps::Mount(bool fixed, int64_t offset, const std::string& letter, const std::string& file,
    int32_t& cacheFlag, int32_t& readOnlyFlag, const char* engineKey)
{
    return m_engine.Mount(fixed, offset, letter, file, cacheFlag, readOnlyFlag, engineKey);
}

std::string DriveOpenSteps::MountFailureText(int32_t result)
{
    return TVMQEngine::EngineErrorText(result);
}

} // namespace vmq
