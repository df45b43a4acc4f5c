#pragma once

#include "CardApp.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bcsim {

// Result codes of the simulated libraries (0 = success).
enum : int32_t {
    kOk = 0,
    kNoReader = 0x1000001,
    kReaderBusy = 0x1000002,
    kBadHandle = 0x1000003,
    kBadParameter = 0x1000004,
    kNoCard = 0x1000007,
    kNotSupported = 0x1000010,
    kCardStatus = 0x2000000, // the card answered with a status word other than 90xx/61xx
};

// Where the simulated readers and cards live: <system root>/basiccard (see FORMAT.md).
struct SimPaths {
    static std::string root();
    static std::string readers();
    static std::string cards();
    static std::string reader(const std::string& name);
    static std::string defaultReaderFile();
    static std::string selectReaderFile();
    // Creates the folders (0700) when missing.
    static bool ensure();
};

std::vector<std::string> readerNames();
std::string defaultReader();
bool setDefaultReader(const std::string& name);
// 0 card present, kReaderBusy, kNoCard, kNoReader.
int32_t readerState(const std::string& name, std::string* cardFile = nullptr);

// The process's open readers and their connections; the reader handle doubles as the card
// handle's key.
int32_t openReader(const std::string& name, uint32_t& handle);
int32_t closeReader(uint32_t handle);
int32_t waitCard(uint32_t handle);
int32_t connect(uint32_t handle, unsigned char* atr);
int32_t disconnect(uint32_t handle);
int32_t attach(uint32_t reader, uint32_t& card);
int32_t detach(uint32_t card);
int32_t setKey(uint32_t card, int number, const std::string& key);
int32_t applicationId(uint32_t card, uint16_t& sw, std::string& id);
int32_t startEncryption(uint32_t card, uint16_t& sw, int algorithm, int keyNumber);
int32_t endEncryption(uint32_t card, uint16_t& sw);
int32_t transaction(uint32_t card, int cla, int ins, std::vector<Param>& params, uint16_t& sw);

} // namespace bcsim
