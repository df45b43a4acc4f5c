/*
 * Reads another program's SQLite database without writing to it: TSQLTables opens the file
 * read-only and hands its connection to TSQLTable, whose constructor runs one query to completion
 * under row and byte limits and stores each cell by its column's declared type. Every library or
 * reader error goes through Check, which records the code in FLastResult and raises ESQLite. A
 * built table is walked with GotoFirstRow and Next; cells are read through CurrentCell, either by
 * typed getters that demand the column's own type or as text through ValueByIndex and ValueByName.
 */
#include "core/SQLite.h"

#include <sqlite3.h>

#include <sys/stat.h>

namespace vmq {

namespace {

// Finalises the statement on every way out, also when a limit raises in the middle of a row.
struct StatementGuard {
    // Null until prepare succeeds; finalising a null statement does nothing, so the guard also
    // covers a failed prepare.
    sqlite3_stmt* statement = nullptr;
    ~StatementGuard() { sqlite3_finalize(statement); }
};

// Anything outside 1..128 becomes the maximum: 0 or 200 give 128, while 64 stays 64.
int Clamp128(int value) { return value >= 1 && value <= 128 ? value : 128; }

} // namespace

ESQLite::ESQLite(int code)
    : std::runtime_error("SQLite Error:" + std::to_string(code))
    , FCode(code)
{
}

int32_t TIntList::get(int index) const
{
    if (index < 0 || index >= count())
        throw std::out_of_range("Invalid list index.");
    return FItems[static_cast<size_t>(index)];
}

const QString& TMyWideStrings::get(int index) const
{
    if (index < 0 || index >= count())
        throw std::out_of_range("Invalid List Index");
    return FItems[static_cast<size_t>(index)];
}

int TMyWideStrings::indexOf(const QString& text) const
{
    // A linear scan without regard to case: "Name" finds a column named "NAME", and with duplicate
    // names the first wins.
    for (int i = 0; i < count(); ++i)
        if (FItems[static_cast<size_t>(i)].compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TSQLColumnType ColumnTypeOfDeclaration(const QString& declaredType)
{
    // Only whole names match after lowering: "VARCHAR" gives Text, but "VARCHAR(20)" or "INT"
    // gives None, whose cells then stay empty.
    const QString type = declaredType.toLower();
    if (type == "integer")
        return TSQLColumnType::Integer;
    if (type == "numeric" || type == "float" || type == "double")
        return TSQLColumnType::Double;
    if (type == "boolean")
        return TSQLColumnType::Boolean;
    if (type == "blob")
        return TSQLColumnType::Blob;
    if (type == "string" || type == "text" || type == "char" || type == "varchar")
        return TSQLColumnType::Text;
    return TSQLColumnType::None;
}

void TSQLBase::Check(int code)
{
    FLastResult = code;
    if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE)
        throw ESQLite(code);
}

TSQLTables::TSQLTables(const QString& databasePath, int busyTimeoutMs, int synchronousMode)
{
    const QByteArray path = databasePath.toUtf8();
    struct stat info {};
    // A missing file leaves FDb null without raising; Connected() then reports false and later
    // calls raise sqlNotPrepared.
    if (::stat(path.constData(), &info) != 0)
        return;
    // Read-only and never created: the file belongs to another program that may be writing it;
    // the busy timeout then waits for its locks.
    const int opened = sqlite3_open_v2(path.constData(), &FDb, SQLITE_OPEN_READONLY, nullptr);
    if (opened != SQLITE_OK) {
        // The library may hand back a connection even when opening fails, so it is closed before
        // the code is raised.
        sqlite3_close(FDb);
        FDb = nullptr;
        Check(opened);
    }
    // For example 3 or 500 give 10 ms, while 50 stays 50.
    sqlite3_busy_timeout(FDb, busyTimeoutMs < 5 || busyTimeoutMs > 100 ? 10 : busyTimeoutMs);
    static const char* const modes[] = { "OFF", "NORMAL", "FULL" };
    // A mode outside 0..2, such as 5, falls back to index 1, "NORMAL".
    const char* mode = modes[synchronousMode >= 0 && synchronousMode <= 2 ? synchronousMode : 1];
    try {
        ExecStatement(QStringLiteral("PRAGMA synchronous=%1").arg(QLatin1String(mode)));
    } catch (...) {
        // A file that is no database fails here already; the destructor does not run then.
        sqlite3_close(FDb);
        FDb = nullptr;
        throw;
    }
}

TSQLTables::~TSQLTables() { sqlite3_close(FDb); }

void TSQLTables::ExecStatement(const QString& sql)
{
    if (!FDb)
        Check(sqlNotPrepared);
    StatementGuard guard;
    Check(sqlite3_prepare_v2(FDb, sql.toUtf8().constData(), -1, &guard.statement, nullptr));
    if (!guard.statement)
        Check(sqlNotPrepared);
    Check(sqlite3_step(guard.statement));
}

std::unique_ptr<TSQLTable> TSQLTables::QueryTable(const QString& sql, int byteLimitKb, int rowLimit)
{
    if (!FDb)
        Check(sqlNotPrepared);
    // The table's constructor takes the row limit before the kilobyte limit, the reverse of this
    // method's parameters.
    return std::make_unique<TSQLTable>(FDb, sql, rowLimit, byteLimitKb);
}

TSQLTable::TSQLTable(sqlite3* db, const QString& sql, int rowLimit, int byteLimitKb)
    : FByteLimit(int64_t(Clamp128(byteLimitKb)) * 1024)
{
    if (!db)
        Check(sqlNotPrepared);
    const int maxRows = Clamp128(rowLimit);
    StatementGuard guard;
    Check(sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &guard.statement, nullptr));
    if (!guard.statement)
        Check(sqlNotPrepared);
    // Rows past the limit are never stepped to, so a query of 500 rows with limit 128 keeps its
    // first 128 without error.
    while (RowCount() < maxRows) {
        const int stepped = sqlite3_step(guard.statement);
        // An error step, such as a database still busy after the timeout, raises here and the
        // guard finalises the statement.
        Check(stepped);
        if (stepped == SQLITE_DONE)
            break;
        // Names and types are read with the first row, so a query returning no rows has no columns
        // and ValueByName raises sqlNoColumnNames.
        if (RowCount() == 0)
            ReadColumns(guard.statement);
        StoreRow(guard.statement);
    }
}

void TSQLTable::ReadColumns(sqlite3_stmt* statement)
{
    const int columns = sqlite3_column_count(statement);
    for (int i = 0; i < columns; ++i) {
        FColumnNames.add(QString::fromUtf8(sqlite3_column_name(statement, i)));
        const char* declared = sqlite3_column_decltype(statement, i);
        FColumnTypes.add(static_cast<int32_t>(ColumnTypeOfDeclaration(QString::fromUtf8(declared ? declared : ""))));
    }
}

void TSQLTable::Account(int64_t bytes)
{
    // Checked before adding: the cell that would pass the limit raises out of the constructor, so
    // no partial table is ever returned.
    if (FBytesUsed + bytes > FByteLimit)
        Check(sqlByteLimitExceeded);
    FBytesUsed += bytes;
}

void TSQLTable::StoreRow(sqlite3_stmt* statement)
{
    std::vector<Cell> row(static_cast<size_t>(ColumnCount()));
    for (int i = 0; i < ColumnCount(); ++i) {
        Cell& cell = row[static_cast<size_t>(i)];
        // A NULL leaves the cell Empty with its defaults, so a typed getter on it gives 0, 0.0, or
        // an empty text or blob.
        if (sqlite3_column_type(statement, i) == SQLITE_NULL)
            continue;
        switch (ColumnType(i)) {
        case TSQLColumnType::Text: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            cell.Text = QString::fromUtf8(text, sqlite3_column_bytes(statement, i));
            // Charged as UTF-16 with a terminator: "abc" costs (3 + 1) * 2 = 8 bytes.
            Account((int64_t(cell.Text.size()) + 1) * 2);
            break;
        }
        case TSQLColumnType::Integer:
            Account(4);
            // Read as 32 bits; a Boolean column instead reads all 64 bits, so any nonzero value
            // becomes 1.
            cell.Integer = sqlite3_column_int(statement, i);
            break;
        case TSQLColumnType::Boolean:
            Account(1);
            cell.Integer = sqlite3_column_int64(statement, i) != 0 ? 1 : 0;
            break;
        case TSQLColumnType::Double:
            Account(8);
            cell.Double = sqlite3_column_double(statement, i);
            break;
        case TSQLColumnType::Blob: {
            const int size = sqlite3_column_bytes(statement, i);
            Account(size);
            const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, i));
            cell.Blob = data ? QByteArray(data, size) : QByteArray();
            break;
        }
        // A column with an unrecognised declared type stores nothing and keeps Empty set.
        case TSQLColumnType::None:
            continue;
        }
        cell.Empty = false;
    }
    FRows.push_back(std::move(row));
}

