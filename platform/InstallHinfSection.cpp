#include "platform/InstallHinfSection.h"

#include "contracts/AtomicFile.h"
#include "platform/InfFile.h"
#include "platform/RegistryHive.h"
#include "platform/ServiceManager.h"
#include "platform/SystemRoot.h"

#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <strings.h>
#include <filesystem>
#include <sstream>

namespace vmq {

namespace {

namespace fs = std::filesystem;

bool same(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

// A relative path without "..": what the file names it gives stay in their folder.
bool staysBelow(const std::string& relative)
{
    if (relative.empty() || relative[0] == '/')
        return false;
    for (size_t from = 0; from <= relative.size();) {
        const size_t slash = std::min(relative.find('/', from), relative.size());
        if (relative.compare(from, slash - from, "..") == 0)
            return false;
        from = slash + 1;
    }
    return true;
}

bool plainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// The installer's failures: the first one is kept, the run goes on with the other entries.
struct Outcome {
    HinfResult result = HinfResult::Done;
    std::string error;
    void fail(HinfResult r, const std::string& text)
    {
        if (result == HinfResult::Done) {
            result = r;
            error = text;
        }
        std::fprintf(stderr, "InstallHinfSection: %s\n", text.c_str());
    }
};


// The INF's folder numbers as real folders, for files.
std::string realFolder(int id)
{
    switch (id) {
    case 10:
        return SystemRoot::root();
    case 11:
        return SystemRoot::systemFolder();
    case 12:
        return SystemRoot::systemFolder() + "/drivers";
    default:
        return {};
    }
}

std::string destinationOf(const InfFile& inf, const std::string& fileSection, Outcome& outcome)
{
    std::vector<std::string> fields;
    for (const InfFile::Line& line : inf.section("DestinationDirs"))
        if (line.key == fileSection || (fields.empty() && same(line.key, "DefaultDestDir")))
            fields = line.fields;
    if (fields.empty())
        return {};
    std::string folder = realFolder(std::atoi(fields[0].c_str()));
    if (!folder.empty() && fields.size() > 1 && !fields[1].empty()) {
        std::string sub = fields[1];
        for (char& c : sub)
            if (c == '\\')
                c = '/';
        if (!staysBelow(sub)) {
            outcome.fail(HinfResult::BadData, fileSection + ": the folder \"" + fields[1] + "\" leaves its folder");
            return {};
        }
        folder += "/" + sub;
    }
    return folder;
}

// The file names a CopyFiles/DelFiles entry names: a section of names, or "@name".
std::vector<std::string> filesOf(const InfFile& inf, const std::string& entry)
{
    if (!entry.empty() && entry[0] == '@')
        return {entry.substr(1)};
    std::vector<std::string> names;
    for (const InfFile::Line& line : inf.section(entry))
        if (line.key.empty() && !line.fields.empty() && !line.fields[0].empty())
            names.push_back(line.fields[0]);
    return names;
}

// The file at `source` in place of `target`, whole or not at all, with the source's mode.
bool copyReplacing(const std::string& source, const std::string& target, std::string& error)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0) {
        error = "cannot read " + source + ": " + std::strerror(errno);
        if (in >= 0)
            ::close(in);
        return false;
    }
    contracts::AtomicReplacement out(target, st.st_mode & 07777);
    char block[65536];
    bool read = true;
    while (out.ok()) {
        const ssize_t n = ::read(in, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            read = n == 0;
            break;
        }
        (void)out.write(block, static_cast<size_t>(n)); // a failure ends the loop; commit() reports it
    }
    const int readError = errno;
    ::close(in);
    if (!read) {
        error = "cannot read " + source + ": " + std::strerror(readError);
        return false;
    }
    if (out.commit())
        return true;
    error = out.error();
    return false;
}

void copyFiles(const InfFile& inf, const std::string& infFolder, const std::string& entry, bool remove, Outcome& outcome)
{
    const std::string destination = destinationOf(inf, entry, outcome);
    if (destination.empty())
        return;
    if (!remove && !SystemRoot::ensureFolder(destination)) {
        outcome.fail(HinfResult::Failed, destination + ": the folder cannot be made");
        return;
    }
    for (const std::string& name : filesOf(inf, entry)) {
        if (!plainName(name)) {
            outcome.fail(HinfResult::BadData, entry + ": \"" + name + "\" is no file name");
            continue;
        }
        std::error_code ec;
        if (remove) {
            fs::remove(destination + "/" + name, ec);
            continue;
        }
        std::string error;
        if (!copyReplacing(infFolder + "/" + name, destination + "/" + name, error))
            outcome.fail(HinfResult::Failed, name + ": " + error);
    }
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// A number as the INF writes it (decimal, 0x hexadecimal, a leading 0 octal; empty is 0), read
// as far as it goes; nothing when it holds no digit or does not fit 32 bits.
std::optional<uint32_t> number(const std::string& text)
{
    if (text.empty())
        return 0u;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(begin, &end, 0);
    const bool negative = text.find_first_not_of(" \t") != std::string::npos && text[text.find_first_not_of(" \t")] == '-';
    if (end == begin || errno == ERANGE || (negative ? 0ull - value > 0x80000000ull : value > 0xFFFFFFFFull))
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

// `number` for the value `what`, or 0 with the failure noted.
uint32_t numberOf(const std::string& text, const std::string& what, Outcome& outcome)
{
    if (const std::optional<uint32_t> n = number(text))
        return *n;
    outcome.fail(HinfResult::BadData, what + ": \"" + text + "\" is no number");
    return 0;
}

// HKR lines: root, subkey, value name, type flags, data.
void addRegistry(const InfFile& inf, const std::string& sectionName, const QString& serviceKey, Outcome& outcome)
{
    for (const InfFile::Line& line : inf.section(sectionName)) {
        const auto& f = line.fields;
        if (f.size() < 3 || !same(f[0], "HKR"))
            continue;
        const QString key = f[1].empty() ? serviceKey : serviceKey + "\\" + q(f[1]);
        const std::optional<uint32_t> flags = f.size() > 3 ? number(f[3]) : 0u;
        const std::string data = f.size() > 4 ? f[4] : std::string();
        const std::optional<uint32_t> dword = number(data);
        const auto type = flags.value_or(0) & 0xFFFF0001u;
        if (!flags || (type == 0x00010001u && !dword)) {
            outcome.fail(HinfResult::BadData, sectionName + ": " + f[2] + ": \"" + (flags ? data : f[3]) + "\" is no number");
            continue;
        }
        QString error;
        bool written = false;
        if (type == 0x00010001u) {
            written = Registry::writeDword(RegistryRoot::LocalMachine, key, q(f[2]), *dword, &error);
        } else if (type == 0x00020000u) {
            written = Registry::writeExpandString(RegistryRoot::LocalMachine, key, q(f[2]), q(data), &error);
        } else if (type == 0x00010000u) {
            QStringList list;
            for (size_t i = 4; i < f.size(); ++i)
                list << q(f[i]);
            written = Registry::writeMultiString(RegistryRoot::LocalMachine, key, q(f[2]), list, &error);
        } else {
            written = Registry::writeString(RegistryRoot::LocalMachine, key, q(f[2]), q(data), &error);
        }
        if (!written)
            outcome.fail(HinfResult::Failed, sectionName + ": " + f[2] + ": " + error.toStdString());
    }
}

void addService(ServiceManager& services, const InfFile& inf, const std::vector<std::string>& fields, Outcome& outcome)
{
    if (fields.size() < 3 || fields[0].empty())
        return;
    const std::string section = fields[2];
    ServiceConfig config;
    config.name = fields[0];
    config.displayName = inf.value(section, "DisplayName");
    // A service with a setting that is no number is not made at all.
    Outcome numbers;
    config.type = numberOf(inf.value(section, "ServiceType"), section + ": ServiceType", numbers);
    config.startType = numberOf(inf.value(section, "StartType"), section + ": StartType", numbers);
    config.errorControl = numberOf(inf.value(section, "ErrorControl"), section + ": ErrorControl", numbers);
    if (numbers.result != HinfResult::Done) {
        outcome.fail(numbers.result, numbers.error);
        return;
    }
    config.imagePath = inf.value(section, "ServiceBinary");
    const uint32_t created = services.createService(config);
    if (created != 0 && created != svcerr::Exists) {
        outcome.fail(HinfResult::Failed, "service " + config.name + ": " + std::to_string(created));
        return;
    }
    // An existing service takes the INF's settings, as the setup service does.
    const QString key = q(ServiceManager::serviceKey(config.name));
    const auto root = RegistryRoot::LocalMachine;
    QString error;
    const bool written = Registry::edit(root, [&](RegistryHive& hive) {
        hive.writeDword(key, "Type", config.type);
        hive.writeDword(key, "Start", config.startType);
        hive.writeDword(key, "ErrorControl", config.errorControl);
        hive.writeExpandString(key, "ImagePath", q(config.imagePath));
        hive.writeString(key, "DisplayName", q(config.displayName));
        const std::string description = inf.value(section, "Description");
        if (!description.empty())
            hive.writeString(key, "Description", q(description));
        const std::string group = inf.value(section, "LoadOrderGroup");
        if (!group.empty())
            hive.writeString(key, "Group", q(group));
        for (const InfFile::Line& line : inf.section(section))
            if (same(line.key, "Dependencies")) {
                QStringList list;
                for (const std::string& f : line.fields)
                    list << q(f);
                hive.writeMultiString(key, "DependOnService", list);
            }
        return true;
    }, &error);
    if (!written) {
        outcome.fail(HinfResult::Failed, "service " + config.name + ": " + error.toStdString());
        return;
    }
    for (const InfFile::Line& line : inf.section(section))
        if (same(line.key, "AddReg"))
            for (const std::string& f : line.fields)
                addRegistry(inf, f, key, outcome);
}

void deleteService(ServiceManager& services, const std::vector<std::string>& fields, Outcome& outcome)
{
    if (fields.empty() || fields[0].empty())
        return;
    const uint32_t flags = fields.size() > 1 ? numberOf(fields[1], "DelService " + fields[0], outcome) : 0;
    // A service that does not stop is still marked for deletion: it goes once it has stopped.
    if (flags & 0x200) // SPSVCINST_STOPSERVICE
        (void)services.stopService(fields[0], nullptr);
    const uint32_t deleted = services.deleteService(fields[0]);
    if (deleted != 0 && deleted != svcerr::DoesNotExist && deleted != svcerr::MarkedForDelete)
        outcome.fail(HinfResult::Failed, "service " + fields[0] + ": " + std::to_string(deleted));
}

} // namespace

HinfResult RunHinfSection(const char* commandLine, std::string* error)
{
    std::istringstream words(commandLine ? commandLine : "");
    std::string section, flags, path;
    words >> section >> flags;
    std::getline(words, path);
    while (!path.empty() && path.front() == ' ')
        path.erase(0, 1);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    InfFile inf;
    inf.setDirectory(10, "\\SystemRoot");
    inf.setDirectory(11, "\\SystemRoot\\System32");
    inf.setDirectory(12, "\\SystemRoot\\System32\\drivers");
    Outcome outcome;
    if (section.empty())
        outcome.fail(HinfResult::BadCommand, "no section in \"" + std::string(commandLine ? commandLine : "") + "\"");
    else if (std::string why; !inf.load(path, &why))
        outcome.fail(HinfResult::NoInf, why);
    else if (!inf.hasSection(section))
        outcome.fail(HinfResult::BadData, path + ": no section [" + section + "]");
    if (outcome.result != HinfResult::Done) {
        if (error)
            *error = outcome.error;
        return outcome.result;
    }
    const std::string folder = fs::path(path).parent_path().string();
    const std::string infFolder = folder.empty() ? "." : folder;
    for (const InfFile::Line& line : inf.section(section)) {
        if (same(line.key, "CopyFiles") || same(line.key, "DelFiles"))
            for (const std::string& entry : line.fields)
                copyFiles(inf, infFolder, entry, same(line.key, "DelFiles"), outcome);
    }
    ServiceManager services;
    for (const InfFile::Line& line : inf.section(section + ".Services")) {
        if (same(line.key, "AddService"))
            addService(services, inf, line.fields, outcome);
        else if (same(line.key, "DelService"))
            deleteService(services, line.fields, outcome);
    }
    if (error)
        *error = outcome.error;
    return outcome.result;
}

void InstallHinfSection(void*, void*, const char* commandLine, int)
{
    // Its failures went to standard error as they happened.
    (void)RunHinfSection(commandLine, nullptr);
}

} // namespace vmq
