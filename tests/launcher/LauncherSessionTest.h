/*
 * A gtest base for launcher session tests. SetUp skips unless the machine can run drives, then
 * writes a plain text file at stick/VMQuorVagant that the session takes as its own executable.
 * environment() builds a session Environment that starts and opens nothing: it only records
 * program paths in started and paths in opened. scriptPassword answers dialogs through dialogs.
 * The member f is built before SetUp runs, so f.drive is ready when a derived test starts a
 * session.
 */
#pragma once

// A launcher session's desktop for tests: its own executable on the stick, an administrator,
// started programs and opened folders recorded, and the password and letter dialogs answered.

#include "support/MachineNeeds.h"
#include "launcher/VagantSession.h"

#include "credentials/PasswordDlg.h"
#include "launcher/TfmDriveSelection.h"
#include "platform/DialogSeam.h"

#include "LauncherFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vmqtest {

class LauncherSessionTest : public ::testing::Test {
protected:
    // Each call builds a new Environment. Its lambdas capture this, so a session that uses it must
    // not outlive the test object.
    vmq::VagantSession::Environment environment()
    {
        vmq::VagantSession::Environment env;
        env.ownExecutable = launcher;
        env.isAdministrator = [] { return true; };
        // Only the program path is kept; the arguments are dropped. It reports success without
        // running anything.
        env.startProcess = [this](const std::string& program, const std::vector<std::string>&) {
            started.push_back(program);
            return true;
        };
        // Each path is recorded and success is reported. The passed callback is never invoked.
        env.openPath = [this](const std::string& path, std::function<void()>) {
            opened.push_back(path);
            return true;
        };
        return env;
    }

    // Answers the password dialog with `password` (and picks `letter` in the letter dialog).
    void scriptPassword(const QString& password, const QString& letter = "H")
    {
        // password and letter are captured by value, so the handler stays valid after this method
        // returns. passwordDialogs counts each password dialog the handler sees.
        dialogs.onDialog([=, this](QDialog& d) {
            if (auto* p = qobject_cast<vmq::TPasswordDlg*>(&d)) {
                ++passwordDialogs;
                EXPECT_FALSE(p->findChild<QPushButton*>("btnSmartCard")->isVisibleTo(p));
                EXPECT_FALSE(p->findChild<QPushButton*>("btnToken")->isVisibleTo(p));
                EXPECT_EQ("Passwort eingeben", p->windowTitle());
                p->findChild<QLineEdit*>("edPassword")->setText(password);
                p->findChild<QPushButton*>("btnOK")->click();
                // Returns whatever result the OK click left on the dialog, not a fixed answer.
                return d.result();
            }
            if (auto* s = qobject_cast<vmq::TfmDriveSelection*>(&d)) {
                s->cblwMount->setCurrentText(letter);
                // The letter dialog is accepted after its combo text is set, without any button
                // being clicked.
                return int(QDialog::Accepted);
            }
            // Any other dialog type fails the test and is rejected, so it cannot block the run.
            ADD_FAILURE() << "unexpected dialog " << d.metaObject()->className();
            return int(QDialog::Rejected);
        });
    }

    void SetUp() override
    {
        VMQ_SKIP_UNLESS_MACHINE(vmqtest::Need::Drives);
        launcher = f.fx.sub("stick/VMQuorVagant");
        vmqtest::writeFile(launcher, "a launcher without a drive behind it");
    }

    LauncherFixture f;
    std::string launcher;
    vmq::ScriptedDialogs dialogs;
    std::vector<std::string> started, opened;
    int passwordDialogs = 0;
};

} // namespace vmqtest
