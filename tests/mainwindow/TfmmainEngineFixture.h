#pragma once

#include "TfmmainFixture.h"
#include "outside/engine/DriverFixture.h"

#include "platform/DriveLetters.h"

namespace vmqtest {

// The main window over the real engine stand-in and its driver daemon in the test's system
// root; drives still open at the end are closed before the daemon stops.
class TfmmainWithEngine : public TfmmainFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fx.start());
        TfmmainFixture::SetUp();
        engineFactory = [](const std::string&) { return vmq::TVMQEngine::Create(std::string(VMQ_BIN_DIR) + "/ZORA19.dll"); };
    }
    void TearDown() override
    {
        if (fmmain && fmmain->FEngine) {
            for (char letter : vmq::DriveLetters::usedLetters()) {
                int32_t force = 1;
                if (letter != 'C')
                    fmmain->FEngine->UnMount(std::string(1, letter).c_str(), &force);
            }
        }
        fmmain.reset();
    }
    DriverFixture fx;
};

} // namespace vmqtest
