#include "mainwindow/options/SettingsFile.h"

#include "platform/AtomicFile.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QStringDecoder>

#include <sys/stat.h>
#include <vector>

namespace vmq {

namespace {

std::string_view WithoutByteOrderMark(std::string_view bytes)
{
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    return bytes;
}

// Splits at LF; each row keeps its line end.
std::vector<std::string_view> Rows(std::string_view bytes)
{
    std::vector<std::string_view> rows;
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        const size_t length = end == std::string_view::npos ? bytes.size() : end + 1;
        rows.push_back(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return rows;
}

} // namespace

bool SettingsFile::IsReadableLine(std::string_view row)
{
    if (row.find('\0') != std::string_view::npos)
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(QByteArrayView(row.data(), static_cast<qsizetype>(row.size())));
    if (decoder.hasError())
        return false;
    const QString t = text.trimmed();
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#'))
        return true;
    if (t.startsWith('['))
        return t.contains(']');
    return t.indexOf('=') > 0;
}

bool SettingsFile::IsParsable(const std::string& input)
{
    for (std::string_view row : Rows(WithoutByteOrderMark(input)))
        if (!IsReadableLine(row))
            return false;
    return true;
}

std::string SettingsFile::ReadableLines(const std::string& input)
{
    std::string kept;
    for (std::string_view row : Rows(WithoutByteOrderMark(input)))
        if (IsReadableLine(row))
            kept.append(row);
    return kept;
}

QString SettingsFile::QuarantinePath(const QString& path)
{
    QString candidate = path + ".bad";
    for (int n = 1; QFile::exists(candidate); ++n)
        candidate = path + ".bad." + QString::number(n);
    return candidate;
}

std::unique_ptr<IniFile> SettingsFile::Open(const QString& path, QString* quarantined)
{
    if (quarantined)
        quarantined->clear();
    auto ini = std::make_unique<IniFile>(path);
    std::string bytes;
    if (!QFile::exists(path) || !AtomicFile::read(path.toStdString(), bytes) || IsParsable(bytes))
        return ini;
    // The damaged file is kept as it is before anything is saved over it; its readable lines
    // still count, as an INI reader skips a line it cannot read.
    const QString aside = QuarantinePath(path);
    // The copy is no more readable than the file (it may hold the commander's secrets).
    struct stat original {};
    const mode_t mode = ::stat(path.toLocal8Bit().constData(), &original) == 0 ? (original.st_mode & 0777) : 0600;
    const bool kept = AtomicFile::write(aside.toStdString(), bytes, nullptr, mode);
    if (kept && quarantined)
        *quarantined = aside;
    ini->fromBytes(ReadableLines(bytes));
    // Not kept aside: no change of this run goes over it on its own.
    if (!kept)
        ini->setAutoSave(false);
    return ini;
}

} // namespace vmq
