#include "core/WipeHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vmq;

TEST(WipeHelpers, WipeStringZeroesInPlaceAndKeepsTheLength)
{
    std::string s = "geheimes Passwort, lang genug für den Heap";
    const char* buffer = s.data();
    const size_t n = s.size();
    WipeString(s);
    EXPECT_EQ(s.size(), n);
    EXPECT_EQ(s.data(), buffer); // the same memory, not a fresh copy
    EXPECT_EQ(s, std::string(n, '\0'));

    QString q = QString::fromUtf8("Schlüssel");
    WipeString(q);
    EXPECT_EQ(q.size(), 9);
    for (QChar c : q)
        EXPECT_EQ(c.unicode(), 0);

    SecureString k("raw\0key", 7);
    WipeString(k);
    EXPECT_EQ(k.view(), std::string_view("\0\0\0\0\0\0\0", 7));
}

// A QString shares its buffer with its copies (as two edits given one text do): the password
// must be gone from every one of them, not only from a fresh private copy.
TEST(WipeHelpers, WipeStringZeroesTheBufferEveryCopyShares)
{
    QString password = QString::fromUtf8("geteiltes Passwort");
    const QString edit1 = password;
    QStringList edits = {password, password};
    const QChar* buffer = password.constData();
    WipeString(password);
    EXPECT_EQ(password.constData(), buffer);
    for (const QString& holder : {password, edit1, edits[0], edits[1]})
        EXPECT_EQ(holder, QString(18, QChar(0)));

    QStringList lines = {QString::fromUtf8("Zeile eins")};
    const QString shared = lines[0];
    WipeStringList(lines);
    EXPECT_EQ(shared, QString(10, QChar(0)));

    // A literal lies in read-only memory: there is nothing of the user's to wipe.
    QString literal = QStringLiteral("fest");
    WipeString(literal);
    EXPECT_EQ(literal, QStringLiteral("fest"));
}

TEST(WipeHelpers, WipeStringWithMarkerLeavesTheTextEmpty)
{
    EXPECT_EQ(std::strlen(kWipeMarker), 145u);
    EXPECT_EQ(std::string(kWipeMarker).substr(38, 6), "Morvik");
    EXPECT_EQ(std::string(kWipeMarker).find_first_not_of('X'), 38u);

    std::string s(200, 's');
    const char* buffer = s.data();
    WipeStringWithMarker(s);
    EXPECT_TRUE(s.empty());
    // The old bytes lie under the marker now: none of the secret is left in the buffer.
    // (emptying the string puts its terminator at the first byte)
    EXPECT_EQ(std::string(buffer + 1, 144), std::string(kWipeMarker + 1));
    EXPECT_EQ(std::string(buffer + 146, 54), std::string(54, '\0'));

    QString q = "secret";
    WipeStringWithMarker(q);
    EXPECT_TRUE(q.isEmpty());
    SecureString k("secret");
    WipeStringWithMarker(k);
    EXPECT_TRUE(k.empty());
}

TEST(WipeHelpers, WipeStringListKeepsTheLines)
{
    std::vector<std::string> lines = {"a", "", "geheim"};
    WipeStringList(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{std::string(1, '\0'), "", std::string(6, '\0')}));
    QStringList q = {"eins", "zwei"};
    WipeStringList(q);
    ASSERT_EQ(q.size(), 2);
    EXPECT_EQ(q[1], QString(4, QChar(0)));
}
