/*
 * Loads the three card libraries at run time, or takes export addresses from a resolver, and binds
 * 18 of the 107 listed exports to typed function pointers. It wraps them as reader, connection,
 * key, encryption and command calls. Each wrapper returns early when the driver did not load and
 * otherwise stores the library's return code in FLastResult; card calls also store the status word
 * in FStatusWord. OpenReader attaches the card handle and starts a 250 ms poll timer. PollCard
 * then reports state changes through the three event callbacks and drops the connection when the
 * card is gone.
 */
#include "credentials/card/BasicCard.h"

#include <openssl/rand.h>

#include <QTimer>

#include <cstring>

namespace vmq {

namespace {

// The bound exports in field order: 22 of the reader library, 53 of the card library, the
// crypto library's version call, the card library's last export, then the other 30 crypto calls.
struct ExportName {
    const char* library;
    const char* name;
};
const char* const kCri = "ZCCRI.DLL";
const char* const kBci = "ZCBCI.DLL";
const char* const kCrypt = "ZCCRYPT.DLL";
// Index i of FExport holds the address of kExports[i], and the static_assert below keeps this list
// and kExportCount in step. bound() finds an entry by scanning names, so a name listed twice would
// always resolve to its first position.
const ExportName kExports[] = {
    { kCri, "ZCCriGetReaderCount" }, { kCri, "ZCCriGetReaderName" }, { kCri, "ZCCriOpenReader" },
    { kCri, "ZCCriCloseReader" }, { kCri, "ZCCriWaitCard" }, { kCri, "ZCCriConnect" }, { kCri, "ZCCriReconnect" },
    { kCri, "ZCCriDisconnect" }, { kCri, "ZCCriTransaction" }, { kCri, "ZCCriTransaction2" },
    { kCri, "ZCCriSetLogFile" }, { kCri, "ZCCriRegisterService" }, { kCri, "ZCCriDeregisterService" },
    { kCri, "ZCCriSetDefaultReader" }, { kCri, "ZCCriGetDefaultReader" }, { kCri, "ZCCriSelectReaderDialog" },
    { kCri, "ZCCriGetFeatures" }, { kCri, "ZCCriCardInReader" }, { kCri, "ZCCriSetOptions" },
    { kCri, "ZCCriGetOptions" }, { kCri, "ZCCriSetOptions2" }, { kCri, "ZCCriGetOptions2" },
    { kBci, "ZCBciAttach" }, { kBci, "ZCBciDetach" }, { kBci, "ZCBciSetKey" }, { kBci, "ZCBciSetPoly" },
    { kBci, "ZCBciReadKeyFile" }, { kBci, "ZCBciTransaction" }, { kBci, "ZCBciTransaction2" },
    { kBci, "ZCBciGetState" }, { kBci, "ZCBciEepromSize" }, { kBci, "ZCBciClearEeprom" },
    { kBci, "ZCBciWriteEeprom" }, { kBci, "ZCBciReadEeprom" }, { kBci, "ZCBciEepromCRC" },
    { kBci, "ZCBciSetState" }, { kBci, "ZCBciGetApplicationID" }, { kBci, "ZCBciStartEncryption" },
    { kBci, "ZCBciEndEncryption" }, { kBci, "ZCBciEcho" }, { kBci, "ZCBciMkDir" }, { kBci, "ZCBciRmDir" },
    { kBci, "ZCBciChDir" }, { kBci, "ZCBciCurDir" }, { kBci, "ZCBciRename" }, { kBci, "ZCBciDirCount" },
    { kBci, "ZCBciDirFile" }, { kBci, "ZCBciGetAttr" }, { kBci, "ZCBciEraseFile" }, { kBci, "ZCBciOpenFile" },
    { kBci, "ZCBciCloseFile" }, { kBci, "ZCBciCloseAllFiles" }, { kBci, "ZCBciFileLength" },
    { kBci, "ZCBciGetFilepos" }, { kBci, "ZCBciSetFilepos" }, { kBci, "ZCBciQueryEof" }, { kBci, "ZCBciFileGet" },
    { kBci, "ZCBciFileGetPos" }, { kBci, "ZCBciFilePut" }, { kBci, "ZCBciFilePutPos" }, { kBci, "ZCBciFileRead" },
    { kBci, "ZCBciFileReadLong" }, { kBci, "ZCBciFileReadSingle" }, { kBci, "ZCBciFileReadString" },
    { kBci, "ZCBciFileReadUser" }, { kBci, "ZCBciFileReadUser2" }, { kBci, "ZCBciFileReadLine" },
    { kBci, "ZCBciFileWriteLong" }, { kBci, "ZCBciFileWriteSingle" }, { kBci, "ZCBciFileWriteUser" },
    { kBci, "ZCBciFileWriteString" }, { kBci, "ZCBciFileWrite" }, { kBci, "ZCBciFilePrint" },
    { kBci, "ZCBciGetLockInfo" }, { kBci, "ZCBciSetFileLock" }, { kCrypt, "ZCCryptGetVer" },
    { kBci, "ZCBciStartProEncryption" }, { kCrypt, "ZCCryptDesCreateContext" }, { kCrypt, "ZCCryptDesSetIV" },
    { kCrypt, "ZCCryptDesGetIV" }, { kCrypt, "ZCCryptDesDestroyContext" }, { kCrypt, "ZCCryptDesEncrypt" },
    { kCrypt, "ZCCryptDesDecrypt" }, { kCrypt, "ZCCryptDesEncryptOnce" }, { kCrypt, "ZCCryptDesDecryptOnce" },
    { kCrypt, "ZCCryptDesStartCertificate" }, { kCrypt, "ZCCryptDesUpdateCertificate" },
    { kCrypt, "ZCCryptDesEndCertificate" }, { kCrypt, "ZCCryptDesCertificateOnce" }, { kCrypt, "ZCCryptShaStart" },
    { kCrypt, "ZCCryptShaAppend" }, { kCrypt, "ZCCryptShaEnd" }, { kCrypt, "ZCCryptShaOnce" },
    { kCrypt, "ZCCryptRandomInit" }, { kCrypt, "ZCCryptRandomTerm" }, { kCrypt, "ZCCryptRandomSeed" },
    { kCrypt, "ZCCryptRandom" }, { kCrypt, "ZCCryptEC161CreateContext" },
    { kCrypt, "ZCCryptEC161CreateContextFromParams" }, { kCrypt, "ZCCryptEC161DestroyContext" },
    { kCrypt, "ZCCryptEC161GetPublicKey" }, { kCrypt, "ZCCryptEC161SetupPrivateKey" },
    { kCrypt, "ZCCryptEC161GenerateKeyPair" }, { kCrypt, "ZCCryptEC161Verify" },
    { kCrypt, "ZCCryptEC161HashAndVerify" }, { kCrypt, "ZCCryptEC161SharedSecret" },
    { kCrypt, "ZCCryptEC161SessionKey" },
};
// 22 + 53 + 1 + 1 + 30 gives the 107 entries that kExportCount declares.
static_assert(sizeof(kExports) / sizeof(kExports[0]) == TBasicCard::kExportCount);

// Linear scan of kExports for `name`, returning the FExport address at the same index cast to the
// typed pointer F. A name not in the list gives nullptr, and so does an export the resolver did
// not find.
template <class F>
F bound(const std::array<void*, TBasicCard::kExportCount>& table, const char* name)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (std::strcmp(kExports[i].name, name) == 0)
            return reinterpret_cast<F>(table[i]);
    return nullptr;
}

// Copies the pointer value itself into the record. On 64 bits that is 8 bytes: from offset 5 it
// ends at 13, and from offset 6 it ends at 14, both inside the 16 bytes.
void putPointer(CardParam& p, size_t offset, char* data) { std::memcpy(p.bytes.data() + offset, &data, sizeof(data)); }

} // namespace

