/*
 * Builds the German messages about a drive that no file manager showed, naming its mount folder
 * when that is known.
 */
#include "core/FileManagerTexts.h"

namespace vmq {

QString DriveNotShownText(const QString& mountPoint)
{
    QString text = QString::fromUtf8("Kann Explorer nicht finden!");
    // An empty mount point leaves only the first sentence, without the blank line.
    if (!mountPoint.isEmpty())
        text += QStringLiteral("\r\n\r\n") + DriveMountedAtText(mountPoint);
    return text;
}

QString DriveMountedAtText(const QString& mountPoint)
{
    return QString::fromUtf8("Das Laufwerk ist eingehängt unter: ") + mountPoint;
}

} // namespace vmq
