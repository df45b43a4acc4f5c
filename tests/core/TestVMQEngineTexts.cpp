/*
 * Checks the two static lookup tables of TVMQEngine. EngineErrorText turns an engine status code
 * into user text, and PartitionTypeName names a partition type byte. A known code yields its table
 * text followed by " - Fehlercode " and the code. A code outside the table yields only "Fehlercode
 * " and the number, with no dash. Partition bytes missing from the table come back as "0x", two
 * blanks and two upper-case hex digits.
 */
#include "core/VMQEngine.h"

#include <gtest/gtest.h>

using vmq::TVMQEngine;

TEST(EngineErrorText, KnownCodesCarryTheirTextAndTheCode)
{
    // Codes 4502 and 6002 have texts that already contain the code, and the suffix is appended
    // regardless, so the number appears twice; -99 shows that negative codes can be listed too,
    // while 19 and 4400 take the bare fallback.
    const std::pair<int, std::string> cases[] = {
        { 0, "Kein Fehler - Fehlercode 0" },
        { 3, "Fehlerhaftes Passwort - Fehlercode 3" },
        { 4502, "WSAStartup Error Code:4502 - Fehlercode 4502" },
        { 6002, "Fehler beim Erstellen des Vorivon Quor Laufwerks Code:6002 - Fehlercode 6002" },
        { 18, "Treiber antwortet nicht. Wahrscheinlich ist der Treiber nicht richtig installiert. Führen Sie die "
              "Velmorande Installation erneut aus - Fehlercode 18" },
        { 36, "Laufwerk konnte nicht gemountet werden. Das Dateisystem des Laufwerks kann nicht gelesen werden, "
              "eventuell ist es beschädigt. - Fehlercode 36" },
        { 40, "Sie versuchen mit einem Schlüssel der nur Leserechte hat, schreibend auf Daten zuzugreifen! - Fehlercode 40" },
        { 41, "Die Laufwerksdatei kann nicht beschrieben werden. Die Datei, ihr Ordner oder der Datenträger ist "
              "schreibgeschützt. Sie können das Laufwerk mit \"Nur lesen\" öffnen. - Fehlercode 41" },
        { -99, "Allgemeiner Fehler - Fehlercode -99" },
        { 19, "Fehlercode 19" },
        { 4400, "Fehlercode 4400" },
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(TVMQEngine::EngineErrorText(code), text) << code;
}

TEST(EngineErrorText, MultiLineTextsKeepTheirSeparators)
{
    // Tabs and CRLF pairs inside a table text pass through unchanged. Code 6057 is compared whole,
    // while the long text of code 35 is checked only at its start and at one inner line break.
    EXPECT_EQ(TVMQEngine::EngineErrorText(6057),
        "Kann Sicherung nicht zurückschreiben. Ggf. besitzen Sie keine Schreibrechte für die Datei oder Sie ist "
        "bereits geöffnet!\tFehlernummer 6057 - Fehlercode 6057");
    const std::string text35 = TVMQEngine::EngineErrorText(35);
    // rfind with start position 0 can only match at the very beginning, so a result of 0 proves
    // the text starts with this prefix.
    EXPECT_EQ(text35.rfind("Fehler beim Versuch exklusiv auf die Datei oder Partition zuzugreifen!\r\n\r\nBitte", 0), 0u);
    EXPECT_NE(text35.find("enthält.\r\nHaben Sie"), std::string::npos);
}

TEST(PartitionTypeName, ListedAndUnlistedBytes)
{
    // 0xEE, 0x0E and 0x09 are not in the name table and take the hex fallback; the trailing blank
    // in the 0xFE name is part of the table text and must be kept.
    const std::pair<uint8_t, std::string> cases[] = {
        { 0x00, "Nicht definiert (VORSICHT)" },
        { 0x07, "NTFS" },
        { 0x0F, "Extended" },
        { 0x66, "Novell" },
        { 0xF5, "Velmorande Quor 5 Partition" },
        { 0xFE, "WinNT hidden or SpeedStor >1024 cyl. or LANstep " },
        { 0xEE, "0x  EE" },
        { 0x0E, "0x  0E" },
        { 0x09, "0x  09" },
    };
    for (const auto& [type, name] : cases)
        EXPECT_EQ(TVMQEngine::PartitionTypeName(type), name) << int(type);
}
