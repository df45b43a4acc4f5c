#include "mainwindow/options/DesktopIntegration.h"
#include "platform/ProgramLookup.h"

#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "platform/RegistryHive.h"
#include "platform/SystemRoot.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace vmq {

const QString DesktopIntegration::RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const QString DesktopIntegration::RunValue = "Quor8";
const QString DesktopIntegration::MemoryManagementKey
    = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management";
const QString DesktopIntegration::PageFileValue = "ClearPageFileAtShutdown";

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

bool writeText(const QString& path, const QString& text, QString* error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    std::string err;
    if (AtomicFile::write(path.toStdString(), text.toUtf8().toStdString(), &err))
        return true;
    if (error)
        *error = QString::fromStdString(err);
    return false;
}

bool removeFile(const QString& path, QString* error)
{
    if (!QFile::exists(path) || QFile::remove(path))
        return true;
    if (error)
        *error = path + ": kann nicht gelöscht werden";
    return false;
}

// Runs a cache tool of the desktop when it is installed; its absence only delays the desktop.
void refresh(const QString& tool, const QString& folder)
{
    const QString exe = FindProgram(tool);
    if (exe.isEmpty() || !QDir(folder).exists())
        return;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(exe, { folder });
    if (!p.waitForFinished(20000))
        p.kill(), p.waitForFinished();
}

QString packagePath(const DesktopFolders& f, const QString& className, const QString& extension)
{
    return f.mime + "/packages/" + className.toLower() + "-" + extension.toLower() + ".xml";
}

} // namespace

DesktopFolders DesktopFolders::Current()
{
    DesktopFolders f;
    f.autostart = q(SystemRoot::configFolder()) + "/autostart";
    if (::geteuid() == 0) {
        const QString share = SystemRoot::isRedirected() ? q(SystemRoot::root()) + "/usr/local/share" : "/usr/local/share";
        f.applications = share + "/applications";
        f.mime = share + "/mime";
        f.mimeApps = f.applications + "/mimeapps.list";
    } else {
        f.applications = q(SystemRoot::dataFolder()) + "/applications";
        f.mime = q(SystemRoot::dataFolder()) + "/mime";
        f.mimeApps = q(SystemRoot::configFolder()) + "/mimeapps.list";
    }
    return f;
}

