#pragma once

#include <QString>

namespace vmq {

// The help texts of the create wizard, shown beside its steps (HTML).
struct CreateWizardTexts {
    // The file system the summary names: the one the engine really makes (ext4, or NTFS when asked).
    static QString FileSystemSummary(bool localNtfs);
    static QString KindNormal();
    static QString KindSelfGlue();
    static QString KindPortable();
    static QString KindGlue();
    static QString KindCloud();
    static QString Step1Glue();
    static QString Step1SelfGlue();
    static QString Step1Normal();
    static QString Step1Cloud();
    static QString Step2Glue();
    static QString Step2Portable();
    static QString Step2Partition();
    static QString Step2File();
    static QString Step3Glue();
    static QString Step3SelfGlue();
    static QString Step3Hidden();
    static QString Step3Other();
};

} // namespace vmq
