#pragma once

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace vmqtest {

// Saves what a widget shows as <VMQ_SHOT_DIR>/<name>.png when that variable is set: a way to look at
// a screen after a test brought it into a state; without the variable nothing is written.
inline void saveShot(QWidget& widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("VMQ_SHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    widget.grab().save(folder + "/" + name + ".png");
}

} // namespace vmqtest
