// INF files: the reader takes any bytes, and the section installer runs any INF to a result
// without throwing, inside the system root the run was given (files and service keys there).

#include "FuzzCheck.h"

#include "platform/InfFile.h"
#include "platform/InstallHinfSection.h"
#include "platform/SystemRoot.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The installer writes services and files: never on the machine itself.
    FUZZ_CHECK(vmq::SystemRoot::isRedirected());
    const std::string text(reinterpret_cast<const char*>(data), size);

    vmq::InfFile inf;
    inf.setDirectory(12, "drivers");
    if (inf.parse(text)) {
        for (const char* name : {"DefaultInstall", "DefaultInstall.Services", "Strings", "DestinationDirs"})
            if (inf.hasSection(name))
                for (const vmq::InfFile::Line& line : inf.section(name))
                    (void)inf.value(name, line.key);
    }

    static const vmqfuzz::ScratchFile file("inf");
    file.write(data, size);
    for (const char* section : {"DefaultInstall", "DefaultUninstall"}) {
        std::string error;
        const vmq::HinfResult result = vmq::RunHinfSection((std::string(section) + " 128 " + file.path()).c_str(), &error);
        FUZZ_CHECK((result == vmq::HinfResult::Done) == error.empty());
    }
    return 0;
}
