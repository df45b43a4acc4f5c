#pragma once

#include <QString>

#include <cstdint>

namespace vmq {

// The running system's version record. On Linux it reports Windows 6.3 (the newest version
// the programs accept), NT family, workstation, with the real kernel and distribution named in
// the description.
struct TOS {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    QString servicePackText;
    bool is9x = false;
    uint8_t product9x = 0;
    bool isNT = false;
    uint8_t productNT = 0;
    uint8_t product = 0;
    bool is64Bit = false;
    uint32_t servicePackNumber = 0;
    QString description;
};

enum TOSPlatform { osp9x, ospNT };

// Product index 0..21 from the version numbers (the detection's rules).
uint8_t ProductIndexOf(TOSPlatform platform, uint32_t major, uint32_t minor, uint32_t build, bool workstation);
QString ProductName(uint8_t index);

// Detected once; later calls return the kept record.
void DetectWindowsVersion(TOS& os);
const TOS& DetectedWindowsVersion();

// The program's OS id: 0 "Windows XP" .. 6 "Windows 10", 7 "Unbekanntes neues Betriebssystem",
// 8 "Nicht unterstützt"; from the version the system reports to the program.
int OsIdOf(uint32_t major, uint32_t minor);
QString OsIdName(int id);
int VistaAsInvokerOsId();      // the kept id
QString VistaAsInvokerOsName();

bool IsWindowsVersion62();
int WindowsVersionClassOf(TOSPlatform platform, uint32_t major, uint32_t minor);
int WindowsVersionClass();
bool IsVistaOrLater();

} // namespace vmq
