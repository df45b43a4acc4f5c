#pragma once

// The engine's own settings (<system root>/engine/engine.ini): the key-derivation cost of new key
// slots and whether the data path uses the processor's AES instructions.

#include <cstdint>
#include <string>

namespace vmqe {

// The highest key-derivation cost this engine writes into a key slot, and so the highest it
// accepts from a header: more would let one damaged or hostile header keep the driver busy for
// minutes. Each bound costs about a second on a current processor.
inline constexpr uint32_t kMaxPbkdf2Iterations = 1000000;
inline constexpr uint64_t kMaxScryptWork = 128ull << 20;  // 128 * N * r * p bytes, e.g. N = 2^17, r = 8
inline constexpr uint32_t kMaxScryptP = 4;

struct KdfParams {
    enum Kind : uint32_t { Pbkdf2Sha512 = 1, Scrypt = 2 };
    uint32_t kind = Scrypt;
    uint32_t p1 = 16;  // PBKDF2: iterations; scrypt: log2 N
    uint32_t p2 = 8;   // scrypt r
    uint32_t p3 = 1;   // scrypt p
    bool plausible() const;  // within the bounds above, which no slot may exceed
};

class EngineSettings {
public:
    static std::string filePath();
    // Cost for new key slots, read afresh each time (tests lower it for their system root).
    static KdfParams defaultKdf();
    // The version the driver reports ([Driver] Version=, decimal; default 0x0801), read at each
    // status request, so that a test can stand in for another driver release.
    static uint32_t driverVersion();
    // The time a connection of the driver has to send its whole request ([Driver]
    // RequestTimeoutMs=, 1..60000, default 5000), read when the driver starts.
    static uint32_t requestTimeoutMs();
    // How long the driver waits for the answer to each progress report of a FORMAT before it
    // cancels the job ([Driver] ProgressAnswerSeconds=, 1 to 30; default 30).
    static int progressAnswerSeconds();
    // How long one MOUNT may go on trying a user's remembered passwords after his own key was
    // wrong, counted from the request's start ([Driver] RetryBudgetMs=, 1 to 60000; default
    // 10000), read at each request.
    static uint32_t retryBudgetMs();
    // How many drives one user may have open in the driver at once ([Driver] DrivesPerUser=,
    // 1 to 26; default 8, the window's slots), read at each request.
    static int drivesPerUser();
    // Whether the disk list holds the machine's block devices after the catalogue's images
    // ([Disks] MachineDevices=0 hides them, so that a test sees its own images only).
    static bool machineDevicesShown();
    // The stored switch as it is now.
    static bool aesNiSettingStored();
    // The switch as this process took it at its first use; it holds until the process ends,
    // so a change is in effect from the next start of the driver.
    static bool aesNiSettingInEffect();
    // Stores the switch; returns 0 or a result code.
    [[nodiscard]] static int storeAesNiSetting(bool use);
    // Whether the processor offers AES instructions, and whether this process's OpenSSL may use them.
    static bool aesNiHardwarePresent();
    static bool aesNiUsableInProcess();
};

} // namespace vmqe