// The type code stays 0 from the zeroed record; only byte 4 carries the value, which ByteValue
// reads back.
CardParam CardParam::Byte(uint8_t value)
{
    CardParam p;
    p.bytes[4] = value;
    return p;
}

CardParam CardParam::Fixed(char* data, uint8_t length)
{
    CardParam p;
    p.bytes[0] = 4;
    p.bytes[4] = length;
    putPointer(p, 5, data);
    return p;
}

// Both the length and the maximum are set to `size`, so a 20-byte buffer sets bytes 4 and 5 both
// to 20.
CardParam CardParam::Sized(char* data, uint8_t size)
{
    CardParam p;
    p.bytes[0] = 6;
    p.bytes[4] = size;
    p.bytes[5] = size;
    putPointer(p, 6, data);
    return p;
}

// The 18 exports the system calls.
struct TBasicCard::Exports {
    int32_t (*GetReaderCount)(int32_t*) = nullptr;
    int32_t (*OpenReader)(uint32_t*, const char*) = nullptr;
    int32_t (*CloseReader)(uint32_t) = nullptr;
    int32_t (*WaitCard)(uint32_t, int32_t) = nullptr;
    int32_t (*Connect)(uint32_t, uint8_t*) = nullptr;
    int32_t (*Reconnect)(uint32_t, uint8_t*) = nullptr;
    int32_t (*Disconnect)(uint32_t) = nullptr;
    int32_t (*SetDefaultReader)(const char*) = nullptr;
    int32_t (*GetDefaultReader)(char*) = nullptr;
    int32_t (*SelectReaderDialog)(char*) = nullptr;
    int32_t (*SetOptions2)(int32_t, int32_t) = nullptr;
    int32_t (*Attach)(uint32_t, uint32_t*) = nullptr;
    int32_t (*Detach)(uint32_t) = nullptr;
    int32_t (*SetKey)(uint32_t, uint8_t, const char*, int32_t) = nullptr;
    // cla goes as a 32-bit value and ins as a byte; params points at `count` 16-byte records, and
    // the status word comes back through the last pointer.
    int32_t (*Transaction)(uint32_t, int32_t, uint8_t, CardParam*, uint8_t, uint16_t*) = nullptr;
    int32_t (*GetApplicationID)(uint32_t, uint16_t*, char*, int32_t) = nullptr;
    int32_t (*StartEncryption)(uint32_t, uint16_t*, int32_t, uint8_t, int32_t) = nullptr;
    int32_t (*EndEncryption)(uint32_t, uint16_t*) = nullptr;
};

