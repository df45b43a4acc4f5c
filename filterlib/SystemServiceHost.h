#pragma once

#include "filterlib/FilterService.h"

namespace vmq::filter {

// The machine's service table, real time and real sleeps.
class SystemServiceHost : public FilterServiceHost {
public:
    uid_t effectiveUid() override;
    uint32_t openService(const char* name) override;
    uint32_t startService(const char* name) override;
    uint32_t queryStatus(const char* name, ServiceProgress* progress) override;
    uint32_t stopService(const char* name) override;
    void sleepMs(uint32_t ms) override;
    uint64_t tickMs() override;
};

} // namespace vmq::filter
