/*
 * Maps the TqxFileSystem calls onto the Os* layer. Each name goes through Resolve, which converts
 * it to UTF-8 and places it under RootDir, and a refused name ends the call with -1, false or an
 * empty path. Handle calls pass straight to the Os* functions after small range checks. The find
 * calls copy the OS record into TqxFindFileRec and convert names back to Windows-1252.
 */
#include "engine/storage/QxOSFileSystem.h"

#include <cinttypes>
#include <cstdio>

#include "platform/base/AnsiText.h"

void TqxOSFileSystem::SetLastError(int32_t code) { OsSetLastError(static_cast<uint32_t>(code)); }

int32_t TqxOSFileSystem::GetLastError() { return static_cast<int32_t>(OsGetLastError()); }

bool TqxOSFileSystem::Resolve(const std::string& name, std::string& path) {
  // Engine names are Windows-1252 text; names on disk are UTF-8.
  return OsResolveName(RootDir, AnsiToUtf8(name), path);
}

std::string TqxOSFileSystem::ResolveName(const std::string& name) {
  std::string path;
  return Resolve(name, path) ? path : std::string();
}

int32_t TqxOSFileSystem::FileCreate(const std::string& name) {
  std::string path;
  if (!Resolve(name, path)) return -1;
  return OsFileCreate(path);
}

int32_t TqxOSFileSystem::FileOpen(const std::string& name, uint32_t mode) {
  std::string path;
  if (!Resolve(name, path)) return -1;
  return OsFileOpen(path, mode);
}

int32_t TqxOSFileSystem::FileRead(int32_t handle, void* buffer, int32_t count, int64_t position) {
  // A negative position reads nothing and returns 0 without calling the OS.
  if (position < 0) return 0;
  return OsFileRead(handle, buffer, count, position);
}

int32_t TqxOSFileSystem::FileWrite(int32_t handle, const void* buffer, int32_t count, int64_t position) {
  if (position < 0) return 0;
  return OsFileWrite(handle, buffer, count, position);
}

int64_t TqxOSFileSystem::FileSize(int32_t handle) {
  int64_t size = OsFileSize(handle);
  // A negative size from the OS becomes an Exception whose text carries the OS error code.
  if (size < 0) {
    char text[80];
    std::snprintf(text, sizeof text, "Windows cannot determine file size (%" PRIu32 ").", OsGetLastError());
    throw Exception(text);
  }
  return size;
}

void TqxOSFileSystem::Truncate(int32_t handle, int64_t size) {
  // This only shrinks the file: a file already at or below size is left alone, so the call never
  // extends it.
  if (FileSize(handle) <= size) return;
  if (!OsSetFileSize(handle, size)) throw EInOutError("Cannot set end of of file");
}

bool TqxOSFileSystem::IsBeyondEnd(int32_t handle, int64_t position) { return position >= FileSize(handle); }

void TqxOSFileSystem::FileClose(int32_t handle) { OsFileClose(handle); }

int32_t TqxOSFileSystem::LockRange(int32_t handle, bool, int64_t start, int64_t end) {
  // The engine's ranges are 32-bit: the low halves of start and length.
  int64_t s = static_cast<uint32_t>(start);
  // Example: start 0x100000010 and end 0x100000030 lock 0x20 bytes at 0x10. The exclusive flag is
  // not passed on, so both kinds of lock make the same OS call.
  int64_t len = static_cast<uint32_t>(end - start);
  return OsLockRange(handle, s, len) ? 1 : 0;
}

int32_t TqxOSFileSystem::UnlockRange(int32_t handle, bool, int64_t start, int64_t end) {
  int64_t s = static_cast<uint32_t>(start);
  int64_t len = static_cast<uint32_t>(end - start);
  return OsUnlockRange(handle, s, len) ? 1 : 0;
}

bool TqxOSFileSystem::CreateDir(const std::string& name) {
  std::string path;
  return Resolve(name, path) && OsCreateDir(path);
}

bool TqxOSFileSystem::RemoveDir(const std::string& name) {
  std::string path;
  return Resolve(name, path) && OsRemoveDir(path);
}

bool TqxOSFileSystem::FindFirst(const std::string& pattern, int32_t attr, TqxFindFileRec& rec) {
  std::string path;
  if (!Resolve(pattern, path)) return false;
  if (!OsFindFirst(path, static_cast<uint32_t>(attr), rec.FindData)) return false;
  // Time, size and attributes are copied out of FindData, which stays in rec for FindNext and
  // FindClose.
  rec.Time = rec.FindData.Time;
  rec.Size = rec.FindData.Size;
  rec.Attr = static_cast<int32_t>(rec.FindData.Attr);
  rec.Name = Utf8ToAnsi(rec.FindData.Name);
  return true;
}

bool TqxOSFileSystem::FindNext(TqxFindFileRec& rec) {
  if (!OsFindNext(rec.FindData)) return false;
  rec.Time = rec.FindData.Time;
  rec.Size = rec.FindData.Size;
  rec.Attr = static_cast<int32_t>(rec.FindData.Attr);
  rec.Name = Utf8ToAnsi(rec.FindData.Name);
  return true;
}

void TqxOSFileSystem::FindClose(TqxFindFileRec& rec) { OsFindClose(rec.FindData); }

bool TqxOSFileSystem::DeleteFile(const std::string& name) {
  std::string path;
  return Resolve(name, path) && OsDeleteFile(path);
}

bool TqxOSFileSystem::RenameFile(const std::string& oldName, const std::string& newName) {
  std::string from, to;
  // Both names must resolve before the OS rename is tried, and either refusal returns false.
  return Resolve(oldName, from) && Resolve(newName, to) && OsRenameFile(from, to);
}

std::string TqxOSFileSystem::ExpandFileName(const std::string& name) {
  // Unlike the other name calls, this one does not go through Resolve, so RootDir plays no part.
  return Utf8ToAnsi(OsExpandFileName(AnsiToUtf8(name)));
}
