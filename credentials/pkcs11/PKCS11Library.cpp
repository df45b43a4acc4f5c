/*
 * Loads a PKCS#11 provider by path, takes its function table from C_GetFunctionList and wraps the
 * few calls the program uses. The calls go in order: Load, then Initialize, then the slot and
 * token queries. A query before Initialize returns false, an empty result or the not-initialized
 * error. Finalize resets the initialized flag and the cached slot list; Unload also drops the
 * table and path, and the destructor unloads. Errors come back, when asked for, as return-value
 * names.
 */
#include "credentials/pkcs11/PKCS11Library.h"

#include <cstdio>
#include <cstring>

namespace vmq {

namespace {

struct Named {
    CK_RV value;
    const char* name;
};

// Pairs each constant with its own spelled name for CkrName.
#define VMQ_CKR(name) { name, #name }
const Named kReturnNames[] = {
    VMQ_CKR(CKR_OK), VMQ_CKR(CKR_CANCEL), VMQ_CKR(CKR_HOST_MEMORY), VMQ_CKR(CKR_SLOT_ID_INVALID),
    VMQ_CKR(CKR_GENERAL_ERROR), VMQ_CKR(CKR_FUNCTION_FAILED), VMQ_CKR(CKR_ARGUMENTS_BAD), VMQ_CKR(CKR_NO_EVENT),
    VMQ_CKR(CKR_NEED_TO_CREATE_THREADS), VMQ_CKR(CKR_CANT_LOCK), VMQ_CKR(CKR_ATTRIBUTE_READ_ONLY),
    VMQ_CKR(CKR_ATTRIBUTE_SENSITIVE), VMQ_CKR(CKR_ATTRIBUTE_TYPE_INVALID), VMQ_CKR(CKR_ATTRIBUTE_VALUE_INVALID),
    VMQ_CKR(CKR_DATA_INVALID), VMQ_CKR(CKR_DATA_LEN_RANGE), VMQ_CKR(CKR_DEVICE_ERROR), VMQ_CKR(CKR_DEVICE_MEMORY),
    VMQ_CKR(CKR_DEVICE_REMOVED), VMQ_CKR(CKR_ENCRYPTED_DATA_INVALID), VMQ_CKR(CKR_ENCRYPTED_DATA_LEN_RANGE),
    VMQ_CKR(CKR_FUNCTION_CANCELED), VMQ_CKR(CKR_FUNCTION_NOT_PARALLEL), VMQ_CKR(CKR_FUNCTION_NOT_SUPPORTED),
    VMQ_CKR(CKR_KEY_HANDLE_INVALID), VMQ_CKR(CKR_KEY_SIZE_RANGE), VMQ_CKR(CKR_KEY_TYPE_INCONSISTENT),
    VMQ_CKR(CKR_MECHANISM_INVALID), VMQ_CKR(CKR_MECHANISM_PARAM_INVALID), VMQ_CKR(CKR_OBJECT_HANDLE_INVALID),
    VMQ_CKR(CKR_OPERATION_ACTIVE), VMQ_CKR(CKR_OPERATION_NOT_INITIALIZED), VMQ_CKR(CKR_PIN_INCORRECT),
    VMQ_CKR(CKR_PIN_INVALID), VMQ_CKR(CKR_PIN_LEN_RANGE), VMQ_CKR(CKR_PIN_EXPIRED), VMQ_CKR(CKR_PIN_LOCKED),
    VMQ_CKR(CKR_SESSION_CLOSED), VMQ_CKR(CKR_SESSION_COUNT), VMQ_CKR(CKR_SESSION_HANDLE_INVALID),
    VMQ_CKR(CKR_SESSION_PARALLEL_NOT_SUPPORTED), VMQ_CKR(CKR_SESSION_READ_ONLY), VMQ_CKR(CKR_SESSION_EXISTS),
    VMQ_CKR(CKR_SESSION_READ_ONLY_EXISTS), VMQ_CKR(CKR_SESSION_READ_WRITE_SO_EXISTS),
    VMQ_CKR(CKR_SIGNATURE_INVALID), VMQ_CKR(CKR_SIGNATURE_LEN_RANGE), VMQ_CKR(CKR_TEMPLATE_INCOMPLETE),
    VMQ_CKR(CKR_TEMPLATE_INCONSISTENT), VMQ_CKR(CKR_TOKEN_NOT_PRESENT), VMQ_CKR(CKR_TOKEN_NOT_RECOGNIZED),
    VMQ_CKR(CKR_TOKEN_WRITE_PROTECTED), VMQ_CKR(CKR_USER_ALREADY_LOGGED_IN), VMQ_CKR(CKR_USER_NOT_LOGGED_IN),
    VMQ_CKR(CKR_USER_PIN_NOT_INITIALIZED), VMQ_CKR(CKR_USER_TYPE_INVALID),
    VMQ_CKR(CKR_USER_ANOTHER_ALREADY_LOGGED_IN), VMQ_CKR(CKR_USER_TOO_MANY_TYPES),
    VMQ_CKR(CKR_RANDOM_SEED_NOT_SUPPORTED), VMQ_CKR(CKR_RANDOM_NO_RNG), VMQ_CKR(CKR_DOMAIN_PARAMS_INVALID),
    VMQ_CKR(CKR_BUFFER_TOO_SMALL), VMQ_CKR(CKR_SAVED_STATE_INVALID), VMQ_CKR(CKR_INFORMATION_SENSITIVE),
    VMQ_CKR(CKR_STATE_UNSAVEABLE), VMQ_CKR(CKR_CRYPTOKI_NOT_INITIALIZED),
    VMQ_CKR(CKR_CRYPTOKI_ALREADY_INITIALIZED), VMQ_CKR(CKR_MUTEX_BAD), VMQ_CKR(CKR_MUTEX_NOT_LOCKED),
    VMQ_CKR(CKR_FUNCTION_REJECTED),
};
#undef VMQ_CKR

// A null pointer means the caller does not want the text.
void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

// Token info fields are fixed width, space-padded and not zero-terminated. Trailing spaces and
// zeros and leading spaces are stripped, so a 32-byte "Token A" plus 25 spaces gives "Token A".
std::string Trimmed(const CK_UTF8CHAR* text, size_t size)
{
    std::string value(reinterpret_cast<const char*>(text), size);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0'))
        value.pop_back();
    size_t start = 0;
    while (start < value.size() && value[start] == ' ')
        ++start;
    return value.substr(start);
}

} // namespace

std::string CkrName(CK_RV value)
{
    // Linear search of the table. An unknown value such as 0x80000001 falls through to the hex
    // form "0x80000001".
    for (const Named& named : kReturnNames)
        if (named.value == value)
            return named.name;
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

TPKCS11Library::~TPKCS11Library() { Unload(); }

bool TPKCS11Library::Load(const std::string& path, std::string* error)
{
    // Any earlier module is dropped first, so one object holds at most one.
    Unload();
    if (!m_library.load(path)) {
        SetError(error, "cannot load " + path);
        return false;
    }
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(m_library.symbol("C_GetFunctionList"));
    CK_FUNCTION_LIST* functions = nullptr;
    if (!getList || getList(&functions) != CKR_OK || !functions) {
        // Without a usable function table the library is unmapped again and m_functions stays
        // null, so Loaded() stays false.
        m_library.unload();
        SetError(error, "no C_GetFunctionList in " + path);
        return false;
    }
    m_functions = functions;
    m_path = path;
    return true;
}

bool TPKCS11Library::Initialize(std::string* error)
{
    if (!m_functions) {
        // Not loaded is reported with the same name as not initialized.
        SetError(error, CkrName(CKR_CRYPTOKI_NOT_INITIALIZED));
        return false;
    }
    // A repeated call returns true without calling C_Initialize again.
    if (m_initialized)
        return true;
    CK_C_INITIALIZE_ARGS args {};
    // With no mutex callbacks given, this flag lets the module use the operating system's own
    // locking for threads.
    args.flags = CKF_OS_LOCKING_OK;
    const CK_RV rv = m_functions->C_Initialize(&args);
    if (rv != CKR_OK) {
        SetError(error, CkrName(rv));
        return false;
    }
    m_initialized = true;
    return true;
}

void TPKCS11Library::Finalize()
{
    // exchange(false) makes only the call that flips the flag from true run C_Finalize, even when
    // two threads finalize at once.
    if (m_functions && m_initialized.exchange(false))
        m_functions->C_Finalize(nullptr);
    m_slotsKnown = false;
    m_slots.clear();
}

void TPKCS11Library::Unload(bool keepMapped)
{
    // Finalize must run while the function table is still set, since it calls through it.
    Finalize();
    m_functions = nullptr;
    m_path.clear();
    if (!keepMapped)
        m_library.unload();
}

bool TPKCS11Library::SlotList(std::vector<CK_SLOT_ID>& slots, std::string* error)
{
    // Once cached, the list is copied out without asking the module again.
    if (m_slotsKnown) {
        slots = m_slots;
        return true;
    }
    slots.clear();
    if (!m_initialized) {
        SetError(error, CkrName(CKR_CRYPTOKI_NOT_INITIALIZED));
        return false;
    }
    CK_ULONG count = 0;
    // First call asks only for the count. The second fills the vector, and resize keeps the count
    // that call returned. Zero slots is a success and is cached as an empty list.
    CK_RV rv = m_functions->C_GetSlotList(CK_FALSE, nullptr, &count);
    std::vector<CK_SLOT_ID> found(count);
    if (rv == CKR_OK && count > 0)
        rv = m_functions->C_GetSlotList(CK_FALSE, found.data(), &count);
    // On an error the cache stays unset and `slots` stays empty, so a later call queries again.
    if (rv != CKR_OK) {
        SetError(error, CkrName(rv));
        return false;
    }
    found.resize(count);
    m_slots = found;
    m_slotsKnown = true;
    slots = std::move(found);
    return true;
}

bool TPKCS11Library::TokenPresent(CK_SLOT_ID slot) const
{
    CK_SLOT_INFO info {};
    // False when not initialized, when the query fails or when the slot reports no token.
    return m_initialized && m_functions->C_GetSlotInfo(slot, &info) == CKR_OK && (info.flags & CKF_TOKEN_PRESENT);
}

std::string TPKCS11Library::TokenLabel(CK_SLOT_ID slot) const
{
    CK_TOKEN_INFO info {};
    if (!m_initialized || m_functions->C_GetTokenInfo(slot, &info) != CKR_OK)
        return std::string();
    return Trimmed(info.label, sizeof info.label);
}

bool TPKCS11Library::ProtectedAuthenticationPath(CK_SLOT_ID slot) const
{
    CK_TOKEN_INFO info {};
    // Per the standard, this flag means the user logs in through the reader or token itself
    // instead of passing a PIN through the library.
    return m_initialized && m_functions->C_GetTokenInfo(slot, &info) == CKR_OK
        && (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH);
}

} // namespace vmq
