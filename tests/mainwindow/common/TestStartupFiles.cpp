/*
 * Checks the helpers that read start-up files: the engine library name from DllInterface.ini, the
 * company texts from company.ini, and the driver check that retries. Both readers fall back to
 * built-in defaults when the file or key is absent. CheckDriverConnection takes its probe and its
 * sleep as callables, so the test counts calls and milliseconds waited instead of sleeping.
 */
#include "mainwindow/common/StartupFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vmq;

namespace {

void writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST(EngineLibraryName, FromDllInterfaceIni)
{
    const std::pair<const char*, QString> cases[] = {
        { nullptr, "ZORA19.dll" }, // no file
        { "[DLL]\r\nLocation=\r\n", "ZORA19.dll" }, // empty value
        { "[Other]\r\nLocation=x.dll\r\n", "ZORA19.dll" }, // no key in the section
        { "[dll]\r\nlocation=/opt/engine/libz.so\r\n", "/opt/engine/libz.so" },
        { "[DLL]\r\nLocation=MyEngine.dll\r\n", "MyEngine.dll" },
    };
    // A missing file, an empty value and a missing key all give the default name; section and key
    // match regardless of case.
    for (const auto& [content, expected] : cases) {
        QTemporaryDir folder;
        if (content)
            writeFile(folder.filePath("DllInterface.ini"), content);
        EXPECT_EQ(EngineLibraryName(folder.path()), expected) << (content ? content : "<none>");
    }
}

TEST(CompanyInfo, OverridesAndAMissingVideoAddress)
{
    QTemporaryDir folder;
    EXPECT_FALSE(CompanyInfo::Read(folder.path()).VideoTutorial.isEmpty());
    writeFile(folder.filePath("company.ini"), "[Home]\r\nhomepageraw=https://firma.example\r\n[Versions]\r\nUpdate=u.inf\r\n");
    const CompanyInfo info = CompanyInfo::Read(folder.path());
    EXPECT_EQ(info.HomepageRaw, "https://firma.example");
    EXPECT_EQ(info.UpdateAddress, "u.inf");
    EXPECT_TRUE(info.VideoTutorial.isEmpty()); // the file exists but lacks the key
    EXPECT_EQ(info.CopyrightText, CompanyInfo().CopyrightText);
}

TEST(CheckDriverConnection, ThreeTriesTwoSecondsApart)
{
    struct Case {
        std::vector<int> answers;
        int result;
        int calls;
        int waited;
    };
    const Case cases[] = {
        { { 0 }, 0, 1, 0 },
        { { 17, 17, 0 }, 0, 3, 4000 }, // answers at the third call: about 4 s
        { { 17 }, 17, 3, 6000 }, // never: about 6 s, the last status reported
        { { 5, 18, 18 }, 18, 3, 6000 },
    };
    // The probe answers from the list and repeats its last entry. A 2000 ms wait follows each
    // nonzero answer, the third included: success at the third call has waited 4000 ms, and three
    // failures have waited 6000 ms. After three failures the last status is returned, 18 in the
    // {5, 18, 18} case.
    for (const Case& c : cases) {
        int calls = 0;
        int waited = 0;
        const int result = CheckDriverConnection(
            [&] { return c.answers[std::min<size_t>(calls++, c.answers.size() - 1)]; },
            [&](int ms) { waited += ms; });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(waited, c.waited);
    }
}