TSQLColumnType TSQLTable::ColumnType(int column) const
{
    if (column < 0 || column >= FColumnTypes.count())
        throw ESQLite(sqlColumnOutOfRange);
    return static_cast<TSQLColumnType>(FColumnTypes.get(column));
}

bool TSQLTable::GotoFirstRow()
{
    // Only resets the cursor; with no rows it returns false and Eof() is already true.
    FCurrentRow = 0;
    return RowCount() > 0;
}

void TSQLTable::Next()
{
    // At the end the cursor stays put, so repeated calls do no harm.
    if (!Eof())
        ++FCurrentRow;
}

const TSQLTable::Cell& TSQLTable::CurrentCell(int column) const
{
    if (Eof())
        throw ESQLite(sqlNoCurrentRow);
    if (column < 0 || column >= ColumnCount())
        throw ESQLite(sqlColumnOutOfRange);
    return FRows[static_cast<size_t>(FCurrentRow)][static_cast<size_t>(column)];
}

const TSQLTable::Cell& TSQLTable::CellAt(int column, TSQLColumnType wanted) const
{
    const Cell& cell = CurrentCell(column);
    // The declared type must match exactly: IntegerValue on a Boolean column raises
    // sqlWrongCellType.
    if (ColumnType(column) != wanted)
        throw ESQLite(sqlWrongCellType);
    return cell;
}

