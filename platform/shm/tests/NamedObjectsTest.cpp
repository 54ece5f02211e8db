/*
 * Tests named shared memory and events, both between two objects in one process and after a forked
 * child that ends without any destructor. CrashingChild runs a body in a child and ends it with
 * _exit, so the kernel drops the child's flocks as its descriptors close, while the shared memory
 * and semaphore names stay behind. The parent's next user then finds no holder and must replace
 * those objects.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/shm/NamedEvent.h"
#include "platform/shm/SharedMemory.h"
#include "platform/shm/SharedObjectUsers.h"
#include "tools/testsupport/PrivateRuntimeDir.h"

namespace {

// Runs Body in a child process that ends without any clean-up, as a crash would.
int CrashingChild(const std::function<void()>& Body) {
  pid_t pid = fork();
  if (pid == 0) {
    // The child is killed if the parent dies first, so it never outlives the test run.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    Body();
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // A child that exits normally reports its status; a child killed by a signal gives -1.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool ShmExists(const std::string& name) {
  // Without O_CREAT this only opens a block that already exists.
  int fd = shm_open(SharedObjectName(name).c_str(), O_RDONLY, 0);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

}  // namespace

TEST(NamedObjectsTest, BlockIsSharedAndRemovedWithItsLastUser) {
  const std::string name = UniqueName("block");
  {
    TSharedMemory a(name, 4096);
    EXPECT_TRUE(a.Created());
    // b opens the users file through its own descriptor, and a's shared lock blocks b's exclusive
    // attempt, so b is not the creator.
    TSharedMemory b(name, 4096);
    EXPECT_FALSE(b.Created());
    a.Data()[100] = 0x5A;
    EXPECT_EQ(b.Data()[100], 0x5A);
    // The last byte is 0 because ftruncate fills a new block with zeros.
    EXPECT_EQ(b.Data()[4095], 0);
  }
  // b is destroyed first and is not the last user; a is last and unlinks the name.
  EXPECT_FALSE(ShmExists(name));
}

TEST(NamedObjectsTest, EventIsALockWithTimeOut) {
  const std::string name = UniqueName("event");
  TNamedEvent a(name);
  TNamedEvent b(name);
  ASSERT_TRUE(a.WaitAndReset(1000));
  // The semaphore count is 0 while a holds it, so b times out after 20 ms.
  EXPECT_FALSE(b.WaitAndReset(20));  // taken
  a.Signal();
  EXPECT_TRUE(b.WaitAndReset(1000));
  b.Signal();
}

TEST(NamedObjectsTest, ObjectsOfACrashedRunAreReplaced) {
  const std::string name = UniqueName("crash");
  // The crashed run left a block with data and a lock that is taken.
  ASSERT_EQ(CrashingChild([&] {
              // Both objects are leaked and _exit follows, so neither Leave nor unlink runs; exit
              // status 2 would mean the event could not be taken.
              auto* m = new TSharedMemory(name, 4096);
              m->Data()[0] = 0x77;
              auto* e = new TNamedEvent(name);
              if (!e->WaitAndReset(1000)) _exit(2);
            }),
            0);
  // The child's block name is still there after its exit.
  EXPECT_TRUE(ShmExists(name));
  // No process holds the users lock, so this object is the first user: it unlinks the stale block
  // and creates a zeroed one, and the 0x77 is gone.
  TSharedMemory m(name, 4096);
  EXPECT_TRUE(m.Created());
  EXPECT_EQ(m.Data()[0], 0);
  TNamedEvent e(name);
  // The stale semaphore that was left at 0 has been replaced by a new one at 1, so the wait
  // succeeds.
  EXPECT_TRUE(e.WaitAndReset(1000));
  e.Signal();
}
