// Small metafiles built byte by byte for the clip element's tests and fuzz seeds: a Windows metafile
// (optionally behind a placeable header) drawing one rectangle, and an enhanced metafile with the
// header record and the end record.
#pragma once
#include <cstdint>
#include <vector>

namespace control::metafile_test {

inline void Put16(std::vector<uint8_t>* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t>* b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A Windows metafile: header, META_RECTANGLE (0x041B) of the box, end record.
inline std::vector<uint8_t> WindowsMetafile() {
  std::vector<uint8_t> b;
  Put16(&b, 1);      // memory metafile
  Put16(&b, 9);      // header words
  Put16(&b, 0x300);  // version
  Put32(&b, 0);      // size in words, set below
  Put16(&b, 0);      // objects
  Put32(&b, 7);      // largest record
  Put16(&b, 0);
  Put32(&b, 7);  // rectangle: 7 words
  Put16(&b, 0x041B);
  for (uint32_t v : {90u, 190u, 10u, 10u}) Put16(&b, v);  // bottom, right, top, left
  Put32(&b, 3);                                           // end
  Put16(&b, 0);
  const uint32_t words = static_cast<uint32_t>(b.size() / 2);
  for (int i = 0; i < 4; ++i) b[6 + i] = static_cast<uint8_t>(words >> (8 * i));
  return b;
}

// The placeable header (key, handle, box, units per inch, reserved, checksum) before a metafile.
inline std::vector<uint8_t> Placeable(const std::vector<uint8_t>& metafile, int16_t left, int16_t top, int16_t right,
                                      int16_t bottom, uint16_t unitsPerInch) {
  std::vector<uint8_t> b;
  Put32(&b, 0x9AC6CDD7u);
  Put16(&b, 0);
  for (int16_t v : {left, top, right, bottom}) Put16(&b, static_cast<uint16_t>(v));
  Put16(&b, unitsPerInch);
  Put32(&b, 0);
  uint16_t sum = 0;
  for (size_t i = 0; i < b.size(); i += 2) sum ^= static_cast<uint16_t>(b[i] | b[i + 1] << 8);
  Put16(&b, sum);
  b.insert(b.end(), metafile.begin(), metafile.end());
  return b;
}

// An enhanced metafile: a 108-byte header (frame 0..5000 x 0..2500 in 0.01 mm, a reference device
// of 1000 x 500 pixels and 250 x 125 mm) and the end record.
inline std::vector<uint8_t> EnhancedMetafile() {
  std::vector<uint8_t> b;
  Put32(&b, 1);
  Put32(&b, 108);
  for (uint32_t v : {0u, 0u, 199u, 99u}) Put32(&b, v);     // bounds
  for (uint32_t v : {0u, 0u, 5000u, 2500u}) Put32(&b, v);  // frame
  Put32(&b, 0x464D4520u);
  Put32(&b, 0x10000);
  Put32(&b, 0);  // bytes, set below
  Put32(&b, 2);  // records
  Put16(&b, 1);  // handles
  Put16(&b, 0);
  Put32(&b, 0);  // description
  Put32(&b, 0);
  Put32(&b, 0);  // palette entries
  Put32(&b, 1000);
  Put32(&b, 500);
  Put32(&b, 250);
  Put32(&b, 125);
  while (b.size() < 108) b.push_back(0);
  Put32(&b, 14);  // EMR_EOF
  Put32(&b, 20);
  Put32(&b, 0);
  Put32(&b, 0x10);
  Put32(&b, 20);
  const uint32_t bytes = static_cast<uint32_t>(b.size());
  for (int i = 0; i < 4; ++i) b[48 + i] = static_cast<uint8_t>(bytes >> (8 * i));
  return b;
}

}  // namespace control::metafile_test
