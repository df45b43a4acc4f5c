#pragma once

#include "FakeEngine.h"
#include "WindowControls.h"
#include "mainwindow/drives/DriveOperations.h"
#include "mainwindow/services/FavouriteList.h"
#include "mainwindow/frame/Tfmmain.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/slots/DriveSlots.h"
#include "platform/DialogSeam.h"
#include "platform/SessionIdleTime.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDBusConnection>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QFile>
#include <QStackedWidget>

#include <memory>
#include <vector>

namespace vmqtest {


// A main window in a fresh system root, with the recording engine, no filter library, scripted
// dialogs and the driver-check pauses recorded instead of waited.
class TfmmainFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        resetFakeEngine();
        programFolder = QString::fromStdString(root.sub("program"));
        QDir().mkpath(programFolder);
        services.createEngine = [this](const std::string& name) {
            engineNames.push_back(name);
            return engineFactory ? engineFactory(name) : makeFakeEngine();
        };
        services.createFilter = [](const std::string&) { return vmq::TVMQFilterEngine::Create("/nonexistent/VMQFilter.DLL"); };
        services.pause = [this](int ms) { pauses.push_back(ms); };
        services.programFolder = programFolder;
        // No bus at all: logind, UDisks2 and the session's idle monitor are never asked, and no
        // connection or D-Bus thread is left at the leak check. Tests that need a bus bring their own.
        services.systemBus = [] { return QDBusConnection(QString()); };
        services.createIdleTime = [] { return vmq::CreateBusIdleTime(QDBusConnection(QString())); };
        dialogs.onMessage([](const vmq::MessageRequest&) { return vmq::MessageAnswer { vmq::mrOk, false }; });
    }

    Tfmmain& window()
    {
        if (!fmmain)
            fmmain = std::make_unique<Tfmmain>(services);
        return *fmmain;
    }

    // A control of the window, found by its object name.
    template <class T = QWidget>
    T* child(const QString& name)
    {
        T* found = window().template findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    template <class T>
    T* child(QObject& parent, const QString& name)
    {
        return vmqtest::child<T>(parent, name);
    }
    // The create wizard, and the object name of the wizard page it shows.
    CreateWizard& wizard() { return window().Wizard(); }
    QString page() { return child<QStackedWidget>("pnlWizard")->currentWidget()->objectName(); }

    void writeProgramFile(const QString& name, const QByteArray& text)
    {
        QFile file(programFolder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    TempSystemRoot root;
    vmq::ScriptedDialogs dialogs;
    QString programFolder;
    TfmmainServices services;
    std::function<std::unique_ptr<vmq::TVMQEngine>(const std::string&)> engineFactory;
    std::vector<std::string> engineNames;
    std::vector<int> pauses;
    std::unique_ptr<Tfmmain> fmmain;
};

} // namespace vmqtest
