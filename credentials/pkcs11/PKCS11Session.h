#pragma once

// One read-write session with the token in a slot, and its login.

#include "core/SecureString.h"
#include "credentials/pkcs11/PKCS11Library.h"

#include <string>

namespace vmq {

class TPKCS11Session {
public:
    TPKCS11Session(TPKCS11Library& library, CK_SLOT_ID slot);
    ~TPKCS11Session();
    TPKCS11Session(const TPKCS11Session&) = delete;
    TPKCS11Session& operator=(const TPKCS11Session&) = delete;

    [[nodiscard]] bool Open(std::string* error = nullptr);
    bool IsOpen() const { return m_handle != CK_INVALID_HANDLE; }
    // Without a PIN the token's own PIN pad is asked (protected authentication path).
    [[nodiscard]] bool Login(const SecureString* pin, std::string* error = nullptr);
    bool LoggedIn() const { return m_loggedIn; }
    void Close();

    TPKCS11Library& Library() const { return m_library; }
    CK_FUNCTION_LIST* Functions() const { return m_library.Functions(); }
    CK_SLOT_ID SlotID() const { return m_slot; }
    CK_SESSION_HANDLE Handle() const { return m_handle; }

private:
    TPKCS11Library& m_library;
    CK_SLOT_ID m_slot;
    CK_SESSION_HANDLE m_handle = CK_INVALID_HANDLE;
    bool m_loggedIn = false;
};

} // namespace vmq
