/*
 * Keeps one PKCS#11 session on a slot and its user login, on the function table of a shared
 * TPKCS11Library. Open must succeed before Login, though Login opens the session itself when
 * needed; Close logs out, closes the session and resets the state, and the destructor runs it.
 */
#include "credentials/pkcs11/PKCS11Session.h"

namespace vmq {

TPKCS11Session::TPKCS11Session(TPKCS11Library& library, CK_SLOT_ID slot)
    : m_library(library)
    , m_slot(slot)
{
}

TPKCS11Session::~TPKCS11Session() { Close(); }

bool TPKCS11Session::Open(std::string* error)
{
    // Calling Open again on an open session is a no-op and keeps the current handle.
    if (IsOpen())
        return true;
    if (!m_library.Initialized()) {
        if (error)
            *error = CkrName(CKR_CRYPTOKI_NOT_INITIALIZED);
        return false;
    }
    // Serial and read-write flags: CreatePKCS11Key and DeletePKCS11Key write token objects through
    // this session.
    const CK_RV rv = Functions()->C_OpenSession(m_slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &m_handle);
    if (rv != CKR_OK) {
        // The provider may have written into m_handle before failing; IsOpen relies on it being
        // CK_INVALID_HANDLE.
        m_handle = CK_INVALID_HANDLE;
        if (error)
            *error = CkrName(rv);
        return false;
    }
    return true;
}

bool TPKCS11Session::Login(const SecureString* pin, std::string* error)
{
    if (!IsOpen() && !Open(error))
        return false;
    CK_UTF8CHAR_PTR pinBytes = pin ? reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin->view().data())) : nullptr;
    // A null PIN is passed as a null pointer with length 0. CKR_USER_ALREADY_LOGGED_IN counts as
    // success because the login state belongs to the token, so another session may already hold
    // it.
    const CK_RV rv = Functions()->C_Login(m_handle, CKU_USER, pinBytes, pin ? pin->size() : 0);
    if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) {
        if (error)
            *error = CkrName(rv);
        return false;
    }
    m_loggedIn = true;
    return true;
}

void TPKCS11Session::Close()
{
    if (!IsOpen())
        return;
    // After the library was finalised the handle is dead, so no calls are made; the local state is
    // reset either way.
    if (m_library.Initialized()) {
        if (m_loggedIn)
            Functions()->C_Logout(m_handle);
        Functions()->C_CloseSession(m_handle);
    }
    m_handle = CK_INVALID_HANDLE;
    m_loggedIn = false;
}

} // namespace vmq
