#include "support/SanitizerOptions.h"
#include "support/TempSystemRoot.h"

#include <cstdlib>
#include <gtest/gtest.h>

// Every test process gets a system root of its own, so nothing touches the machine's state.
int main(int argc, char** argv)
{
    // The simulated card stretches its PINs at the lowest cost, so card tests stay fast.
    ::setenv("VMQ_CARD_PIN_COST", "10", 0);
    testing::InitGoogleTest(&argc, argv);
    vmqtest::TempSystemRoot root;
    return RUN_ALL_TESTS();
}
