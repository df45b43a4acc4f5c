#pragma once

// A PKCS#11 provider library, loaded by path at run time and bound through C_GetFunctionList.
// C_Initialize is called once (with the operating system's locking) and C_Finalize once; the
// slot list is kept after the first good query.

#include "core/RuntimeLibrary.h"

#include <p11-kit/pkcs11.h>

#include <atomic>
#include <string>
#include <vector>

namespace vmq {

// The standard's name of a return value ("CKR_PIN_INCORRECT"), else "0x" and eight hex digits.
std::string CkrName(CK_RV value);

// The slot id of "no slot": its own value, never a cast id.
constexpr CK_SLOT_ID kNoSlot = static_cast<CK_SLOT_ID>(-100);

class TPKCS11Library {
public:
    TPKCS11Library() = default;
    ~TPKCS11Library();
    TPKCS11Library(const TPKCS11Library&) = delete;
    TPKCS11Library& operator=(const TPKCS11Library&) = delete;

    [[nodiscard]] bool Load(const std::string& path, std::string* error = nullptr);
    bool Loaded() const { return m_functions != nullptr; }
    [[nodiscard]] bool Initialize(std::string* error = nullptr);
    bool Initialized() const { return m_initialized; }
    // Ends every session of this process with the module; a thread blocked in it returns.
    void Finalize();
    // Finalises first. `keepMapped` leaves the code mapped for a thread that did not come back.
    void Unload(bool keepMapped = false);

    CK_FUNCTION_LIST* Functions() const { return m_functions; }
    const std::string& Path() const { return m_path; }

    // All slots, with or without a token; the first good answer is kept and returned later.
    [[nodiscard]] bool SlotList(std::vector<CK_SLOT_ID>& slots, std::string* error = nullptr);
    bool TokenPresent(CK_SLOT_ID slot) const;
    std::string TokenLabel(CK_SLOT_ID slot) const; // trimmed; empty without a token
    bool ProtectedAuthenticationPath(CK_SLOT_ID slot) const;

private:
    RuntimeLibrary m_library;
    CK_FUNCTION_LIST* m_functions = nullptr;
    std::atomic<bool> m_initialized { false };
    bool m_slotsKnown = false;
    std::vector<CK_SLOT_ID> m_slots;
    std::string m_path;
};

} // namespace vmq
