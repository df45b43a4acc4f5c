/*
 * Tests RegistryHive, an in-memory key tree that is read from and written to REGEDIT4 text. It
 * also tests Registry, whose static calls load, change and save a hive file in one step. Hives for
 * a RegistryRoot live under the TempSystemRoot. A hive can also be given a file and a root key
 * name directly. The tests check the exact text written, names matched in any case, escaping,
 * value types, parse errors, stable round trips of odd input, and writes from two processes at
 * once.
 */
#include "platform/RegistryHive.h"

#include "platform/AtomicFile.h"
#include "platform/SystemRoot.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using vmq::Registry;
using vmq::RegistryHive;
using vmq::RegistryRoot;

TEST(RegistryHive, WritesRegedit4AndReadsItBack)
{
    vmqtest::TempSystemRoot root;
    RegistryHive hive(RegistryRoot::LocalMachine);
    // The data holds backslashes and quotes. In the text each backslash is doubled and each quote
    // gets a backslash before it.
    hive.writeString("SOFTWARE\\Velmorande\\Quor", "Path", "C:\\Programme\\\"Quor\"");
    hive.writeDword("SOFTWARE\\Velmorande\\Quor", "Count", 10);
    // An empty value name is the key's default value, written as @.
    hive.writeString("SOFTWARE\\Velmorande\\Quor", "", "default");
    hive.writeString("SYSTEM\\CurrentControlSet\\Services\\VMQE8Quor", "ImagePath", "a=b;c");
    ASSERT_TRUE(hive.save());
    std::string text;
    ASSERT_TRUE(vmq::AtomicFile::read(vmq::SystemRoot::hklmHivePath(), text));
    // Keys appear in order of first write, each after a blank line, with their values in write
    // order. The dword 10 is written as the eight hex digits 0000000a.
    EXPECT_EQ(text, "REGEDIT4\r\n"
                    "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmorande\\Quor]\r\n"
                    "\"Path\"=\"C:\\\\Programme\\\\\\\"Quor\\\"\"\r\n"
                    "\"Count\"=dword:0000000a\r\n"
                    "@=\"default\"\r\n"
                    "\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\VMQE8Quor]\r\n"
                    "\"ImagePath\"=\"a=b;c\"\r\n"
                    "\r\n");

    RegistryHive back(RegistryRoot::LocalMachine);
    ASSERT_TRUE(back.load());
    QString s;
    uint32_t d = 0;
    // Key and value names match in any case.
    EXPECT_TRUE(back.readString("software\\velmorande\\QUOR", "path", &s));
    EXPECT_EQ(s, "C:\\Programme\\\"Quor\"");
    EXPECT_TRUE(back.readDword("SOFTWARE\\Velmorande\\Quor", "COUNT", &d));
    EXPECT_EQ(d, 10u);
    EXPECT_TRUE(back.readString("SOFTWARE\\Velmorande\\Quor", "", &s));
    EXPECT_EQ(s, "default");
    // A string value read as a dword fails.
    EXPECT_FALSE(back.readDword("SOFTWARE\\Velmorande\\Quor", "Path", &d)); // wrong type
    EXPECT_FALSE(back.readString("SOFTWARE\\Velmorande\\Quor", "Missing", &s));
    // A loaded hive writes out byte for byte what was saved.
    EXPECT_EQ(back.toText(), text);
}

TEST(RegistryHive, KeysExistThroughTheirChildrenAndDeleteWithThem)
{
    vmqtest::TempSystemRoot root;
    RegistryHive hive(RegistryRoot::CurrentUser);
    hive.writeDword("Software\\A\\B", "x", 1);
    hive.writeDword("Software\\A\\C", "y", 2);
    hive.writeDword("Software\\Ab", "z", 3);
    // Software\A has no values of its own but exists through its child keys. A trailing backslash
    // is ignored.
    EXPECT_TRUE(hive.keyExists("software\\a"));
    EXPECT_TRUE(hive.keyExists("Software\\A\\"));
    EXPECT_FALSE(hive.keyExists("Software\\A\\D"));
    // subKeys lists only direct children, in order and spelled as written.
    EXPECT_EQ(hive.subKeys("SOFTWARE"), (QStringList{"A", "Ab"}));
    EXPECT_EQ(hive.subKeys("Software\\a"), (QStringList{"B", "C"}));
    // Deleting a key also removes its children.
    EXPECT_TRUE(hive.deleteKey("software\\A"));
    EXPECT_FALSE(hive.keyExists("Software\\A\\B"));
    EXPECT_TRUE(hive.keyExists("Software\\Ab")); // a name that only begins the same stays
    // A second delete returns false because nothing is left.
    EXPECT_FALSE(hive.deleteKey("Software\\A"));
    EXPECT_TRUE(hive.deleteValue("Software\\Ab", "Z"));
    EXPECT_FALSE(hive.valueExists("Software\\Ab", "z"));
}

