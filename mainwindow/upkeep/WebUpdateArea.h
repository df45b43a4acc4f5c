#pragma once

#include "mainwindow/upkeep/WebUpdate.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

// "Automatisches Update": checks the feed, downloads the new version with its progress and ends
// with the restart step, where the window checks and starts the setup.
class WebUpdateWizard1 : public QDialog {
    Q_OBJECT
public:
    enum class Step { Checking, Offer, UpToDate, Downloading, Restart, Failed };

    WebUpdateWizard1(WebUpdate1& engine, QString installedVersion, QWidget* parent = nullptr);
    Step CurrentStep() const { return m_step; }
    void btnNextClick();

signals:
    void OnAppRestart(bool& allow);

private:
    void showStep(Step step, const QString& text);

    WebUpdate1& m_engine;
    QString m_installed;
    vmq::UpdateFeed m_feed;
    Step m_step = Step::Checking;
    QLabel* lblStatus = nullptr;
    QProgressBar* pbDownload = nullptr;
    QPushButton *btnNext = nullptr, *btnCancel = nullptr;
};

// The window's update: the engine with its log and private folder, the start-up check and the wizard.
class WebUpdateArea : public QObject {
    Q_OBJECT
public:
    WebUpdateArea(const QString& dataFolder, QObject* parent = nullptr);

    WebUpdate1& WebUpdate() { return *m_engine; }
    // Waits (the window's events go on) up to the engine's timeout for the feed; true when it
    // names a version newer than the installed one.
    bool CheckNewVersion(const QUrl& feed, const QString& installedVersion);
    // Runs the wizard modally; false when the private folder cannot be made (`error` says why).
    bool Run(const QUrl& feed, const QString& installedVersion, QWidget* parent, QString* error);
    // Whether a downloaded file lies in this run's private folder.
    bool IsDownloaded(const QString& file) const;
    // Whether `setup` may start: downloaded in this run, signed by one of `signerNames` under the
    // anchor, and named with the offered version (newer than `runningVersion`) and its hash by the
    // signed manifest beside it. A refusal is written to the update log.
    [[nodiscard]] bool IsReleaseSetup(const QString& setup, const std::string& anchorPemFile,
        const std::vector<std::string>& signerNames, const QString& runningVersion);

signals:
    void fileDownloaded(const QString& file);
    void appRestart(bool& allow);

private:
    WebUpdate1* m_engine = nullptr;
    bool m_setupApproved = false; // a setup of this run's folder is starting: the folder stays
};
