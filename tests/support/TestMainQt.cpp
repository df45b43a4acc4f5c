#include "support/SanitizerOptions.h"
#include "support/TempSystemRoot.h"
#include "support/WaitUntilQt.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

// Widget tests run on the offscreen platform inside one QApplication per process.
int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The simulated card stretches its PINs at the lowest cost, so card tests stay fast.
    ::setenv("VMQ_CARD_PIN_COST", "10", 0);
    testing::InitGoogleTest(&argc, argv);
    vmqtest::TempSystemRoot root;
    QApplication app(argc, argv);
    vmqtest::betweenLooks = vmqtest::runEventsBetweenLooks;
    return RUN_ALL_TESTS();
}
