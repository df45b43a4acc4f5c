#include "mainwindow/options/SettingsFile.h"

#include "platform/AtomicFile.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QStringDecoder>

namespace vmq {

bool SettingsFile::IsParsable(const std::string& input)
{
    if (input.find('\0') != std::string::npos)
        return false;
    std::string_view bytes(input);
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError())
        return false;
    const QStringList rows = text.split('\n');
    for (const QString& row : rows) {
        const QString t = row.trimmed();
        if (t.isEmpty() || t.startsWith(';') || t.startsWith('#'))
            continue;
        if (t.startsWith('[')) {
            if (!t.contains(']'))
                return false;
            continue;
        }
        if (t.indexOf('=') <= 0)
            return false;
    }
    return true;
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
    std::string bytes;
    bool damaged = QFile::exists(path) && AtomicFile::read(path.toStdString(), bytes) && !IsParsable(bytes);
    if (damaged) {
        const QString aside = QuarantinePath(path);
        if (QFile::rename(path, aside) && quarantined)
            *quarantined = aside;
    }
    auto ini = std::make_unique<IniFile>(path);
    if (damaged && QFile::exists(path)) {
        // It could not be moved aside: read nothing from it and leave it as it is.
        ini->fromBytes(std::string());
        ini->setAutoSave(false);
    }
    return ini;
}

} // namespace vmq
