// The window as the host of the drive tools: the slots, the options, the messages, the status
// bar's rule panel and the filter module's rights, close and restart.

#include "mainwindow/frame/Tfmmain.h"

#include "mainwindow/drivetools/DriveRuleFiles.h"
#include "mainwindow/drivetools/DriveToolsHost.h"
#include "mainwindow/drivetools/DriveToolsPanel.h"
#include "mainwindow/options/OptionsPage.h"
#include "mainwindow/slots/DriveSlots.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QStatusBar>

class Tfmmain::DriveToolsHostImpl : public DriveToolsHost {
public:
    explicit DriveToolsHostImpl(Tfmmain& window) : w(window) { }
    vmq::TVMQFilterEngine* Filter() override { return w.Filter(); }
    vmq::TSlotInfo& Slot(int index) override { return w.m_slots->Slots()[index]; }
    void PaintSlotLabel(int index) override { w.m_slots->RefreshSlotInfoLabel(index); }
    void ShowErrorMessage(const QString& text) override { w.Messages().ShowErrorMessage(text); }
    void ShowInfoMessage(const QString& text) override { w.Messages().ShowInfoMessage(text); }
    QString OwnProgramName() override { return QFileInfo(QCoreApplication::applicationFilePath()).fileName(); }
    void OpenWithShell(const QString& nativePath) override
    {
        // A program starts as it is, without arguments or a shell; anything else opens as the desktop would.
        const bool program = QFileInfo(nativePath).isExecutable();
        const QString command = program ? nativePath : QString("xdg-open");
        const QStringList arguments = program ? QStringList() : QStringList { nativePath };
        if (w.FServices.programStarter)
            w.FServices.programStarter(command, arguments);
        else
            QProcess::startDetached(command, arguments);
    }
    int SelectedSlot() override { return w.m_slots->SelectedSlot(); }
    int SlotIndexOfLetter(const std::string& letter) override { return w.m_slots->Slots().SlotIndexOfLetter(letter); }
    const vmq::ProgramOptions& Options() override { return w.Options(); }
    int AskQuestion(const QString& text) override { return w.Messages().AskQuestion(text); }
    void ShowRuleStatus(const QString& text, const QString& hint) override
    {
        // The panel shows the engine's version; a redirection borrows it and gives it back.
        QLabel* panel = w.statusPanel1;
        if (!text.isEmpty()) {
            if (!m_borrowed) {
                m_textBefore = panel->text();
                m_hintBefore = panel->toolTip();
                m_borrowed = true;
            }
            panel->setText(text);
            panel->setToolTip(hint);
        } else if (m_borrowed) {
            panel->setText(m_textBefore);
            panel->setToolTip(m_hintBefore);
            m_borrowed = false;
        }
    }
    int QuorFilterTag() override { return w.m_options->QuorFilterTag(); }
    bool IsAdministrator() override { return w.FIsAdministrator; }
    bool OfferElevatedRestart(const QString& action) override { return w.Instance().OfferElevatedRestart(action); }
    bool RestartElevated(const QString& action, bool alreadyElevated) override { return w.Instance().RestartElevated(action, alreadyElevated); }
    bool UnmountAllDrives(bool forced) override { return w.UnmountAllDrives(forced); }
    void Pause(int milliseconds) override { w.FServices.pause(milliseconds); }

    Tfmmain& w;

private:
    bool m_borrowed = false;
    QString m_textBefore, m_hintBefore;
};

void Tfmmain::buildDriveTools(QWidget* parent)
{
    m_driveToolsHost = std::make_unique<DriveToolsHostImpl>(*this);
    m_driveTools = new DriveToolsPanel(*m_driveToolsHost, parent);
}

void Tfmmain::wireDriveTools()
{
    QLabel* statusImage0 = m_driveTools->StatusImage0();
    QLabel* statusImage2 = m_driveTools->StatusImage2();
    statusBar()->insertWidget(0, statusImage0);
    // The state image stands before the last panel.
    statusBar()->removeWidget(statusPanel2);
    statusBar()->addPermanentWidget(statusImage2);
    statusBar()->addPermanentWidget(statusPanel2);
    statusPanel2->show();
    statusImage0->hide();
    statusImage2->hide();
    statusPanel1->setTextFormat(Qt::RichText);
    statusPanel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(statusPanel1, &QLabel::linkActivated, this,
        [this](const QString& link) { OpenInFileManager(vmq::DriveRuleFiles::NativeForm(link)); });
}
