#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <string>

namespace vmqtest {

// An xdg-open of our own first on $PATH; it notes its target and ends with $VMQ_TEST_XDG_EXIT.
class FakeXdgOpen {
public:
    explicit FakeXdgOpen(const std::string& folder)
        : m_folder(QString::fromStdString(folder)), m_path(qgetenv("PATH"))
    {
        QDir().mkpath(m_folder);
        QFile script(m_folder + "/xdg-open");
        script.open(QIODevice::WriteOnly);
        script.write(
            "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/target.tmp\"\n"
            "mv \"$(dirname \"$0\")/target.tmp\" \"$(dirname \"$0\")/target\"\nexit \"$VMQ_TEST_XDG_EXIT\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", m_folder.toUtf8() + ":" + m_path);
    }
    ~FakeXdgOpen()
    {
        qputenv("PATH", m_path);
        qunsetenv("VMQ_TEST_XDG_EXIT");
    }
    void exitWith(int code)
    {
        QFile::remove(m_folder + "/target");
        qputenv("VMQ_TEST_XDG_EXIT", QByteArray::number(code));
    }
    // What it was asked to open, once it has run.
    QString target() const
    {
        QFile f(m_folder + "/target");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QString m_folder;
    QByteArray m_path;
};

} // namespace vmqtest
