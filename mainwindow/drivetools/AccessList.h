#pragma once

#include <QString>

#include <array>
#include <vector>

namespace vmq {

class IniFile;

// The access list of a drive as its dialog edits it: a "no restriction" switch and up to 16
// programs, each allowed to read or to read and write. Stored as "processes.ini".
class AccessList {
public:
    static constexpr int RowCount = 16;
    struct Row {
        QString program; // empty: a free row
        bool readOnly = false;
    };

    bool Unrestricted() const { return m_unrestricted; }
    void SetUnrestricted(bool on) { m_unrestricted = on; }
    const Row& At(int row) const { return m_rows[row]; }
    // The row that already holds the program (file names compared in lower case), else the first
    // free one; false when none is left.
    bool Add(const QString& program, bool readOnly, int* row = nullptr);
    bool Remove(const QString& program);
    int Find(const QString& program) const;

    void LoadAccessList(const QString& file);
    // No program in the list leaves no file. The file is replaced whole or not at all: false, with
    // the cause in `error`, when it could not be written or removed, and the previous list stays.
    [[nodiscard]] bool SaveAccessList(const QString& file, QString* error = nullptr) const;

    // Every rule of a file in order: sections "1", "2", ... up to the first missing one, empty
    // sections skipped, the first key of each; a value other than "read" allows writing.
    static std::vector<Row> ReadRules(const IniFile& ini);

    static QString RightsText(bool readOnly) { return readOnly ? "Lesen" : "Lesen und Schreiben"; }

private:
    bool m_unrestricted = true;
    std::array<Row, RowCount> m_rows;
};

} // namespace vmq
