/*
 * Reads the optional settings files beside the program and polls the driver at start. Each reader
 * falls back on built-in values when its file or key is missing. The driver check calls the status
 * function again after each pause until it answers zero or the tries run out.
 */
#include "mainwindow/common/StartupFiles.h"

#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace vmq {

CompanyInfo CompanyInfo::Read(const QString& programFolder)
{
    CompanyInfo info;
    const QString path = QDir(programFolder).filePath("company.ini");
    if (!QFileInfo::exists(path))
        return info;
    IniFile ini(path);
    info.HomepageRaw = ini.readString("Home", "homepageraw", info.HomepageRaw);
    info.Homepage = ini.readString("Home", "homepage", info.Homepage);
    info.Feedback = ini.readString("Home", "feedback", info.Feedback);
    // A company file without this key means: no video tutorials.
    info.VideoTutorial = ini.readString("Home", "VideoTutorial", QString());
    info.CopyrightText = ini.readString("Copyright", "text", info.CopyrightText);
    info.UpdateAddress = ini.readString("Versions", "Update", info.UpdateAddress);
    info.Signers = ini.readString("Signing", "Signers", info.Signers);
    return info;
}

QString EngineLibraryName(const QString& programFolder)
{
    const QString path = QDir(programFolder).filePath("DllInterface.ini");
    QString name;
    if (QFileInfo::exists(path))
        name = IniFile(path).readString("DLL", "Location").trimmed();
    // A key holding only spaces trims to empty and so also gets the default name.
    return name.isEmpty() ? QStringLiteral("ZORA19.dll") : name;
}

int CheckDriverConnection(const std::function<int()>& status, const std::function<void(int)>& pause, int tries,
    int pauseMs)
{
    // With zero or fewer tries the loop never runs and -1 is returned without calling status.
    int result = -1;
    for (int attempt = 0; attempt < tries; ++attempt) {
        result = status();
        if (result == 0)
            return 0;
        pause(pauseMs);
    }
    return result;
}

} // namespace vmq
