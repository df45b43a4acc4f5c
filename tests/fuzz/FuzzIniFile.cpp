// INI files: whatever is read is written, and what is written reads back to the same text.
// A few reads and writes go through the profile rules on the way.

#include "FuzzCheck.h"

#include "platform/IniFile.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    vmq::IniFile ini{QString()};
    ini.setAutoSave(false);
    ini.fromBytes(bytes);
    const std::string written = ini.toBytes();

    vmq::IniFile again{QString()};
    again.setAutoSave(false);
    again.fromBytes(written);
    FUZZ_CHECK(again.toBytes() == written);
    FUZZ_CHECK(again.sections() == ini.sections());

    // Every value still reads as before once another key is written beside it.
    for (const QString& section : ini.sections()) {
        const QStringList keys = ini.keys(section);
        for (const QString& key : keys)
            FUZZ_CHECK(again.readString(section, key) == ini.readString(section, key));
        if (!section.trimmed().isEmpty())
            again.writeString(section, "vmq-fuzz", "wert");
        for (const QString& key : keys)
            if (key.compare("vmq-fuzz", Qt::CaseInsensitive) != 0)
                FUZZ_CHECK(again.readString(section, key) == ini.readString(section, key));
    }
    vmq::IniFile third{QString()};
    third.fromBytes(again.toBytes());
    FUZZ_CHECK(third.toBytes() == again.toBytes());
    return 0;
}
