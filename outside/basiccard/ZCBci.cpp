// ZCBCI.DLL: the card command interface over the simulated cards.
#include "Exports.h"

#include <algorithm>
#include <cstring>

namespace {

// A 16-byte parameter record: type code in bytes 0-3; the value or length in byte 4; the
// maximum in byte 5 (type 6); the caller's data pointer at offset 5 (type 4) or 6 (type 6),
// unaligned, so it is moved with memcpy.
constexpr size_t kRecordSize = 16;

// Builds one Param per caller record. A type 0 record holds one byte, so its room is 1. For type 4
// the room equals the length sent; for type 6 it is byte 5, so a reply may grow beyond what was
// sent. For example, type 6 with byte 4 = 3 and byte 5 = 20 sends 3 bytes and allows up to 20
// back.
bool readParams(unsigned char* list, int count, std::vector<bcsim::Param>& params)
{
    for (int i = 0; i < count; ++i) {
        unsigned char* rec = list + i * kRecordSize;
        int32_t type = 0;
        std::memcpy(&type, rec, 4);
        bcsim::Param p;
        p.type = type;
        if (type == 0) {
            p.data.assign(1, static_cast<char>(rec[4]));
            p.room = 1;
        } else if (type == 4 || type == 6) {
            const size_t length = rec[4];
            p.room = type == 4 ? length : rec[5];
            const char* data = nullptr;
            std::memcpy(&data, rec + (type == 4 ? 5 : 6), sizeof(data));
            // A null pointer is accepted only with length 0, which gives an empty value.
            if (!data && length)
                return false;
            p.data.assign(data ? data : "", length);
        } else {
            // Any other type code rejects the whole list before the card is reached.
            return false;
        }
        params.push_back(std::move(p));
    }
    return true;
}

// Writes replies into the caller's records in place, record i for params[i]. A type 0 record gets
// its byte back in byte 4. Data is cut to room bytes. A type 6 record also gets the new length in
// byte 4: room 20 with a 25-byte reply copies 20 bytes and stores 20. A type 4 record keeps its
// length byte.
void writeParams(unsigned char* list, const std::vector<bcsim::Param>& params)
{
    for (size_t i = 0; i < params.size(); ++i) {
        unsigned char* rec = list + i * kRecordSize;
        const bcsim::Param& p = params[i];
        if (p.type == 0) {
            rec[4] = p.data.empty() ? 0 : static_cast<unsigned char>(p.data[0]);
            continue;
        }
        char* data = nullptr;
        std::memcpy(&data, rec + (p.type == 4 ? 5 : 6), sizeof(data));
        const size_t n = std::min(p.data.size(), p.room);
        if (data && n)
            std::memcpy(data, p.data.data(), n);
        if (p.type == 6)
            rec[4] = static_cast<unsigned char>(n);
    }
}

} // namespace

BC_EXPORT int32_t ZCBciAttach(uint32_t reader, uint32_t* card)
{
    // The card handle is written only when attach succeeds.
    if (!card)
        return bcsim::kBadParameter;
    return bcsim::attach(reader, *card);
}

BC_EXPORT int32_t ZCBciDetach(uint32_t card) { return bcsim::detach(card); }

BC_EXPORT int32_t ZCBciSetKey(uint32_t card, uint8_t number, const char* key, int32_t length)
{
    // number is a byte, so key numbers run 0 to 255; the upper length limit of 32 is checked in
    // setKey.
    if (!key || length <= 0)
        return bcsim::kBadParameter;
    return bcsim::setKey(card, number, std::string(key, static_cast<size_t>(length)));
}

BC_EXPORT int32_t ZCBciTransaction(uint32_t card, int32_t cla, uint8_t ins, unsigned char* list, uint8_t count, uint16_t* sw)
{
    // list may be null only when count is 0.
    if (!sw || (count && !list))
        return bcsim::kBadParameter;
    std::vector<bcsim::Param> params;
    if (!readParams(list, count, params))
        return bcsim::kBadParameter;
    const int32_t result = bcsim::transaction(card, cla, ins, params, *sw);
    // Records are written back only on kOk, so after a card status error the caller's buffers
    // still hold their input.
    if (result == bcsim::kOk)
        writeParams(list, params);
    return result;
}