// Loading happens before the timer exists, and FDriverLoaded decides whether any later wrapper
// calls into the libraries. The timer is created here but not started; OpenReader starts it.
TBasicCard::TBasicCard(const std::string& libraryFolder, QObject* parent)
    : QObject(parent)
    , FFn(new Exports)
    , FLibraryFolder(libraryFolder)
{
    FDriverLoaded = LoadLibraries();
    FPollTimer = new QTimer(this);
    FPollTimer->setInterval(250);
    connect(FPollTimer, &QTimer::timeout, this, &TBasicCard::PollCard);
}

TBasicCard::TBasicCard(ExportResolver resolver, QObject* parent)
    : QObject(parent)
    , FFn(new Exports)
{
    BindExports(resolver);
    // The driver counts as loaded only when all 107 addresses are non-null, although only 18 are
    // ever called.
    FDriverLoaded = std::all_of(FExport.begin(), FExport.end(), [](void* p) { return p != nullptr; });
    FPollTimer = new QTimer(this);
    FPollTimer->setInterval(250);
    connect(FPollTimer, &QTimer::timeout, this, &TBasicCard::PollCard);
}

TBasicCard::~TBasicCard()
{
    if (FDriverLoaded) {
        // Nobody is left to tell: the libraries go either way.
        if (FConnected)
            (void)Disconnect();
        if (FReaderOpen)
            (void)CloseReader();
        FreeLibraries();
    }
    // FFn is owned raw and deleted last, after the calls above that go through it.
    delete FFn;
}