QVariant TSQLTable::ValueByIndex(int column) const
{
    const Cell& cell = CurrentCell(column);
    switch (ColumnType(column)) {
    case TSQLColumnType::Text:
        return cell.Text;
    case TSQLColumnType::Integer:
    case TSQLColumnType::Boolean:
        return QString::number(cell.Integer);
    case TSQLColumnType::Double:
        // Three decimals with a minimum width of 2: 3.14159 becomes "3.142".
        return QString::asprintf("%2.3f", cell.Double);
    case TSQLColumnType::Blob:
        // A blob has no text form here; BlobValue is its only reader.
        throw ESQLite(sqlNotAValue);
    case TSQLColumnType::None:
        break;
    }
    return QString();
}

QVariant TSQLTable::ValueByName(const QString& name) const
{
    if (ColumnCount() == 0)
        throw ESQLite(sqlNoColumnNames);
    const int column = FColumnNames.indexOf(name);
    if (column < 0)
        throw ESQLite(sqlColumnOutOfRange);
    return ValueByIndex(column);
}

int32_t TSQLTable::IntegerValue(int column) const
{
    // The cell was filled from a 32-bit read, so this narrowing loses nothing.
    return static_cast<int32_t>(CellAt(column, TSQLColumnType::Integer).Integer);
}

double TSQLTable::DoubleValue(int column) const { return CellAt(column, TSQLColumnType::Double).Double; }

bool TSQLTable::BooleanValue(int column) const { return CellAt(column, TSQLColumnType::Boolean).Integer != 0; }

QString TSQLTable::TextValue(int column) const { return CellAt(column, TSQLColumnType::Text).Text; }

QByteArray TSQLTable::BlobValue(int column) const { return CellAt(column, TSQLColumnType::Blob).Blob; }

} // namespace vmq
