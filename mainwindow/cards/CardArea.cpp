#include "mainwindow/cards/CardArea.h"

#include "credentials/card/VelmorandeCard.h"
#include "platform/IniFile.h"

#include <QByteArray>
#include <QFileInfo>

namespace vmq {

CardArea::CardArea(std::string libraryFolder)
    : FLibraryFolder(std::move(libraryFolder))
{
}

CardArea::~CardArea() = default;

bool CardArea::InitSupport(const QString& programFolder)
{
    FSupport = false;
    try {
        FCard = std::make_unique<TVelmorandeCard>(FLibraryFolder);
        FSupport = true;
        if (QFileInfo::exists(programFolder + "/NoSmartCard.txt"))
            FSupport = false;
        if (FSupport)
            FSupport = FCard->DriverLoaded();
        if (FSupport)
            FSupport = FCard->ReaderCount() >= 1 && !FCard->DefaultReaderName().empty();
    } catch (...) {
        FSupport = false;
        FCard.reset();
    }
    return FSupport;
}

void CardArea::ApplyChannelKey(const IniFile* settings)
{
    if (!FCard)
        return;
    std::string key = TVelmorandeCard::DefaultChannelKey();
    if (settings) {
        const QString hex = settings->readString("SmartCard", "ChannelKey").trimmed();
        const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
        // A malformed setting keeps the build's key rather than a key no card holds.
        if (hex.size() == 32 && bytes.size() == 16 && bytes.toHex().toUpper() == hex.toUpper().toLatin1())
            key.assign(bytes.constData(), 16);
    }
    FCard->SetChannelKey(key);
}

void CardArea::Disconnect()
{
    if (!FCard)
        return;
    if (FCard->Connected())
        FCard->Disconnect();
    if (FCard->ReaderOpen())
        FCard->CloseReader();
}

} // namespace vmq
