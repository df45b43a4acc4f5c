#pragma once

#include <QString>

namespace vmq {

// Where the desktop learns about programs: autostart entries, application entries, MIME types
// and the default application for a type. User level normally; machine level for root.
struct DesktopFolders {
    QString autostart;    // <config>/autostart
    QString applications; // <data>/applications
    QString mime;         // <data>/mime (packages/ below it)
    QString mimeApps;     // the mimeapps.list that names the default application
    static DesktopFolders Current();
};

// The options that the registry mirrors (start with the system, file association, clearing the
// page file), written to the registry hives and, where the desktop has the real thing, there too.
class DesktopIntegration {
public:
    static const QString RunKey;            // HKCU
    static const QString RunValue;          // "Quor8"
    static const QString MemoryManagementKey; // HKLM
    static const QString PageFileValue;       // "ClearPageFileAtShutdown"

    // The Run value ("\"program\"") and the XDG autostart entry; both removed when off.
    [[nodiscard]] static bool SetAutorun(bool on, const QString& programPath, QString* error = nullptr);
    static bool IsAutorunSet();

    // True only when the class key, its DefaultIcon and shell\open\command subkeys and the
    // extension key all exist.
    static bool IsFileAssociationRegistered(const QString& className, const QString& extension);
    // The four keys, then a desktop entry and a MIME type for "*.<extension>" with this program
    // as its default application, and the desktop's caches refreshed.
    [[nodiscard]] static bool RegisterFileAssociation(const QString& className, const QString& description,
        const QString& extension, const QString& programPath, QString* error = nullptr);
    [[nodiscard]] static bool RemoveFileAssociation(const QString& className, const QString& extension, QString* error = nullptr);

    // Read back with IsClearPageFileAtShutdownSet (MainWindowUtils).
    [[nodiscard]] static bool SetClearPageFileAtShutdown(bool on, QString* error = nullptr);

    static QString MimeTypeName(const QString& className, const QString& extension);
    static QString DesktopEntryName(const QString& className); // "<class lower case>.desktop"
    // The Exec value of a desktop entry that starts the program (quoted as the entry format asks).
    static QString DesktopExec(const QString& programPath, bool withFile);
};

} // namespace vmq
