/*
 * Tests the SQLite reader. TSQLTables opens an existing database file, and QueryTable(sql,
 * kilobyte limit, row limit) returns a table cursor whose cells are read by their declared column
 * type. Failures are raised as ESQLite carrying a numeric code. The fixture builds each database
 * with the plain sqlite3 API and closes it before the reader opens the file. CodeOf turns a raised
 * error into its code so that each case can be checked in one line.
 */
#include "core/SQLite.h"

#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

using namespace vmq;

namespace {

// A database made by the test with its own connection, closed before the reader opens it.
void MakeDatabase(const std::string& path, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_close(db);
}

// Returns the ESQLite code, or 0 when the call raised nothing; exceptions of other types pass
// through. It also checks that what() reads "SQLite Error:" followed by the code.
int CodeOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ESQLite& e) {
        EXPECT_EQ(std::string(e.what()), "SQLite Error:" + std::to_string(e.code()));
        return e.code();
    }
    return 0;
}

// Gives an empty array when the file cannot be opened, so a missing file and an empty file compare
// equal.
QByteArray FileBytes(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SQLiteReader : public ::testing::Test {
protected:
    vmqtest::TempSystemRoot root;
    // Initialised from root, which works because root is declared first and so is constructed
    // first.
    std::string path = root.sub("types.db");
    void SetUp() override
    {
        // Each column type is read by its own accessor; v is declared VarChar(255), a type the
        // reader has no value for.
        MakeDatabase(path,
            "create table t (i Integer, f Float, b Boolean, bl Blob, e Blob, s Text, v VarChar(255));"
            "insert into t values (42, 2.5, 7, x'0102', x'', 'Grüße', 'never read');"
            "insert into t values (-1, 0.125, 0, x'ff', x'', 'zwei', 'x');");
    }
};

} // namespace

TEST_F(SQLiteReader, CellsFollowTheirDeclaredColumnType)
{
    TSQLTables db(QString::fromStdString(path), 100, 1);
    ASSERT_TRUE(db.Connected());
    auto table = db.QueryTable("select * from t", 96, 8);
    ASSERT_TRUE(table->GotoFirstRow());
    EXPECT_EQ(table->RowCount(), 2);
    EXPECT_EQ(table->IntegerValue(0), 42);
    EXPECT_DOUBLE_EQ(table->DoubleValue(1), 2.5);
    // Any nonzero integer in a Boolean column reads as true; here the cell holds 7.
    EXPECT_TRUE(table->BooleanValue(2));
    EXPECT_EQ(table->BlobValue(3), QByteArray("\x01\x02", 2));
    EXPECT_TRUE(table->BlobValue(4).isEmpty());
    EXPECT_EQ(table->TextValue(5), QString::fromUtf8("Grüße"));
    EXPECT_EQ(table->ValueByIndex(6).toString(), QString()); // VarChar(255): no readable type
    EXPECT_EQ(table->ValueByIndex(0).toString(), "42");
    // Converted to text, a Float cell shows three decimals here.
    EXPECT_EQ(table->ValueByIndex(1).toString(), "2.500");
    EXPECT_EQ(table->ValueByIndex(2).toString(), "1");
    // Column names are matched without regard to case: "S" finds column s.
    EXPECT_EQ(table->ValueByName("S").toString(), QString::fromUtf8("Grüße"));
    EXPECT_EQ(CodeOf([&] { table->ValueByName("missing"); }), sqlColumnOutOfRange);
    // Calling a typed accessor on a column of another type raises; here the text reader is used on
    // the Integer column.
    EXPECT_EQ(CodeOf([&] { table->TextValue(0); }), sqlWrongCellType);
    // A Blob cell has no plain value, so only BlobValue reads it.
    EXPECT_EQ(CodeOf([&] { table->ValueByIndex(3); }), sqlNotAValue);
    // Index 7 is one past the seven columns 0 to 6.
    EXPECT_EQ(CodeOf([&] { table->ValueByIndex(7); }), sqlColumnOutOfRange);
    table->Next();
    EXPECT_FALSE(table->BooleanValue(2));
    table->Next();
    EXPECT_TRUE(table->Eof());
    // Once Eof is reached, no row is current, so every read raises.
    EXPECT_EQ(CodeOf([&] { table->ValueByIndex(0); }), sqlNoCurrentRow);
}

