/*
 * Keeps certificates of four named stores as files, in a per-user folder and a machine folder.
 * List reads the user's folder and then the machine's into one vector, and Find searches that
 * list. Add and Remove touch only the user's folder. Store names and thumbprints are checked
 * before any path is built from them. Folder names are the store name in upper case, and file
 * names are the thumbprint in lower case.
 */
#include "platform/CertStoreFolder.h"

#include "platform/AtomicFile.h"
#include "platform/SystemRoot.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <unistd.h>

namespace vmq {

namespace {

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Names are sorted so that entries come in a fixed order. A thumbprint already in entries is
// skipped, which is how the user's copy hides the machine's, because List reads the user's folder
// first.
void ReadFolder(const std::string& folder, bool machine, std::vector<CertStoreFolder::Entry>& entries)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // 44 is 40 hex digits plus ".der". Any other name, a ".p12" among them, is passed over
        // here.
        if (name.size() != 44 || name.compare(40, 4, ".der") != 0 || !CertStoreFolder::IsThumbprint(name.substr(0, 40)))
            continue;
        CertStoreFolder::Entry e;
        e.thumbprint = Lower(name.substr(0, 40));
        e.machine = machine;
        // An unreadable .der drops the whole entry, key included.
        if (!AtomicFile::read(folder + "/" + name, e.der))
            continue;
        std::string key;
        // A missing or unreadable .p12 leaves pkcs12 empty, which means no private key.
        if (AtomicFile::read(folder + "/" + name.substr(0, 40) + ".p12", key))
            e.pkcs12 = std::move(key);
        const bool seen = std::any_of(entries.begin(), entries.end(),
            [&](const CertStoreFolder::Entry& other) { return other.thumbprint == e.thumbprint; });
        if (!seen)
            entries.push_back(std::move(e));
    }
}

} // namespace

bool CertStoreFolder::IsStoreName(const std::string& store)
{
    const std::string upper = Upper(store);
    return upper == "MY" || upper == "ROOT" || upper == "CA" || upper == "SPC";
}

bool CertStoreFolder::IsThumbprint(const std::string& text)
{
    return text.size() == 40
        && std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::string CertStoreFolder::UserStoreFolder(const std::string& store)
{
    return SystemRoot::userCertStoresFolder() + "/" + Upper(store);
}

std::string CertStoreFolder::MachineStoreFolder(const std::string& store)
{
    return SystemRoot::machineCertStoresFolder() + "/" + Upper(store);
}

std::vector<CertStoreFolder::Entry> CertStoreFolder::List(const std::string& store)
{
    std::vector<Entry> entries;
    if (!IsStoreName(store))
        return entries;
    ReadFolder(UserStoreFolder(store), false, entries);
    ReadFolder(MachineStoreFolder(store), true, entries);
    return entries;
}

bool CertStoreFolder::Find(const std::string& store, const std::string& thumbprint, Entry& entry)
{
    if (!IsThumbprint(thumbprint))
        return false;
    // Compared in lower case, so a thumbprint given in upper case still matches. Both folders are
    // read again on every call.
    for (Entry& each : List(store))
        if (each.thumbprint == Lower(thumbprint)) {
            entry = std::move(each);
            return true;
        }
    return false;
}

bool CertStoreFolder::Add(const std::string& store, const Entry& entry, std::string* error)
{
    if (!IsStoreName(store) || !IsThumbprint(entry.thumbprint) || entry.der.empty()) {
        if (error)
            *error = "invalid store or certificate";
        return false;
    }
    const std::string folder = UserStoreFolder(store);
    if (!SystemRoot::ensureFolder(folder, 0700)) {
        if (error)
            *error = "cannot create " + folder;
        return false;
    }
    const std::string base = folder + "/" + Lower(entry.thumbprint);
    // The key is written before the certificate. If the key write fails, no new .der is written,
    // so the certificate is not listed without its key.
    if (!entry.pkcs12.empty() && !AtomicFile::write(base + ".p12", entry.pkcs12, error, 0600))
        return false;
    return AtomicFile::write(base + ".der", entry.der, error, 0600);
}

bool CertStoreFolder::Remove(const std::string& store, const std::string& thumbprint)
{
    if (!IsStoreName(store) || !IsThumbprint(thumbprint))
        return false;
    const std::string base = UserStoreFolder(store) + "/" + Lower(thumbprint);
    ::unlink((base + ".p12").c_str());
    // The key's removal result is ignored, since a certificate may have no key. Success means the
    // .der was removed. Machine entries are never removed here.
    return ::unlink((base + ".der").c_str()) == 0;
}

} // namespace vmq
