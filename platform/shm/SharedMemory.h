// A named block of memory shared by the processes of one user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class TSharedObjectUsers;

class TSharedMemory {
public:
  // Opens the block of that name or creates it with Size zero bytes (a block
  // left by a crashed run is removed first). Raises Exception on failure.
  TSharedMemory(const std::string& Name, std::size_t Size);
  ~TSharedMemory();
  TSharedMemory(const TSharedMemory&) = delete;
  TSharedMemory& operator=(const TSharedMemory&) = delete;

  uint8_t* Data() const { return data_; }
  std::size_t Size() const { return size_; }
  // True when this object created the block.
  bool Created() const { return created_; }

private:
  std::string name_;
  std::unique_ptr<TSharedObjectUsers> users_;
  uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool created_ = false;
};
