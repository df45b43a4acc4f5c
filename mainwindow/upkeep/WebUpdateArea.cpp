/*
 * Runs the update dialog and the start-up check on one WebUpdate1 engine. WebUpdateWizard1 moves
 * through its Step values on the engine's checked, progress and downloaded signals and on the Next
 * button. WebUpdateArea owns the engine, waits synchronously for a check, runs the wizard modally
 * between making and removing the private folder, and decides whether a downloaded setup may
 * start. m_setupApproved, set by IsReleaseSetup, is what keeps the folder after the wizard closes.
 */
#include "mainwindow/upkeep/WebUpdateArea.h"

#include "mainwindow/common/NamedWidget.h"
#include "core/CheckCertificateInFile.h"
#include "mainwindow/upkeep/UpdateManifest.h"
#include "platform/DialogSeam.h"
#include "platform/SystemRoot.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using vmq::named;

WebUpdateWizard1::WebUpdateWizard1(WebUpdate1& engine, QString installedVersion, QWidget* parent)
    : QDialog(parent)
    , m_engine(engine)
    , m_installed(std::move(installedVersion))
{
    setObjectName("WebUpdateWizard1");
    setWindowTitle("Automatisches Update");
    auto* column = new QVBoxLayout(this);
    lblStatus = named(new QLabel(), "lblStatus");
    lblStatus->setWordWrap(true);
    lblStatus->setMinimumWidth(360);
    pbDownload = named(new QProgressBar(), "pbDownload");
    // Range 0..1 with value 0 until a total size is known.
    pbDownload->setRange(0, 1);
    pbDownload->setValue(0);
    pbDownload->hide();
    column->addWidget(lblStatus);
    column->addWidget(pbDownload);
    auto* buttons = new QHBoxLayout();
    btnNext = named(new QPushButton("Weiter >"), "btnNext");
    btnCancel = named(new QPushButton("Abbrechen"), "btnCancel");
    btnNext->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(btnNext);
    buttons->addWidget(btnCancel);
    column->addLayout(buttons);
    connect(btnNext, &QPushButton::clicked, this, &WebUpdateWizard1::btnNextClick);
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        m_engine.Cancel();
        reject();
    });
    connect(&m_engine, &WebUpdate1::checked, this, [this](bool ok, const vmq::UpdateFeed& feed, const QString& error) {
        // The engine is shared with CheckNewVersion, so signals that arrive outside the matching
        // step are ignored.
        if (m_step != Step::Checking)
            return;
        if (!ok) {
            showStep(Step::Failed, "Die Update-Informationen können nicht gelesen werden.<br>" + error.toHtmlEscaped());
            return;
        }
        m_feed = feed;
        if (vmq::CompareVersions(feed.version, m_installed) > 0)
            showStep(Step::Offer, QString("Version <b>%1</b> ist verfügbar (installiert: %2).<br>Mit „Weiter“ wird sie "
                                      "geladen.")
                                  .arg(feed.version.toHtmlEscaped(), m_installed.toHtmlEscaped()));
        else
            showStep(Step::UpToDate, "Sie verwenden bereits die neueste Version.");
    });
    connect(&m_engine, &WebUpdate1::progress, this, [this](qint64 received, qint64 total) {
        // An unknown size (total 0 or -1) leaves the bar unchanged.
        if (m_step != Step::Downloading || total <= 0)
            return;
        pbDownload->setRange(0, 1000);
        // Shows the current file in per mille, and each file's reply starts again at zero.
        // received*1000 is computed in qint64.
        pbDownload->setValue(int(received * 1000 / total));
    });
    connect(&m_engine, &WebUpdate1::downloaded, this, [this](bool ok, const QString& error) {
        if (m_step != Step::Downloading)
            return;
        if (ok)
            showStep(Step::Restart, "Das Update wurde geladen. Mit „Neu starten“ wird es geprüft und installiert.");
        else
            showStep(Step::Failed, "Das Update konnte nicht geladen werden.<br>" + error.toHtmlEscaped());
    });
    showStep(Step::Checking, "Prüfe, ob ein Update verfügbar ist...");
    // The check starts from the event loop, once the constructor has returned and the dialog is
    // running.
    QTimer::singleShot(0, this, [this] { m_engine.Check(); });
}

