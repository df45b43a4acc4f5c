/*
 * Simulates card readers as folders on disk and keeps, for this process, a table of open readers
 * and their card connections. A reader is a folder under the readers directory. It is busy while a
 * file named busy exists in it, and it holds a card while its entry named card resolves to a
 * regular file. openReader hands out a reader handle, and connect records the card file found at
 * that moment. attach turns the reader handle into a card handle, and each card-level call reloads
 * the card file under the file's lock. Every call that reads or changes the handle table takes
 * g_lock first.
 */
#include "SimReaders.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace bcsim {

namespace {

// An unset variable reads as empty, so callers treat unset and set-to-empty alike.
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool isDir(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A symbolic link to a regular file counts as a file; a dangling link does not.
bool isFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Only the first line is returned; a missing file gives an empty string because getline on a
// failed stream leaves the line empty.
std::string readLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Keeps a name to one path component, so SimPaths::reader(name) stays inside the readers folder;
// the limit of 255 characters matches what copyName can return with its terminator.
bool validName(const std::string& name)
{
    return !name.empty() && name.size() < 256 && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// attached records that a card handle was handed out. connected and cardFile record the card file
// seen at connect, keys holds the keys given by setKey by number, and conn is the session state
// that runCommand carries from one command to the next.
struct Reader {
    std::string name;
    bool attached = false;
    bool connected = false;
    std::string cardFile;
    std::map<int, std::string> keys;
    Connection conn;
};

std::mutex g_lock;
std::map<uint32_t, Reader> g_readers;
// Handles only ever grow and are never reused in a process, so a closed handle keeps answering
// kBadHandle.
uint32_t g_nextHandle = 0x100;
// A card handle is its reader handle with this bit set: reader 0x100 gives card 0x40000100, and
// masking the bit off finds the reader again.
constexpr uint32_t kCardHandleBit = 0x40000000;

Reader* readerFor(uint32_t handle)
{
    auto it = g_readers.find(handle);
    return it == g_readers.end() ? nullptr : &it->second;
}

// The connected card of `card`, still in its reader; a changed or missing card ends the connection.
Reader* connectedCard(uint32_t card, int32_t& result)
{
    Reader* r = (card & kCardHandleBit) ? readerFor(card & ~kCardHandleBit) : nullptr;
    if (!r || !r->attached) {
        result = kBadHandle;
        return nullptr;
    }
    std::string file;
    // Comparing resolved paths catches a card swapped while connected. If the card entry now
    // resolves to another file, connected is cleared and every card call fails with kNoCard until
    // connect runs again.
    if (!r->connected || readerState(r->name, &file) != kOk || file != r->cardFile) {
        r->connected = false;
        result = kNoCard;
        return nullptr;
    }
    result = kOk;
    return r;
}

} // namespace

std::string SimPaths::root()
{
    // VMQ_SYSTEM_ROOT wins. Otherwise root, or any user once the system folder exists, uses the
    // system folder, and everyone else uses the per-user data folder: XDG_DATA_HOME, else HOME
    // plus /.local/share, else / plus /.local/share.
    std::string r = env("VMQ_SYSTEM_ROOT");
    if (r.empty()) {
        if (::geteuid() == 0 || isDir("/var/lib/vmquor"))
            r = "/var/lib/vmquor";
        else {
            std::string data = env("XDG_DATA_HOME");
            if (data.empty())
                data = (env("HOME").empty() ? std::string("/") : env("HOME")) + "/.local/share";
            r = data + "/vmquor-system";
        }
    }
    return r + "/basiccard";
}
std::string SimPaths::readers() { return root() + "/readers"; }
std::string SimPaths::cards() { return root() + "/cards"; }
std::string SimPaths::reader(const std::string& name) { return readers() + "/" + name; }
std::string SimPaths::defaultReaderFile() { return root() + "/default-reader"; }
std::string SimPaths::selectReaderFile() { return root() + "/select-reader"; }

bool SimPaths::ensure()
{
    // Parents are created before children. A mkdir failure is tolerated when the folder exists
    // afterwards, as when another process created it at the same moment.
    for (const std::string& dir : { root(), readers(), cards() }) {
        if (!isDir(dir) && ::mkdir(dir.c_str(), 0700) != 0 && !isDir(dir))
            return false;
    }
    return true;
}

std::vector<std::string> readerNames()
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(SimPaths::readers().c_str());
    if (!dir)
        return names;
    // readdir also yields "." and "..", which validName drops; entries that are not folders are
    // skipped too.
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (validName(name) && isDir(SimPaths::reader(name)))
            names.push_back(name);
    }
    ::closedir(dir);
    // Sorted, so the order, and with it the count, is stable between calls while the folders stay
    // unchanged.
    std::sort(names.begin(), names.end());
    return names;
}

