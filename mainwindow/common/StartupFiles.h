#pragma once

#include <QString>

#ifndef VMQ_CODE_SIGNERS
#define VMQ_CODE_SIGNERS "Velmorande Code Signing"
#endif

#include <functional>

namespace vmq {

// The texts and addresses of the maker, overridable by "company.ini" beside the program.
struct CompanyInfo {
    QString HomepageRaw = "https://velmorande.example";
    QString Homepage = "<a href=\"https://velmorande.example\">velmorande.example</a>";
    QString Feedback = "<a href=\"mailto:feedback@velmorande.example\">feedback@velmorande.example</a>";
    QString VideoTutorial = "https://velmorande.example/videos";
    QString CopyrightText = "Velmorande Quor %s - verschlüsselte Laufwerke";
    QString VersionHistory = "https://velmorande.example/versionen";
    QString UpdateAddress = "https://velmorande.example/update/vmquor8.inf";
    // The code-signing names a module's or a setup's signer must have, ";"-separated.
    QString Signers = QStringLiteral(VMQ_CODE_SIGNERS);

    // Reads "company.ini" in the folder; a missing file keeps the built-in values.
    static CompanyInfo Read(const QString& programFolder);
};

// The engine library's name from "DllInterface.ini" beside the program (section "DLL", key
// "Location"); a missing file or key, or an empty value, gives "ZORA19.dll".
QString EngineLibraryName(const QString& programFolder);

// The start's driver check: so many calls, with this pause after each one that fails.
inline constexpr int kDriverCheckTries = 3;
inline constexpr int kDriverCheckPauseMs = 2000;

// Status of the driver after up to `tries` calls of `status`, with `pause(ms)` after each
// non-zero answer (also after the last). 0 = the driver answered.
int CheckDriverConnection(const std::function<int()>& status, const std::function<void(int)>& pause,
    int tries = kDriverCheckTries, int pauseMs = kDriverCheckPauseMs);

} // namespace vmq
