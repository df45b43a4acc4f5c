#pragma once

#include <QString>

namespace vmq {

// What the programs say when no file manager showed a drive they opened, so that the user can
// go there himself: the folder it is mounted at.
QString DriveNotShownText(const QString& mountPoint);

// Where a drive is mounted: "Das Laufwerk ist eingehängt unter: " and the folder.
QString DriveMountedAtText(const QString& mountPoint);

} // namespace vmq
