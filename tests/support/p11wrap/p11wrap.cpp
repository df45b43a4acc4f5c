// A PKCS#11 module that forwards every call to a real provider (SoftHSM2 unless P11WRAP_TARGET
// names another) and adds what hardware tokens have, driven by files in
// $VMQ_SYSTEM_ROOT/p11wrap/:
//   <slot>.present   the token in that slot (the id the caller sees) is inserted
//   pinpad           the slot has a PIN pad; a login without a PIN uses the file's content
//   norandom         the token has no random source
//   highslot         every slot id is moved above 2^32 (set before C_Initialize)
//   initialize.log   one line per successful C_Initialize
//   wait.log         one line per C_WaitForSlotEvent that blocks, written as it starts to wait
// A pulled token drops CKF_TOKEN_PRESENT, refuses new sessions with CKR_TOKEN_NOT_PRESENT and
// fails its open sessions with CKR_DEVICE_REMOVED. C_WaitForSlotEvent reports each change of
// presence, blocking or not; C_Finalize releases a blocked caller with
// CKR_CRYPTOKI_NOT_INITIALIZED.

#include <p11-kit/pkcs11.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// With highslot, outer ids are inner + 2^32. For example, inner 3 becomes 4294967299, which needs
// more than 32 bits.
constexpr CK_SLOT_ID kHighOffset = CK_SLOT_ID(1) << 32;

// g_real is the provider's own table, set once by Bind. g_list is its copy with the wrapped
// entries replaced, and it is what callers get.
CK_FUNCTION_LIST* g_real = nullptr;
CK_FUNCTION_LIST g_list;
// g_mutex guards the sessions, the reported presence, the inner slots and the initialized flag.
// g_changed wakes a blocked C_WaitForSlotEvent.
std::mutex g_mutex;
std::condition_variable g_changed;
bool g_initialized = false;
bool g_high = false;
// The provider's slots as seen at C_Initialize. W_GetSlotList lists only these.
std::vector<CK_SLOT_ID> g_innerSlots;
std::map<CK_SLOT_ID, bool> g_reported; // outer id -> presence last reported by events
std::map<CK_SESSION_HANDLE, CK_SLOT_ID> g_sessions; // session -> outer id

std::string Folder()
{
    const char* root = std::getenv("VMQ_SYSTEM_ROOT");
    // Without VMQ_SYSTEM_ROOT the files are looked for in /tmp/p11wrap/. The trailing slash lets
    // callers append a file name.
    return std::string(root ? root : "/tmp") + "/p11wrap/";
}

bool Exists(const std::string& path)
{
    struct stat st;
    // A successful stat counts as present, whatever kind of file it is.
    return ::stat(path.c_str(), &st) == 0;
}

// Switches are looked up on every call, so a test can flip one by creating or removing its file
// while sessions are open.
bool Switch(const char* name) { return Exists(Folder() + name); }

CK_SLOT_ID Outer(CK_SLOT_ID inner) { return g_high ? inner + kHighOffset : inner; }

// False for an id the caller cannot have got from us.
bool Inner(CK_SLOT_ID outer, CK_SLOT_ID& inner)
{
    // In high mode any id below 2^32 is rejected. Otherwise every id passes through unchanged and
    // the provider judges it.
    if (g_high) {
        if (outer < kHighOffset)
            return false;
        inner = outer - kHighOffset;
    } else {
        inner = outer;
    }
    return true;
}

// Presence is keyed by the outer id: in high mode inner slot 0 looks for "4294967296.present".
bool Present(CK_SLOT_ID outer) { return Exists(Folder() + std::to_string(outer) + ".present"); }

// The outer slot of a session; false for an unknown session.
bool SessionSlot(CK_SESSION_HANDLE session, CK_SLOT_ID& outer)
{
    // This takes g_mutex itself, so callers must not already hold it, since std::mutex is not
    // recursive.
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_sessions.find(session);
    if (it == g_sessions.end())
        return false;
    outer = it->second;
    return true;
}

// CKR_OK when the session's token is still inserted.
CK_RV SessionAlive(CK_SESSION_HANDLE session)
{
    CK_SLOT_ID outer;
    // An unknown session counts as alive, so the provider answers for it with its own error.
    if (SessionSlot(session, outer) && !Present(outer))
        return CKR_DEVICE_REMOVED;
    return CKR_OK;
}

