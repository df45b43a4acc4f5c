/*
 * Applies a drive's rule files through the filter engine the host supplies and mirrors the result
 * into the slot record. Each apply first removes what the filter already holds for the drive
 * letter, so applying again replaces rather than adds. The slot label is repainted after the slot
 * flags change, and redirection paths reach the filter in letter form.
 */
#include "mainwindow/drivetools/DriveRules.h"
#include "mainwindow/common/MessageDialogs.h"

#include "core/VMQFilterEngine.h"
#include "mainwindow/drivetools/AccessList.h"
#include "mainwindow/drivetools/DriveRuleFiles.h"
#include "mainwindow/services/SlotTable.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace vmq {

namespace {

constexpr uint32_t kNoAccess = 0;
constexpr uint32_t kRead = 1;
constexpr uint32_t kReadWrite = 2;

} // namespace

std::u16string DriveRules::Wide(const QString& text)
{
    // QString's UTF-16 units are copied as they are; the u16string adds the terminator that the
    // filter's C-string arguments need.
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

QString DriveRules::SourceMustBeEmptyText(const QString& source)
{
    // The path is HTML-escaped before it goes into the text.
    return QString("Das Quell-Verzeichnis %1 muss leer sein, bevor Sie Zugriffe auf das Quor Laufwerk umleiten können!")
        .arg(source.toHtmlEscaped());
}

bool DriveRules::IsFolderEmptyLocal(const QString& folder)
{
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir())
        return false;
    // Hidden and system entries count, so a folder holding only hidden files is not empty; a
    // missing path or a plain file never counts as empty either.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

void DriveRules::RunAutostart(const std::string& root)
{
    const DriveRuleFiles files(root);
    QString line;
    if (!DriveRuleFiles::ReadFirstLine(files.AutostartFile(), &line))
        return;
    // A "local" line points at this drive: on G, "local:\run.exe" opens G:\run.exe. Only an
    // existing regular file is passed to the shell.
    const QString native = DriveRuleFiles::NativeForm(files.ResolveAutostartLine(line.trimmed()));
    if (native.isEmpty() || !QFileInfo(native).isFile())
        return;
    m_host.OpenWithShell(native);
}

DriveRules::Redirection DriveRules::ReadRedirection(const std::string& root) const
{
    const DriveRuleFiles files(root);
    Redirection rule;
    QString source;
    // A missing, unreadable or blank rule file means no redirection.
    if (!DriveRuleFiles::ReadFirstLine(files.DetourFile(), &source) || source.trimmed().isEmpty())
        return rule;
    rule.found = true;
    rule.source = source.trimmed();
    rule.target = files.RedirectionTarget(rule.source);
    return rule;
}

bool DriveRules::ApplyRedirection(const std::string& root, int slot)
{
    TVMQFilterEngine* filter = m_host.Filter();
    if (!filter)
        return false;
    // The filter is cleared before the rule is read, so a drive whose rule file has vanished keeps
    // no stale redirection.
    const DriveRuleFiles files(root);
    (void)filter->RemoveReparseDataForDrive(static_cast<char16_t>(files.Letter()));
    const Redirection rule = ReadRedirection(root);
    if (!rule.found)
        return false;
    const QString source = DriveRuleFiles::NativeForm(rule.source);
    if (source.isEmpty() || !QFileInfo(source).isDir())
        m_messages.ShowErrorMessage(
            QString("Das Verzeichnis %1, dessen Inhalt umgeleitet werden soll, existiert nicht!").arg(rule.source.toHtmlEscaped()));
    // The source must be an existing empty directory; otherwise the filter is never reached.
    if (!IsFolderEmptyLocal(source)) {
        m_messages.ShowErrorMessage(SourceMustBeEmptyText(rule.source));
        return false;
    }
    const QString target = DriveRuleFiles::NativeForm(rule.target);
    // The target folder on the drive is created along with all its parents.
    if (target.isEmpty() || !QDir().mkpath(target)) {
        m_messages.ShowErrorMessage("Fehler beim Erzeugen des Zielverzeichnisses auf dem Quor Laufwerk");
        return false;
    }
    const std::u16string first = Wide(rule.source), second = Wide(rule.target);
    if (filter->AddReparseData(first.c_str(), second.c_str()) != 0)
        return false;
    // The slot records the rule only after the filter has accepted it.
    TSlotInfo& info = m_host.Slot(slot);
    info.RedirectionActive = true;
    info.RedirectionSource = rule.source.toStdString();
    info.RedirectionTarget = rule.target.toStdString();
    m_host.PaintSlotLabel(slot);
    return true;
}

bool DriveRules::RemoveRedirection(const std::string& root, int slot, bool deleteRuleFile)
{
    TVMQFilterEngine* filter = m_host.Filter();
    if (!filter)
        return false;
    const DriveRuleFiles files(root);
    const int32_t result = filter->RemoveReparseDataForDrive(static_cast<char16_t>(files.Letter()));
    // The rule file is deleted even when the filter call fails.
    if (deleteRuleFile && QFileInfo::exists(files.DetourFile()))
        QFile::remove(files.DetourFile());
    if (result != 0)
        return false;
    m_messages.ShowInfoMessage("Umleitung erfolgreich entfernt");
    TSlotInfo& info = m_host.Slot(slot);
    info.RedirectionActive = false;
    info.RedirectionSource.clear();
    info.RedirectionTarget.clear();
    m_host.PaintSlotLabel(slot);
    return true;
}

void DriveRules::ApplyAccessRules(const std::string& root, int slot)
{
    TVMQFilterEngine* filter = m_host.Filter();
    if (!filter)
        return;
    const DriveRuleFiles files(root);
    const char16_t letter = static_cast<char16_t>(files.Letter());
    (void)filter->RemoveAccessFlagsForDrive(letter);
    TSlotInfo& info = m_host.Slot(slot);
    info.AccessControlActive = false;
    auto finish = [&] { m_host.PaintSlotLabel(slot); };
    // Without a processes file, or with the list switched to unrestricted, the drive stays open to
    // every program and the slot shows no control.
    if (files.ProcessesFile().isEmpty() || !QFileInfo::exists(files.ProcessesFile()))
        return finish();
    IniFile ini(files.ProcessesFile());
    if (ini.readBool("0", "active", false))
        return finish();

    bool allAccepted = true;
    auto add = [&](const QString& program, uint32_t flags) {
        // After the first refused entry, the rest are skipped.
        if (!allAccepted)
            return;
        const std::u16string path = Wide(program);
        if (filter->AddAccessFlagsForProcess(path.c_str(), letter, flags) != 0)
            allAccepted = false;
    };
    // Entries are added in this order: explorer.exe and this program with read and write, then
    // each listed program with its rights, and last the "*.exe" entry with no access.
    add("*explorer.exe", kReadWrite);
    add("*" + m_host.OwnProgramName(), kReadWrite);
    for (const AccessList::Row& rule : AccessList::ReadRules(ini))
        add(rule.program, rule.readOnly ? kRead : kReadWrite);
    add("*.exe", kNoAccess);
    // A list the filter took only in part would show a protection that isn't there.
    if (allAccepted)
        info.AccessControlActive = true;
    else
        (void)filter->RemoveAccessFlagsForDrive(letter);
    finish();
}

} // namespace vmq
