/*
 * Pauses the calling thread five milliseconds between two looks of a wait.
 */
#include "support/WaitUntil.h"

#include <thread>

void vmqtest::betweenLooks()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