CK_RV W_Initialize(void* args)
{
    const CK_RV rv = g_real->C_Initialize(args);
    // If the provider fails, the wrapper's state stays as it was.
    if (rv != CKR_OK)
        return rv;
    CK_ULONG count = 0;
    std::vector<CK_SLOT_ID> slots;
    // This uses the two-call pattern: first the count, then the ids. If the second call fails the
    // list is emptied, and initialization still succeeds with no slots.
    if (g_real->C_GetSlotList(CK_FALSE, nullptr, &count) == CKR_OK) {
        slots.resize(count);
        if (g_real->C_GetSlotList(CK_FALSE, slots.data(), &count) == CKR_OK)
            slots.resize(count);
        else
            slots.clear();
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_initialized = true;
    // highslot is read only here, so changing it takes effect at the next C_Initialize.
    g_high = Switch("highslot");
    g_innerSlots = slots;
    g_reported.clear();
    // Presence at initialization becomes the baseline, so C_WaitForSlotEvent reports only changes
    // made after it.
    for (CK_SLOT_ID inner : slots)
        g_reported[Outer(inner)] = Present(Outer(inner));
    // A line is appended for every successful call, which lets a test count initializations.
    std::ofstream(Folder() + "initialize.log", std::ios::app) << "C_Initialize\n";
    return CKR_OK;
}

CK_RV W_Finalize(void* reserved)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The flag is cleared before notify_all, so a woken waiter sees it and returns
        // CKR_CRYPTOKI_NOT_INITIALIZED. Dropped sessions no longer get the removal check.
        g_initialized = false;
        g_sessions.clear();
    }
    g_changed.notify_all();
    // The provider is finalized only after the wrapper's state is reset and waiters are woken.
    return g_real->C_Finalize(reserved);
}

CK_RV W_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID* list, CK_ULONG* count)
{
    if (!count)
        return CKR_ARGUMENTS_BAD;
    std::vector<CK_SLOT_ID> slots;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_initialized)
            return CKR_CRYPTOKI_NOT_INITIALIZED;
        // With tokenPresent set, only slots whose .present file exists are listed, as outer ids.
        for (CK_SLOT_ID inner : g_innerSlots)
            if (!tokenPresent || Present(Outer(inner)))
                slots.push_back(Outer(inner));
    }
    // A null list is a size query: only the count is returned.
    if (!list) {
        *count = slots.size();
        return CKR_OK;
    }
    // For example, three slots and *count 2 leave *count at 3 and return CKR_BUFFER_TOO_SMALL,
    // with nothing copied.
    if (*count < slots.size()) {
        *count = slots.size();
        return CKR_BUFFER_TOO_SMALL;
    }
    std::copy(slots.begin(), slots.end(), list);
    *count = slots.size();
    return CKR_OK;
}

CK_RV W_GetSlotInfo(CK_SLOT_ID outer, CK_SLOT_INFO* info)
{
    CK_SLOT_ID inner;
    if (!Inner(outer, inner))
        return CKR_SLOT_ID_INVALID;
    const CK_RV rv = g_real->C_GetSlotInfo(inner, info);
    if (rv == CKR_OK) {
        // Every slot is reported as a removable hardware slot, and the presence flag comes from
        // the file rather than the provider.
        info->flags |= CKF_REMOVABLE_DEVICE | CKF_HW_SLOT;
        if (Present(outer))
            info->flags |= CKF_TOKEN_PRESENT;
        else
            info->flags &= ~CK_FLAGS(CKF_TOKEN_PRESENT);
    }
    return rv;
}

CK_RV W_GetTokenInfo(CK_SLOT_ID outer, CK_TOKEN_INFO* info)
{
    CK_SLOT_ID inner;
    if (!Inner(outer, inner))
        return CKR_SLOT_ID_INVALID;
    // An absent token is refused before the provider is asked.
    if (!Present(outer))
        return CKR_TOKEN_NOT_PRESENT;
    const CK_RV rv = g_real->C_GetTokenInfo(inner, info);
    // The pinpad switch adds CKF_PROTECTED_AUTHENTICATION_PATH to what the provider reports.
    if (rv == CKR_OK && Switch("pinpad"))
        info->flags |= CKF_PROTECTED_AUTHENTICATION_PATH;
    return rv;
}

