#include "platform/InstallHinfSection.h"

namespace vmq {

void InstallHinfSection(void*, void*, const char*, int) { }

} // namespace vmq
