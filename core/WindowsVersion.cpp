/*
 * Builds the version record the programs see: on Linux it always reports NT 6.3 build 9600 as a
 * workstation, with the real kernel release and distribution appended to the description. detect
 * runs once, inside DetectedWindowsVersion, and every query function reads that kept record. The
 * remaining functions map version numbers to three numberings: a product index with a name, an OS
 * id with a name, and a coarse version class.
 */
#include "core/WindowsVersion.h"

#include <sys/utsname.h>

#include <QFile>
#include <QRegularExpression>

namespace vmq {

namespace {

constexpr uint32_t kReportedMajor = 6;
constexpr uint32_t kReportedMinor = 3;
constexpr uint32_t kReportedBuild = 9600;

// Ordered by the indexes ProductIndexOf returns, so ProductName can look the name up directly;
// index 22 or higher gives an empty name.
const char* const kProductNames[22] = {
    "None",         "Windows 95",   "Windows 95 OSR-2", "Windows 98",      "Windows 98 SE", "Windows ME",
    "Windows 9x New", "Windows NT 3", "Windows NT 4",   "Windows 2000",    "Windows XP",    "Windows 2003",
    "Windows Vista", "Windows 2008", "Windows 7",       "Windows 2008 R2", "Windows 8",     "Windows 2012",
    "Windows 8.1",  "Windows 2012 R2", "Windows 10",    "Windows NT New",
};

QString distributionName()
{
    QFile f("/etc/os-release");
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(f.readAll());
    // The quotes are optional and the capture stops at a quote or line end. For example,
    // PRETTY_NAME="Example OS" yields "Example OS". A missing file or key gives an empty name,
    // which is then left out of the description.
    QRegularExpressionMatch m = QRegularExpression("^PRETTY_NAME=\"?([^\"\\n]*)\"?", QRegularExpression::MultilineOption)
                                    .match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

TOS detect()
{
    TOS os;
    os.major = kReportedMajor;
    os.minor = kReportedMinor;
    os.build = kReportedBuild;
    os.isNT = true;
    // Traced: NT 6.3 workstation gives 12 + 2*3 + 0 = 18, which is "Windows 8.1". The same index
    // is also stored as productNT.
    os.product = ProductIndexOf(ospNT, os.major, os.minor, os.build, true);
    os.productNT = os.product;
    utsname u{};
    ::uname(&u);
    const QString machine = QString::fromLatin1(u.machine);
    // Only these two machine strings count as 64-bit; anything else leaves is64Bit false and omits
    // " x64".
    os.is64Bit = machine == "x86_64" || machine == "aarch64";
    os.description = ProductName(os.product);
    if (os.is64Bit)
        os.description += " x64";
    QString real = QString("Linux %1").arg(QString::fromLatin1(u.release));
    const QString distribution = distributionName();
    if (!distribution.isEmpty())
        real += ", " + distribution;
    // The result has the shape "Windows 8.1 x64 (Linux <release>, <distribution>)".
    os.description += " (" + real + ")";
    return os;
}

} // namespace

uint8_t ProductIndexOf(TOSPlatform platform, uint32_t major, uint32_t minor, uint32_t build, bool workstation)
{
    if (platform == osp9x) {
        if (major <= 3)
            return 0;
        if (major == 4 && minor < 10)
            return build <= 1000 ? 1 : 2;
        // Example: 4.10 with build 2222 is neither <= 2000 nor > 2700, so it gives 4, "Windows 98
        // SE".
        if (major == 4 && minor == 10)
            return build > 2700 ? 5 : build <= 2000 ? 3 : 4;
        if (major == 4 && minor >= 11 && minor <= 90)
            return 5;
        return 6;
    }
    switch (major) {
    case 0:
    case 1:
    case 2:
    case 3:
        return 7;
    case 4:
        return 8;
    case 5:
        if (minor == 0)
            return 9;
        // 5.1 is always 10 ("Windows XP"). 5.2 gives 10 for a workstation and 11 ("Windows 2003")
        // otherwise.
        return (minor == 1 || workstation) ? 10 : 11;
    case 6:
        if (minor <= 3)
            return static_cast<uint8_t>(12 + 2 * minor + (workstation ? 0 : 1));
        return 21;
    case 10:
        return 20;
    default:
        return 21;
    }
}

QString ProductName(uint8_t index) { return index < 22 ? QString(kProductNames[index]) : QString(); }

const TOS& DetectedWindowsVersion()
{
    // A function-local static is initialised once, even with concurrent first calls, so uname and
    // the file read happen only once.
    static const TOS os = detect();
    return os;
}

void DetectWindowsVersion(TOS& os) { os = DetectedWindowsVersion(); }

int OsIdOf(uint32_t major, uint32_t minor)
{
    if (major < 5)
        return 8;
    static const uint32_t known[7][2] = {{5, 1}, {5, 2}, {6, 0}, {6, 1}, {6, 2}, {6, 3}, {6, 4}};
    for (int i = 0; i < 7; ++i)
        if (major == known[i][0] && minor == known[i][1])
            return i;
    // Pairs not in the table fall through to this check. Traced: 10.0 gives 7 because the table
    // ends at 6.4, and 5.0 reaches the final return 0.
    if (major > 6 || (major == 6 && minor >= 5))
        return 7;
    return 0;
}

QString OsIdName(int id)
{
    static const char* const names[9] = {"Windows XP", "Windows 2003", "Windows Vista", "Windows 7", "Windows 8",
                                         "Windows 8.1", "Windows 10", "Unbekanntes neues Betriebssystem",
                                         "Nicht unterstützt"};
    return id >= 0 && id <= 8 ? QString::fromUtf8(names[id]) : QString();
}

int VistaAsInvokerOsId()
{
    // Computed on the first call and kept for later calls.
    static const int id = OsIdOf(DetectedWindowsVersion().major, DetectedWindowsVersion().minor);
    return id;
}

QString VistaAsInvokerOsName() { return OsIdName(VistaAsInvokerOsId()); }

bool IsWindowsVersion62()
{
    const TOS& os = DetectedWindowsVersion();
    return os.major > 6 || (os.major == 6 && os.minor >= 2);
}

int WindowsVersionClassOf(TOSPlatform platform, uint32_t major, uint32_t minor)
{
    // Minor 0 gives 0, minor 10 gives 1, and any other minor gives 2.
    if (platform == osp9x)
        return minor == 0 ? 0 : minor == 10 ? 1 : 2;
    if (major < 5)
        return 3;
    if (major == 5)
        return minor == 1 ? 5 : minor == 2 ? 6 : 4;
    return 7;
}

int WindowsVersionClass()
{
    const TOS& os = DetectedWindowsVersion();
    // detect never sets is9x, so the NT rules apply: reported 6.3 gives class 7, which makes
    // IsVistaOrLater true.
    return WindowsVersionClassOf(os.is9x ? osp9x : ospNT, os.major, os.minor);
}

bool IsVistaOrLater() { return WindowsVersionClass() == 7; }

} // namespace vmq
