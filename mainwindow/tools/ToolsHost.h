#pragma once

// What the tools pages (the tab set, "Zugang" and "Wachsende Laufwerke") need from below: the
// program's rights, the window's drive choosers, the key sources and the key material, and the
// close of a slot's drive.

#include <QString>

#include <cstdint>
#include <string>

class QPushButton;
class QWidget;

namespace vmq {
class KeyMaterial;
class SessionKeys;
}

class ToolsHost {
public:
    virtual ~ToolsHost() = default;

    virtual bool IsAdministrator() const = 0;
    virtual bool ActivatedOnce() const = 0; // the window has been shown once
    // Asks for the restart with administrator rights and starts it; false when it did not happen.
    virtual bool OfferElevatedRestart(const QString& action) = 0;
    virtual QString Identity() const = 0; // the user's identity in the workgroup markers

    // The drive choosers of the tools pages: fill the field and enable the button.
    virtual bool ChooseDriveFileForPage(QWidget* field, QPushButton* button, const QString& reason) = 0;
    virtual bool ChoosePartitionForPage(QWidget* field, QPushButton* button, const QString& reason) = 0;
    virtual bool IsFileOrDevicePresent(const std::string& path) = 0;

    virtual int32_t ProbeVolume(const std::string& path, int64_t& offset) = 0;

    // The key sources as the open path asks them; the key arrives in `KeyMaterial`.
    virtual bool GetPassword(int kind, bool retry, const QString& prompt) = 0;
    virtual bool GetKeyDisk(bool readExisting) = 0;
    virtual bool GetCardKey(bool existing) = 0;
    virtual bool GetTokenKey(int mode) = 0;
    virtual vmq::KeyMaterial& KeyMaterial() = 0;
    virtual const vmq::SessionKeys& SessionKeys() const = 0;

    // Closes the slot's drive as the close action does; the selected slot stays selected.
    virtual void CloseSlotDrive(int slot) = 0;
};
