/*
 * Reads engine settings from an INI file in the engine folder, parsing it again on every call so
 * that edits take effect without a restart, except the AES-NI switch, which is fixed for the
 * process at its first use. Each number falls back to its default when missing, unparsable or out
 * of range. storeAesNiSetting rewrites only that switch, keeping the other lines, and replaces the
 * file as a whole.
 */
#include "EngineSettings.h"

#include "ResultCodes.h"
#include "contracts/AtomicFile.h"
#include "SystemPaths.h"

#include <cpuid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace vmqe {

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    // Any byte up to a space, control characters included, counts as white space.
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ')
        ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ')
        --b;
    return s.substr(a, b - a);
}

// "section/key" (lower case) -> value; the first occurrence wins.
std::map<std::string, std::string> readIni()
{
    std::map<std::string, std::string> values;
    std::ifstream in(EngineSettings::filePath());
    std::string line, section;
    while (std::getline(in, line)) {
        // Text after ';' is dropped anywhere on the line, values included.
        line = trim(line.substr(0, line.find(';')));
        if (line.empty())
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = lower(trim(line.substr(1, line.size() - 2)));
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // Keys before any section header get an empty section, as "/key"; emplace keeps the first
        // value of a repeated key.
        values.emplace(section + "/" + lower(trim(line.substr(0, eq))), trim(line.substr(eq + 1)));
    }
    return values;
}

uint32_t number(const std::map<std::string, std::string>& v, const std::string& key, uint32_t def)
{
    auto it = v.find(key);
    if (it == v.end())
        return def;
    char* end = nullptr;
    unsigned long n = std::strtoul(it->second.c_str(), &end, 10);
    // Only a whole decimal number counts: "12ms" or an empty value gives the default.
    return (end && *end == '\0' && !it->second.empty()) ? uint32_t(n) : def;
}

int writeWhole(const std::string& path, const std::string& text)
{
    // Makes the root folder and the file's own folder, one level each; access and read-only errors
    // of the replacement become AccessDenied, any other failure OsError.
    std::string dir = path.substr(0, path.rfind('/'));
    ::mkdir(SystemPaths::root().c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    vmq::contracts::AtomicReplacement file(path, 0644);
    if (file.write(text) && file.commit())
        return rc::Ok;
    const int err = file.errorNumber();
    return (err == EACCES || err == EPERM || err == EROFS) ? rc::AccessDenied : rc::OsError;
}

} // namespace

uint32_t EngineSettings::driverVersion()
{
    return number(readIni(), "driver/version", 0x0801);
}

uint32_t EngineSettings::requestTimeoutMs()
{
    const uint32_t ms = number(readIni(), "driver/requesttimeoutms", 5000);
    // Out of range falls back rather than clamps: 0 or 90000 both give 5000.
    return ms == 0 || ms > 60000 ? 5000 : ms;
}

int EngineSettings::progressAnswerSeconds()
{
    // Clamped rather than reset: 0 gives 1 and 45 gives 30.
    return static_cast<int>(std::clamp<uint32_t>(number(readIni(), "driver/progressanswerseconds", 30), 1, 30));
}

uint32_t EngineSettings::retryBudgetMs()
{
    const uint32_t ms = number(readIni(), "driver/retrybudgetms", 10000);
    return ms == 0 || ms > 60000 ? 10000 : ms;
}

int EngineSettings::drivesPerUser()
{
    const uint32_t n = number(readIni(), "driver/drivesperuser", 8);
    return n == 0 || n > 26 ? 8 : static_cast<int>(n);
}

bool EngineSettings::machineDevicesShown()
{
    return number(readIni(), "disks/machinedevices", 1) != 0;
}

bool KdfParams::plausible() const
{
    if (kind == Pbkdf2Sha512)
        return p1 >= 1000 && p1 <= kMaxPbkdf2Iterations && p2 == 0 && p3 == 0;
    if (kind == Scrypt) {
        if (p1 < 10 || p1 > 24 || p2 < 1 || p2 > 32 || p3 < 1 || p3 > kMaxScryptP)
            return false;
        // Estimated scrypt memory, 128·N·r·p bytes with N = 2^p1: the defaults 16, 8 and 1 give
        // 128·65536·8 = 67,108,864 bytes, 64 MiB.
        uint64_t work = 128ull * (1ull << p1) * p2 * p3;
        return work <= kMaxScryptWork;
    }
    return false;
}