QString DesktopIntegration::DesktopExec(const QString& programPath, bool withFile)
{
    // Quoted argument with ", `, $ and \ escaped; then the entry's own string escape doubles
    // every backslash, and a literal % is written %%.
    QString quoted;
    for (QChar c : programPath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted = "\"" + quoted + "\"";
    quoted.replace("\\", "\\\\").replace("%", "%%");
    return withFile ? quoted + " %f" : quoted;
}

QString DesktopIntegration::MimeTypeName(const QString& className, const QString& extension)
{
    return "application/x-" + className.toLower() + "-" + extension.toLower();
}

QString DesktopIntegration::DesktopEntryName(const QString& className) { return className.toLower() + ".desktop"; }

bool DesktopIntegration::SetAutorun(bool on, const QString& programPath, QString* error)
{
    const DesktopFolders f = DesktopFolders::Current();
    const QString entry = f.autostart + "/" + RunValue.toLower() + ".desktop";
    if (!on) {
        if (Registry::valueExists(RegistryRoot::CurrentUser, RunKey, RunValue)
            && !Registry::deleteValue(RegistryRoot::CurrentUser, RunKey, RunValue, error))
            return false;
        return removeFile(entry, error);
    }
    if (!Registry::writeString(RegistryRoot::CurrentUser, RunKey, RunValue, "\"" + programPath + "\"", error))
        return false;
    const QString text = "[Desktop Entry]\nType=Application\nName=Velmorande Quor\nExec=" + DesktopExec(programPath, false)
        + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return writeText(entry, text, error);
}

bool DesktopIntegration::IsAutorunSet() { return Registry::valueExists(RegistryRoot::CurrentUser, RunKey, RunValue); }

bool DesktopIntegration::IsFileAssociationRegistered(const QString& className, const QString& extension)
{
    const auto root = RegistryRoot::ClassesRoot;
    return Registry::keyExists(root, className) && Registry::keyExists(root, className + "\\DefaultIcon")
        && Registry::keyExists(root, className + "\\shell\\open\\command")
        && Registry::keyExists(root, "." + extension);
}

namespace {

// The application entry lists every type of the class that has its MIME package installed; with
// none left it is removed.
bool writeDesktopEntry(const DesktopFolders& f, const QString& className, const QString& description,
    const QString& programPath, QString* error)
{
    QStringList types;
    const QString prefix = className.toLower() + "-";
    const QStringList packages = QDir(f.mime + "/packages").entryList({ prefix + "*.xml" }, QDir::Files, QDir::Name);
    for (const QString& p : packages)
        types << DesktopIntegration::MimeTypeName(className, p.mid(prefix.size()).chopped(4));
    const QString entry = f.applications + "/" + DesktopIntegration::DesktopEntryName(className);
    if (types.isEmpty())
        return removeFile(entry, error);
    QString exec = DesktopIntegration::DesktopExec(programPath, true);
    QString name = description;
    if (programPath.isEmpty() && QFile::exists(entry)) {
        // Removing one type keeps the program the entry already names.
        IniFile old(entry);
        exec = old.readString("Desktop Entry", "Exec", exec);
        name = old.readString("Desktop Entry", "Comment", name);
    }
    const QString text = "[Desktop Entry]\nType=Application\nName=Velmorande Quor\nComment=" + name + "\nExec=" + exec
        + "\nTerminal=false\nNoDisplay=true\nMimeType=" + types.join(';') + ";\n";
    return writeText(entry, text, error);
}

} // namespace

bool DesktopIntegration::RegisterFileAssociation(const QString& className, const QString& description,
    const QString& extension, const QString& programPath, QString* error)
{
    const auto root = RegistryRoot::ClassesRoot;
    const QString command = "\"" + programPath + "\" \"%1\"";
    if (!Registry::writeString(root, className, QString(), description, error)
        || !Registry::writeString(root, className + "\\DefaultIcon", QString(), programPath + ",0", error)
        || !Registry::writeString(root, className + "\\shell\\open\\command", QString(), command, error)
        || !Registry::writeString(root, "." + extension, QString(), className, error))
        return false;

    const DesktopFolders f = DesktopFolders::Current();
    const QString type = MimeTypeName(className, extension);
    const QString xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                        "  <mime-type type=\""
        + type + "\">\n    <comment>" + description.toHtmlEscaped() + "</comment>\n    <glob pattern=\"*."
        + extension.toLower().toHtmlEscaped() + "\"/>\n  </mime-type>\n</mime-info>\n";
    if (!writeText(packagePath(f, className, extension), xml, error)
        || !writeDesktopEntry(f, className, description, programPath, error))
        return false;
    QDir().mkpath(QFileInfo(f.mimeApps).absolutePath());
    IniFile apps(f.mimeApps);
    if (!apps.writeString("Default Applications", type, DesktopEntryName(className))) {
        if (error)
            *error = apps.lastError();
        return false;
    }
    refresh("update-mime-database", f.mime);
    refresh("update-desktop-database", f.applications);
    return true;
}

bool DesktopIntegration::RemoveFileAssociation(const QString& className, const QString& extension, QString* error)
{
    const auto root = RegistryRoot::ClassesRoot;
    if (Registry::keyExists(root, className) && !Registry::deleteKey(root, className, error))
        return false;
    if (Registry::keyExists(root, "." + extension) && !Registry::deleteKey(root, "." + extension, error))
        return false;

    const DesktopFolders f = DesktopFolders::Current();
    if (!removeFile(packagePath(f, className, extension), error)
        || !writeDesktopEntry(f, className, QString(), QString(), error))
        return false;
    if (QFile::exists(f.mimeApps)) {
        IniFile apps(f.mimeApps);
        if (!apps.deleteKey("Default Applications", MimeTypeName(className, extension))) {
            if (error)
                *error = apps.lastError();
            return false;
        }
    }
    refresh("update-mime-database", f.mime);
    refresh("update-desktop-database", f.applications);
    return true;
}

bool DesktopIntegration::SetClearPageFileAtShutdown(bool on, QString* error)
{
    return Registry::writeDword(RegistryRoot::LocalMachine, MemoryManagementKey, PageFileValue, on ? 1 : 0, error);
}

} // namespace vmq
