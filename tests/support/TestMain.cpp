#include "support/SanitizerOptions.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

// Every test process gets a system root of its own, so nothing touches the machine's state.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    vmqtest::TempSystemRoot root;
    return RUN_ALL_TESTS();
}