bool TBasicCard::LoadLibraries()
{
    // An empty folder passes the bare file name to the loader's search; otherwise the folder, a
    // slash and the file name are joined.
    auto path = [this](const char* name) { return FLibraryFolder.empty() ? std::string(name) : FLibraryFolder + "/" + name; };
    const bool cri = FCri.load(path(kCri));
    const bool bci = FBci.load(path(kBci));
    const bool crypt = FCrypt.load(path(kCrypt));
    if (!cri || !bci || !crypt) {
        // Libraries that did load are released again: without all three there is no card support.
        FreeLibraries();
        return false;
    }
    // The library is picked by pointer identity with the constants, which works because
    // BindExports passes the kExports entries that hold these very pointers. Any other pointer
    // falls to the crypto library.
    BindExports([this](const char* library, const char* name) -> void* {
        const RuntimeLibrary& lib = library == kCri ? FCri : library == kBci ? FBci : FCrypt;
        return lib.symbol(name);
    });
    // All 107 exports must resolve, not only the 18 bound ones; one missing export unloads all
    // three libraries and leaves the driver unloaded.
    const bool all = std::all_of(FExport.begin(), FExport.end(), [](void* p) { return p != nullptr; });
    if (!all)
        FreeLibraries();
    return all;
}

// Fills FExport in kExports order, then picks the typed pointers out of it by name. An export the
// resolver misses leaves its typed pointer null.
void TBasicCard::BindExports(const ExportResolver& resolver)
{
    // Every lookup is made, also after a miss.
    for (size_t i = 0; i < FExport.size(); ++i)
        FExport[i] = resolver(kExports[i].library, kExports[i].name);
    Exports& f = *FFn;
    f.GetReaderCount = bound<decltype(f.GetReaderCount)>(FExport, "ZCCriGetReaderCount");
    f.OpenReader = bound<decltype(f.OpenReader)>(FExport, "ZCCriOpenReader");
    f.CloseReader = bound<decltype(f.CloseReader)>(FExport, "ZCCriCloseReader");
    f.WaitCard = bound<decltype(f.WaitCard)>(FExport, "ZCCriWaitCard");
    f.Connect = bound<decltype(f.Connect)>(FExport, "ZCCriConnect");
    f.Reconnect = bound<decltype(f.Reconnect)>(FExport, "ZCCriReconnect");
    f.Disconnect = bound<decltype(f.Disconnect)>(FExport, "ZCCriDisconnect");
    f.SetDefaultReader = bound<decltype(f.SetDefaultReader)>(FExport, "ZCCriSetDefaultReader");
    f.GetDefaultReader = bound<decltype(f.GetDefaultReader)>(FExport, "ZCCriGetDefaultReader");
    f.SelectReaderDialog = bound<decltype(f.SelectReaderDialog)>(FExport, "ZCCriSelectReaderDialog");
    f.SetOptions2 = bound<decltype(f.SetOptions2)>(FExport, "ZCCriSetOptions2");
    f.Attach = bound<decltype(f.Attach)>(FExport, "ZCBciAttach");
    f.Detach = bound<decltype(f.Detach)>(FExport, "ZCBciDetach");
    f.SetKey = bound<decltype(f.SetKey)>(FExport, "ZCBciSetKey");
    f.Transaction = bound<decltype(f.Transaction)>(FExport, "ZCBciTransaction");
    f.GetApplicationID = bound<decltype(f.GetApplicationID)>(FExport, "ZCBciGetApplicationID");
    f.StartEncryption = bound<decltype(f.StartEncryption)>(FExport, "ZCBciStartEncryption");
    f.EndEncryption = bound<decltype(f.EndEncryption)>(FExport, "ZCBciEndEncryption");
}

// Also called after a partial load, so it runs on libraries that may not all have loaded.
void TBasicCard::FreeLibraries()
{
    FCri.unload();
    FBci.unload();
    FCrypt.unload();
}

