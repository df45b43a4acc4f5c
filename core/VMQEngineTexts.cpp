/*
 * Turns engine result codes and partition-type bytes into display texts, using two fixed tables
 * that are built once on first use. EngineErrorTextWithoutCode looks up a code, and for the few
 * texts that hold a %d it formats the code into them. EngineErrorText appends " - Fehlercode N" to
 * that text, or gives only the code part when the table has no entry. PartitionTypeName falls back
 * to a hex rendering for bytes the table lacks.
 */
#include "core/VMQEngine.h"

#include <cstdio>
#include <map>

namespace vmq {

namespace {

// Prints one int through snprintf into a 512-byte buffer, which cuts off longer output rather than
// overflowing. The format must hold exactly one int conversion, because code is the only argument
// passed; a uint8_t passed here is promoted to int.
std::string formatCode(const char* format, int code)
{
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), format, code);
    return buffer;
}

// Codes are sparse (0 to 9, 16 to 18, 32, up to 8100, plus -99), and a code with no entry makes
// find return end(). Codes 17 and 18 share one text, as do 140 and 143. Some texts carry HTML tags
// such as <b>, or \r\n and \t breaks, and the functions here pass them on unchanged.
const std::map<EngineResult, const char*>& resultTexts()
{
    // A function-local static is built on the first call, and C++ makes that first initialization
    // thread-safe.
    static const std::map<EngineResult, const char*> texts = {
        { 0, "Kein Fehler" },
        { 1, "Betriebssystemspezifischer Fehler" },
        { 2, "Nicht genügend Arbeitsspeicher" },
        { 3, "Fehlerhaftes Passwort" },
        { 4, "Falsches Laufwerksformat. Eventuell ist die Trägerdatei korrupt oder wurde manipuliert!" },
        { 5, "Fehlerhafter Laufwerksbuchstabe" },
        { 6, "Laufwerk nicht gefunden" },
        { 7, "Auf dem Laufwerk sind noch <b>Dateien geöffnet</b>. Schließen Sie alle Anwendungen, die auf das "
             "geladene Laufwerk zugreifen. Oft blockiert auch ein Fenster des <b>Windows Explorers</b> (<i>oder "
             "alternativer Dateimanager</i>) das Laufwerk. Alternativ können Sie das Schließen mit <b>Notaus</b> "
             "erzwingen." },
        { 8, "Fehlerhafte Laufwerksgröße" },
        { 9, "Velmorande Quor Laufwerke mit NTFS Kompression werden nicht unterstützt." },
        { 16, "Fehlerhafte Treiberversion" },
        { 17, "Treiber antwortet nicht. Wahrscheinlich ist der Treiber nicht richtig installiert. Führen Sie die "
              "Velmorande Installation erneut aus" },
        { 18, "Treiber antwortet nicht. Wahrscheinlich ist der Treiber nicht richtig installiert. Führen Sie die "
              "Velmorande Installation erneut aus" },
        { 32, "Das Laufwerk ist bereits geladen" },
        { 35, "Fehler beim Versuch exklusiv auf die Datei oder Partition zuzugreifen!\r\n\r\n"
              "Bitte schließen Sie alle Anwendungen die die Datei nutzen und alle Explorerfenster die den Inhalt "
              "eines Ordners anzeigen, welcher die Datei enthält.\r\n"
              "Haben Sie versucht, auf eine Quor Partition zuzugreifen, stellen Sie bitte sicher, dass die "
              "Partition in Computerverwaltung - Datenträgerverwaltung keinen Laufwerksbuchstaben besitzt!" },
        { 36, "Laufwerk konnte nicht gemountet werden. Das Dateisystem des Laufwerks kann nicht gelesen werden, "
              "eventuell ist es beschädigt." },
        { 38, "Zugriff verweigert. Eventuell verfügen Sie nicht über die nötigen Zugriffsrechte" },
        { 40, "Sie versuchen mit einem Schlüssel der nur Leserechte hat, schreibend auf Daten zuzugreifen!" },
        { 41, "Die Laufwerksdatei kann nicht beschrieben werden. Die Datei, ihr Ordner oder der Datenträger ist "
              "schreibgeschützt. Sie können das Laufwerk mit \"Nur lesen\" öffnen." },
        { 51, "Ungültige Wahl der Laufwerksgröße" },
        { 52, "Fehlerhafte Pfadangabe" },
        { 53, "Fehlerhafte Passwortlänge" },
        { 54, "Es handelt sich nicht um eine physikalische Partition" },
        { 55, "Device oder Datei wird durch anderen Prozess benutzt" },
        { 56, "Die Partition ist zu groß und wird nicht unterstützt" },
        { 57, "Erweiterte Partitionen werden nicht unterstützt" },
        { 58, "Größe kann nicht ermittelt werden. Eventuell haben Sie keinen Datenträger eingelegt." },
        { 59, "Physische Partition vorhanden" },
        { 60, "Physische Partition nicht vorhanden oder nicht verfügbar" },
        { 72, "Symbolic Link Error" },
        { 80, "Für diese Aktion sind Administratorrechte erforderlich!" },
        { 81, "Dynamisches Öffnen des Treibers fehlgeschlagen!" },
        { 82, "Dynamisches Laden des Treibers fehlgeschlagen!" },
        { 83, "Unter Vista und höher benötigt die Anwendung Administratorrechte!\r\n"
              "Starten Sie die Anwendung aus dem Kontextmenü mit \"Als Administrator ausführen\"!." },
        { 90, "Fehler bei Parameterübergabe" },
        { 91, "Übergebener Puffer ungültig" },
        { 92, "Parameter verletzt Werteintervall" },
        { 100, "Abbruch durch Nutzer" },
        { 101, "Eintrittspunkte in externer Bibliothek nicht gefunden" },
        { 102, "Funktion wird nicht durch das Betriebssystem unterstützt" },
        { 120, "Es darf kein Device übergeben werden. Datei nötig" },
        { 130, "QuickFormat konnten nicht ausgeführt werden!" },
        { 140, "Kann keine Informationen über das Volume ermitteln" },
        { 141, "Notwendige Systembibliothek nicht gefunden" },
        { 142, "Formatieren mit Fehlern beendet" },
        { 143, "Kann keine Informationen über das Volume ermitteln" },
        { 144, "Kann freien Speicher nicht ermitteln" },
        { 145, "Kann nach Formatieren keine Informationen über Volume abrufen" },
        { 146, "Kann freien Speicher nach Formatieren nicht ermitteln" },
        { 147, "Kann Dismount für Volume nicht durchführen" },
        { 2002, "Für diese Aktion benötigen Sie ein Laufwerk, welches mindestens mit Version 5 erstellt wurde." },
        { 2003, "Für diese Aktion benötigen Sie ein Laufwerk, welches mit Version 6 erstellt wurde." },
        { 4500, "URL hat falsches Format Code:%d" },
        { 4501, "Länge des Hostnamens überschreitet das Maximum Code:%d" },
        { 4502, "WSAStartup Error Code:%d" },
        { 4503, "Hostname kann nicht aufgelöst werden Code:%d" },
        { 6000, "Vorivos Quor Laufwerk - Frontdatei nicht gefunden" },
        { 6001, "Vorivos Quor Laufwerk - Backdatei nicht gefunden" },
        { 6002, "Fehler beim Erstellen des Vorivon Quor Laufwerks Code:%d" },
        { 6057, "Kann Sicherung nicht zurückschreiben. Ggf. besitzen Sie keine Schreibrechte für die Datei oder Sie "
                "ist bereits geöffnet!\tFehlernummer %d" },
        { 7500, "Kann Header des Laufwerks nicht schreiben" },
        { 7600, "Entropie-Pool kann nicht genutzt werden." },
        { 8100, "Kann kein Wachsendes Laufwerk erstellen. Mögliche Ursache: Ziel kein NTFS, zu wnig Speicherplatz "
                "oder Rechte des Nutzers unzureichend" },
        { -99, "Allgemeiner Fehler" },
    };
    return texts;
}

