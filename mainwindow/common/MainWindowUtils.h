#pragma once

// Small routines that several areas of the main window share.

#include <QString>

#include <string>

class QTabBar;
class QTextEdit;

namespace vmq {

// A text of the engine and the lists, as the window shows it.
inline QString q(const std::string& text) { return QString::fromStdString(text); }

// The path's drive letter names a drive with a medium, and the file exists there.
bool FileOnAvailableDrive(const std::string& path);
bool IsCtrlKeyDown();
// The program's file version ("8.0.0" when the application sets none).
QString ProgramFileVersion();
std::string VolumeLabelOfLetter(char letter);
void ScrollMemoToTop(QTextEdit* memo);
bool CurrentUserAndDomain(QString& user, QString& domain);
QString WorkgroupName();
QString ComputerName();
QString UserName();
// True on every system this program runs on: the Windows versions before Vista are not among them.
bool IsMajorVersionAbove5();
bool IsProcessElevated();
// Starts an existing program with its folder as working folder; elevated through pkexec when
// asked. Returns the process id, or 0 when nothing was started.
qint64 ShellExecuteElevated(const QString& file, const QString& parameters, bool elevate);
bool IsClearPageFileAtShutdownSet();
void SetTabCaption(QTabBar* tabSet, int index, const QString& caption);
int TabIndexByCaption(const QTabBar* tabSet, const QString& caption);

} // namespace vmq
