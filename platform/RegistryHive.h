#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>
#include <string>

namespace vmq {

enum class RegistryRoot { LocalMachine, CurrentUser, ClassesRoot };

// One registry hive kept as a REGEDIT4 text file ("[HKEY_...\Key]" sections, "name"="text",
// "name"=dword:0000000a, hex(2): expandable and hex(7): multi-string values as the bytes of their
// texts, @ for a key's default value). Key and value names compare
// case-insensitively and keep the spelling they were created with; a key exists when it was
// written or when a key below it was. Values of other types are kept as they were read.
// The hive is read whole and written whole, through a temporary file that is renamed over it.
class RegistryHive {
public:
    explicit RegistryHive(RegistryRoot root);
    RegistryHive(const QString& path, const QString& rootName);

    static QString hivePath(RegistryRoot root);
    static QString rootName(RegistryRoot root); // "HKEY_LOCAL_MACHINE", ...

    const QString& path() const { return m_path; }
    // A missing file is an empty hive; false when the file can't be read or isn't REGEDIT4.
    [[nodiscard]] bool load(QString* error = nullptr);
    [[nodiscard]] bool save(QString* error = nullptr) const; // makes the hive's folder when it is missing

    bool keyExists(const QString& key) const;
    void createKey(const QString& key);
    [[nodiscard]] bool deleteKey(const QString& key); // with every key below it; false when it did not exist
    QStringList subKeys(const QString& key) const;
    QStringList valueNames(const QString& key) const;

    bool valueExists(const QString& key, const QString& name) const;
    // False when the value is missing or of another type; readString also reads expandable texts.
    bool readString(const QString& key, const QString& name, QString* value) const;
    bool readDword(const QString& key, const QString& name, uint32_t* value) const;
    bool readExpandString(const QString& key, const QString& name, QString* value) const;
    bool readMultiString(const QString& key, const QString& name, QStringList* value) const;
    void writeString(const QString& key, const QString& name, const QString& value);
    void writeDword(const QString& key, const QString& name, uint32_t value);
    void writeExpandString(const QString& key, const QString& name, const QString& value);
    void writeMultiString(const QString& key, const QString& name, const QStringList& value);
    [[nodiscard]] bool deleteValue(const QString& key, const QString& name);

    std::string toText() const;
    [[nodiscard]] bool fromText(const std::string& text, QString* error = nullptr);

private:
    struct Value {
        QString name; // empty: the key's default value
        enum Type { String, Dword, ExpandString, MultiString, Other } type = String;
        QString text;    // String, ExpandString: the text; Other: the data as written after "="
        QStringList list; // MultiString
        uint32_t dword = 0;
    };
    struct Key {
        QString path;
        QVector<Value> values;
    };
    static QString normalised(const QString& key);
    int findKey(const QString& key) const;
    Key& keyFor(const QString& key);
    Value* findValue(const QString& key, const QString& name);
    const Value* findValue(const QString& key, const QString& name) const;
    void setValue(const QString& key, const Value& value);

    QString m_path;
    QString m_rootName;
    QVector<Key> m_keys;
};

// Registry calls that each read the hive, change it and write it back under a lock, so that two
// programs writing the same hive do not lose each other's values.
class Registry {
public:
    static bool readString(RegistryRoot root, const QString& key, const QString& name, QString* value);
    static bool readDword(RegistryRoot root, const QString& key, const QString& name, uint32_t* value);
    static bool keyExists(RegistryRoot root, const QString& key);
    static bool valueExists(RegistryRoot root, const QString& key, const QString& name);
    static QStringList subKeys(RegistryRoot root, const QString& key);
    [[nodiscard]] static bool writeString(RegistryRoot root, const QString& key, const QString& name, const QString& value,
                            QString* error = nullptr);
    [[nodiscard]] static bool writeDword(RegistryRoot root, const QString& key, const QString& name, uint32_t value,
                           QString* error = nullptr);
    static bool readExpandString(RegistryRoot root, const QString& key, const QString& name, QString* value);
    static bool readMultiString(RegistryRoot root, const QString& key, const QString& name, QStringList* value);
    [[nodiscard]] static bool writeExpandString(RegistryRoot root, const QString& key, const QString& name, const QString& value,
                                  QString* error = nullptr);
    [[nodiscard]] static bool writeMultiString(RegistryRoot root, const QString& key, const QString& name,
                                 const QStringList& value, QString* error = nullptr);
    [[nodiscard]] static bool deleteValue(RegistryRoot root, const QString& key, const QString& name, QString* error = nullptr);
    [[nodiscard]] static bool deleteKey(RegistryRoot root, const QString& key, QString* error = nullptr);
    [[nodiscard]] static bool createKey(RegistryRoot root, const QString& key, QString* error = nullptr);
    // Several changes as one: `change` edits the loaded hive under the lock and returns whether
    // there is anything to write.
    [[nodiscard]] static bool edit(RegistryRoot root, const std::function<bool(RegistryHive&)>& change, QString* error = nullptr);
};

} // namespace vmq
