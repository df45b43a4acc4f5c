/*
 * Turns an engine result code into the German text the launcher shows. The two read-only codes
 * take the engine's own text without its code suffix; every other listed code has a fixed text in
 * the switch, and any other value gets "Unbekannter Fehlercode". Texts are returned as QString.
 */
#include "launcher/LauncherEngineErrorText.h"

#include "contracts/EngineResultCodes.h"
#include "core/VMQEngine.h"

namespace vmq {

namespace rc = vmqc::rc;

QString LauncherEngineErrorText(int32_t code)
{
    // Codes the engine learnt after this table was written: the main program's texts, so that
    // both programs say the same.
    if (code == rc::ReadOnlyKey || code == rc::ReadOnlyFile)
        return QString::fromStdString(TVMQEngine::EngineErrorTextWithoutCode(code));
    // Stays null only until the switch picks a text; the default branch means no path leaves it
    // null.
    const char* text = nullptr;
    switch (code) {
    // Ok has a text as well, so a caller that shows the result unconditionally still gets words.
    case rc::Ok: text = "Kein Fehler"; break;
    case rc::OsError: text = "Betriebssystemspezifischer Fehler"; break;
    case rc::NoMemory: text = "Nicht genügend Arbeitsspeicher"; break;
    case rc::WrongPassword: text = "Fehlerhaftes Passwort"; break;
    case rc::BadFormat:
        text = "Falsches Laufwerksformat. Eventuell ist die Trägerdatei korrupt oder wurde manipuliert!";
        break;
    case rc::BadDriveLetter: text = "Fehlerhafter Laufwerksbuchstabe"; break;
    case rc::NotFound: text = "Laufwerk nicht gefunden"; break;
    case rc::FilesOpen:
        text = "Es sind noch Dateien geöffnet. Schließen Sie alle Anwendungen, die auf das geladene Laufwerk zugreifen.";
        break;
    case rc::BadSize: text = "Fehlerhafte Laufwerksgröße"; break;
    case rc::NtfsCompressed: text = "Velmorande Quor Laufwerke mit NTFS Kompression werden nicht unterstützt."; break;
    case rc::KeyChangeDriveType: text = "Fehler bei Passwortänderung wegen Laufwerkstyp"; break;
    case rc::KeyChangeDriverVersion: text = "Fehler bei Passwortänderung wegen Treiberversion"; break;
    case rc::DriveAccessFailed: text = "Fehler bei Zugriff auf das Laufwerk"; break;
    case rc::DriveWriteFailed: text = "Fehler beim Schreiben auf das Laufwerk"; break;
    case rc::DriveExclusiveFailed: text = "Fehler beim exklusiven Zugriff"; break;
    case rc::DriveReadFailed: text = "Fehler beim Lesen"; break;
    case rc::WrongDriverVersion: text = "Fehlerhafte Treiberversion"; break;
    // Both driver codes share one text, which tells the user to run the installation again.
    case rc::DriverNotReady:
    case rc::DriverNotAnswering:
        text = "Treiber antwortet nicht. Wahrscheinlich ist der Treiber nicht richtig installiert. Führen Sie die "
               "Velmorande Installation erneut aus";
        break;
    case rc::AlreadyOpen: text = "Das Laufwerk ist bereits geladen"; break;
    // The number in this text is fixed here, not read from the engine.
    case rc::TooManyDrives: text = "Sie haben bereits das Maximum von 8 Quor Laufwerken erreicht."; break;
    case rc::NoFreeLetter: text = "Keine freien Laufwerksbuchstaben mehr"; break;
    case rc::ExclusiveAccess: text = "Fehler beim Versuch die Datei zu öffnen"; break;
    case rc::MountFailed: text = "Laufwerk konnte nicht gemountet werden"; break;
    case rc::BadDeviceObject: text = "Ungültiges Device Objekt"; break;
    case rc::AccessDenied:
        text = "Zugriff verweigert. Eventuell verfügen Sie nicht übder die nötigen Zugriffsrechte";
        break;
    case rc::BadSizeChoice: text = "Ungültige Wahl der Laufwerksgröße"; break;
    case rc::BadPath: text = "Fehlerhafte Pfadangabe"; break;
    case rc::BadPasswordLength: text = "Fehlerhafte Passwortlänge"; break;
    case rc::NotAPartition: text = "Es handelt sich nicht um eine physikalische Partition"; break;
    case rc::InUse: text = "Device oder Datei wird durch anderen Prozess benutzt"; break;
    case rc::PartitionTooLarge: text = "Die Partition ist zu groß und wird nicht unterstützt"; break;
    case rc::ExtendedPartition: text = "Erweiterte Partitionen werden nicht unterstützt"; break;
    case rc::SizeUnknown:
        text = "Größe kann nicht ermittelt werden. Eventuell haben Sie keinen Datenträger eingelegt.";
        break;
    case rc::ServiceNotReachable:
        text = "Verbindung mit Pipe des Services Velmorande Quor kann nicht hergestellt werden. Starten Sie den Service.";
        break;
    case rc::CloseFailed: text = "Schließen des Laufwerkes fehlgeschlagen"; break;
    // The only text kept in English; it is shown as it stands.
    case rc::SymbolicLinkError: text = "Symbolic Link Error"; break;
    case rc::General: text = "Allgemeiner Fehler"; break;
    // Catches codes missing from the switch, including ones newer than it that are not handled
    // above.
    default: text = "Unbekannter Fehlercode"; break;
    }
    // The literals carry umlauts and are decoded as UTF-8.
    return QString::fromUtf8(text);
}

} // namespace vmq