TEST(RegistryHive, ReadsWhatOtherToolsWrite)
{
    vmqtest::TempSystemRoot root;
    // Key headers in the text begin with this root name, which the reader strips:
    // [HKEY_CLASSES_ROOT\.vmq] becomes key .vmq.
    RegistryHive hive(QString::fromStdString(root.sub("x.reg")), "HKEY_CLASSES_ROOT");
    // The text has LF ends, hex data continued after a trailing backslash, a value removed with
    // =-, a comment, a key deletion, and the same key opened twice.
    ASSERT_TRUE(hive.fromText("REGEDIT4\n\n"
                              "[HKEY_CLASSES_ROOT\\.vmq]\n"
                              "@=\"VMQuor.Drive\"\n"
                              "\"Bin\"=hex:01,02,\\\n"
                              "  03,04\n"
                              "\"Gone\"=-\n"
                              "; a comment\n"
                              "[-HKEY_CLASSES_ROOT\\Old]\n"
                              "[HKEY_CLASSES_ROOT\\.vmq]\n"
                              "\"Later\"=dword:FFFFFFFF\n"));
    QString s;
    uint32_t d = 0;
    EXPECT_TRUE(hive.readString(".VMQ", "", &s));
    EXPECT_EQ(s, "VMQuor.Drive");
    // The second block for .vmq adds to the first one. FFFFFFFF is read as 4294967295.
    EXPECT_TRUE(hive.readDword(".vmq", "later", &d));
    EXPECT_EQ(d, 0xFFFFFFFFu);
    EXPECT_TRUE(hive.valueExists(".vmq", "Bin"));
    // Gone=- removes the value instead of storing one.
    EXPECT_FALSE(hive.valueExists(".vmq", "Gone"));
    // The continued hex bytes are joined onto one line when written.
    EXPECT_NE(hive.toText().find("\"Bin\"=hex:01,02,03,04\r\n"), std::string::npos);
}