void WebUpdateWizard1::showStep(Step step, const QString& text)
{
    m_step = step;
    lblStatus->setText(text);
    pbDownload->setVisible(step == Step::Downloading || step == Step::Restart);
    // While Checking or Downloading, Next is disabled. In UpToDate and Failed, Cancel is disabled
    // and Next reads "Schließen".
    btnNext->setEnabled(step == Step::Offer || step == Step::Restart || step == Step::UpToDate || step == Step::Failed);
    btnNext->setText(step == Step::Restart ? "Neu starten" : (step == Step::Offer ? "Weiter >" : "Schließen"));
    btnCancel->setEnabled(step != Step::UpToDate && step != Step::Failed);
}

void WebUpdateWizard1::btnNextClick()
{
    switch (m_step) {
    case Step::Offer:
        showStep(Step::Downloading, "Lade das Update...");
        m_engine.Download(m_feed);
        break;
    case Step::Restart: {
        bool allow = true;
        // Receivers get `allow` by reference; the dialog closes afterwards in either case.
        emit OnAppRestart(allow);
        accept();
        break;
    }
    case Step::UpToDate:
    case Step::Failed:
        accept();
        break;
    default:
        break;
    }
}

WebUpdateArea::WebUpdateArea(const QString& dataFolder, QObject* parent)
    : QObject(parent)
    , m_engine(new WebUpdate1(dataFolder.isEmpty() ? QString() : dataFolder + "/WUPDATE.LOG", this))
{
    connect(m_engine, &WebUpdate1::OnFileDownloaded, this, &WebUpdateArea::fileDownloaded);
}

bool WebUpdateArea::CheckNewVersion(const QUrl& feed, const QString& installedVersion)
{
    // Only a definite Offline skips the check; Unknown still tries the request.
    if (WebConnect1::Reachability(feed) == WebConnect1::State::Offline)
        return false;
    m_engine->SetUpdateAddress(feed);
    bool newer = false;
    QEventLoop loop;
    QTimer limit;
    // A backstop one second past the engine's own timeout, so the loop ends even if checked never
    // comes.
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto done = connect(m_engine, &WebUpdate1::checked, &loop, [&](bool ok, const vmq::UpdateFeed& f, const QString&) {
        newer = ok && vmq::CompareVersions(f.version, installedVersion) > 0;
        loop.quit();
    });
    m_engine->Check();
    limit.start(WebUpdate1::kTimeoutMs + 1000);
    // User input is not processed while waiting; other events, including the network replies, are.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The handler captures locals by reference, so it is disconnected before they go out of scope.
    // Cancel then drops a request that is still running after a timeout.
    disconnect(done);
    m_engine->Cancel();
    return newer;
}

bool WebUpdateArea::Run(const QUrl& feed, const QString& installedVersion, QWidget* parent, QString* error)
{
    m_engine->SetUpdateAddress(feed);
    if (!m_engine->MakePrivateTempFolder(QString::fromStdString(vmq::SystemRoot::userRuntimeFolder()), error))
        return false;
    // Reset for each run; only IsReleaseSetup, called during the wizard, sets it.
    m_setupApproved = false;
    WebUpdateWizard1 wizard(*m_engine, installedVersion, parent);
    connect(&wizard, &WebUpdateWizard1::OnAppRestart, this, &WebUpdateArea::appRestart);
    vmq::execDialog(wizard);
    // A download still running when the dialog closes is aborted.
    m_engine->Cancel();
    // Nothing of the run is needed any more, unless its setup is starting from the folder (the
    // next run removes that one).
    if (!m_setupApproved)
        m_engine->RemoveTempFolder();
    return true;
}

bool WebUpdateArea::IsReleaseSetup(const QString& setup, const std::string& anchorPemFile,
    const std::vector<std::string>& signerNames, const QString& runningVersion)
{
    const std::string file = setup.toStdString();
    // The default reason, kept when the signature check fails; CheckSetupRelease can write its own
    // reason into `error`.
    QString error = "Das Setup ist nicht signiert.";
    if (!IsDownloaded(setup))
        error = "Das Setup stammt nicht aus diesem Update.";
    else if (vmq::IsFileTrustedAndSignedBy(file, anchorPemFile, signerNames)
        && vmq::CheckSetupRelease(setup, m_engine->OfferedVersion(), runningVersion, anchorPemFile, signerNames, &error))
        m_setupApproved = true;
    if (!m_setupApproved)
        m_engine->Note("Abgelehnt: " + error);
    return m_setupApproved;
}

bool WebUpdateArea::IsDownloaded(const QString& file) const
{
    const QString folder = m_engine->TempFolder();
    // Compares the file's parent folder with the run's folder, so only a file directly inside it
    // counts, not one in a subfolder. With no folder made, nothing counts.
    return !folder.isEmpty() && QFileInfo(file).absolutePath() == QFileInfo(folder).absoluteFilePath();
}
