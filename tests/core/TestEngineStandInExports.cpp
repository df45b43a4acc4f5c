#include "core/VMQEngine.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fstream>
#include <set>

using vmq::TVMQEngine;

namespace {

const std::string kStandIn = std::string(VMQ_BIN_DIR) + "/ZORA19.dll";

} // namespace

TEST(EngineStandIn, ExportsExactlyTheNamesThisSystemBinds)
{
    const QString nm = QStandardPaths::findExecutable("nm");
    if (nm.isEmpty())
        GTEST_SKIP() << "nm is not installed";
    QProcess process;
    process.start(nm, { "-D", "--defined-only", QString::fromStdString(kStandIn) });
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    std::set<std::string> exported;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 3 && fields[1] == "T")
            exported.insert(fields[2].toStdString());
    }
    const auto& names = TVMQEngine::ExportNamesInBindingOrder();
    EXPECT_EQ(exported, std::set<std::string>(names.begin(), names.end()));
}

TEST(EngineStandIn, BindsAndAnswersThroughThisSystemsPrototypes)
{
    auto engine = TVMQEngine::Create(kStandIn);
    ASSERT_TRUE(engine->IsLoaded());
    EXPECT_GT(engine->GetMaxVolumeSizeInKByte(), 0);
    int64_t allowed = 0;
    engine->GetMaxAllowedVolumeSizeInByte(&allowed);
    EXPECT_GT(allowed, 0);

    // 64-bit out-values and a 32-bit version through the prototype: a plain file holds no drive.
    QTemporaryDir folder;
    const std::string plain = folder.filePath("plain.bin").toStdString();
    std::ofstream(plain) << std::string(8192, 'x');
    int64_t offset = 12345;
    int32_t version = 77;
    EXPECT_NE(engine->VMQTryFindVolumeOffset(plain.c_str(), &offset, &version), 0);

    const std::string text = TVMQEngine::EngineErrorText(engine->VMQDoesDriveSupportExpandable(folder.path().toUtf8().constData()));
    EXPECT_FALSE(text.empty());
}
