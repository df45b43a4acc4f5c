#include "core/FileManagerTexts.h"

namespace vmq {

QString DriveNotShownText(const QString& mountPoint)
{
    QString text = QString::fromUtf8("Kann Explorer nicht finden!");
    if (!mountPoint.isEmpty())
        text += QString::fromUtf8("\r\n\r\nDas Laufwerk ist eingehängt unter: ") + mountPoint;
    return text;
}

} // namespace vmq
