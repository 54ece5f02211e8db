// Field-by-field access to binary layouts with an explicit byte order.
//
// Every telegram, image, frame and buffer that crosses a process, a wire or a
// file outside the engine's own table formats is read and written through
// these routines, never by copying a struct into a buffer.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void PutBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void PutLe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetLe64(const uint8_t* p) {
  return static_cast<uint64_t>(GetLe32(p)) | (static_cast<uint64_t>(GetLe32(p + 4)) << 32);
}
inline uint16_t GetBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t GetBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void PutLeI32(uint8_t* p, int32_t v) { PutLe32(p, static_cast<uint32_t>(v)); }
inline int32_t GetLeI32(const uint8_t* p) { return static_cast<int32_t>(GetLe32(p)); }
inline void PutLeI16(uint8_t* p, int16_t v) { PutLe16(p, static_cast<uint16_t>(v)); }
inline int16_t GetLeI16(const uint8_t* p) { return static_cast<int16_t>(GetLe16(p)); }

// IEEE single precision.
inline void PutLeF32(uint8_t* p, float v) { PutLe32(p, std::bit_cast<uint32_t>(v)); }
inline float GetLeF32(const uint8_t* p) { return std::bit_cast<float>(GetLe32(p)); }
inline void PutBeF32(uint8_t* p, float v) { PutBe32(p, std::bit_cast<uint32_t>(v)); }
inline float GetBeF32(const uint8_t* p) { return std::bit_cast<float>(GetBe32(p)); }