std::string EngineSettings::filePath() { return SystemPaths::engineDir() + "/engine.ini"; }

KdfParams EngineSettings::defaultKdf()
{
    auto v = readIni();
    KdfParams k;
    auto kind = v.find("kdf/kind");
    // Any kind but "pbkdf2" in any case, a missing one included, selects scrypt.
    if (kind != v.end() && lower(kind->second) == "pbkdf2") {
        k.kind = KdfParams::Pbkdf2Sha512;
        k.p1 = number(v, "kdf/pbkdf2iterations", 600000);
        k.p2 = k.p3 = 0;
    } else {
        k.kind = KdfParams::Scrypt;
        k.p1 = number(v, "kdf/scryptlogn", 16);
        k.p2 = number(v, "kdf/scryptr", 8);
        k.p3 = number(v, "kdf/scryptp", 1);
    }
    // A combination out of bounds is replaced whole by the type's defaults, not corrected field by
    // field.
    if (!k.plausible())
        k = KdfParams{};
    return k;
}

bool EngineSettings::aesNiSettingStored() { return number(readIni(), "aes/useaesni", 1) != 0; }

bool EngineSettings::aesNiSettingInEffect()
{
    static std::once_flag once;
    static bool inEffect = true;
    // Read once per process: a later storeAesNiSetting changes the file but not this answer.
    std::call_once(once, [] { inEffect = aesNiSettingStored(); });
    return inEffect;
}

int EngineSettings::storeAesNiSetting(bool use)
{
    // Serialises writers within this process only.
    static std::mutex writing;
    std::lock_guard<std::mutex> lock(writing);
    // Keep every other line of the file; only the switch changes.
    std::ifstream in(filePath());
    std::stringstream out;
    std::string line, section;
    bool written = false;
    while (std::getline(in, line)) {
        std::string t = trim(line);
        if (!t.empty() && t.front() == '[') {
            // At the next header after the aes section, a switch that section lacked is inserted,
            // so it stays inside it.
            if (section == "aes" && !written) {
                out << "UseAesNi=" << (use ? 1 : 0) << "\n";
                written = true;
            }
            section = lower(trim(t.substr(1, t.find(']') - 1)));
        } else if (section == "aes" && lower(trim(t.substr(0, t.find('=')))) == "useaesni") {
            if (!written)
                out << "UseAesNi=" << (use ? 1 : 0) << "\n";
            written = true;
            continue;
        }
        out << line << "\n";
    }
    // If the file ended inside the aes section the switch is appended there; otherwise a new [AES]
    // section is added at the end.
    if (!written) {
        if (section != "aes")
            out << "[AES]\n";
        out << "UseAesNi=" << (use ? 1 : 0) << "\n";
    }
    return writeWhole(filePath(), out.str());
}

bool EngineSettings::aesNiHardwarePresent()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    // CPUID leaf 1 reports the AES instructions in an ECX bit.
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    return (c & bit_AES) != 0;
}

bool EngineSettings::aesNiUsableInProcess()
{
    if (!aesNiHardwarePresent())
        return false;
    // OpenSSL reads this mask once at load; "~0x200000000000000" and the like clear the AES bit (57).
    const char* cap = std::getenv("OPENSSL_ia32cap");
    if (!cap || !*cap)
        return true;
    bool negate = cap[0] == '~';
    // Base 0 reads hex with 0x or decimal and stops at the first other character; unreadable text
    // gives mask 0, turning AES off unless negated.
    unsigned long long mask = std::strtoull(cap + (negate ? 1 : 0), nullptr, 0);
    bool aesBit = (mask >> 57) & 1;
    return negate ? !aesBit : aesBit;
}

} // namespace vmqe