CK_RV W_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID* slot, void* reserved)
{
    (void)reserved;
    if (!slot)
        return CKR_ARGUMENTS_BAD;
    // A unique_lock is needed because wait_for releases the mutex while it sleeps.
    std::unique_lock<std::mutex> lock(g_mutex);
    bool waiting = false;
    for (;;) {
        if (!g_initialized)
            return CKR_CRYPTOKI_NOT_INITIALIZED;
        // Slots are scanned in id order. The first slot whose presence differs from the baseline
        // updates the baseline and is returned, so each call reports one slot and the next call
        // finds the next change.
        for (auto& [outer, present] : g_reported) {
            const bool now = Present(outer);
            if (now != present) {
                present = now;
                *slot = outer;
                return CKR_OK;
            }
        }
        // With CKF_DONT_BLOCK and no change, the call returns at once with CKR_NO_EVENT.
        if (flags & CKF_DONT_BLOCK)
            return CKR_NO_EVENT;
        // The log line is written once per blocking call, when it first starts to wait.
        if (!waiting) {
            waiting = true;
            std::ofstream(Folder() + "wait.log", std::ios::app) << "C_WaitForSlotEvent\n";
        }
        // Nothing signals a file change, so a 20 ms timeout makes the loop poll presence. Only
        // W_Finalize notifies.
        g_changed.wait_for(lock, std::chrono::milliseconds(20));
    }
}

CK_RV W_OpenSession(CK_SLOT_ID outer, CK_FLAGS flags, void* application, CK_NOTIFY notify, CK_SESSION_HANDLE* session)
{
    CK_SLOT_ID inner;
    if (!Inner(outer, inner))
        return CKR_SLOT_ID_INVALID;
    if (!Present(outer))
        return CKR_TOKEN_NOT_PRESENT;
    // The provider opens the session on the inner id.
    const CK_RV rv = g_real->C_OpenSession(inner, flags, application, notify, session);
    if (rv == CKR_OK) {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The session's outer slot is recorded so later calls can check that the token is still
        // present.
        g_sessions[*session] = outer;
    }
    return rv;
}

CK_RV W_CloseSession(CK_SESSION_HANDLE session)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The mapping is dropped before the provider closes the session, even if the provider then
        // fails.
        g_sessions.erase(session);
    }
    return g_real->C_CloseSession(session);
}

CK_RV W_CloseAllSessions(CK_SLOT_ID outer)
{
    CK_SLOT_ID inner;
    if (!Inner(outer, inner))
        return CKR_SLOT_ID_INVALID;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Every session recorded on this outer slot is erased, matching the provider closing them
        // all.
        for (auto it = g_sessions.begin(); it != g_sessions.end();)
            it = it->second == outer ? g_sessions.erase(it) : std::next(it);
    }
    return g_real->C_CloseAllSessions(inner);
}

CK_RV W_GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO* info)
{
    if (const CK_RV alive = SessionAlive(session); alive != CKR_OK)
        return alive;
    const CK_RV rv = g_real->C_GetSessionInfo(session, info);
    if (rv == CKR_OK)
        info->slotID = Outer(info->slotID);
    return rv;
}

CK_RV W_Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR* pin, CK_ULONG length)
{
    if (const CK_RV alive = SessionAlive(session); alive != CKR_OK)
        return alive;
    // A null PIN with the pinpad switch set uses the file's first line as the typed PIN: a file
    // holding "1234" gives "1234" with length 4. Without the switch, the null PIN goes to the
    // provider as it is.
    if (!pin && Switch("pinpad")) {
        std::ifstream file(Folder() + "pinpad");
        std::string typed;
        std::getline(file, typed);
        return g_real->C_Login(session, user, reinterpret_cast<CK_UTF8CHAR*>(typed.data()), typed.size());
    }
    return g_real->C_Login(session, user, pin, length);
}

CK_RV W_GenerateRandom(CK_SESSION_HANDLE session, CK_BYTE* data, CK_ULONG length)
{
    if (const CK_RV alive = SessionAlive(session); alive != CKR_OK)
        return alive;
    // norandom is checked after the removal check, so a pulled token still reports
    // CKR_DEVICE_REMOVED.
    if (Switch("norandom"))
        return CKR_RANDOM_NO_RNG;
    return g_real->C_GenerateRandom(session, data, length);
}