int TBasicCard::ReaderCount()
{
    if (!FDriverLoaded)
        return 0;
    // A failed call counts as no reader, never as whatever the count held.
    int32_t count = 0;
    FLastResult = FFn->GetReaderCount(&count);
    // For example, result 0 with count 2 gives 2, while result 0 with count -1, or any nonzero
    // result, gives 0.
    return FLastResult == 0 && count > 0 ? count : 0;
}

std::string TBasicCard::DefaultReaderName()
{
    if (!FDriverLoaded)
        return std::string();
    // The buffer is zeroed and one byte longer than the 256 read by strnlen, so the name is cut at
    // 256 characters at most and always ends inside the buffer.
    char buffer[257] = {};
    FLastResult = FFn->GetDefaultReader(buffer);
    if (FLastResult != 0)
        return std::string();
    return std::string(buffer, strnlen(buffer, 256));
}

bool TBasicCard::SelectReader()
{
    if (!FDriverLoaded)
        return false;
    char buffer[257] = {};
    // The dialog's choice becomes the default reader.
    FLastResult = FFn->SelectReaderDialog(buffer);
    if (FLastResult != 0)
        return false;
    FLastResult = FFn->SetDefaultReader(buffer);
    // Success needs both calls to return 0 and a non-empty name. A dialog that returns 0 with
    // nothing chosen yields false, after SetDefaultReader has still been called with the empty
    // name.
    return FLastResult == 0 && strnlen(buffer, 256) > 0;
}

bool TBasicCard::OpenReader(const std::string& name)
{
    // Refused while a reader is open, so a second open cannot replace FReader.
    if (!FDriverLoaded || FReaderOpen)
        return false;
    // The result of SetOptions2 is not kept in FLastResult.
    FFn->SetOptions2(0, 1);
    FLastResult = FFn->OpenReader(&FReader, name.c_str());
    if (FLastResult != 0)
        return false;
    FLastResult = FFn->Attach(FReader, &FCard);
    if (FLastResult != 0)
        return false;
    // Only after both the open and the attach succeed do the timer run and FReaderOpen become
    // true. Any failure returns false with FLastResult holding the code of the failing call.
    FPollTimer->start();
    FReaderOpen = true;
    return true;
}

bool TBasicCard::CloseReader()
{
    if (!FDriverLoaded)
        return false;
    // The detach result is not recorded in FLastResult, and FCard is cleared only when the detach
    // succeeds.
    if (FFn->Detach(FCard) == 0)
        FCard = 0;
    FLastResult = FFn->CloseReader(FReader);
    // Only a successful close stops the timer and clears FReaderOpen, so after a failed close the
    // polling goes on.
    if (FLastResult != 0)
        return false;
    FReader = 0;
    FPollTimer->stop();
    FReaderOpen = false;
    return true;
}

bool TBasicCard::CardPresent()
{
    if (!FDriverLoaded)
        return false;
    // A zero timeout asks once without waiting; FLastResult then holds the state code that
    // PollCard compares with the kState constants.
    FLastResult = FFn->WaitCard(FReader, 0);
    return FLastResult == 0;
}

bool TBasicCard::Connect()
{
    // A second Connect while connected is refused without a library call; the library fills
    // FResetData on connect.
    if (!FDriverLoaded || FConnected)
        return false;
    FLastResult = FFn->Connect(FReader, FResetData);
    FConnected = FLastResult == 0;
    return FConnected;
}

bool TBasicCard::Reconnect()
{
    if (!FDriverLoaded)
        return false;
    // Unlike Connect, this is allowed while connected, and a failure clears FConnected.
    FLastResult = FFn->Reconnect(FReader, FResetData);
    FConnected = FLastResult == 0;
    return FConnected;
}

