// Small control-state helpers of the main window.

#include "mainwindow/Tfmmain.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QTimer>

void Tfmmain::SetWorkgroupControlsEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*> { edtSyncTimer, Label37, cbLazySync, cbInterCom, cbCloudWorkgroup })
        w->setEnabled(enabled);
    tmrLazySync->setInterval(edtSyncTimer->text().toInt() * 1000);
    if (enabled && cbLazySync->isEnabled() && cbLazySync->isChecked())
        tmrLazySync->start();
    else
        tmrLazySync->stop();
    if (enabled && cbInterCom->isEnabled() && cbInterCom->isChecked())
        tmrIntercom->start();
    else
        tmrIntercom->stop();
}

void Tfmmain::RestoreMainWindow()
{
    // The short wait lets the hot key or tray click that asked for the window finish first.
    QTimer::singleShot(200, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
}