std::string defaultReader()
{
    // Empty when the file is missing or names a reader whose folder no longer exists.
    const std::string name = readLine(SimPaths::defaultReaderFile());
    return validName(name) && isDir(SimPaths::reader(name)) ? name : std::string();
}

bool setDefaultReader(const std::string& name)
{
    // An empty name succeeds without changing the stored default.
    if (name.empty())
        return true;
    if (!validName(name) || !isDir(SimPaths::reader(name)) || !SimPaths::ensure())
        return false;
    // The name is written to a temporary file and renamed over the old one, so a reader of the
    // file sees either the old name or the new one. On a write failure the old default stays in
    // place.
    const std::string temp = SimPaths::defaultReaderFile() + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << name << "\n";
        if (!out)
            return false;
    }
    ::chmod(temp.c_str(), 0600);
    return ::rename(temp.c_str(), SimPaths::defaultReaderFile().c_str()) == 0;
}

int32_t readerState(const std::string& name, std::string* cardFile)
{
    if (!validName(name) || !isDir(SimPaths::reader(name)))
        return kNoReader;
    const std::string dir = SimPaths::reader(name);
    // A busy marker takes precedence over a present card.
    if (::access((dir + "/busy").c_str(), F_OK) == 0)
        return kReaderBusy;
    // realpath resolves every link, so cardFile is the canonical path that connectedCard later
    // compares; a dangling link gives kNoCard.
    char* real = ::realpath((dir + "/card").c_str(), nullptr);
    if (!real)
        return kNoCard;
    std::string path(real);
    std::free(real);
    if (!isFile(path))
        return kNoCard;
    if (cardFile)
        *cardFile = path;
    return kOk;
}

int32_t openReader(const std::string& name, uint32_t& handle)
{
    std::lock_guard<std::mutex> lock(g_lock);
    // An empty name means the default reader; with no default set, chosen is empty and the result
    // is kNoReader. Whether a card is present is not checked here.
    const std::string chosen = name.empty() ? defaultReader() : name;
    if (!validName(chosen) || !isDir(SimPaths::reader(chosen)))
        return kNoReader;
    handle = g_nextHandle++;
    g_readers[handle].name = chosen;
    return kOk;
}

int32_t closeReader(uint32_t handle)
{
    std::lock_guard<std::mutex> lock(g_lock);
    // erase returns the number of entries removed, so an unknown or already closed handle gives
    // kBadHandle.
    return g_readers.erase(handle) ? kOk : kBadHandle;
}

int32_t waitCard(uint32_t handle)
{
    std::lock_guard<std::mutex> lock(g_lock);
    Reader* r = readerFor(handle);
    // The current state is reported at once, without waiting.
    return r ? readerState(r->name) : kBadHandle;
}

int32_t connect(uint32_t handle, unsigned char* atr)
{
    std::lock_guard<std::mutex> lock(g_lock);
    Reader* r = readerFor(handle);
    if (!r)
        return kBadHandle;
    std::string file;
    const int32_t state = readerState(r->name, &file);
    if (state != kOk)
        return state;
    // Connecting again starts a fresh session: keys and conn are cleared, so setKey and
    // startEncryption must be repeated after it.
    r->connected = true;
    r->cardFile = file;
    r->keys.clear();
    r->conn.reset();
    // An answer to reset of at most 33 bytes, as a card gives it.
    static const unsigned char kAtr[] = { 0x3B, 0xEF, 0x00, 0xFF, 0x81, 0x31, 0x50, 0x45, 0x65, 0x63, 'V', 'M', 'Q', 'S', 'I', 'M' };
    // The caller's buffer must have room for all 16 bytes of kAtr.
    if (atr)
        std::copy(std::begin(kAtr), std::end(kAtr), atr);
    return kOk;
}

int32_t disconnect(uint32_t handle)
{
    std::lock_guard<std::mutex> lock(g_lock);
    Reader* r = readerFor(handle);
    if (!r)
        return kBadHandle;
    if (!r->connected)
        return kNoCard;
    // attached is left as it was, so the card handle works again after a later connect.
    r->connected = false;
    r->keys.clear();
    r->conn.reset();
    return kOk;
}

