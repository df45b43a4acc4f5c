#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <string>

class QLabel;
class QStatusBar;

// The window's status bar: the program's and the engine's versions, the drive just opened with a
// link to its folder, and the note that the program runs without administrator rights.
class DriveStatusBar : public QObject {
    Q_OBJECT
public:
    explicit DriveStatusBar(QStatusBar* bar);

    void ShowSoftwareVersion(const QString& version);
    void ShowDriverVersion(int32_t driverVersion);
    void AddFilterVersion(uint32_t filterVersion);
    void ShowAdministratorNote(bool shown);
    // The drive tools' state images: the first before all panels, the second before the last panel.
    void AddStateImages(QLabel* first, QLabel* beforeLast);

    void ShowDriveStatus(const std::string& letter);
    // Only the drive that is shown clears the panel.
    void ClearDriveStatus(const std::string& letter);
    // The letter of the drive the panel links; empty when none.
    const std::string& ShownDriveLetter() const { return FStatusDriveLetter; }
    void statusDriveAnchorClick(const QString& anchor);
    // A redirection's note borrows the version panel; an empty text gives it back.
    void ShowRuleStatus(const QString& text, const QString& hint);

signals:
    void folderRequested(const QString& folder);
    void administratorNoteClicked();

private:
    QStatusBar* m_bar;
    QLabel* statusPanel0;
    QLabel* statusPanel1;
    QLabel* statusPanel2;
    QLabel* statusDrive;
    QLabel* indiAdmin;
    std::string FStatusDriveLetter;
    bool m_borrowed = false;
    QString m_textBefore, m_hintBefore;
};