// Must name exactly the codes whose table text contains %d. Only these texts are used as a
// snprintf format, so a % sign in any other text is never interpreted. A %d text left out of this
// list would be returned with the literal %d. Example: 4502 becomes "WSAStartup Error Code:4502".
bool hasCodePlaceholder(EngineResult code)
{
    return (code >= 4500 && code <= 4503) || code == 6002 || code == 6057;
}

// Keyed by the partition-type byte, and several bytes share a name; for example 0x05 and 0x0F are
// both "Extended". The source order does not matter, because std::map sorts the keys. If a key
// appeared twice, the map constructor would keep only its first entry.
const std::map<uint8_t, const char*>& partitionTypeNames()
{
    static const std::map<uint8_t, const char*> names = {
        { 0x00, "Nicht definiert (VORSICHT)" }, { 0x01, "FAT12" }, { 0x02, "Xenix" }, { 0x03, "Xenix" },
        { 0x04, "FAT16" }, { 0x05, "Extended" }, { 0x0F, "Extended" }, { 0x06, "Unformatiert" },
        { 0x07, "NTFS" }, { 0x08, "DELL (span)" }, { 0x0A, "OS/2 BM" }, { 0x0B, "FAT32" }, { 0x0C, "FAT32" },
        { 0x11, "Versteckt FAT" }, { 0x14, "Versteckt FAT" }, { 0x16, "Versteckt FAT" }, { 0x1B, "Versteckt FAT" },
        { 0x1C, "Versteckt FAT" }, { 0x1E, "Versteckt FAT" }, { 0x12, "Diagnose/Konfiguration" },
        { 0x17, "Versteckt NTFS" }, { 0x3C, "Partition Magic Recovery" }, { 0x3D, "NetWare versteckt" },
        { 0x41, "Linux/MINIX" }, { 0x42, "SFS/LDM/Linux Auslagerungsdatei" }, { 0x43, "Linux native(15)" },
        { 0x83, "Linux native(15)" }, { 0x51, "Novell" }, { 0x64, "Novell" }, { 0x65, "Novell" },
        { 0x66, "Novell" }, { 0x67, "Novell" }, { 0x68, "Novell" }, { 0x69, "Novell" }, { 0x55, "EZ-Drive" },
        { 0x63, "UNIX" }, { 0x70, "DiskSecure Multi-Boot" }, { 0x75, "PC/IX" }, { 0x77, "QNX4.x" },
        { 0x78, "QNX4.x 2nd part" }, { 0x79, "QNX4.x 3rd part" }, { 0x80, "MINIX until 1.4a" },
        { 0x81, "MINIX / old Linux" }, { 0x82, "Linux swap" }, { 0x84, "OS/2 hidden C: drive" },
        { 0x85, "Linux extended" }, { 0x86, "NTFS volume set" }, { 0x87, "NTFS volume set" }, { 0x93, "Amoeba" },
        { 0x94, "Amoeba BBT" }, { 0xA0, "IBM Thinkpad hibernation" }, { 0xA1, "Hibernation" },
        { 0xA5, "BSD/386" }, { 0xA7, "NeXTSTEP 486" }, { 0xB7, "BSDI FS" }, { 0xB8, "BSDI swap" },
        { 0xC1, "DRDOS/sec (FAT-12)" }, { 0xC4, "DRDOS/sec (FAT-16, < 32M)" },
        { 0xC6, "DRDOS/sec (FAT-16, >= 32M)" }, { 0xC7, "Syrinx" },
        { 0xDB, "CP/M or Concurrent CP/M or Concurrent DOS or CTOS" }, { 0xDE, "DELL Oem/Partition" },
        { 0xE1, "DOS access or SpeedStor 12-bit FAT extended partition" }, { 0xE3, "DOS R/O or SpeedStor" },
        { 0xE4, "SpeedStor 16-bit FAT extended partition < 1024 cyl." }, { 0xF1, "SpeedStor" },
        { 0xF2, "DOS 3.3+ secondary" }, { 0xF4, "SpeedStor large partition" },
        { 0xF5, "Velmorande Quor 5 Partition" }, { 0xF6, "Unbekannt/Unbenutzt (ACHTUNG!)" },
        { 0xF7, "GUID - Partitionstabelle (GPT)-(ACHTUNG!)" }, { 0xFD, "Linux RAID" },
        { 0xFE, "WinNT hidden or SpeedStor >1024 cyl. or LANstep " }, { 0xFF, "Xenix Bad Block Table" },
    };
    return names;
}

} // namespace

