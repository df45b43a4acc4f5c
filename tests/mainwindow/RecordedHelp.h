#pragma once

// The help of a test: a help folder with the given pages, and every page asked for recorded by
// its file name in place of a browser. The program's help is itself again afterwards.

#include "core/HelpFile.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QUrl>

#include <initializer_list>

namespace vmqtest {

class RecordedHelp {
public:
    RecordedHelp(const QString& folder, std::initializer_list<const char*> contexts)
    {
        QDir().mkpath(folder);
        for (const char* context : contexts) {
            QFile page(folder + "/" + context + ".html");
            if (page.open(QIODevice::WriteOnly))
                page.write("<html></html>");
        }
        vmq::HelpFile::SetFolder(folder);
        vmq::HelpFile::SetOpener([this](const QUrl& url) {
            opened << url.toLocalFile().section('/', -1);
            return true;
        });
    }
    ~RecordedHelp() { vmq::HelpFile::SetOpener(nullptr); }
    RecordedHelp(const RecordedHelp&) = delete;
    RecordedHelp& operator=(const RecordedHelp&) = delete;

    QStringList opened;
};

} // namespace vmqtest