TEST_F(SQLiteReader, LimitsOfRowsAndBytes)
{
    // Adds a second table to the fixture's database: hex() of 2,000 zero bytes is a
    // 4,000-character text.
    MakeDatabase(path, "create table big (s Text); insert into big values (hex(zeroblob(2000)));");
    TSQLTables db(QString::fromStdString(path), 100, 1);
    // A row limit of 1 keeps only the first of the two rows.
    EXPECT_EQ(db.QueryTable("select * from t", 96, 1)->RowCount(), 1);
    EXPECT_EQ(db.QueryTable("select * from t", 96, 0)->RowCount(), 2); // 0 becomes 128
    // 4,000 characters need 8,002 bytes: over a 7 KB limit on the first row.
    EXPECT_EQ(CodeOf([&] { db.QueryTable("select * from big", 7, 8); }), sqlByteLimitExceeded);
    // The 8,002 bytes fit under 8 × 1024 = 8,192; with 1,000-byte kilobytes 8,000 would not hold
    // them, so a kilobyte here is 1,024 bytes.
    EXPECT_EQ(db.QueryTable("select * from big", 8, 8)->BytesUsed(), 8002);
    auto empty = db.QueryTable("select * from t where i = 5", 96, 8);
    EXPECT_FALSE(empty->GotoFirstRow());
    // With no row returned, the cursor has no column names to match against.
    EXPECT_EQ(CodeOf([&] { empty->ValueByName("i"); }), sqlNoColumnNames);
}

TEST_F(SQLiteReader, NothingIsWrittenAndNothingIsCreated)
{
    const QByteArray before = FileBytes(path);
    // Hidden files are listed as well, so a journal or temporary file left beside the database
    // would change the listing.
    const QStringList listing = QDir(QString::fromStdString(root.path())).entryList(QDir::Files | QDir::Hidden);
    {
        TSQLTables db(QString::fromStdString(path), 1000, 2);
        db.QueryTable("select * from t", 96, 8);
        // Writing statements must fail; any nonzero code is accepted.
        EXPECT_NE(CodeOf([&] { db.ExecStatement("insert into t values (1,1,1,x'',x'','a','b')"); }), 0);
        EXPECT_NE(CodeOf([&] { db.ExecStatement("create table n (x Integer)"); }), 0);
    }
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_EQ(QDir(QString::fromStdString(root.path())).entryList(QDir::Files | QDir::Hidden), listing);

    // Opening a missing file neither connects nor creates the file, and a query on it raises
    // sqlNotPrepared.
    TSQLTables missing(QString::fromStdString(root.sub("absent.db")), 100, 1);
    EXPECT_FALSE(missing.Connected());
    EXPECT_EQ(CodeOf([&] { missing.QueryTable("select 1", 96, 8); }), sqlNotPrepared);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(root.sub("absent.db"))));
}

TEST_F(SQLiteReader, NotADatabaseOrTruncatedRaisesNeverCrashes)
{
    const std::string junk = root.sub("junk.db");
    QFile file(QString::fromStdString(junk));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    // Opening and querying happen inside the call, so an error from either step counts.
    EXPECT_NE(CodeOf([&] {
        TSQLTables notDb(QString::fromStdString(junk), 100, 1);
        notDb.QueryTable("select * from t", 96, 8);
    }),
        0);

    const std::string cut = root.sub("cut.db");
    const QByteArray whole = FileBytes(path);
    QFile truncated(QString::fromStdString(cut));
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    // Only the first 100 bytes of a real database are kept, so the tables' pages are gone.
    truncated.write(whole.left(100));
    truncated.close();
    EXPECT_NE(CodeOf([&] {
        TSQLTables db(QString::fromStdString(cut), 100, 1);
        db.QueryTable("select * from t", 96, 8);
    }),
        0);
}

TEST(SQLiteLists, BadIndexesRaiseListErrors)
{
    TIntList ints;
    ints.add(5);
    EXPECT_EQ(ints.get(0), 5);
    // TIntList raises std::out_of_range for an index past its end.
    EXPECT_THROW(ints.get(1), std::out_of_range);
    TMyWideStrings texts;
    texts.add("Name");
    // indexOf ignores case and gives -1 when nothing matches.
    EXPECT_EQ(texts.indexOf("NAME"), 0);
    EXPECT_EQ(texts.indexOf("other"), -1);
    try {
        texts.get(-1);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Invalid List Index");
    }
}
