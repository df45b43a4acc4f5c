/*
 * Tests RunInstallerElevated against a fake pkexec placed first on PATH. The fake is a shell
 * script that writes each argument it receives as one line of a record file and exits with a
 * chosen status. The first test checks that the status comes back unchanged, and that the command
 * starts with "env" and carries VMQ_SYSTEM_ROOT. Its last three arguments must be the program path
 * and its switches. The second test empties PATH of any pkexec and expects 127.
 */
#include "installer/InstallerElevation.h"

#include "platform/AtomicFile.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// A pkexec that records its arguments, one a line, and ends with the status it was told.
class FakePkexec {
public:
    // Writes the script with mode 0755 into root/bin and prepends that folder to PATH. The
    // destructor restores the old PATH, or an empty one if PATH was unset.
    explicit FakePkexec(vmqtest::TempSystemRoot& root, int status) : m_record(root.sub("pkexec-args"))
    {
        const std::string bin = root.sub("bin");
        ::mkdir(bin.c_str(), 0755);
        // The whole loop's output is redirected into the record file, so each run overwrites the
        // previous record.
        EXPECT_TRUE(vmq::AtomicFile::write(bin + "/pkexec",
                               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + m_record + "'\nexit " +
                                   std::to_string(status) + "\n",
                               nullptr, 0755));
        m_oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (bin + ":" + m_oldPath).c_str(), 1);
    }
    ~FakePkexec() { ::setenv("PATH", m_oldPath.c_str(), 1); }
    // Reads the record back one line per argument; if pkexec never ran, the list is empty.
    QStringList arguments() const
    {
        std::ifstream in(m_record);
        QStringList lines;
        std::string line;
        while (std::getline(in, line))
            lines << QString::fromStdString(line);
        return lines;
    }

private:
    std::string m_record;
    std::string m_oldPath;
};

TEST(InstallerElevation, RunsItselfSilentlyThroughPkexecWithAFixedVector)
{
    vmqtest::TempSystemRoot root;
    FakePkexec pkexec(root, 249);
    int idles = 0;
    // A path containing a blank, which must reach pkexec as a single argument.
    const QString self = QString::fromStdString(root.sub("Mein Installer"));
    // The fake's exit status 249 must be returned unchanged.
    EXPECT_EQ(vmq::RunInstallerElevated(self, {"-S", "-U"}, [&] { ++idles; }), 249);
    const QStringList args = pkexec.arguments();
    ASSERT_GE(args.size(), 4);
    EXPECT_EQ(args.first(), "env");
    // The system root of the test environment must be passed through env to the elevated process.
    EXPECT_TRUE(args.contains(QString::fromStdString("VMQ_SYSTEM_ROOT=" + root.path())));
    EXPECT_EQ(args.mid(args.size() - 3), QStringList({self, "-S", "-U"})); // one argument, blank and all
}

TEST(InstallerElevation, NoPkexecCountsAsRefused)
{
    vmqtest::TempSystemRoot root;
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", root.sub("nowhere").c_str(), 1);
    // With no pkexec found on PATH, the call yields 127.
    EXPECT_EQ(vmq::RunInstallerElevated("/x/VMQInstaller", {"-S"}), 127);
    ::setenv("PATH", oldPath.c_str(), 1);
}

} // namespace
