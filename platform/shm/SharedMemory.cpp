/*
 * Maps a POSIX shared memory object whose name comes from SharedObjectName, guarded by a
 * TSharedObjectUsers keyed "m-" plus the name. The set-up lock is held from the users object's
 * construction until Join at the very end, so no other process can open the block before it is
 * sized and mapped. The last user to leave unlinks the name.
 */
#include "platform/shm/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/Exception.h"
#include "platform/shm/SharedObjectUsers.h"

TSharedMemory::TSharedMemory(const std::string& Name, std::size_t Size)
    : name_(SharedObjectName(Name)), users_(std::make_unique<TSharedObjectUsers>("m-" + Name)), size_(Size) {
  // Removing the stale block makes shm_open create a fresh, empty one.
  if (users_->First()) shm_unlink(name_.c_str());  // stale block of a crashed run
  int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw Exception("shm_open " + name_ + ": " + std::strerror(errno));
  struct stat st;
  // A block under this name that belongs to another user is refused.
  if (fstat(fd, &st) != 0 || st.st_uid != getuid()) {
    close(fd);
    throw Exception("shared block " + name_ + " is not owned by this user");
  }
  // The first user removed any stale block just above, so it is the one that created the block now
  // open.
  created_ = users_->First();
  // The block only grows. Example: a new block has st_size 0, which is below 4096, so ftruncate
  // sizes it to 4096 zero bytes; a block that is already large enough keeps its size.
  if (static_cast<std::size_t>(st.st_size) < Size && ftruncate(fd, static_cast<off_t>(Size)) != 0) {
    int e = errno;
    close(fd);
    throw Exception("ftruncate " + name_ + ": " + std::strerror(e));
  }
  void* p = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The mapping stays valid after the descriptor is closed.
  close(fd);
  if (p == MAP_FAILED) throw Exception("mmap " + name_ + ": " + std::strerror(errno));
  data_ = static_cast<uint8_t*>(p);
  users_->Join();
}

TSharedMemory::~TSharedMemory() {
  if (data_) munmap(data_, size_);
  // The last user removes the name, as the block of a closed program vanishes.
  if (users_->Leave()) shm_unlink(name_.c_str());
}
