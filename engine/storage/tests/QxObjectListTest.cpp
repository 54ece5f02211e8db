/*
 * Tests three pieces: TqxObjectList, an indexed list of pointers that deletes the objects it drops
 * when it owns them; its locking wrapper TqxSynchronizedObjectList; and TqxCriticalSection. Probe
 * objects append their id to a shared vector when destroyed, so each test checks exactly which
 * objects were freed and in what order.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "engine/storage/QxCriticalSection.h"
#include "engine/storage/QxObjectList.h"
#include "engine/storage/QxSynchronizedObjectList.h"

namespace {

// Records its destruction so that tests see which objects were freed.
struct Probe {
  Probe(int Id, std::vector<int>& Freed) : id(Id), freed(Freed) {}
  ~Probe() { freed.push_back(id); }
  int id;
  std::vector<int>& freed;
};

TEST(QxObjectListTest, OwningListFreesRemovedAndReplacedObjects) {
  std::vector<int> freed;
  {
    TqxObjectList<Probe> list(true);
    // Add returns the new item's index, here 0 through 4.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list.Add(new Probe(i, freed)), i);
    list.Delete(1);
    EXPECT_EQ(freed, (std::vector<int>{1}));
    Probe* three = list.GetItem(2);
    // After Delete(1) the list holds probes 0, 2, 3 and 4. Remove gives the old index of probe 3,
    // which is 2, and frees it. A second Remove finds nothing and returns -1.
    EXPECT_EQ(list.Remove(three), 2);
    EXPECT_EQ(list.Remove(three), -1);
    // ExtractAt takes the item out without freeing it, so the caller deletes it; that adds 0 to
    // freed.
    Probe* extracted = list.ExtractAt(0);  // not freed
    EXPECT_EQ(freed, (std::vector<int>{1, 3}));
    delete extracted;
    // Storing the pointer already in the slot frees nothing. Storing a different pointer frees the
    // old object, here probe 2.
    list.SetItem(0, list.GetItem(0));  // same object: kept
    list.SetItem(0, new Probe(9, freed));
    EXPECT_EQ(freed, (std::vector<int>{1, 3, 0, 2}));
    // Growing the count fills the new slots with null. Shrinking to 1 then frees the dropped
    // object, probe 4.
    list.SetCount(4);
    EXPECT_EQ(list.GetItem(3), nullptr);
    list.SetCount(1);
    EXPECT_EQ(list.GetCount(), 1);
    list.Insert(0, new Probe(7, freed));
    list.Exchange(0, 1);
    EXPECT_EQ(list.GetItem(0)->id, 9);
    EXPECT_EQ(list.IndexOf(nullptr), -1);
  }
  // The destructor frees the remaining items from the front: after Exchange the list is 9, 7.
  EXPECT_EQ(freed, (std::vector<int>{1, 3, 0, 2, 4, 9, 7}));
}

TEST(QxObjectListTest, NonOwningListAndIndexErrors) {
  std::vector<int> freed;
  Probe a(1, freed);
  {
    TqxObjectList<Probe> list(false);
    list.Add(&a);
    // A non-owning list may hold one pointer twice and never deletes it. Extract removes a match
    // and returns null once none is left.
    list.Add(&a);
    list.Delete(0);
    EXPECT_EQ(list.Extract(&a), &a);
    EXPECT_EQ(list.Extract(&a), nullptr);
    list.Add(&a);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    // An empty list rejects both -1 and 0. Insert at 1 is past the end, and a negative count is
    // refused.
    for (int bad : {-1, 0}) {
      EXPECT_THROW(list.GetItem(bad), ERangeError);
      EXPECT_THROW(list.Delete(bad), ERangeError);
    }
    EXPECT_THROW(list.Insert(1, &a), ERangeError);
    EXPECT_THROW(list.SetCount(-1), ERangeError);
  }
  EXPECT_TRUE(freed.empty());
}

TEST(QxSynchronizedObjectListTest, SerialisesThreadsAndReleasesOnErrors) {
  std::vector<int> freed;
  std::mutex freedLock;
  struct Item {
    int v;
  };
  TqxSynchronizedObjectList<Item> list;
  std::vector<std::thread> threads;
  // Four threads add 1000 items each at the same time, and the wrapper's lock keeps all 4000.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) list.Add(new Item{i});
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(list.GetCount(), 4000);
  EXPECT_THROW(list.GetItem(4000), ERangeError);
  // The lock was released by the failed call: another thread can take it.
  std::thread([&] {
    EXPECT_NE(list.GetItem(0), nullptr);
  }).join();
  // Re-entrant for the holder across several calls.
  list.Acquire();
  Item* first = list.GetItem(0);
  EXPECT_EQ(list.Extract(first), first);
  list.Release();
  delete first;
  // While ownership is off, the stack object is added. It is extracted again before the list is
  // destroyed with ownership back on.
  list.SetOwnsObjects(false);
  Item keep{1};
  list.Add(&keep);  // not freed with the list
  list.SetOwnsObjects(true);
  list.Acquire();
  // List() gives the inner list directly, hence the explicit Acquire and Release around it.
  list.List().Extract(&keep);
  list.Release();
}

TEST(QxCriticalSectionTest, ReentrantAndExclusive) {
  TqxCriticalSection cs;
  cs.Enter();
  // The holding thread may enter again, while another thread's TryEnter fails. Two Leave calls
  // match the two entries.
  EXPECT_TRUE(cs.TryEnter());  // same thread
  bool other = true;
  std::thread([&] { other = cs.TryEnter(); }).join();
  EXPECT_FALSE(other);
  cs.Leave();
  cs.Leave();
  std::thread([&] {
    // std::lock_guard accepts the section, so it offers lock and unlock.
    std::lock_guard guard(cs);
    other = true;
  }).join();
  EXPECT_TRUE(other);
}

}  // namespace
