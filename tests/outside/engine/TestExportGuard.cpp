// What an export that throws leaves behind: the engine's code for the caller, and its cause in
// the engine's log, under the export's name.

#include "lib/ExportSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

TEST(ExportGuard, AThrowingExportAnswersItsCodeAndLogsItsCause)
{
    struct Case {
        std::function<int32_t()> body;
        int32_t result;
        const char* logged;
    };
    const Case cases[] = {
        { [] { return vmqe::rc::WrongPassword; }, vmqe::rc::WrongPassword, "" },
        { []() -> int32_t { throw std::runtime_error("key slot 3 unreadable"); }, vmqe::rc::General,
          "vmqe: VMQChangePassword: key slot 3 unreadable\n" },
        { []() -> int32_t { throw std::bad_alloc(); }, vmqe::rc::NoMemory, "vmqe: VMQChangePassword: out of memory\n" },
        { []() -> int32_t { throw 7; }, vmqe::rc::General, "vmqe: VMQChangePassword: failed\n" },
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const int32_t result = vmqe::guarded("VMQChangePassword", c.body);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.logged);
        EXPECT_EQ(result, c.result) << c.logged;
    }
}