bool TBasicCard::Disconnect()
{
    if (!FDriverLoaded)
        return false;
    (void)EndEncryption(); // the connection ends either way
    // When not connected, success is reported with FLastResult reset to 0, overwriting the code
    // left by EndEncryption.
    if (!FConnected) {
        FLastResult = 0;
        return true;
    }
    FLastResult = FFn->Disconnect(FReader);
    // A "no card" answer ends the connection even though the call failed. Any other failure keeps
    // FConnected true, so the caller may retry.
    CardGoneEndsConnection();
    if (FLastResult != 0)
        return false;
    FConnected = false;
    return true;
}

void TBasicCard::CardGoneEndsConnection()
{
    // "No card" from a card call: the card left or was changed since the connect, between two
    // polls, and the library has ended that connection; holding on to it would only repeat the
    // answer until the poll happens to see a removal.
    if (FLastResult == kStateNoCard)
        FConnected = false;
}

std::string TBasicCard::GetApplicationID()
{
    if (!FDriverLoaded)
        return std::string();
    char buffer[256] = {};
    // 255 is the size given to the library, so the last byte of the zeroed buffer stays a
    // terminator.
    FLastResult = FFn->GetApplicationID(FCard, &FStatusWord, buffer, 255);
    if (FLastResult != 0)
        return std::string();
    return std::string(buffer, strnlen(buffer, 255));
}

bool TBasicCard::SetKey(uint8_t number, std::string_view key)
{
    if (!FDriverLoaded)
        return false;
    // The key goes as bytes plus length, not as a C string, so the view need not be terminated and
    // may hold zero bytes.
    FLastResult = FFn->SetKey(FCard, number, key.data(), static_cast<int32_t>(key.size()));
    return FLastResult == 0;
}

bool TBasicCard::StartEncryption(int algorithm, uint8_t number)
{
    if (!FDriverLoaded)
        return false;
    uint16_t random = 0;
    // Each start gets a fresh random value. Masking with 0x7FFF keeps 0..32767, so 0xFFFF becomes
    // 0x7FFF.
    RAND_bytes(reinterpret_cast<unsigned char*>(&random), sizeof(random));
    FLastResult = FFn->StartEncryption(FCard, &FStatusWord, algorithm, number, random & 0x7FFF);
    return FLastResult == 0;
}

bool TBasicCard::EndEncryption()
{
    if (!FDriverLoaded)
        return false;
    FLastResult = FFn->EndEncryption(FCard, &FStatusWord);
    return FLastResult == 0;
}

bool TBasicCard::Transaction(int cla, uint8_t ins, CardParam* params, uint8_t count)
{
    if (!FDriverLoaded)
        return false;
    // params must point at `count` records. A "no card" result also clears FConnected.
    FLastResult = FFn->Transaction(FCard, cla, ins, params, count, &FStatusWord);
    CardGoneEndsConnection();
    return FLastResult == 0;
}

void TBasicCard::PollCard()
{
    if (!FDriverLoaded || !FReaderOpen)
        return;
    // Off while the handler runs: a handler that shows a dialog is not entered again.
    FPollTimer->stop();
    CardPresent();
    // State is the raw WaitCard code, and only a change fires an event, so a card left in the
    // reader fires OnCardInserted once. FLastState starts as "no card", so a card already present
    // at the first poll counts as an insertion. Codes other than the three named ones update
    // FLastState silently.
    const int32_t state = FLastResult;
    if (state != FLastState) {
        FLastState = state;
        if (state == kStateCardPresent) {
            if (OnCardInserted)
                OnCardInserted();
        } else if (state == kStateReaderBusy) {
            if (OnReaderBusy)
                OnReaderBusy();
        } else if (state == kStateNoCard) {
            if (OnCardRemoved)
                OnCardRemoved();
            (void)Disconnect(); // the card is gone: there is nothing left to disconnect from
            // Set here as well, because Disconnect leaves FConnected true when the library call
            // fails with another code.
            FConnected = false;
        }
    }
    // A handler may have closed the reader; the timer restarts only while it is still open.
    if (FReaderOpen)
        FPollTimer->start();
}

} // namespace vmq
