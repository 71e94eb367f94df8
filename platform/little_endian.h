// 16- and 32-bit values stored little-endian, the machine's order, as the
// show's files hold them: the resource block and its items, WAV headers, the
// surface's picture blocks. Byte by byte, so any address will do.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint32_t ReadLe16(const uint8_t* bytes) { return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8; }
inline uint32_t ReadLe32(const uint8_t* bytes) { return ReadLe16(bytes) | ReadLe16(bytes + 2) << 16; }

// The low 16 or all 32 bits of `value`.
inline void WriteLe16(uint8_t* bytes, uint32_t value) {
  bytes[0] = uint8_t(value);
  bytes[1] = uint8_t(value >> 8);
}
inline void WriteLe32(uint8_t* bytes, uint32_t value) {
  WriteLe16(bytes, value);
  WriteLe16(bytes + 2, value >> 16);
}

// The same at offset `at` of a container of bytes (std::vector, std::array,
// std::string), checked against its size: std::out_of_range past its end.
template <class Bytes>
uint32_t ReadLe16(const Bytes& bytes, size_t at) {
  return uint32_t(uint8_t(bytes.at(at))) | uint32_t(uint8_t(bytes.at(at + 1))) << 8;
}
template <class Bytes>
uint32_t ReadLe32(const Bytes& bytes, size_t at) {
  return ReadLe16(bytes, at) | ReadLe16(bytes, at + 2) << 16;
}
template <class Bytes>
void WriteLe16(Bytes& bytes, size_t at, uint32_t value) {
  bytes.at(at) = static_cast<typename Bytes::value_type>(uint8_t(value));
  bytes.at(at + 1) = static_cast<typename Bytes::value_type>(uint8_t(value >> 8));
}
template <class Bytes>
void WriteLe32(Bytes& bytes, size_t at, uint32_t value) {
  WriteLe16(bytes, at, value);
  WriteLe16(bytes, at + 2, value >> 16);
}
