#include "core/VMQEngine.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <elf.h>

#include <fstream>
#include <set>

using vmq::TVMQEngine;

namespace {

const std::string kStandIn = std::string(VMQ_BIN_DIR) + "/ZORA19.dll";

} // namespace

TEST(EngineStandIn, ExportsExactlyTheNamesThisSystemBinds)
{
    // nm lists the library's dynamic symbols; without it the test is skipped rather than failed.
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
        // A defined symbol line reads address, type letter and name; only "T" lines, code symbols,
        // count as exports.
        if (fields.size() == 3 && fields[1] == "T")
            exported.insert(fields[2].toStdString());
    }
    const auto& names = TVMQEngine::ExportNamesInBindingOrder();
    // Comparing sets catches both a missing and an extra export, while the order of the binding
    // list plays no part here.
    EXPECT_EQ(exported, std::set<std::string>(names.begin(), names.end()));
}

// Programs load and unload the engine at run time; thread-local storage of its own would be left
// behind by an unload (and crashes LeakSanitizer's scan of it at process exit).
TEST(EngineStandIn, HasNoThreadLocalStorageOfItsOwn)
{
    std::ifstream file(kStandIn, std::ios::binary);
    Elf64_Ehdr header {};
    ASSERT_TRUE(file.read(reinterpret_cast<char*>(&header), sizeof header));
    // Only the 64-bit ELF layout is read below, so a 32-bit file would be misread without this
    // check.
    ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment {};
        // Each program header lies at e_phoff plus its index times e_phentsize; the stride comes
        // from the file itself, not from sizeof.
        file.seekg(static_cast<std::streamoff>(header.e_phoff + uint64_t(i) * header.e_phentsize));
        ASSERT_TRUE(file.read(reinterpret_cast<char*>(&segment), sizeof segment));
        EXPECT_NE(segment.p_type, static_cast<Elf64_Word>(PT_TLS)) << segment.p_memsz << " bytes of thread-local storage";
    }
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
    // offset and version start with nonzero values, but only the nonzero return for a file without
    // a drive is checked.
    EXPECT_NE(engine->VMQTryFindVolumeOffset(plain.c_str(), &offset, &version), 0);

    // Whatever code the folder query returns, EngineErrorText must have a text for it.
    const std::string text = TVMQEngine::EngineErrorText(engine->VMQDoesDriveSupportExpandable(folder.path().toUtf8().constData()));
    EXPECT_FALSE(text.empty());
}
