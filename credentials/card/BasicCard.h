#pragma once

#include "core/RuntimeLibrary.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QTimer;

namespace vmq {

// One command parameter as the card library takes it: a 16-byte packed record, type code in
// bytes 0-3. Type 0 holds the byte in byte 4; type 4 the length in byte 4 and the data pointer
// at offset 5; type 6 length and maximum in bytes 4 and 5 and the pointer at offset 6. On
// 64 bits the native pointer still fits the record; it is unaligned, so it is moved with memcpy.
struct CardParam {
    std::array<uint8_t, 16> bytes {};

    static CardParam Byte(uint8_t value);
    static CardParam Fixed(char* data, uint8_t length);
    static CardParam Sized(char* data, uint8_t size);
    uint8_t ByteValue() const { return bytes[4]; }
};
static_assert(sizeof(CardParam) == 16);

// Access to the card readers and BasicCard cards through the three card libraries
// "ZCCRI.DLL", "ZCBCI.DLL" and "ZCCRYPT.DLL": one reader, polled every 250 ms for the card.
class TBasicCard : public QObject {
    Q_OBJECT
public:
    static constexpr int32_t kStateCardPresent = 0;
    static constexpr int32_t kStateReaderBusy = 0x1000002;
    static constexpr int32_t kStateNoCard = 0x1000007;
    static constexpr int kExportCount = 107;

    // Finds an export: library file name and export name to its address, nullptr when missing.
    using ExportResolver = std::function<void*(const char* library, const char* name)>;

    // The libraries by name, from `libraryFolder` when given, else along the loader's search.
    explicit TBasicCard(const std::string& libraryFolder = std::string(), QObject* parent = nullptr);
    // The exports from `resolver` (a test's recording fake); nothing is loaded.
    TBasicCard(ExportResolver resolver, QObject* parent);
    ~TBasicCard() override;

    bool DriverLoaded() const { return FDriverLoaded; }
    bool ReaderOpen() const { return FReaderOpen; }
    bool Connected() const { return FConnected; }
    int32_t LastResult() const { return FLastResult; }
    uint16_t StatusWord() const { return FStatusWord; }
    int32_t LastState() const { return FLastState; }

    int ReaderCount();
    std::string DefaultReaderName();
    [[nodiscard]] bool SelectReader();
    [[nodiscard]] bool OpenReader(const std::string& name);
    [[nodiscard]] bool CloseReader();
    bool CardPresent();
    [[nodiscard]] virtual bool Connect();
    [[nodiscard]] virtual bool Reconnect();
    [[nodiscard]] virtual bool Disconnect();
    std::string GetApplicationID();
    [[nodiscard]] bool SetKey(uint8_t number, std::string_view key);
    [[nodiscard]] bool StartEncryption(int algorithm, uint8_t number);
    [[nodiscard]] bool EndEncryption();
    [[nodiscard]] bool Transaction(int cla, uint8_t ins, CardParam* params, uint8_t count);

    // The timer's handler; tests call it after changing the reader.
    void PollCard();
    QTimer* PollTimer() const { return FPollTimer; }

    // Card events; the dialogs save, replace and restore them while they are open.
    std::function<void()> OnCardInserted;
    std::function<void()> OnCardRemoved;
    std::function<void()> OnReaderBusy;

protected:
    void SetLastResult(int32_t result) { FLastResult = result; }
    void SetConnected(bool connected) { FConnected = connected; }

private:
    void CardGoneEndsConnection();
    [[nodiscard]] bool LoadLibraries();
    void FreeLibraries();
    void BindExports(const ExportResolver& resolver);

    struct Exports;
    bool FDriverLoaded = false;
    RuntimeLibrary FCrypt, FBci, FCri;
    std::array<void*, kExportCount> FExport {};
    Exports* FFn = nullptr;
    std::string FLibraryFolder;
    int32_t FLastState = kStateNoCard;
    QTimer* FPollTimer = nullptr;
    bool FReaderOpen = false;
    bool FConnected = false;
    uint8_t FResetData[38] {};
    int32_t FLastResult = 0;
    uint16_t FStatusWord = 0;
    uint32_t FReader = 0;
    uint32_t FCard = 0;
};

} // namespace vmq
