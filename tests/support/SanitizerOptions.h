#pragma once

// The sanitizers' settings of every test program, compiled in: CTest cannot hand a test a
// list of variables through the discovered tests' properties. Included by the file with main()
// alone, so the linker keeps it. The environment may still add to them.
extern "C" {
const char* __lsan_default_options() { return "suppressions=" VMQ_LSAN_SUPPRESSIONS ":print_suppressions=0"; }
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
}
