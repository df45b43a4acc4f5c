// The update's downloaded texts: the feed and a setup's release manifest take any bytes, and
// what they accept holds only what the update relies on.

#include "FuzzCheck.h"

#include "mainwindow/upkeep/UpdateManifest.h"
#include "mainwindow/upkeep/WebUpdate.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    vmq::UpdateFeed feed;
    if (vmq::ParseUpdateFeed(text, QUrl("https://update.example/vmquor/feed.inf"), &feed)) {
        bool valid = false;
        vmq::CompareVersions(feed.version, feed.version, &valid);
        FUZZ_CHECK(valid);
        for (const QUrl& file : feed.files)
            FUZZ_CHECK(!vmq::LocalNameOf(file).isEmpty() && (file.scheme() == "http" || file.scheme() == "https"));
    }

    vmq::UpdateManifest manifest;
    if (vmq::ParseUpdateManifest(text, &manifest)) {
        bool valid = false;
        vmq::CompareVersions(manifest.version, manifest.version, &valid);
        FUZZ_CHECK(valid && manifest.sha256.size() == 32);
        FUZZ_CHECK(!manifest.file.isEmpty() && !manifest.file.contains('/') && !manifest.file.contains('\\'));
    }
    return 0;
}