// An empty result means "not in the table", and EngineErrorText relies on that to choose its
// fallback. Both resultTexts() calls return the same static map, so comparing against its end() is
// valid. Example: 3 gives "Fehlerhaftes Passwort".
std::string TVMQEngine::EngineErrorTextWithoutCode(EngineResult code)
{
    auto found = resultTexts().find(code);
    if (found == resultTexts().end())
        return std::string();
    return hasCodePlaceholder(code) ? formatCode(found->second, code) : std::string(found->second);
}

// Example: 3 gives "Fehlerhaftes Passwort - Fehlercode 3". 4500 gives "URL hat falsches Format
// Code:4500 - Fehlercode 4500". An unlisted 12 gives just "Fehlercode 12". Code 0 is in the table,
// so success also yields "Kein Fehler - Fehlercode 0", and -99 yields "Allgemeiner Fehler -
// Fehlercode -99".
std::string TVMQEngine::EngineErrorText(EngineResult code)
{
    const std::string codeText = formatCode("Fehlercode %d", code);
    const std::string text = EngineErrorTextWithoutCode(code);
    return text.empty() ? codeText : text + " - " + codeText;
}

// A byte in the table returns its name as stored, so 0x07 gives "NTFS" and 0xFE keeps its trailing
// space. An unknown byte goes through "0x%4.2X", which prints at least two uppercase hex digits
// right-aligned in a field of four. For example, 0x09 becomes "0x  09".
std::string TVMQEngine::PartitionTypeName(uint8_t partitionType)
{
    auto found = partitionTypeNames().find(partitionType);
    if (found != partitionTypeNames().end())
        return found->second;
    return formatCode("0x%4.2X", partitionType);
}

} // namespace vmq
