/*
 * Keeps the list as a fixed array of rows filled from the top with no gaps. Add and Remove keep it
 * that way, and saving stops at the first free row. Loading reads the switch from section "0" and
 * the rules through ReadRules. Saving rebuilds the whole file from the rows, or deletes it when
 * the list is empty.
 */
#include "mainwindow/drivetools/AccessList.h"

#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>

namespace vmq {

int AccessList::Find(const QString& program) const
{
    const QString wanted = program.toLower();
    // The match ignores case, and free rows are skipped, so an empty name never matches.
    for (int i = 0; i < RowCount; ++i) {
        if (!m_rows[i].program.isEmpty() && m_rows[i].program.toLower() == wanted)
            return i;
    }
    return -1;
}

bool AccessList::Add(const QString& program, bool readOnly, int* row)
{
    if (program.isEmpty())
        return false;
    // A program already listed keeps its row and only takes the new rights and spelling; otherwise
    // the first free row is used.
    int index = Find(program);
    for (int i = 0; index < 0 && i < RowCount; ++i) {
        if (m_rows[i].program.isEmpty())
            index = i;
    }
    if (index < 0)
        return false;
    m_rows[index] = Row { program, readOnly };
    if (row)
        *row = index;
    return true;
}

bool AccessList::Remove(const QString& program)
{
    const int index = Find(program);
    if (index < 0)
        return false;
    // The rows below move up: the list is saved up to its first free row.
    for (int i = index; i + 1 < RowCount; ++i)
        m_rows[i] = m_rows[i + 1];
    m_rows[RowCount - 1] = Row {};
    return true;
}

void AccessList::LoadAccessList(const QString& file)
{
    // A missing file leaves the current switch and rows untouched.
    if (!QFileInfo::exists(file))
        return;
    IniFile ini(file);
    m_unrestricted = ini.readBool("0", "active", true);
    m_rows = {};
    const std::vector<Row> rules = ReadRules(ini);
    // Rules beyond the sixteenth are dropped.
    for (size_t i = 0; i < rules.size() && i < RowCount; ++i)
        m_rows[i] = rules[i];
}

std::vector<AccessList::Row> AccessList::ReadRules(const IniFile& ini)
{
    std::vector<Row> rules;
    for (int n = 1;; ++n) {
        const QString section = QString::number(n);
        if (!ini.sectionExists(section))
            break;
        const QStringList keys = ini.keys(section);
        if (!keys.isEmpty())
            rules.push_back(Row { keys.first(), ini.readString(section, keys.first()) == "read" });
    }
    return rules;
}

bool AccessList::SaveAccessList(const QString& file, QString* error) const
{
    if (m_rows[0].program.isEmpty()) {
        QFile existing(file);
        // A file that does not exist counts as removed.
        if (!existing.exists() || existing.remove())
            return true;
        if (error)
            *error = file + ": " + existing.errorString();
        return false;
    }
    // A new list from scratch; the old file is replaced only once the new one is whole.
    IniFile ini(file);
    ini.setAutoSave(false);
    // Starts from empty content, so no section of the old file survives.
    ini.fromBytes(std::string());
    // Written in memory (auto-save is off); the save below reports a failure.
    (void)ini.writeBool("0", "active", m_unrestricted);
    for (int i = 0; i < RowCount && !m_rows[i].program.isEmpty(); ++i)
        (void)ini.writeString(QString::number(i + 1), m_rows[i].program, m_rows[i].readOnly ? "read" : "read/write");
    return ini.save(error);
}

} // namespace vmq
