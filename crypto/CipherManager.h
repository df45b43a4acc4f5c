#pragma once

// TCipherManager: one cipher object (Blowfish unless another class is chosen) keyed from a text.
//   TCipherManager keyCipher;                  // Mode cmCTS
//   keyCipher.InitKey(password);               // key = SHA-1(password)
//   std::string field = keyCipher.EncodeString(plain);
//   keyCipher.Done();                          // next field starts a fresh chain
// A reader restarts the chain (Done or InitKey) exactly where the writer did.

#include "crypto/CipherBlowfish.h"
#include "crypto/ClassRegistry.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vmq {

class THashManager;

using TCipherRegistry = TClassRegistry<TCipherClassRef>;

// Filled on first use with TCipher_Blowfish ("Blowfish", empty group).
TCipherRegistry& CipherRegistry();

class TCipherManager {
public:
    TCipherManager() = default;
    ~TCipherManager();
    TCipherManager(const TCipherManager&) = delete;
    TCipherManager& operator=(const TCipherManager&) = delete;

    // Not owned; its owner clears it (SetHashManager(nullptr)) before destroying it.
    THashManager* HashManager() const { return m_hashManager; }
    void SetHashManager(THashManager* manager) { m_hashManager = manager; }

    TCipherMode Mode() const { return m_mode; }
    void SetMode(TCipherMode mode);
    bool IncludeHashKey() const { return m_includeHashKey; }
    void SetIncludeHashKey(bool on);

    // TCipher_Blowfish when unset; a new class frees the cipher object.
    TCipherClassRef CipherClass() const;
    void SetCipherClass(TCipherClassRef cls);
    // Created on first use with the current Mode and IncludeHashKey.
    TCipher& Cipher();

    void InitKey(std::string_view keyText, const void* vector = nullptr);
    void EncodeBuffer(const void* source, void* dest, size_t size) { Cipher().EncodeBuffer(source, dest, size); }
    void DecodeBuffer(const void* source, void* dest, size_t size) { Cipher().DecodeBuffer(source, dest, size); }
    std::string EncodeString(std::string_view text) { return Cipher().EncodeString(text); }
    std::string DecodeString(std::string_view text) { return Cipher().DecodeString(text); }
    void Done() { Cipher().Done(); }

    std::string Algorithm() const;
    void SetAlgorithm(std::string_view name);
    std::string Description() const;

    // The form-file value "Cipher": written only for a class other than TCipher_Blowfish.
    bool HasStoredCipher() const;
    std::string StoredCipher() const;
    void ReadStoredCipher(std::string_view className);

    // Never raised; kept for owners that wire it up.
    std::function<void(TCipherManager* sender, int current, int maximal)> OnProgress;

private:
    THashManager* m_hashManager = nullptr;
    TCipherClassRef m_class = nullptr;
    std::unique_ptr<TCipher> m_cipher;
    TCipherMode m_mode = cmCTS;
    bool m_includeHashKey = false;
};

} // namespace vmq
