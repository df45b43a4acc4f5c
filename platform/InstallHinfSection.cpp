#include "platform/InstallHinfSection.h"

#include "platform/InfFile.h"
#include "platform/RegistryHive.h"
#include "platform/ServiceManager.h"
#include "platform/SystemRoot.h"

#include <QStringList>

#include <cstdio>
#include <strings.h>
#include <filesystem>
#include <sstream>

namespace vmq {

namespace {

namespace fs = std::filesystem;

bool same(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }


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

std::string destinationOf(const InfFile& inf, const std::string& fileSection)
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

void copyFiles(const InfFile& inf, const std::string& infFolder, const std::string& entry, bool remove)
{
    const std::string destination = destinationOf(inf, entry);
    if (destination.empty())
        return;
    if (!remove)
        SystemRoot::ensureFolder(destination);
    for (const std::string& name : filesOf(inf, entry)) {
        std::error_code ec;
        if (remove) {
            fs::remove(destination + "/" + name, ec);
            continue;
        }
        const std::string target = destination + "/" + name;
        const std::string temporary = target + ".new";
        if (fs::copy_file(infFolder + "/" + name, temporary, fs::copy_options::overwrite_existing, ec))
            fs::rename(temporary, target, ec);
        if (ec)
            std::fprintf(stderr, "InstallHinfSection: %s: %s\n", name.c_str(), ec.message().c_str());
    }
}

QString q(const std::string& s) { return QString::fromStdString(s); }

uint32_t number(const std::string& text) { return static_cast<uint32_t>(std::stoul(text.empty() ? "0" : text, nullptr, 0)); }

// HKR lines: root, subkey, value name, type flags, data.
void addRegistry(const InfFile& inf, const std::string& sectionName, const QString& serviceKey)
{
    for (const InfFile::Line& line : inf.section(sectionName)) {
        const auto& f = line.fields;
        if (f.size() < 3 || !same(f[0], "HKR"))
            continue;
        const QString key = f[1].empty() ? serviceKey : serviceKey + "\\" + q(f[1]);
        const uint32_t flags = f.size() > 3 ? number(f[3]) : 0;
        const std::string data = f.size() > 4 ? f[4] : std::string();
        const auto type = flags & 0xFFFF0001u;
        if (type == 0x00010001u) {
            Registry::writeDword(RegistryRoot::LocalMachine, key, q(f[2]), number(data));
        } else if (type == 0x00020000u) {
            Registry::writeExpandString(RegistryRoot::LocalMachine, key, q(f[2]), q(data));
        } else if (type == 0x00010000u) {
            QStringList list;
            for (size_t i = 4; i < f.size(); ++i)
                list << q(f[i]);
            Registry::writeMultiString(RegistryRoot::LocalMachine, key, q(f[2]), list);
        } else {
            Registry::writeString(RegistryRoot::LocalMachine, key, q(f[2]), q(data));
        }
    }
}

void addService(ServiceManager& services, const InfFile& inf, const std::vector<std::string>& fields)
{
    if (fields.size() < 3 || fields[0].empty())
        return;
    const std::string section = fields[2];
    ServiceConfig config;
    config.name = fields[0];
    config.displayName = inf.value(section, "DisplayName");
    config.type = number(inf.value(section, "ServiceType"));
    config.startType = number(inf.value(section, "StartType"));
    config.errorControl = number(inf.value(section, "ErrorControl"));
    config.imagePath = inf.value(section, "ServiceBinary");
    const uint32_t created = services.createService(config);
    if (created != 0 && created != svcerr::Exists) {
        std::fprintf(stderr, "InstallHinfSection: service %s: %u\n", config.name.c_str(), created);
        return;
    }
    // An existing service takes the INF's settings, as the setup service does.
    const QString key = q(ServiceManager::serviceKey(config.name));
    const auto root = RegistryRoot::LocalMachine;
    Registry::edit(root, [&](RegistryHive& hive) {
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
    });
    for (const InfFile::Line& line : inf.section(section))
        if (same(line.key, "AddReg"))
            for (const std::string& f : line.fields)
                addRegistry(inf, f, key);
}

void deleteService(ServiceManager& services, const std::vector<std::string>& fields)
{
    if (fields.empty() || fields[0].empty())
        return;
    const uint32_t flags = fields.size() > 1 ? number(fields[1]) : 0;
    if (flags & 0x200) // SPSVCINST_STOPSERVICE
        services.stopService(fields[0], nullptr);
    services.deleteService(fields[0]); // a service still stopping goes once it has stopped
}

} // namespace

void InstallHinfSection(void*, void*, const char* commandLine, int)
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
    if (section.empty() || !inf.load(path) || !inf.hasSection(section))
        return;
    const std::string folder = fs::path(path).parent_path().string();
    const std::string infFolder = folder.empty() ? "." : folder;
    for (const InfFile::Line& line : inf.section(section)) {
        if (same(line.key, "CopyFiles") || same(line.key, "DelFiles"))
            for (const std::string& entry : line.fields)
                copyFiles(inf, infFolder, entry, same(line.key, "DelFiles"));
    }
    ServiceManager services;
    for (const InfFile::Line& line : inf.section(section + ".Services")) {
        if (same(line.key, "AddService"))
            addService(services, inf, line.fields);
        else if (same(line.key, "DelService"))
            deleteService(services, line.fields);
    }
}

} // namespace vmq
