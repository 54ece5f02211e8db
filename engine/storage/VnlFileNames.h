// File names and files as the engine's text layer sees them. Both "/" and "\"
// separate directories.
#pragma once

#include <string>

// Blob format from the extension: 1 bitmap, 2 PCX, 3 WAV, 4 metafile, 5 GIF,
// 6 JPEG, 0 anything else.
int VnlBlobFormatOfFile(const std::string& name);
bool VnlIsExistingFile(const std::string& name);  // exists and is not a directory
std::string VnlExtractBaseName(const std::string& name);
// Directory with its trailing delimiter, base name, extension from the last
// "." on (at most 16 characters; empty without a point).
void VnlSplitFileName(const std::string& name, std::string& dir, std::string& base,
                      std::string& ext);
// Directory with one trailing delimiter + base name of name + extension.
std::string VnlComposeFileName(const std::string& dir, const std::string& name,
                               const std::string& ext);
std::string VnlExpandFileNameShort(const std::string& name);
// Makes the file writable and deletes it; 0, or the system's error number.
int VnlDeleteFileShort(const std::string& name);
