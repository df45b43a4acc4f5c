#pragma once

#include "TfmmainFixture.h"
#include "outside/engine/DriverFixture.h"

#include "platform/DriveLetters.h"
#include "support/MachineNeeds.h"

namespace vmqtest {

// A main window over the real engine stand-in: its driver daemon serves a system root of the
// test's own, and drives still open are closed before the daemon stops.
class TfmmainEngineFixture : public TfmmainFixture {
protected:
    void SetUp() override
    {
        VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Drives);
        ASSERT_TRUE(fx.start());
        TfmmainFixture::SetUp();
        engineFactory = [](const std::string&) { return vmq::TVMQEngine::Create(std::string(VMQ_BIN_DIR) + "/ZORA19.dll"); };
    }
    void TearDown() override
    {
        if (fmmain && fmmain->Engine()) {
            for (char letter : vmq::DriveLetters::usedLetters()) {
                int32_t force = 1;
                if (letter != 'C')
                    fmmain->Engine()->UnMount(std::string(1, letter).c_str(), &force);
            }
        }
        fmmain.reset();
    }
    DriverFixture fx;
};

} // namespace vmqtest