CK_RV W_Logout(CK_SESSION_HANDLE session)
{
    if (const CK_RV alive = SessionAlive(session); alive != CKR_OK)
        return alive;
    return g_real->C_Logout(session);
}

CK_RV W_CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE* attributes, CK_ULONG count, CK_OBJECT_HANDLE* object)
{
    if (const CK_RV alive = SessionAlive(session); alive != CKR_OK)
        return alive;
    return g_real->C_CreateObject(session, attributes, count, object);
}

CK_RV W_DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object)
{
    if (const CK_RV alive = SessionAlive(session); alive != CKR_OK)
        return alive;
    return g_real->C_DestroyObject(session, object);
}

CK_RV W_GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* attributes, CK_ULONG count)
{
    if (const CK_RV alive = SessionAlive(session); alive != CKR_OK)
        return alive;
    return g_real->C_GetAttributeValue(session, object, attributes, count);
}

CK_RV W_FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE* attributes, CK_ULONG count)
{
    if (const CK_RV alive = SessionAlive(session); alive != CKR_OK)
        return alive;
    return g_real->C_FindObjectsInit(session, attributes, count);
}

CK_RV W_FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* objects, CK_ULONG max, CK_ULONG* count)
{
    if (const CK_RV alive = SessionAlive(session); alive != CKR_OK)
        return alive;
    return g_real->C_FindObjects(session, objects, max, count);
}

CK_RV W_GetMechanismList(CK_SLOT_ID outer, CK_MECHANISM_TYPE* list, CK_ULONG* count)
{
    CK_SLOT_ID inner;
    // Mechanism queries only translate the slot id; they do not check presence.
    if (!Inner(outer, inner))
        return CKR_SLOT_ID_INVALID;
    return g_real->C_GetMechanismList(inner, list, count);
}

CK_RV W_GetMechanismInfo(CK_SLOT_ID outer, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO* info)
{
    CK_SLOT_ID inner;
    if (!Inner(outer, inner))
        return CKR_SLOT_ID_INVALID;
    return g_real->C_GetMechanismInfo(inner, type, info);
}

bool Bind()
{
    // Once g_real is set, later calls reuse the bound table.
    if (g_real)
        return true;
    const char* target = std::getenv("P11WRAP_TARGET");
    // dlsym on this handle finds the provider's own C_GetFunctionList rather than this module's.
    void* handle = ::dlopen(target ? target : "/usr/lib/softhsm/libsofthsm2.so", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(handle, "C_GetFunctionList"));
    // Any failure here makes C_GetFunctionList return CKR_GENERAL_ERROR.
    if (!getList || getList(&g_real) != CKR_OK || !g_real)
        return false;
    // The whole table is copied, so every entry not replaced below calls the provider directly.
    g_list = *g_real;
    g_list.C_Initialize = W_Initialize;
    g_list.C_Finalize = W_Finalize;
    g_list.C_GetSlotList = W_GetSlotList;
    g_list.C_GetSlotInfo = W_GetSlotInfo;
    g_list.C_GetTokenInfo = W_GetTokenInfo;
    g_list.C_WaitForSlotEvent = W_WaitForSlotEvent;
    g_list.C_OpenSession = W_OpenSession;
    g_list.C_CloseSession = W_CloseSession;
    g_list.C_CloseAllSessions = W_CloseAllSessions;
    g_list.C_GetSessionInfo = W_GetSessionInfo;
    g_list.C_Login = W_Login;
    g_list.C_Logout = W_Logout;
    g_list.C_GenerateRandom = W_GenerateRandom;
    g_list.C_CreateObject = W_CreateObject;
    g_list.C_DestroyObject = W_DestroyObject;
    g_list.C_GetAttributeValue = W_GetAttributeValue;
    g_list.C_FindObjectsInit = W_FindObjectsInit;
    g_list.C_FindObjects = W_FindObjects;
    g_list.C_GetMechanismList = W_GetMechanismList;
    g_list.C_GetMechanismInfo = W_GetMechanismInfo;
    return true;
}

} // namespace

// This symbol is exported so that loaders find it. The lock makes concurrent first calls bind only
// once.
extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list)
{
    if (!list)
        return CKR_ARGUMENTS_BAD;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!Bind())
        return CKR_GENERAL_ERROR;
    *list = &g_list;
    return CKR_OK;
}
