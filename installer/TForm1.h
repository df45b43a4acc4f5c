#pragma once

#include <QWidget>

#include "installer/EngineInstaller.h"
#include "installer/InstallerStores.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTextEdit;

namespace vmq {

// The installer's window: borderless, 690 x 505, a notes page and an installation page on top of
// each other. It holds the widgets and hands every decision to EngineInstaller.
class TForm1 : public QWidget, public InstallerHost {
    Q_OBJECT
public:
    explicit TForm1(InstallerSetup setup = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // The start-up: false when the program is to end without showing the window.
    [[nodiscard]] bool FormCreate(const QStringList& parameters);
    void PreparePages();
    [[nodiscard]] bool LoadRtfItem(const char* itemName, QTextEdit* box);
    void ShowResultPage(bool succeeded);

    void btnDenyLicenceClick();
    void btnReadmeWeiterClick();
    void btnMultiClick();
    void DoQuit();

    EngineInstaller& Rules() { return *m_rules; }
    int InstallerExitCode() const { return m_rules->InstallerExitCode(); }
    EngineInstaller::MultiAction MultiAction() const { return m_action; }

    void ClearLog() override;
    void AppendLog(const QString& line) override;
    void SetBusy(bool on) override;
    void ProcessMessages() override;

private:
    QWidget* buildHeader();
    QWidget* buildReadmePage();
    QWidget* buildInstallPage();
    void setMultiAction(EngineInstaller::MultiAction action, const QString& caption);

    InstallerStores m_stores;
    std::unique_ptr<EngineInstaller> m_rules;
    EngineInstaller::MultiAction m_action = EngineInstaller::MultiAction::Quit;
    bool m_busy = false;

    QStackedWidget* m_pages = nullptr;
    QWidget* m_pnlReadme = nullptr;
    QWidget* m_pnlInstall = nullptr;
    QTextEdit* m_edtHinweise = nullptr;
    QTextEdit* m_mmo = nullptr;
    QLabel* m_installTitle = nullptr;
    QPushButton* m_btnMulti = nullptr;
    QPushButton* m_btnLastcancel = nullptr;
};

} // namespace vmq
