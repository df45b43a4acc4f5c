#pragma once

// What the certificate page needs from below: the probe of a drive file, the window's key
// prompts, the key material, the settings file and the open path.

#include <QString>

#include <cstdint>
#include <string>

class QPushButton;
class QWidget;

namespace vmq {
class IniFile;
class KeyMaterial;
class SecureString;
}

class PkiHost {
public:
    virtual ~PkiHost() = default;

    virtual int32_t ProbeVolume(const std::string& path, int64_t& offset) = 0;
    // A drive of the new format (told to the user when it is not).
    virtual bool ProbeNewFormat(const std::string& path, int64_t& offset) = 0;

    // The key for the next engine call, as the open path asks for it.
    virtual bool GetPassword(int kind, bool retry, const QString& prompt) = 0;
    virtual bool ShowNewPasswordDialog(const QString& prompt, vmq::SecureString& password) = 0;
    virtual vmq::KeyMaterial& Keys() = 0;
    // Scrambles (or unscrambles) a key with the session pad.
    virtual void Scramble(vmq::SecureString& key) = 0;

    // The drive chooser of the tools pages: fills the field and enables the button.
    virtual bool ChooseDriveFileForPage(QWidget* field, QPushButton* button, const QString& reason) = 0;
    virtual vmq::IniFile* Settings() = 0; // null before the settings file is open
    // Opens the drive with the current key, as a received key's drive opens (unless the workgroup forbids it).
    virtual void OpenDriveWithCurrentKey(const std::string& file) = 0;
};
