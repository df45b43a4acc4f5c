/*
 * Supplies the fixed German texts of the create wizard: short help pages for each drive kind and
 * each step, and a one-line file system summary. Each function is static, holds no state and
 * returns a rich-text QString built from a literal, so calls may come in any order and always give
 * the same text. The Kind texts describe the choices on the first page, and the Step texts go with
 * the later pages of the chosen kind.
 */
#include "mainwindow/create/CreateWizardTexts.h"

namespace vmq {

// Takes a single flag. Any further condition, such as the request's FatInsteadOfNtfs, must already
// be folded into the argument by the caller.
QString CreateWizardTexts::FileSystemSummary(bool localNtfs)
{
    return localNtfs ? QStringLiteral("Nachträglich formatieren (Dateisystem NTFS)") : QStringLiteral("Dateisystem ext4");
}

QString CreateWizardTexts::KindNormal()
{
    // Covers two paths of TDriveCreation. A new file is made through CreateFileDrive. A hidden
    // compartment is made inside an existing drive through CreateHidden, which leaves the outer
    // drive in place whatever the outcome.
    return QStringLiteral("<b><u>Normales Quor Laufwerk oder Geheimfach</u></b><br><br>Erzeugen Sie ein <b>verschlüsseltes Laufwerk</b>, dessen Inhalt in einer Datei abgelegt wird.<br><br>In einem bereits <u>existierenden</u> Quor Laufwerk können Sie ein hochsicheres <b>Geheimfach</b> einrichten, zu dem man nur mit einem <u>speziellen Passwort</u> Zugang hat. Gibt man das \"normale\" Passwort ein, sieht man nur den vermeintlich geheimen Inhalt.<br> Wird man zur Herausgabe des Passwortes für ein verschlüsseltes Laufwerk gezwungen, gibt man nur das \"normale\" Passwort heraus. Die Existenz eines geheimen Bereichs kann nicht nachgewiesen werden.<br>Experten können ganze Partitionen in eine verschlüsselte Quor Partition umwandeln.");
}

QString CreateWizardTexts::KindSelfGlue()
{
    return QStringLiteral("<b><u>Vorivos Quor Laufwerk aus bestehendem Laufwerk</u></b><br><br>Erstellen Sie eine <b>vorivo Quor Anwendung</b> aus einem <b>bestehenden</b> Quor Laufwerk.");
}

QString CreateWizardTexts::KindPortable()
{
    // The portable kind is made by CreatePortable in two phases: a plain drive is made in a
    // private temporary folder, then glued behind the launcher. The result is a single file that
    // can be copied as a whole.
    return QStringLiteral("<b><u>Vorivos Quor Laufwerk</u></b><br><br>Erzeugen Sie eine <B><U>Anwendung</U></B>, die sich selbst nach Eingabe des Passwortes als Laufwerk laden kann.<br><br>Die Größe des Laufwerks ist in diesem Fall auf ca. 3.8 GB (<i>~ 3.800 Megabyte) </i> begrenzt. Dabei kann die erzeugte Datei beliebig <u>kopiert</u>, auf andere Datenträger <u>verschoben</u> oder als <u>E-Mail Anhang verschickt</u> werden. Auf den unterstützten Windows Systemen genügt dann das Passwort um auf die verschlüsselten Daten zuzugreifen, eine <u>Installation</u> der Velmorande Quor Software ist <b>NICHT</b> nötig.<br><br><u><b>Hinweise</u></b>: Man benötigt auf dem Rechner mindestens kurzfristig Administratorrechte.<br>Velmorande Quor kann die Datei direkt als Laufwerk laden.");
}

QString CreateWizardTexts::KindGlue()
{
    return QStringLiteral("<b><u>Steganografisches Quor Laufwerk</u></b><br><br>Beim Erstellen eines <B>steganografischen Laufwerks</B> wird ein bestehendes Quor Laufwerk in einer anderen Datei (<I>z.B.Anwendung, Bild, Video </I>) versteckt.<br><b>Das Besondere</b> am steganografischen Laufwerk ist, dass die Datei, in der das Quor Laufwerk versteckt ist, weiterhin voll funktionsfähig ist. Anwendungen können normal genutzt, Bilder und Multimediadateien wie gewohnt betrachtet/abgespielt werden.");
}

QString CreateWizardTexts::KindCloud()
{
    // Links open through whatever widget shows the text. This function only supplies the anchors.
    return QStringLiteral("<b><u>Cloud Quor Laufwerk</u></b><br><br>Beim Erstellen eines <B>Cloud Laufwerks</B> wird das Laufwerk im Verzeichnis eines Cloud Dienstes auf dem lokalen PC abgelegt. Wird das Laufwerk geschlossen, synchronisiert der Cloud Dienst die Datei mit der Cloud und Sie können von anderen Windows-Rechnern aus auf die Daten zugreifen.<br>Besonders geeignet sind die Dienste: <br>Thema Datenschutz - <a href=\"https://www.magentacloud.de\">MagentaCLOUD</a>, <a href=\"https://www.strato.de/cloud-speicher/\">Strato HiDrive</a><br>Thema Technik - <a href=\"https://www.dropbox.com\">DropBox</a><br>Weitere kostenlose Cloud Dienste:<br> <a href=\"https://drive.google.com\">Google Drive</a>, <a href=\"https://onedrive.live.com\">Microsoft OneDrive</a>");
}

QString CreateWizardTexts::Step1Glue()
{
    // The same rule is repeated for the self-glue kind below. Both texts should change together if
    // the version requirement changes.
    return QStringLiteral("Wählen Sie das Quor Laufwerk aus, welches Sie in eine Datei einbetten möchten.<br>Das Laufwerk muss mindestens mit Version 5 von Velmorande Quor erstellt worden sein!");
}

QString CreateWizardTexts::Step1SelfGlue()
{
    return QStringLiteral("Wählen Sie das Quor Laufwerk aus, welches Sie in ein vorivos Quor Laufwerk umwandeln möchten.<br>Das Laufwerk muss mindestens mit Version 5 von Velmorande Quor erstellt worden sein!");
}

QString CreateWizardTexts::Step1Normal()
{
    return QStringLiteral("Betätigen Sie die Schaltfläche <b>\"Verzeichnis...\"</b>, um ein Verzeichnis auszuwählen in dem eine s.g. Quor Datei (<i>enthält die Inhalte des ladbaren Laufwerks in verschlüsselter Form</i>) angelegt werden soll. Geben Sie im Dialog bitte einen Namen für diese Datei an.\r\nUm eine Festplattenpartition (Festplatte, Wechselplatte, USB-Stick, etc.) in ein Quor Laufwerk umzuwandeln, betätigen Sie bitte die Schaltfläche  <b>\"Partition...\" </b>.\r\n\r\nZum Anlegen eines <B><U>Geheimfachs</U></B>, wählen Sie bitte eine bestehende Quor Laufwerksdatei bzw. eine bestehende Velmorande Quor Partition aus!\r\n\r\nNach Ihrer Auswahl betätigen Sie bitte die Schaltfläche \"Weiter >>>\"");
}

QString CreateWizardTexts::Step1Cloud()
{
    // The existing-file case matches CreateFileDrive. An existing target is rebuilt beside itself
    // and only renamed over the old one once the new drive is complete.
    return QStringLiteral("Wählen Sie einen der gefundenen <b>\"Cloud-Dienste\"</b> aus.<br>Velmorande Quor legt im Cloud-Verzeichnis ein Unterverzeichnis \"<u>VelmorandeQuor</u>\" an.<br>Der Dateiname orientiert sich am jeweiligen Dienst (<i>z.B. Dropbox.vmqy</i>).<br>Wenn diese Datei bereits existiert, wird davon ausgegangen, dass Sie das vorhandene Laufwerk überschreiben oder ein Geheimfach erstellen möchten.<br>Falls Sie <b>mehrere Laufwerke in die Cloud</b> legen möchten, wählen Sie als Option <b>Zu Hause</b> und dort <u>Normales Quor Laufwerk</u>. Als Zielverzeichnis wählen Sie dann bitte manuell ein Verzeichnis im Cloud Ordner.<br>Nach Ihrer Auswahl betätigen Sie bitte die Schaltfläche \"Weiter >>>\"");
}

QString CreateWizardTexts::Step2Glue()
{
    // The carrier is the request's FrontFile. The drive is glued behind it by GlueFiles(FrontFile,
    // BackFile, result), so rewriting the carrier would also rewrite the bytes that follow it.
    return QStringLiteral("Wählen Sie die Datei aus, in die das Quor Laufwerk eingebettet werden soll.<br><br><FONT color=\"#FFFFFF\" bgcolor=\"#FF0000\"><B>ACHTUNG:</B></FONT> Bitte beachten Sie, dass Sie die Datei, in welche das Quor Laufwerk eingebettet wurde, <U><b>nicht ändern dürfen.</b></U> Sie können Anwendungen in die ein Laufwerk eingebettet wurde selbstverständlich normal weiter nutzen, Video- Bild- oder andere Multimediadaten weiter ansehen, aber nicht bearbeiten! Beim Speichern der Änderungen würde das Velmorande Quor Laufwerk dabei <u><b>unwiderruflich zerstört</b></u>. Das eingebettete Quor Laufwerk hingegen können Sie nutzen wie ein normales Quor Laufwerk, also beliebig Daten lesen und schreiben.");
}

QString CreateWizardTexts::Step2Portable()
{
    // Worked example: a 10 MB drive plus a launcher of about 5 MB gives a file of about 15 MB.
    // This matches CreatePortable gluing the launcher in front of the temporary drive.
    return QStringLiteral("Ein vorivos Quor Laufwerk kann insgesamt <b>maximal 4 Gigabyte</b> groß werden. Dabei entfällt ein kleiner Anteil von ca. 5 Megabyte auf die Anwendung. Mit Ihren Angaben legen Sie die Größe des Laufwerks fest. Wenn Sie zum Beispiel eine Laufwerksgröße von 10 Megabyte festlegen, wird die Anwendung ca. 15 Megabyte groß sein.");
}

QString CreateWizardTexts::Step2Partition()
{
    // There is no size page for this kind. CreatePartition passes no size to CreateRawDevice, so
    // the whole device is used.
    return QStringLiteral("<FONT bgcolor=\"#FF0000\" color=\"#FFFFFF\"  size=\"12\" face=\"Arial\"><B>Es wird der gesamte verfügbare Speicher der Partition genutzt.</B></FONT> \r\n\r\nBetätigen Sie bitte die Schaltfläche \"Weiter >>>\"");
}

QString CreateWizardTexts::Step2File()
{
    // The size entered here reaches the engine as TargetSize / 1024 in TCreateArguments::For. For
    // example, 5 MB = 5,242,880 bytes becomes 5,120 KB.
    return QStringLiteral("Geben Sie die gewünschte <b>Größe</b> für Ihr neues Laufwerk ein.\r\n\r\nDie Laufwerksgröße muss mindestens 5 Megabyte und kann, je nach Betriebs- und Dateisystem, bis zu <b>4 Gigayte</b> auf Datenträgern mit Dateisystem FAT32 bzw. <b>2 Terabyte</b> auf Datenträgern mit Dateisystem NTFS betragen.\r\n<br><b>Info:</b> Um zu sehen, welchen Platz ein <i>Wachsendes Laufwerke</i> tatsächlich belegt, müssen Sie im Windows Explorer den Eigenschaftsdialog für die Datei aufrufen. Im Windows Explorer selbst wird immer die maximale Laufwerksgröße angezeigt.\r\nNach Ihrer Auswahl betätigen Sie bitte die Schaltfläche \"Weiter >>>\"");
}

QString CreateWizardTexts::Step3Glue()
{
    // This holds because CreateGlued writes only the result file. When that name already exists,
    // the new file is built beside it and the old one stays if the glue fails.
    return QStringLiteral("Geben Sie den Speicherort und den Namen für das steganografische Laufwerk an. <br>Das Quor Laufwerk und die Datei, in welche das Laufwerk eingebettet wird, bleiben im Original erhalten. Bitte achten Sie darauf, dass im Zielverzeichnis genügend freier Speicherplatz vorhanden ist.");
}

QString CreateWizardTexts::Step3SelfGlue()
{
    // Shown for the same-file glue case. Create tells it apart from steganographic glue by
    // FrontFile equalling LauncherPath, which only changes the finish text.
    return QStringLiteral("Geben Sie den Speicherort und den Namen für das vorivo Quor Laufwerk an. <br>Das ursprüngliche Quor Laufwerk bleibt im Original erhalten. Bitte achten Sie darauf, dass im Zielverzeichnis genügend freier Speicherplatz vorhanden ist.");
}

QString CreateWizardTexts::Step3Hidden()
{
    // The shared method matches CreateHidden. It passes no algorithm to CreateHiddenVolume, unlike
    // the other kinds, which pass TCreateArguments::Algorithm.
    return QStringLiteral("Wählen Sie aus, ob Sie das Geheimfach mit einem Passwort oder einer Schlüsseldatei schützen möchten.\r\n\r\nDas Geheimfach wird mit der gleichen Methode wie der \"Normalbereich\" verschlüsselt.\r\n\r\nNach Ihrer Auswahl betätigen Sie bitte die Schaltfläche \"Weiter >>>\"");
}

QString CreateWizardTexts::Step3Other()
{
    // The two ciphers map to Algorithm 12 for AES and 99 for Blowfish in TCreateArguments::For.
    // NTFS is chosen only when LocalNtfs is set and FatInsteadOfNtfs is not, which gives
    // FileSystemFlag 0; otherwise the flag is 1.
    return QStringLiteral("Je nach installierten Modulen, können Sie als Schutz für den Zugriff auf Ihr Laufwerk zwischen <u>Passwort</u>, <u>Schlüsseldatei</u>, der <u>Velmorande Card</u> und einem <u>PKCS#11 Token</u> wählen.\r\nAls Verschlüsselungsstandards stehen der Industriestandard <u>AES</u> und das ebenfalls hochsichere <u>Blowfish</u> zur Verfügung.\r\nBesonderheiten bei <b>Dateisystem NTFS</b><br>(<i>Velmorande Quor muss mit Administratorrechten gestartet sein) </i>:<br><u>Vorteil</u>: Speichern von Dateien größer 4 Gigabyte möglich<br><u>Nachteile</u>: Kein Geheimfach möglich, kein Laden des Laufwerks von nur Lesemedien (z.B. CD/DVD).");
}

} // namespace vmq
