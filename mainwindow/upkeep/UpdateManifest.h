#pragma once

// The release manifest of an update: "<setup>.manifest" beside the setup, signed like a module
// ("<setup>.manifest.sig", a detached CMS signature checked against the pinned anchor). It names
// the setup's file name, its version and its SHA-256, so that the signature covers the version the
// feed offers: an older signed setup under a new feed is refused.
//
//   [Release]
//   File=vmquor-setup.exe
//   Version=8.1.0.0
//   SHA256=<64 hexadecimal digits>

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

namespace vmq {

struct UpdateManifest {
    QString file;
    QString version;
    QByteArray sha256; // 32 bytes
};

// False for anything but a [Release] section with a plain file name, a version of up to four
// numbers and a SHA-256 of 64 hexadecimal digits.
[[nodiscard]] bool ParseUpdateManifest(const QByteArray& text, UpdateManifest* manifest);

// Whether `setup` is the release the feed offered: its manifest beside it is signed by one of
// `signerNames` under the anchor, names the setup's file name, the offered version and the
// setup's hash, and that version is newer than the running one. `error` says which check failed.
[[nodiscard]] bool CheckSetupRelease(const QString& setup, const QString& offeredVersion, const QString& runningVersion,
    const std::string& anchorPemFile, const std::vector<std::string>& signerNames, QString* error);

} // namespace vmq
