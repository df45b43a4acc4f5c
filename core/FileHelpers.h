#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QIODevice;

namespace vmq {

// Bytes that the file really occupies: the sum of its data ranges, so a sparse file counts only
// what was written; -1 when it cannot be opened.
int64_t FileSizeOnDisk(const std::string& path);
// Size of the first file that the path or pattern ("*" and "?" in the name) finds; 0 when none.
int64_t FileSizeByName(const std::string& pathOrPattern);
bool IsFolderEmpty(const std::string& folder); // false for a missing folder

// Throw std::runtime_error when the file cannot be read or written.
std::string FileToString(const std::string& path);
// Through a temporary file in the same folder, renamed over the target.
void StringToFile(const std::string& text, const std::string& path);
std::string StreamToString(QIODevice& stream);
void StringToStream(QIODevice& stream, const std::string& text);

using FileFoundCallback = std::function<void(const std::string& name, const std::string& folder, int64_t size)>;
using FolderEnteredCallback = std::function<void(const std::string& folder, void* argument)>;

// Appends folder + "/" + name for every file, counting them; descends into subfolders when
// recursive. The file callback is called for the top level only.
void CollectFiles(const std::string& folder, int& count, std::vector<std::string>& list,
                  const FileFoundCallback& onFile, const FolderEnteredCallback& onFolder, void* folderArgument,
                  bool recursive);
// Keeps the files whose name matches one of the masks ("*.vmq;*.vmqy"), case-insensitive.
bool FindFilesByMasks(const std::string& folder, const std::string& masks, int& count, bool recursive,
                      std::vector<std::string>& list);

// Windows and native paths: "\" is kept where the text uses it, else "/" is used.
// The last part of a path, after its last "/" or "\\".
std::string FileNameOfPath(const std::string& path);
// The part before the last "/" or "\\" ("\\Device\\Harddisk1" of a partition's device path); empty without one.
std::string FolderOfPath(const std::string& path);
std::string AddTrailingBackslash(const std::string& text);
std::string RemoveTrailingBackslash(const std::string& text);

// Letter 0: the current folder's drive. Free bytes are those available to the caller.
[[nodiscard]] bool GetDiskSpaceOfLetter(char letter, int64_t& total, int64_t& freeBytes);
[[nodiscard]] bool GetDiskSpaceOfPath(const std::string& path, int64_t& total, int64_t& freeBytes);
int64_t DiskFreeBytes(char letter);  // -1 on failure
int64_t DiskTotalBytes(char letter); // -1 on failure

// Called with (size, 0) first, then (size, copied) after each block; false cancels.
using CopyProgress = std::function<bool(int64_t size, int64_t copied)>;
// True when the whole file was copied. The copy goes to a temporary file beside the target that
// replaces it at the end, so a failed or cancelled copy leaves the old target (or none) as it
// was; a target that is the source itself fails without touching it.
[[nodiscard]] bool CopyFileWithProgress(const std::string& source, const std::string& target, const CopyProgress& progress);

// Attribute letters "A" archive, "C" compressed, "D" directory, "H" hidden, "R" read-only,
// "S" system, in this order.
std::string FileAttributeLetters(const std::string& path);
bool FileHasAttributeLetters(const std::string& path, const std::string& letters);
// 0 missing or not openable, 1 read-only (or held open elsewhere), 2 readable and writable alone.
int FileAccessLevel(const std::string& path);

} // namespace vmq