int32_t attach(uint32_t reader, uint32_t& card)
{
    std::lock_guard<std::mutex> lock(g_lock);
    Reader* r = readerFor(reader);
    if (!r)
        return kBadHandle;
    // No connection is needed here; attaching twice gives the same card handle.
    r->attached = true;
    card = reader | kCardHandleBit;
    return kOk;
}

int32_t detach(uint32_t card)
{
    std::lock_guard<std::mutex> lock(g_lock);
    Reader* r = (card & kCardHandleBit) ? readerFor(card & ~kCardHandleBit) : nullptr;
    if (!r || !r->attached)
        return kBadHandle;
    // The reader stays open and connected.
    r->attached = false;
    return kOk;
}

int32_t setKey(uint32_t card, int number, const std::string& key)
{
    std::lock_guard<std::mutex> lock(g_lock);
    Reader* r = (card & kCardHandleBit) ? readerFor(card & ~kCardHandleBit) : nullptr;
    if (!r || !r->attached)
        return kBadHandle;
    // Keys are 1 to 32 bytes, and setting a number again replaces its key. They live only in
    // memory until connect or disconnect clears them.
    if (key.empty() || key.size() > 32)
        return kBadParameter;
    r->keys[number] = key;
    return kOk;
}

// Runs `use` on the connected card's state, read under the card's lock (the caller holds g_lock).
template <class Use>
int32_t withCardState(uint32_t card, Use&& use)
{
    int32_t result = kOk;
    Reader* r = connectedCard(card, result);
    if (!r)
        return result;
    // The card file's lock is held for the whole of use, so a command's load and its save form one
    // step for other processes. The lock is always taken after g_lock.
    CardLock held(r->cardFile);
    CardState state;
    // A card file that cannot be read is reported as no card.
    if (!loadCard(r->cardFile, state))
        return kNoCard;
    return use(*r, state);
}

int32_t applicationId(uint32_t card, uint16_t& sw, std::string& id)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return withCardState(card, [&](Reader&, CardState& state) {
        id = state.applicationId;
        sw = 0x9000;
        return kOk;
    });
}

int32_t startEncryption(uint32_t card, uint16_t& sw, int algorithm, int keyNumber)
{
    std::lock_guard<std::mutex> lock(g_lock);
    int32_t result = kOk;
    Reader* r = connectedCard(card, result);
    if (!r)
        return result;
    // The checks run in a fixed order: channel already open (66C0), algorithm other than 49
    // (6615), no key under that number (6611), then the key against the card's channel key (66C3).
    if (r->conn.channel) {
        sw = 0x66C0;
        return kCardStatus;
    }
    if (algorithm != 49) {
        sw = 0x6615;
        return kCardStatus;
    }
    auto key = r->keys.find(keyNumber);
    if (key == r->keys.end()) {
        sw = 0x6611;
        return kCardStatus;
    }
    CardLock held(r->cardFile);
    CardState state;
    if (!loadCard(r->cardFile, state))
        return kNoCard;
    // A card with no channel key refuses every key.
    if (state.channelKey.empty() || key->second != state.channelKey) {
        sw = 0x66C3;
        return kCardStatus;
    }
    r->conn.channel = true;
    sw = 0x9000;
    return kOk;
}

int32_t endEncryption(uint32_t card, uint16_t& sw)
{
    std::lock_guard<std::mutex> lock(g_lock);
    int32_t result = kOk;
    Reader* r = connectedCard(card, result);
    if (!r)
        return result;
    // Only the session flag changes; the card file is not read.
    if (!r->conn.channel) {
        sw = 0x66C1;
        return kCardStatus;
    }
    r->conn.channel = false;
    sw = 0x9000;
    return kOk;
}

int32_t transaction(uint32_t card, int cla, int ins, std::vector<Param>& params, uint16_t& sw)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return withCardState(card, [&](Reader& r, CardState& state) -> int32_t {
        bool changed = false;
        sw = runCommand(state, r.conn, cla, ins, params, changed);
        // Only a changed state is saved, while the card lock is still held. If the save fails, the
        // status becomes 6581 even though the command ran in memory.
        if (changed && !saveCard(r.cardFile, state)) {
            sw = 0x6581;
            return kCardStatus;
        }
        // 90xx and 61xx count as success: 0x6110 >> 8 is 0x61, giving kOk, while 0x6581 gives
        // kCardStatus.
        return (sw >> 8) == 0x90 || (sw >> 8) == 0x61 ? kOk : kCardStatus;
    });
}

} // namespace bcsim
