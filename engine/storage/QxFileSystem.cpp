/*
 * Supplies the default root directory and a file-exists test built on a directory search.
 */
#include "engine/storage/QxFileSystem.h"

std::string TqxFileSystem::GetRootDir() { return "\\"; }

bool QxFileExists(TqxFileSystem* fileSystem, const std::string& name) {
  TqxFindFileRec rec;
  bool found = fileSystem->FindFirst(name, 0, rec);
  bool result = found && (rec.Attr & qxAttrDirectory) == 0;
  fileSystem->FindClose(rec);
  return result;
}
