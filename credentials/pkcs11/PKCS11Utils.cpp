/*
 * Lists, creates and deletes program keys stored as PKCS#11 data objects, draws random bytes from
 * a token, and fills a combo box with the present tokens. ListPKCS11Keys enumerates every object
 * the session can see, keeps those whose application attribute matches, then reads label and
 * value. The value must contain the prefix, which is stripped before the key is stored.
 * CreatePKCS11Key writes the same form that ListPKCS11Keys reads back.
 */
#include "credentials/pkcs11/PKCS11Utils.h"

#include <QComboBox>
#include <QVariant>

namespace vmq {

namespace {

const std::string_view kApplication = "Velmorande Quor";
const std::string_view kPrefix = "VMQ::";
// Longer attribute values are taken as unreadable: no program key is that long.
constexpr CK_ULONG kMaxAttributeLength = 64 * 1024;

// One attribute's bytes, length first; false when it is missing or unreadable.
bool ReadAttribute(TPKCS11Session& session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, SecureString& value,
    CK_RV& rv)
{
    // PKCS#11 two-call read: a null pValue asks only for the length, then the second call fills a
    // buffer of that size.
    CK_ATTRIBUTE attribute { type, nullptr, 0 };
    rv = session.Functions()->C_GetAttributeValue(session.Handle(), object, &attribute, 1);
    if (rv != CKR_OK || attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION || attribute.ulValueLen > kMaxAttributeLength)
        return false;
    SecureString buffer;
    buffer.assign(std::string(attribute.ulValueLen, '\0'));
    attribute.pValue = const_cast<char*>(buffer.view().data());
    rv = session.Functions()->C_GetAttributeValue(session.Handle(), object, &attribute, 1);
    // The second call may report fewer bytes than the first, so only ulValueLen bytes are kept.
    if (rv != CKR_OK || attribute.ulValueLen > buffer.size())
        return false;
    value.assign(buffer.view().substr(0, attribute.ulValueLen));
    return true;
}

std::string_view Trim(std::string_view text)
{
    // Drops bytes up to 32 (space and control characters) at both ends, so a space- or NUL-padded
    // application attribute still matches.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}

std::vector<CK_OBJECT_HANDLE> AllObjects(TPKCS11Session& session, CK_RV& rv)
{
    std::vector<CK_OBJECT_HANDLE> objects;
    CK_FUNCTION_LIST* f = session.Functions();
    // An empty template matches every object visible to the session.
    rv = f->C_FindObjectsInit(session.Handle(), nullptr, 0);
    if (rv != CKR_OK)
        return objects;
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    CK_ULONG found = 0;
    // The loop ends when a call fails (rv keeps that error) or when no object is returned (rv
    // stays CKR_OK).
    while ((rv = f->C_FindObjects(session.Handle(), &object, 1, &found)) == CKR_OK && found == 1)
        objects.push_back(object);
    // Each successful C_FindObjectsInit is followed by C_FindObjectsFinal; another search cannot
    // start on this session before it.
    f->C_FindObjectsFinal(session.Handle());
    return objects;
}

} // namespace

bool ListPKCS11Keys(TPKCS11Session& session, TPKCS11TokenKeyPtrArray& keys, std::string& error)
{
    FreePKCS11KeyList(keys);
    if (!session.IsOpen()) {
        error = CkrName(CKR_SESSION_HANDLE_INVALID);
        return false;
    }
    CK_RV rv = CKR_OK;
    std::vector<CK_OBJECT_HANDLE> kept;
    for (CK_OBJECT_HANDLE object : AllObjects(session, rv)) {
        SecureString application, label;
        CK_RV readRv = CKR_OK;
        // Objects without a readable application or label are skipped silently; the label read
        // here is only a presence test.
        if (!ReadAttribute(session, object, CKA_APPLICATION, application, readRv)
            || !ReadAttribute(session, object, CKA_LABEL, label, readRv))
            continue;
        if (Trim(application.view()) == kApplication)
            kept.push_back(object);
    }
    // Only a failed enumeration is an error; a token with no matching objects gives true and an
    // empty list.
    if (rv != CKR_OK) {
        error = CkrName(rv);
        return false;
    }
    for (CK_OBJECT_HANDLE object : kept) {
        auto key = std::make_unique<TPKCS11TokenKey>();
        SecureString value;
        // A failed read here aborts the whole listing, and keys already pushed stay in the list. A
        // missing or oversized attribute leaves rv at CKR_OK and is reported as
        // CKR_ATTRIBUTE_VALUE_INVALID.
        if (!ReadAttribute(session, object, CKA_LABEL, key->Label, rv)
            || !ReadAttribute(session, object, CKA_VALUE, value, rv)) {
            error = CkrName(rv == CKR_OK ? CKR_ATTRIBUTE_VALUE_INVALID : rv);
            return false;
        }
        // The prefix may stand anywhere; as written, the first five bytes are dropped.
        if (value.view().find(kPrefix) == std::string_view::npos)
            continue;
        key->Object = object;
        key->Key.assign(value.view().substr(kPrefix.size()));
        keys.push_back(std::move(key));
    }
    return true;
}

bool CreatePKCS11Key(TPKCS11Session& session, std::string_view label, std::string_view key, std::string& error)
{
    if (!session.IsOpen()) {
        error = CkrName(CKR_SESSION_HANDLE_INVALID);
        return false;
    }
    SecureString value(kPrefix);
    value.append(key);
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_BBOOL yes = CK_TRUE;
    // CK_ATTRIBUTE needs non-const pointers, so the texts are copied into local strings that live
    // until C_CreateObject returns.
    std::string application(kApplication);
    std::string labelText(label);
    CK_ATTRIBUTE attributes[] = {
        { CKA_CLASS, &dataClass, sizeof dataClass },
        { CKA_TOKEN, &yes, sizeof yes },
        { CKA_PRIVATE, &yes, sizeof yes },
        { CKA_LABEL, labelText.data(), labelText.size() },
        { CKA_APPLICATION, application.data(), application.size() },
        { CKA_VALUE, const_cast<char*>(value.view().data()), value.size() },
        { CKA_MODIFIABLE, &yes, sizeof yes },
    };
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    // The count of 7 must match the attribute array above. A private object normally needs a
    // logged-in session under PKCS#11.
    const CK_RV rv = session.Functions()->C_CreateObject(session.Handle(), attributes, 7, &object);
    if (rv != CKR_OK) {
        error = CkrName(rv);
        return false;
    }
    return true;
}

bool DeletePKCS11Key(TPKCS11Session& session, const TPKCS11TokenKey& key, std::string& error)
{
    // This case returns false and leaves error untouched.
    if (key.Object == CK_INVALID_HANDLE || !session.IsOpen())
        return false;
    const CK_RV rv = session.Functions()->C_DestroyObject(session.Handle(), key.Object);
    if (rv != CKR_OK) {
        error = CkrName(rv);
        return false;
    }
    return true;
}

bool GeneratePKCS11Random(TPKCS11Session* session, size_t count, SecureString& bytes)
{
    // bytes always ends up count bytes long, still holding 'X' filler when the session is missing
    // or closed.
    bytes.assign(std::string(count, 'X'));
    if (!session || !session->IsOpen())
        return false;
    auto* data = reinterpret_cast<CK_BYTE_PTR>(const_cast<char*>(bytes.view().data()));
    return session->Functions()->C_GenerateRandom(session->Handle(), data, count) == CKR_OK;
}

void FreePKCS11KeyList(TPKCS11TokenKeyPtrArray& keys)
{
    for (auto& key : keys) {
        key->Label.wipe();
        key->Key.wipe();
    }
    keys.clear();
}

int FillTokenCombo(TPKCS11Library* library, QComboBox& combo)
{
    combo.clear();
    int tokens = 0;
    std::vector<CK_SLOT_ID> slotIds;
    if (library && library->Initialized() && library->SlotList(slotIds)) {
        for (CK_SLOT_ID slot : slotIds) {
            // Slots without a token are left out, so the returned count counts tokens, not slots.
            if (!library->TokenPresent(slot))
                continue;
            const QString label = QString::fromStdString(library->TokenLabel(slot)).trimmed();
            // The whole CK_SLOT_ID width: some providers make ids from serial numbers.
            combo.addItem(QStringLiteral("[%1] ").arg(qulonglong(slot)) + label, QVariant::fromValue(qulonglong(slot)));
            ++tokens;
        }
    }
    // With no token, one placeholder item whose data is kNoSlot keeps the box from being empty,
    // and SelectedSlotID then yields kNoSlot.
    if (combo.count() == 0)
        combo.addItem(QStringLiteral("<Kein Token gefunden>"), QVariant::fromValue(qulonglong(kNoSlot)));
    combo.setCurrentIndex(0);
    // The box is enabled only with more than one item, so a single token is shown preselected and
    // fixed.
    combo.setEnabled(combo.count() > 1);
    return tokens;
}

CK_SLOT_ID SelectedSlotID(const QComboBox& combo)
{
    if (combo.currentIndex() < 0)
        return kNoSlot;
    return static_cast<CK_SLOT_ID>(combo.currentData().toULongLong());
}

bool PKCS11LibraryInitialized(const TPKCS11Library* library) { return library && library->Initialized(); }

} // namespace vmq
