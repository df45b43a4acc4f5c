/*
 * Sets up simulated card readers and cards for tests by running the cardsim tool from the build's
 * binary folder. Each helper runs one cardsim command. If the command fails, ASSERT_TRUE ends only
 * that helper with a fatal test failure, and the calling test continues. Run stores the tool's
 * standard output in the shared static output, and Show returns it.
 */
#pragma once

#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <string>

namespace vmqtest {

// Simulated readers and cards in the test's own system root, made with the cardsim tool.
class CardSim {
public:
    static std::string LibraryFolder() { return VMQ_BIN_DIR; }

    // Runs cardsim; true when it succeeded.
    static bool Run(const QStringList& args)
    {
        QProcess p;
        p.start(QString(VMQ_BIN_DIR) + "/cardsim", args);
        // Waits up to 30 seconds. On timeout the process is killed and reaped, and the run reports
        // failure without updating output.
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return false;
        }
        output = QString::fromUtf8(p.readAllStandardOutput());
        // A crash counts as failure even when the exit code reads 0.
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    static void Reader(const QString& name, bool asDefault = true)
    {
        ASSERT_TRUE(Run(asDefault ? QStringList { "reader", name, "--default" } : QStringList { "reader", name }));
    }
    static void Make(const QString& card, const QStringList& options = {})
    {
        ASSERT_TRUE(Run(QStringList { "make", card } + options));
    }
    static void Insert(const QString& card, const QString& reader = "R1") { ASSERT_TRUE(Run({ "insert", card, reader })); }
    static void Remove(const QString& reader = "R1") { ASSERT_TRUE(Run({ "remove", reader })); }
    static void Busy(const QString& reader, bool on) { ASSERT_TRUE(Run({ "busy", reader, on ? "on" : "off" })); }
    static void Fail(const QString& card, int ins, int statusWord)
    {
        ASSERT_TRUE(Run({ "test", card, "fail", QString::number(ins), QString::number(statusWord) }));
    }
    static void AcceptWrongPin(const QString& card) { ASSERT_TRUE(Run({ "test", card, "accept-wrong-pin", "on" })); }
    static QString Show(const QString& card)
    {
        Run({ "show", card });
        return output;
    }

    // One buffer shared by all calls; it holds the standard output of the most recent finished
    // run.
    static inline QString output;
};

} // namespace vmqtest
