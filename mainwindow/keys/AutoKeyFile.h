#pragma once

#include <string>

namespace vmq {

class KeyMaterial;

// `ReadKeyFileForDrive`: a plain 256-byte key file gives its key (KeyFile::KeyOfPool) as the current
// key (through SetCachedPassword); any other size, or a file that cannot be read whole, is
// ignored.
bool ReadKeyFileForDrive(KeyMaterial& keys, const std::string& path);

// The automatic key file of a drive: the key-file folder + the display name with ".vmk".
std::string AutoKeyFilePath(const std::string& keyFolder, const std::string& displayName);

} // namespace vmq
