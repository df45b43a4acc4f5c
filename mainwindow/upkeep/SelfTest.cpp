/*
 * Free functions of the self-test: a speed bar's scale from two measured rates, the list of core
 * module paths to check, where the engine's driver image lies, and the signature verdicts with the
 * texts shown for them.
 */
#include "mainwindow/upkeep/SelfTest.h"

#include "core/CheckCertificateInFile.h"
#include "platform/RegistryHive.h"
#include "platform/ServiceManager.h"

#include <QFileInfo>


namespace vmq {

namespace {

const char* const kEngineService = "VMQE8Quor";

} // namespace

int SpeedBarMaximum(uint64_t rateA, uint64_t rateB)
{
    // Exact ceilings in integers: ten MB/s give 11, never 12 as floating point might.
    const unsigned __int128 sum = static_cast<unsigned __int128>(rateA) + rateB;
    // Two rates of 10,485,760 bytes/s give a sum of 20,971,520, so m = 22,020,671 / 2,097,152 =
    // 10, then maximum = 119 / 10 = 11; rates of 0 give 0. The 128-bit sum cannot overflow.
    const unsigned __int128 m = (sum + 2097151) / 2097152;
    const unsigned __int128 maximum = (m * 11 + 9) / 10;
    // Clamped to the largest int for the bar's range.
    return maximum > 0x7fffffff ? 0x7fffffff : static_cast<int>(maximum);
}

QStringList SelfTestModules(const SelfTestModuleSources& s)
{
    QStringList modules { s.programFile, s.engineLibrary, s.driverImage };
    if (s.filterLoaded)
        modules << s.filterLibrary << s.minifilterImage;
    return modules;
}

QString EngineDriverImage(const QString& engineLibrary)
{
    QString imagePath;
    // Reads the ImagePath value under the engine service's key at LocalMachine; when it is missing
    // or resolves to nothing, the path beside the library is used.
    if (Registry::readString(RegistryRoot::LocalMachine, QString::fromStdString(ServiceManager::serviceKey(kEngineService)),
            "ImagePath", &imagePath)) {
        const std::string image = ServiceManager::resolveImagePath(imagePath.toStdString());
        if (!image.empty())
            return QString::fromStdString(image);
    }
    return QFileInfo(engineLibrary).absolutePath() + "/ZORA1964.sys";
}

ModuleVerdicts CheckModuleSignatures(const QStringList& modules, const std::vector<std::string>& signers,
    const std::string& anchorPemFile)
{
    ModuleVerdicts verdicts;
    for (const QString& module : modules) {
        const std::string file = module.toStdString();
        // An empty path, as SelfTestModules yields for an unset source, counts as bad without a
        // check.
        const bool good = !file.empty() && IsFileTrustedAndSignedBy(file, anchorPemFile, signers);
        (good ? verdicts.good : verdicts.bad) << module;
    }
    return verdicts;
}

QString BadModulesNotes(const QStringList& badModules)
{
    QString notes = "<font color=\"clred\"><b>Schwerwiegender Fehler</b></font><br>Die folgenden Module haben eine "
                    "manipulierte Digitale Unterschrift<br>";
    for (const QString& module : badModules)
        notes += module.toHtmlEscaped() + "<br>";
    return notes + "<font color=\"clred\">Sie sollten die Software <b>nicht</b> verwenden!</font>";
}

QString GoodModulesNote()
{
    return "Die digitalen Zertfikate der Kernkomponenten sind gültig!";
}

} // namespace vmq
