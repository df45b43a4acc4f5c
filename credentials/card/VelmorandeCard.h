#pragma once

#include "core/SecureString.h"
#include "credentials/card/BasicCard.h"

#include <QString>

#include <string>
#include <string_view>

namespace vmq {

// The system's own card application on a BasicCard: the connect that checks the application id
// and opens the encrypted channel, one call per card command (class byte 0x20), the key record
// "Psgd3Ylw" and the texts of the card's status words.
class TVelmorandeCard : public TBasicCard {
    Q_OBJECT
public:
    static constexpr int kCla = 0x20;
    static constexpr int32_t kInvalidCard = 0x3000000;
    static constexpr size_t kKeyLength = 100;
    static constexpr int kMaxSlot = 44;
    static const char* ApplicationId() { return "Velmorande Card"; }
    static const char* KeyRecordName() { return "Psgd3Ylw"; }
    // The channel key of this build, 16 bytes.
    static std::string DefaultChannelKey();

    enum OwnerField { GivenName, Surname, Street, Postcode, Town, Telephone, Cellphone, Fax, Company, Department,
        Email, Internet, Info, Id, OwnerFieldCount };
    struct OwnerFieldInfo {
        const char* label;
        int length;
        uint8_t readIns;
        uint8_t writeIns;
    };
    static const OwnerFieldInfo& OwnerFieldSpec(OwnerField field);

    using TBasicCard::TBasicCard;

    // 16 bytes; the default is the build's.
    void SetChannelKey(std::string key) { FChannelKey = std::move(key); }
    bool CardFlag() const { return FCardFlag; }

    [[nodiscard]] bool Connect() override;

    // Parameter forms; the text is replaced by the answer on success.
    [[nodiscard]] bool FixedStringCommand(uint8_t ins, SecureString& text, uint8_t length);
    [[nodiscard]] bool SizedStringCommand(uint8_t ins, SecureString& text, size_t size);
    [[nodiscard]] bool ByteCommand(uint8_t ins, uint8_t& value);

    [[nodiscard]] bool GetFreeSlot(uint8_t& slot);
    [[nodiscard]] bool SelectSlot(uint8_t slot);
    [[nodiscard]] bool GenerateKey();
    [[nodiscard]] bool WriteKey(const SecureString& key);
    [[nodiscard]] bool SetKeyName(std::string_view name);
    [[nodiscard]] bool FindKey(std::string_view name, uint8_t& slot);
    bool NameCommand8(std::string_view name);
    [[nodiscard]] bool ReadKey(SecureString& key);
    bool HasPin(bool& set);
    [[nodiscard]] bool VerifyPin(std::string_view pin);
    [[nodiscard]] bool SetPin(std::string_view pin);
    bool HasMasterPin(bool& set);
    [[nodiscard]] bool VerifyMasterPin(std::string_view pin);
    [[nodiscard]] bool SetMasterPin(std::string_view pin);
    [[nodiscard]] bool DeleteKey(SecureString& key);
    [[nodiscard]] bool SetInfoProtection(bool on);
    [[nodiscard]] bool PinVerified(bool& verified);
    [[nodiscard]] bool MasterPinVerified(bool& verified);
    [[nodiscard]] bool InfoProtected(bool& on);
    [[nodiscard]] bool ReadInfoHash(std::string& hash);
    [[nodiscard]] bool ReadInfo(std::string& info);
    [[nodiscard]] bool ReadCardFlag(bool& set);
    [[nodiscard]] bool ResetPinLock(bool& lifted);
    [[nodiscard]] bool ReadOwnerField(OwnerField field, std::string& text);
    [[nodiscard]] bool WriteOwnerField(OwnerField field, std::string_view text);

    // The key record's sequences. ReadCardKey: false when a command failed; `found` false and
    // true when the card holds no record.
    [[nodiscard]] bool ReadCardKey(SecureString& key, bool& found);
    [[nodiscard]] bool CreateCardKey(SecureString& key);
    [[nodiscard]] bool CopyKeyToCard(const SecureString& key);
    // Deletes the record when its slot is 1 to 44; `deleted` holds what the card returned
    // (wiped by the caller). `slot` is the record's slot, 0 when there was none.
    [[nodiscard]] bool DeleteCardKey(SecureString& deleted, uint8_t& slot);

    int StatusLowByte() const { return StatusWord() & 0xFF; }
    QString StatusText() const;
    static QString StatusText(uint16_t statusWord);

private:
    [[nodiscard]] bool BooleanCommand(uint8_t ins, bool& answer, bool onlyOne);
    [[nodiscard]] bool NamedCommand(uint8_t ins, std::string_view text, bool sendEmpty);

    bool FCardFlag = false;
    std::string FChannelKey = DefaultChannelKey();
};

} // namespace vmq
