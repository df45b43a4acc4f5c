#include "platform/FailureLog.h"

#include <gtest/gtest.h>

#include <stdexcept>

// A caught failure reaches the log with what was going on and why it failed.
TEST(FailureLog, NamesTheStepAndTheReason)
{
    testing::internal::CaptureStderr();
    try {
        throw std::runtime_error("Datei fehlt");
    } catch (...) {
        vmq::LogCaughtException("LoadFavourites");
    }
    try {
        throw 42;
    } catch (...) {
        vmq::LogCaughtException("StopInputHooks");
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(": LoadFavourites failed: Datei fehlt\n"), std::string::npos) << log;
    EXPECT_NE(log.find(": StopInputHooks failed: an exception of unknown type\n"), std::string::npos) << log;
}
