#pragma once

#include "mainwindow/drives/DriveOpener.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

namespace vmqtest {

// The window's controls by the names the rest of the program knows them by.
template <class T>
T* child(QObject& window, const QString& name)
{
    T* found = window.findChild<T*>(name);
    if (!found)
        ADD_FAILURE() << "no control " << name.toStdString();
    return found;
}
// A plain open of a drive file with the letter asked for (empty: the window picks one).
inline vmq::MountRequest openRequest(const QString& file, const QString& letter, bool readOnly = false)
{
    vmq::MountRequest request;
    request.kind = vmq::MountKind::GivenFile;
    request.useArguments = true;
    request.file = file.toStdString();
    request.letter = letter.toStdString();
    request.readOnly = readOnly;
    return request;
}
inline QToolButton* slotButton(QObject& w, int slot) { return child<QToolButton>(w, QString("SlotButton%1").arg(slot + 1)); }
inline QLabel* slotInfo(QObject& w, int slot) { return child<QLabel>(w, QString("hlbInfo%1").arg(slot + 1)); }
inline QToolButton* favouriteButton(QObject& w, int i) { return child<QToolButton>(w, QString("Fast") + QChar('A' + i)); }
inline QCheckBox* favouriteBox(QObject& w, int i) { return child<QCheckBox>(w, QString("FastCB") + QChar('A' + i)); }

} // namespace vmqtest
