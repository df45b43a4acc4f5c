#pragma once

// The self-test's rules: the speed bars' scale and the signature check of the core modules.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace vmq {

// The bar's maximum for a measured rate pair (bytes per second): the pair's average in MB per
// second rounded up, plus 10 % rounded up; m = ceil((a + b) / 2,097,152), max = ceil(11 m / 10).
int SpeedBarMaximum(uint64_t rateA, uint64_t rateB);

// The core modules, in the order they are checked: the program, the engine library as bound,
// the engine's driver and, with the filter loaded, its library and the minifilter.
struct SelfTestModuleSources {
    QString programFile;
    QString engineLibrary;
    QString driverImage;
    bool filterLoaded = false;
    QString filterLibrary;
    QString minifilterImage;
};
QStringList SelfTestModules(const SelfTestModuleSources& sources);

// The driver's image: the engine service's image path, else "ZORA1964.sys" beside the library.
QString EngineDriverImage(const QString& engineLibrary);

struct ModuleVerdicts {
    QStringList good, bad;
    bool allGood() const { return bad.isEmpty(); }
};
// A module is good when its signature chains to the anchor and its signer is a listed name.
ModuleVerdicts CheckModuleSignatures(const QStringList& modules, const std::vector<std::string>& signers,
    const std::string& anchorPemFile);

// The notes of the verdict images, as the user reads them.
QString BadModulesNotes(const QStringList& badModules);
QString GoodModulesNote();

} // namespace vmq
