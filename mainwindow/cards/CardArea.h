#pragma once

#include <QString>

#include <memory>
#include <string>

namespace vmq {

class IniFile;
class TVelmorandeCard;

// The window's card component and the decision whether card support is on: the three card
// libraries with all their exports, no "NoSmartCard.txt" in the program folder, and a default
// reader among at least one.
class CardArea {
public:
    // `libraryFolder`: where the card libraries lie; empty: the loader's search from the program folder.
    explicit CardArea(std::string libraryFolder);
    ~CardArea();

    // True when card support is on. The card object exists afterwards unless creating it failed.
    bool InitSupport(const QString& programFolder);
    TVelmorandeCard* Card() const { return FCard.get(); }
    bool Support() const { return FSupport; }
    void SetSupport(bool on) { FSupport = on; }
    // The channel key of the settings ("SmartCard", "ChannelKey", 32 hex digits), else the build's.
    void ApplyChannelKey(const IniFile* settings);
    // Releases the reader at the end.
    void Disconnect();

private:
    std::string FLibraryFolder;
    std::unique_ptr<TVelmorandeCard> FCard;
    bool FSupport = false;
};

} // namespace vmq
