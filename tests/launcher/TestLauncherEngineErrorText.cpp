/*
 * Checks that LauncherEngineErrorText maps engine codes to fixed German texts without adding the
 * code. Codes 17 and 18 share one text. Codes 20 and -1 both get the unknown-code text, and -99
 * gets the general error.
 */
#include "launcher/LauncherEngineErrorText.h"

#include <gtest/gtest.h>

TEST(LauncherEngineErrorText, ShortTableWithoutCodeSuffix)
{
    const struct {
        int code;
        const char* text;
    } cases[] = {
        { 0, "Kein Fehler" },
        { 3, "Fehlerhaftes Passwort" },
        { 17, "Treiber antwortet nicht. Wahrscheinlich ist der Treiber nicht richtig installiert. Führen Sie die "
              "Velmorande Installation erneut aus" },
        { 18, "Treiber antwortet nicht. Wahrscheinlich ist der Treiber nicht richtig installiert. Führen Sie die "
              "Velmorande Installation erneut aus" },
        { 20, "Unbekannter Fehlercode" },
        { 38, "Zugriff verweigert. Eventuell verfügen Sie nicht übder die nötigen Zugriffsrechte" },
        // The read-only refusals: the same texts as the main program's.
        { 40, "Sie versuchen mit einem Schlüssel der nur Leserechte hat, schreibend auf Daten zuzugreifen!" },
        { 41, "Die Laufwerksdatei kann nicht beschrieben werden. Die Datei, ihr Ordner oder der Datenträger ist "
              "schreibgeschützt. Sie können das Laufwerk mit \"Nur lesen\" öffnen." },
        { 72, "Symbolic Link Error" },
        { -99, "Allgemeiner Fehler" },
        { -1, "Unbekannter Fehlercode" },
    };
    // Each expected text is built from UTF-8 so that umlauts compare equal. The code is streamed
    // so a failure names its case.
    for (const auto& c : cases)
        EXPECT_EQ(QString::fromUtf8(c.text), vmq::LauncherEngineErrorText(c.code)) << c.code;
}
