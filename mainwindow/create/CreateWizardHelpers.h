/*
 * Shared constants and small inline helpers for the create wizard's source files: fixed captions
 * and messages, a check-box test that respects a page's visibility, folder and byte-count text,
 * and three parallel tables for five cloud services. Entry i of each cloud table belongs to the
 * same service, matching the order of the cloud page's radio buttons. The includes bring in the
 * services the wizard is built on.
 */
#pragma once

// Small helpers and fixed texts shared by the create wizard's source files, and the services the
// wizard works over.

#include "core/DiskInfo.h"
#include "core/TextHelpers.h"
#include "mainwindow/services/DriveChecks.h"
#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/drives/OpenDriveCheck.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/services/Desktop.h"
#include "mainwindow/services/DriveChooser.h"
#include "mainwindow/services/FavouritePlaceCheck.h"
#include "mainwindow/services/ProgramSettings.h"
#include "mainwindow/services/SlotChoice.h"
#include "mainwindow/services/SlotTable.h"
#include "mainwindow/services/WizardStartChoice.h"
#include "platform/DriveLetters.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QRadioButton>
#include <QString>

namespace wizard {

inline const QString kNoChoice = QStringLiteral("Keine Auswahl");
inline const QString kForward = QStringLiteral("&Weiter >>>");
inline const QString kOpen = QStringLiteral("Ö&ffnen");
// %1 takes the drive letter under which the file is open.
inline const QString kOpenDrive = QStringLiteral("Die Datei ist als Laufwerk %1 geladen.!");
// HTML prefix put in front of warning questions, as in ConfirmGlueResult's overwrite question.
inline const QString kWarning = QStringLiteral("<FONT bgcolor=\"#FF0000\" color=\"#FFFFFF\"> WARNUNG</FONT> ");

// isVisibleTo judges visibility relative to page, so this is true for a checked box on a page not
// shown at the moment, as long as the box itself is not hidden within that page.
inline bool shownAndChecked(const QCheckBox* box, const QWidget* page)
{
    return box->isVisibleTo(page) && box->isChecked();
}

// A relative path is resolved against the current directory before its folder is taken.
inline QString fileFolder(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// Byte count as German text; compact is passed straight through to ByteCountToText.
inline QString words(int64_t bytes, bool compact)
{
    return QString::fromStdString(vmq::ByteCountToText(vmq::bclGerman, compact, bytes));
}

// Per-service file names, in the same order as kCloudFolderCaptions and kCloudSummary.
inline const char* const kCloudFiles[5] = { "Dropbox.vmqy", "GoogleDrive.vmqy", "OneDrive.vmqy", "TelekomCloud.vmqy",
    "HiDrive.vmqy" };
inline const char* const kCloudFolderCaptions[5] = { "Dropbox Verzeichnis", "Google Drive Verzeichnis",
    "One Drive Verzeichnis", "MagentaCLOUD Verzeichnis", "HiDrive Verzeichnis" };
// Summary HTML per service; each image source carries the entry's own index.
inline const char* const kCloudSummary[5] = { "<IMG src=\"idx:0\"><b> DropBox  Laufwerk</b>",
    "<IMG src=\"idx:1\"><b> Google Drive  Laufwerk</b>", "<IMG src=\"idx:2\"><b> OneDrive  Laufwerk</b>",
    "<IMG src=\"idx:3\"><b> MagentaCLOUD Laufwerk</b>", "<IMG src=\"idx:4\"><b> HiDrive  Laufwerk</b>" };

} // namespace wizard
