#pragma once

// Program keys on a PKCS#11 token: data objects of the application "Velmorande Quor" whose
// value is "VMQ::" followed by the 100 key bytes.

#include "core/SecureString.h"
#include "credentials/pkcs11/PKCS11Session.h"

#include <memory>
#include <string>
#include <vector>

class QComboBox;

namespace vmq {

struct TPKCS11TokenKey {
    CK_OBJECT_HANDLE Object = CK_INVALID_HANDLE;
    SecureString Label;
    SecureString Key; // the value without its first five bytes
};
using TPKCS11TokenKeyPtrArray = std::vector<std::unique_ptr<TPKCS11TokenKey>>;

bool ListPKCS11Keys(TPKCS11Session& session, TPKCS11TokenKeyPtrArray& keys, std::string& error);
bool CreatePKCS11Key(TPKCS11Session& session, std::string_view label, std::string_view key, std::string& error);
bool DeletePKCS11Key(TPKCS11Session& session, const TPKCS11TokenKey& key, std::string& error);
bool GeneratePKCS11Random(TPKCS11Session* session, size_t count, SecureString& bytes);
// Wipes every label and key and empties the list.
void FreePKCS11KeyList(TPKCS11TokenKeyPtrArray& keys);

int FillTokenCombo(TPKCS11Library* library, QComboBox& combo);
CK_SLOT_ID SelectedSlotID(const QComboBox& combo);
bool PKCS11LibraryInitialized(const TPKCS11Library* library);

} // namespace vmq
