#pragma once

// A small read-only reader over SQLite, for the databases of other programs (the cloud clients'
// sync settings). Every database opens read-only and is never created: nothing is written to a
// file that belongs to another program. A query is read whole when it is made, within a row limit
// and a byte limit, and its cells are kept by the declared type of their column.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vmq {

// The reader's own result codes, raised like the library's own.
enum SQLiteReaderCode : int {
    sqlNotPrepared = 25,
    sqlByteLimitExceeded = 26,
    sqlNoColumnNames = 27,
    sqlWrongCellType = 29,
    sqlNoCurrentRow = 30,
    sqlColumnOutOfRange = 31,
    sqlNotAValue = 32,
    sqlConversionFailed = 33,
};

class ESQLite : public std::runtime_error {
public:
    explicit ESQLite(int code);
    int code() const { return FCode; }

private:
    int FCode;
};

// A list of 32-bit integers; a bad index raises "Invalid list index.".
class TIntList {
public:
    void add(int32_t value) { FItems.push_back(value); }
    int32_t get(int index) const;
    int count() const { return static_cast<int>(FItems.size()); }

private:
    std::vector<int32_t> FItems;
};

// A list of UTF-16 texts; a bad index raises "Invalid List Index".
class TMyWideStrings {
public:
    void add(const QString& text) { FItems.push_back(text); }
    const QString& get(int index) const;
    int indexOf(const QString& text) const; // without regard to case; -1 when absent
    int count() const { return static_cast<int>(FItems.size()); }
    void clear() { FItems.clear(); }

private:
    std::vector<QString> FItems;
};

// The column types a declared type gives.
enum class TSQLColumnType { None, Integer, Double, Boolean, Blob, Text };
TSQLColumnType ColumnTypeOfDeclaration(const QString& declaredType);

class TSQLBase {
public:
    int LastResult() const { return FLastResult; }

protected:
    // Keeps the code and raises it unless it is 0, 100 (row) or 101 (done).
    void Check(int code);
    int FLastResult = 0;
};

class TSQLTable;

// One open database: no connection when the file did not exist.
class TSQLTables : public TSQLBase {
public:
    // synchronousMode 0, 1, 2: "OFF", "NORMAL", "FULL". A busy timeout below 5 or above 100 ms
    // becomes 10 ms.
    TSQLTables(const QString& databasePath, int busyTimeoutMs, int synchronousMode);
    ~TSQLTables();
    TSQLTables(const TSQLTables&) = delete;
    TSQLTables& operator=(const TSQLTables&) = delete;

    bool Connected() const { return FDb != nullptr; }
    void ExecStatement(const QString& sql);
    std::unique_ptr<TSQLTable> QueryTable(const QString& sql, int byteLimitKb, int rowLimit);

private:
    sqlite3* FDb = nullptr;
};

class TSQLTable : public TSQLBase {
public:
    // Row limit and byte limit (KB) outside 1..128 become 128.
    TSQLTable(sqlite3* db, const QString& sql, int rowLimit, int byteLimitKb);

    int ColumnCount() const { return FColumnNames.count(); }
    const TMyWideStrings& ColumnNames() const { return FColumnNames; }
    TSQLColumnType ColumnType(int column) const;
    int RowCount() const { return static_cast<int>(FRows.size()); }
    int64_t BytesUsed() const { return FBytesUsed; }

    bool GotoFirstRow();
    void Next();
    bool Eof() const { return FCurrentRow >= RowCount(); }

    // Text as text, integer and boolean as decimal text, double as "%2.3f"; an empty cell of a
    // column without a readable type is an empty text.
    QVariant ValueByIndex(int column) const;
    QVariant ValueByName(const QString& name) const;

    int32_t IntegerValue(int column) const;
    double DoubleValue(int column) const;
    bool BooleanValue(int column) const;
    QString TextValue(int column) const;
    QByteArray BlobValue(int column) const;

private:
    struct Cell {
        bool Empty = true;
        int64_t Integer = 0; // integer and boolean
        double Double = 0;
        QString Text;
        QByteArray Blob;
    };
    void ReadColumns(sqlite3_stmt* statement);
    void StoreRow(sqlite3_stmt* statement);
    void Account(int64_t bytes);
    const Cell& CellAt(int column, TSQLColumnType wanted) const;
    const Cell& CurrentCell(int column) const;

    TMyWideStrings FColumnNames;
    TIntList FColumnTypes;
    std::vector<std::vector<Cell>> FRows;
    int FCurrentRow = 0;
    int64_t FBytesUsed = 0;
    int64_t FByteLimit = 0;
};

} // namespace vmq