TEST(RegistryHive, RefusesADamagedFileAndTreatsAMissingOneAsEmpty)
{
    vmqtest::TempSystemRoot root;
    RegistryHive missing(RegistryRoot::ClassesRoot);
    // A file that does not exist loads as an empty hive.
    EXPECT_TRUE(missing.load());
    EXPECT_TRUE(missing.subKeys("").isEmpty());
    // Each text breaks one rule. In order: no REGEDIT4 header, a value before any key, an unclosed
    // key bracket, dword data that is not hex, and an unbalanced quote in a value name.
    const char* bad[] = {
        "not a hive\n",
        "REGEDIT4\n\"v\"=\"outside a key\"\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=dword:xyz\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"v=\"x\"\n",
    };
    for (const char* text : bad) {
        RegistryHive h(QString::fromStdString(root.sub("bad.reg")), "HKEY_LOCAL_MACHINE");
        QString error;
        // Every refusal must come with an error message.
        EXPECT_FALSE(h.fromText(text, &error)) << text;
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(Registry, EachCallReadsChangesAndWritesTheHive)
{
    vmqtest::TempSystemRoot root;
    // Each static call loads the hive of its root, changes it and saves it, so the reads below see
    // the change without any hive object.
    ASSERT_TRUE(Registry::writeString(RegistryRoot::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                      "VMQuor8", "/opt/vmquor/VMQuor8"));
    ASSERT_TRUE(Registry::writeDword(RegistryRoot::LocalMachine, "SYSTEM\\X", "Start", 1));
    QString s;
    uint32_t d = 0;
    EXPECT_TRUE(Registry::readString(RegistryRoot::CurrentUser, "software\\microsoft\\windows\\currentversion\\run",
                                     "vmquor8", &s));
    EXPECT_EQ(s, "/opt/vmquor/VMQuor8");
    EXPECT_TRUE(Registry::readDword(RegistryRoot::LocalMachine, "SYSTEM\\X", "Start", &d));
    // A key written under LocalMachine does not show up under ClassesRoot.
    EXPECT_FALSE(Registry::keyExists(RegistryRoot::ClassesRoot, "SYSTEM\\X"));
    EXPECT_TRUE(Registry::deleteValue(RegistryRoot::LocalMachine, "SYSTEM\\X", "start"));
    // Deleting a value that is already gone returns false.
    EXPECT_FALSE(Registry::deleteValue(RegistryRoot::LocalMachine, "SYSTEM\\X", "start"));
    // The key stays after its last value is removed.
    EXPECT_TRUE(Registry::keyExists(RegistryRoot::LocalMachine, "SYSTEM\\X"));
    // Deleting SYSTEM takes SYSTEM\X with it.
    EXPECT_TRUE(Registry::deleteKey(RegistryRoot::LocalMachine, "SYSTEM"));
    EXPECT_FALSE(Registry::keyExists(RegistryRoot::LocalMachine, "SYSTEM\\X"));
}

TEST(Registry, WritersInTwoProcessesLoseNothing)
{
    vmqtest::TempSystemRoot root;
    // After the fork, parent and child both run the loop. Each writes 15 values named after
    // itself, child0 to child14 and parent0 to parent14.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    const char* who = child == 0 ? "child" : "parent";
    int failed = 0;
    for (int i = 0; i < 15; ++i)
        failed += !Registry::writeDword(RegistryRoot::LocalMachine, "SOFTWARE\\T", QString("%1%2").arg(who).arg(i), i);
    if (child == 0)
        ::_exit(failed);
    EXPECT_EQ(failed, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    RegistryHive hive(RegistryRoot::LocalMachine);
    ASSERT_TRUE(hive.load());
    // 2 × 15 = 30 names show that neither process's saves overwrote the other's.
    EXPECT_EQ(hive.valueNames("SOFTWARE\\T").size(), 30);
}

// A hive must not change between two saves: what is written reads back to the same text.
TEST(RegistryHive, EverySaveReadsBackToTheSameText)
{
    // Each text is unusual input that the parser still accepts.
    const char* texts[] = {
        "REGEDIT4\n[HKEY_]\n\"\"=\\",
        // Data that ends in a backslash once its blank is dropped: not a line that goes on.
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"v\"=hex:01,\\ \n\"w\"=dword:1\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n@=x\\\\ \n\"n\\\\\"=\"t\\\\\"\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"a\"=\"z\\r\\n\"\n",
    };
    for (const char* text : texts) {
        RegistryHive first(QString(), "HKEY_LOCAL_MACHINE");
        // The test checks that the first output reads back to itself, not that it matches the
        // input.
        ASSERT_TRUE(first.fromText(text)) << text;
        const std::string written = first.toText();
        RegistryHive second(QString(), "HKEY_LOCAL_MACHINE");
        ASSERT_TRUE(second.fromText(written)) << written;
        EXPECT_EQ(second.toText(), written) << text;
        // Value names also survive the round trip.
        EXPECT_EQ(second.valueNames("K"), first.valueNames("K"));
    }
}

TEST(RegistryHive, ExpandableAndMultiStringValuesAsTheirBytes)
{
    vmqtest::TempSystemRoot root;
    const QString key = "SYSTEM\\CurrentControlSet\\services\\VMQuorFlt";
    {
        RegistryHive hive(RegistryRoot::LocalMachine);
        // DependOnService is a one-item multi-string, ImagePath an expandable string, and Leer an
        // empty multi-string.
        hive.writeMultiString(key, "DependOnService", {"FltMgr"});
        hive.writeExpandString(key, "ImagePath", "\\SystemRoot\\System32\\drivers\\VMQuorFlt.sys");
        hive.writeMultiString(key, "Leer", {});
        ASSERT_TRUE(hive.save());
        const std::string text = hive.toText();
        // A multi-string is written as hex(7) bytes ending in 00,00, an expandable string as
        // hex(2), and an empty list as a single 00.
        EXPECT_NE(text.find("\"DependOnService\"=hex(7):46,6c,74,4d,67,72,00,00\r\n"), std::string::npos);
        EXPECT_NE(text.find("\"ImagePath\"=hex(2):5c,53,79"), std::string::npos);
        EXPECT_NE(text.find("\"Leer\"=hex(7):00\r\n"), std::string::npos);
    }
    RegistryHive hive(RegistryRoot::LocalMachine);
    ASSERT_TRUE(hive.load());
    QStringList list;
    QString text;
    ASSERT_TRUE(hive.readMultiString(key, "DependOnService", &list));
    EXPECT_EQ(list, QStringList {"FltMgr"});
    ASSERT_TRUE(hive.readExpandString(key, "ImagePath", &text));
    EXPECT_EQ(text, "\\SystemRoot\\System32\\drivers\\VMQuorFlt.sys");
    // Types are checked: a multi-string does not read as an expandable string.
    EXPECT_FALSE(hive.readExpandString(key, "DependOnService", &text)); // another type
    ASSERT_TRUE(hive.readString(key, "ImagePath", &text)); // as the registry hands out both kinds of text
    EXPECT_EQ(text, "\\SystemRoot\\System32\\drivers\\VMQuorFlt.sys");
    ASSERT_TRUE(hive.readMultiString(key, "Leer", &list));
    EXPECT_TRUE(list.isEmpty());

    // As other tools write them: two texts, the bytes over continued lines.
    ASSERT_TRUE(hive.fromText("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"M\"=hex(7):61,00,\\\r\n  62,63,00,00\r\n"
                              "\"E\"=hex(2):25,54,45,4d,50,25,00\r\n"));
    ASSERT_TRUE(hive.readMultiString("K", "M", &list));
    // The zero bytes separate the items, and two in a row end the list, which gives two items.
    EXPECT_EQ(list, (QStringList {"a", "bc"}));
    ASSERT_TRUE(hive.readExpandString("K", "E", &text));
    EXPECT_EQ(text, "%TEMP%");
    // The static call works on the saved file, replacing the DependOnService written above rather
    // than touching this hive's loaded text.
    EXPECT_TRUE(Registry::writeMultiString(RegistryRoot::LocalMachine, key, "DependOnService", {"FltMgr", "X"}));
    ASSERT_TRUE(Registry::readMultiString(RegistryRoot::LocalMachine, key, "DependOnService", &list));
    EXPECT_EQ(list, (QStringList {"FltMgr", "X"}));
}
