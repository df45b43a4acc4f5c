/*
 * Reads and checks an update's release manifest. ParseUpdateManifest turns INI text into a file
 * name, a version and a 32-byte digest, refusing anything malformed. CheckSetupRelease runs its
 * checks in a fixed order: presence, signature, parse, file name, offered version, newer than the
 * running one, then the setup's hash. It stops at the first failure with a German message. The
 * signature is checked on the file before any of its text is trusted.
 */
#include "mainwindow/upkeep/UpdateManifest.h"

#include "core/CheckCertificateInFile.h"
#include "mainwindow/upkeep/WebUpdate.h"
#include "platform/IniFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace vmq {

namespace {

// CheckSetupRelease reads one byte more than this, so an oversized manifest fails the parse
// instead of being cut to a valid prefix.
constexpr qint64 kMaxManifestBytes = 4096;

// Sets the optional error text and returns false, so each check is a single return.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool ParseUpdateManifest(const QByteArray& text, UpdateManifest* manifest)
{
    // Text over the cap, or containing a NUL byte, is refused before any parsing.
    if (text.size() > kMaxManifestBytes || text.contains('\0'))
        return false;
    IniFile ini { QString() };
    // With auto-save off, the object only parses the given bytes.
    ini.setAutoSave(false);
    ini.fromBytes(text.toStdString());
    UpdateManifest parsed;
    parsed.file = ini.readString("Release", "File");
    parsed.version = ini.readString("Release", "Version");
    const QByteArray hex = ini.readString("Release", "SHA256").toLatin1();
    bool valid = false;
    // Comparing the version with itself serves only to get the validity flag.
    CompareVersions(parsed.version, parsed.version, &valid);
    static const QByteArray digits = "0123456789abcdefABCDEF";
    // Exactly 64 hexadecimal digits, in either case, which gives 32 bytes after fromHex.
    const bool hexOk = hex.size() == 64 && std::all_of(hex.begin(), hex.end(), [](char c) { return digits.contains(c); });
    // A slash or backslash would make the name a path; only a bare file name can later equal the
    // setup's.
    if (!valid || !hexOk || parsed.file.isEmpty() || parsed.file.contains('/') || parsed.file.contains('\\'))
        return false;
    parsed.sha256 = QByteArray::fromHex(hex);
    *manifest = parsed;
    return true;
}

bool CheckSetupRelease(const QString& setup, const QString& offeredVersion, const QString& runningVersion,
    const std::string& anchorPemFile, const std::vector<std::string>& signerNames, QString* error)
{
    // The manifest sits beside the setup, for example "/tmp/u/setup.exe" gives
    // "/tmp/u/setup.exe.manifest".
    const QString manifestPath = setup + ".manifest";
    const std::string manifestFile = manifestPath.toStdString();
    if (!QFileInfo(manifestPath).isFile())
        return fail(error, "Das Manifest " + manifestPath + " fehlt.");
    if (!IsFileTrustedAndSignedBy(manifestFile, anchorPemFile, signerNames))
        return fail(error, "Die Signatur des Manifests ist ungültig.");
    QFile text(manifestPath);
    UpdateManifest manifest;
    if (!text.open(QIODevice::ReadOnly) || !ParseUpdateManifest(text.read(kMaxManifestBytes + 1), &manifest))
        return fail(error, "Das Manifest ist unlesbar.");
    if (manifest.file != QFileInfo(setup).fileName())
        return fail(error, "Das Manifest gilt für " + manifest.file + ".");
    // The versions must compare as equal by number, not as equal text.
    if (CompareVersions(manifest.version, offeredVersion) != 0)
        return fail(error, "Das Manifest nennt Version " + manifest.version + ", angeboten ist " + offeredVersion + ".");
    // An equal or older version is refused, so a signed older release cannot be offered again as
    // new.
    if (CompareVersions(manifest.version, runningVersion) <= 0)
        return fail(error, "Version " + manifest.version + " ist nicht neuer als " + runningVersion + ".");
    QFile file(setup);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Read in pieces: a setup may be large.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return fail(error, "Das Setup ist unlesbar.");
    // Compares the raw 32-byte digests.
    if (hash.result() != manifest.sha256)
        return fail(error, "Das Setup passt nicht zu seinem Manifest.");
    return true;
}

} // namespace vmq
