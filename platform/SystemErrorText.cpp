/*
 * Turns a Windows error code into a fixed German message, using one switch case per code the
 * platform reports.
 */
#include "platform/SystemErrorText.h"

namespace vmq {

QString SystemErrorText(uint32_t code)
{
    switch (code) {
    // Success (0) also has a text, so a caller can show any result code without testing it first.
    case 0: return QString::fromUtf8("Der Vorgang wurde erfolgreich beendet.");
    case 2: return QString::fromUtf8("Das System kann die angegebene Datei nicht finden.");
    case 3: return QString::fromUtf8("Das System kann den angegebenen Pfad nicht finden.");
    case 5: return QString::fromUtf8("Zugriff verweigert");
    case 29: return QString::fromUtf8("Das System kann nicht auf das angegebene Gerät schreiben.");
    case 32: return QString::fromUtf8("Der Prozess kann nicht auf die Datei zugreifen, da sie von einem anderen Prozess verwendet wird.");
    case 123: return QString::fromUtf8("Die Syntax für den Dateinamen, Verzeichnisnamen oder die Datenträgerbezeichnung ist falsch.");
    case 1053: return QString::fromUtf8("Der Dienst antwortete nicht rechtzeitig auf die Start- oder Steuerungsanforderung.");
    case 1056: return QString::fromUtf8("Es wird bereits eine Instanz des Dienstes ausgeführt.");
    case 1058: return QString::fromUtf8("Der angegebene Dienst kann nicht gestartet werden. Er ist entweder deaktiviert, oder ihm sind keine aktivierten Geräte zugeordnet.");
    case 1060: return QString::fromUtf8("Der angegebene Dienst ist kein installierter Dienst.");
    case 1061: return QString::fromUtf8("Der Dienst kann zurzeit keine Steuerungsmeldungen annehmen.");
    case 1062: return QString::fromUtf8("Der Dienst wurde nicht gestartet.");
    case 1067: return QString::fromUtf8("Der Prozess wurde unerwartet beendet.");
    case 1072: return QString::fromUtf8("Der angegebene Dienst wurde zum Löschen markiert.");
    case 1073: return QString::fromUtf8("Der angegebene Dienst ist bereits vorhanden.");
    // arg puts the decimal number in place of %1, e.g. code 1059 gives "Unbekannter Fehler
    // (1059)."
    default: return QString::fromUtf8("Unbekannter Fehler (%1).").arg(code);
    }
}

} // namespace vmq
