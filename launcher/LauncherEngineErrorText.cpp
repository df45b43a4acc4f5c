#include "launcher/LauncherEngineErrorText.h"

#include "contracts/EngineResultCodes.h"
#include "core/VMQEngine.h"

namespace vmq {

QString LauncherEngineErrorText(int32_t code)
{
    // Codes the engine learnt after this table was written: the main program's texts, so that
    // both programs say the same.
    if (code == vmqc::rc::ReadOnlyKey || code == vmqc::rc::ReadOnlyFile)
        return QString::fromStdString(TVMQEngine::EngineErrorTextWithoutCode(code));
    const char* text = nullptr;
    switch (code) {
    case 0: text = "Kein Fehler"; break;
    case 1: text = "Betriebssystemspezifischer Fehler"; break;
    case 2: text = "Nicht genügend Arbeitsspeicher"; break;
    case 3: text = "Fehlerhaftes Passwort"; break;
    case 4: text = "Falsches Laufwerksformat. Eventuell ist die Trägerdatei korrupt oder wurde manipuliert!"; break;
    case 5: text = "Fehlerhafter Laufwerksbuchstabe"; break;
    case 6: text = "Laufwerk nicht gefunden"; break;
    case 7:
        text = "Es sind noch Dateien geöffnet. Schließen Sie alle Anwendungen, die auf das geladene Laufwerk zugreifen.";
        break;
    case 8: text = "Fehlerhafte Laufwerksgröße"; break;
    case 9: text = "Velmorande Quor Laufwerke mit NTFS Kompression werden nicht unterstützt."; break;
    case 10: text = "Fehler bei Passwortänderung wegen Laufwerkstyp"; break;
    case 11: text = "Fehler bei Passwortänderung wegen Treiberversion"; break;
    case 12: text = "Fehler bei Zugriff auf das Laufwerk"; break;
    case 13: text = "Fehler beim Schreiben auf das Laufwerk"; break;
    case 14: text = "Fehler beim exklusiven Zugriff"; break;
    case 15: text = "Fehler beim Lesen"; break;
    case 16: text = "Fehlerhafte Treiberversion"; break;
    case 17:
    case 18:
        text = "Treiber antwortet nicht. Wahrscheinlich ist der Treiber nicht richtig installiert. Führen Sie die "
               "Velmorande Installation erneut aus";
        break;
    case 32: text = "Das Laufwerk ist bereits geladen"; break;
    case 33: text = "Sie haben bereits das Maximum von 8 Quor Laufwerken erreicht."; break;
    case 34: text = "Keine freien Laufwerksbuchstaben mehr"; break;
    case 35: text = "Fehler beim Versuch die Datei zu öffnen"; break;
    case 36: text = "Laufwerk konnte nicht gemountet werden"; break;
    case 37: text = "Ungültiges Device Objekt"; break;
    case 38: text = "Zugriff verweigert. Eventuell verfügen Sie nicht übder die nötigen Zugriffsrechte"; break;
    case 51: text = "Ungültige Wahl der Laufwerksgröße"; break;
    case 52: text = "Fehlerhafte Pfadangabe"; break;
    case 53: text = "Fehlerhafte Passwortlänge"; break;
    case 54: text = "Es handelt sich nicht um eine physikalische Partition"; break;
    case 55: text = "Device oder Datei wird durch anderen Prozess benutzt"; break;
    case 56: text = "Die Partition ist zu groß und wird nicht unterstützt"; break;
    case 57: text = "Erweiterte Partitionen werden nicht unterstützt"; break;
    case 58: text = "Größe kann nicht ermittelt werden. Eventuell haben Sie keinen Datenträger eingelegt."; break;
    case 70:
        text = "Verbindung mit Pipe des Services Velmorande Quor kann nicht hergestellt werden. Starten Sie den Service.";
        break;
    case 71: text = "Schließen des Laufwerkes fehlgeschlagen"; break;
    case 72: text = "Symbolic Link Error"; break;
    case -99: text = "Allgemeiner Fehler"; break;
    default: text = "Unbekannter Fehlercode"; break;
    }
    return QString::fromUtf8(text);
}

} // namespace vmq
