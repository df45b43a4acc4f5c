// Registry hives: a text that reads is written, and the written text reads back to the same
// keys and values, so a hive does not change from one save to the next.

#include "FuzzCheck.h"

#include "platform/RegistryHive.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    vmq::RegistryHive hive(QString(), "HKEY_LOCAL_MACHINE");
    if (!hive.fromText(text))
        return 0;
    const std::string written = hive.toText();

    vmq::RegistryHive again(QString(), "HKEY_LOCAL_MACHINE");
    FUZZ_CHECK(again.fromText(written));
    FUZZ_CHECK(again.toText() == written);
    for (const QString& key : hive.subKeys(QString()))
        FUZZ_CHECK(again.keyExists(key));
    return 0;
}