BC_EXPORT int32_t ZCBciGetApplicationID(uint32_t card, uint16_t* sw, char* buffer, int32_t size)
{
    if (!sw || !buffer || size <= 0)
        return bcsim::kBadParameter;
    std::string id;
    const int32_t result = bcsim::applicationId(card, *sw, id);
    if (result != bcsim::kOk)
        return result;
    // size includes the terminator: with size 5 and a 15-byte ID, 4 bytes are copied and a zero
    // follows, with no error for the cut.
    const size_t n = std::min(id.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, id.data(), n);
    buffer[n] = 0;
    return bcsim::kOk;
}

// The random argument is not used.
BC_EXPORT int32_t ZCBciStartEncryption(uint32_t card, uint16_t* sw, int32_t algorithm, uint8_t number, int32_t /*random*/)
{
    if (!sw)
        return bcsim::kBadParameter;
    return bcsim::startEncryption(card, *sw, algorithm, number);
}

BC_EXPORT int32_t ZCBciEndEncryption(uint32_t card, uint16_t* sw)
{
    if (!sw)
        return bcsim::kBadParameter;
    return bcsim::endEncryption(card, *sw);
}

// Each of these returns kNotSupported and does nothing else.
BC_UNSUPPORTED(ZCBciSetPoly)
BC_UNSUPPORTED(ZCBciReadKeyFile)
BC_UNSUPPORTED(ZCBciTransaction2)
BC_UNSUPPORTED(ZCBciGetState)
BC_UNSUPPORTED(ZCBciEepromSize)
BC_UNSUPPORTED(ZCBciClearEeprom)
BC_UNSUPPORTED(ZCBciWriteEeprom)
BC_UNSUPPORTED(ZCBciReadEeprom)
BC_UNSUPPORTED(ZCBciEepromCRC)
BC_UNSUPPORTED(ZCBciSetState)
BC_UNSUPPORTED(ZCBciEcho)
BC_UNSUPPORTED(ZCBciMkDir)
BC_UNSUPPORTED(ZCBciRmDir)
BC_UNSUPPORTED(ZCBciChDir)
BC_UNSUPPORTED(ZCBciCurDir)
BC_UNSUPPORTED(ZCBciRename)
BC_UNSUPPORTED(ZCBciDirCount)
BC_UNSUPPORTED(ZCBciDirFile)
BC_UNSUPPORTED(ZCBciGetAttr)
BC_UNSUPPORTED(ZCBciEraseFile)
BC_UNSUPPORTED(ZCBciOpenFile)
BC_UNSUPPORTED(ZCBciCloseFile)
BC_UNSUPPORTED(ZCBciCloseAllFiles)
BC_UNSUPPORTED(ZCBciFileLength)
BC_UNSUPPORTED(ZCBciGetFilepos)
BC_UNSUPPORTED(ZCBciSetFilepos)
BC_UNSUPPORTED(ZCBciQueryEof)
BC_UNSUPPORTED(ZCBciFileGet)
BC_UNSUPPORTED(ZCBciFileGetPos)
BC_UNSUPPORTED(ZCBciFilePut)
BC_UNSUPPORTED(ZCBciFilePutPos)
BC_UNSUPPORTED(ZCBciFileRead)
BC_UNSUPPORTED(ZCBciFileReadLong)
BC_UNSUPPORTED(ZCBciFileReadSingle)
BC_UNSUPPORTED(ZCBciFileReadString)
BC_UNSUPPORTED(ZCBciFileReadUser)
BC_UNSUPPORTED(ZCBciFileReadUser2)
BC_UNSUPPORTED(ZCBciFileReadLine)
BC_UNSUPPORTED(ZCBciFileWriteLong)
BC_UNSUPPORTED(ZCBciFileWriteSingle)
BC_UNSUPPORTED(ZCBciFileWriteUser)
BC_UNSUPPORTED(ZCBciFileWriteString)
BC_UNSUPPORTED(ZCBciFileWrite)
BC_UNSUPPORTED(ZCBciFilePrint)
BC_UNSUPPORTED(ZCBciGetLockInfo)
BC_UNSUPPORTED(ZCBciSetFileLock)
BC_UNSUPPORTED(ZCBciStartProEncryption)
