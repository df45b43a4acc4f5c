// Measured cipher rates and the switch for the processor's AES instructions.

#include "ExportSupport.h"

#include "container/EngineSettings.h"
#include "container/SectorCiphers.h"

#include <openssl/rand.h>

#include <chrono>
#include <vector>

using namespace vmqe;

namespace {

// Bytes per second of one direction of the data path, measured over at least 40 ms.
int64_t measure(SectorCipher& c, bool encrypt)
{
    // Each round works in place on the same 4 MiB buffer; the sector number is bytes / 512, so
    // successive rounds use new sector numbers.
    std::vector<uint8_t> buf(4 << 20, 0x5A);
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    uint64_t bytes = 0;
    // A do-while always runs at least one round, even one longer than 40 ms: 40 rounds of 4 MiB in
    // 0.05 s give about 3.36e9 bytes per second.
    do {
        if (encrypt)
            c.encrypt(bytes / 512, buf.data(), buf.size());
        else
            c.decrypt(bytes / 512, buf.data(), buf.size());
        bytes += buf.size();
    } while (clock::now() - start < std::chrono::milliseconds(40));
    double secs = std::chrono::duration<double>(clock::now() - start).count();
    return int64_t(double(bytes) / secs);
}

int32_t measureRates(int64_t* a, int64_t* b, int64_t* c, int64_t* d)
{
    // A fresh random key; without entropy nothing is measured and NoEntropy is returned.
    SecureBytes key(64);
    if (RAND_bytes(key.data(), int(key.size())) != 1)
        return rc::NoEntropy;
    // a, b: without the AES instructions; c, d: with them, where this process may use them.
    auto soft = makeSectorCipher(12, key, 512, AesBackend::Software);
    *a = measure(*soft, true);
    *b = measure(*soft, false);
    // VMQMeasureSpeed passes null for c and d, so it gets only the software rates.
    if (c && d) {
        *c = *d = 0;
        if (EngineSettings::aesNiUsableInProcess()) {
            auto hw = makeSectorCipher(12, key, 512, AesBackend::Hardware);
            *c = measure(*hw, true);
            *d = measure(*hw, false);
        }
    }
    return rc::Ok;
}

} // namespace

VMQE_EXPORT int32_t VMQMeasureSpeed(int64_t* rateA, int64_t* rateB)
{
    if (!rateA || !rateB)
        return rc::BadParameter;
    return guarded(__func__, [&] { return measureRates(rateA, rateB, nullptr, nullptr); });
}

VMQE_EXPORT int32_t VMQMeasureSpeedEx(int64_t* rateA, int64_t* rateB, int64_t* rateC, int64_t* rateD)
{
    if (!rateA || !rateB || !rateC || !rateD)
        return rc::BadParameter;
    return guarded(__func__, [&] { return measureRates(rateA, rateB, rateC, rateD); });
}

VMQE_EXPORT int32_t VMQIsAesNiHardwarePresent(void) { return EngineSettings::aesNiHardwarePresent() ? 1 : 0; }

VMQE_EXPORT int32_t VMQEnDisableNiSupport(int32_t enable)
{
    // Any nonzero argument counts as enabling; the result is whatever storing the setting returns.
    return guarded(__func__, [&] { return EngineSettings::storeAesNiSetting(enable != 0); });
}

VMQE_EXPORT int32_t VMQIsAesNiEnabled(void)
{
    // This reports what the automatic backend choice uses, not only the stored setting.
    return guarded(__func__, [] { return autoBackendUsesAesNi() ? 1 : 0; });
}
