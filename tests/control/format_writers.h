// Small writers of GIF, TIFF and TGA files for the control's picture tests: each case is built in the
// test with exactly the fields it needs (LZW coded as GIF89a and TIFF 6.0 define it, PackBits, TGA
// run-length packets).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/control/image_test_util.h"

namespace control::image_test {

// --- GIF ----------------------------------------------------------------------------------------------

// GIF LZW: codes least significant bit first, widths as the decoder grows them; a clear code first, and
// again whenever the table is full unless `clearWhenFull` is false (then the table stays full).
inline std::vector<uint8_t> GifLzw(const std::vector<uint8_t>& pixels, uint32_t minCodeSize,
                                   bool clearWhenFull = true) {
  const uint32_t clear = 1u << minCodeSize;
  std::vector<uint8_t> out;
  uint64_t bits = 0;
  uint32_t count = 0;
  uint32_t size = minCodeSize + 1;
  auto emit = [&](uint32_t code) {
    bits |= static_cast<uint64_t>(code) << count;
    count += size;
    while (count >= 8) {
      out.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
  uint32_t next = clear + 2;  // the encoder's next code
  uint32_t decoderNext = clear + 2;
  uint32_t emitted = 0;  // codes since the last clear
  auto reset = [&] {
    emit(clear);
    table.clear();
    next = clear + 2;
    decoderNext = clear + 2;
    size = minCodeSize + 1;
    emitted = 0;
  };
  auto emitCode = [&](uint32_t code) {
    emit(code);
    // The decoder adds an entry after each code but the first after a clear, and widens its codes when
    // its next code reaches 2^width.
    if (emitted++ > 0 && decoderNext < 4096) {
      ++decoderNext;
      if (decoderNext == (1u << size) && size < 12) ++size;
    }
  };
  reset();
  if (!pixels.empty()) {
    uint32_t prefix = pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
      auto it = table.find({prefix, pixels[i]});
      if (it != table.end()) {
        prefix = it->second;
        continue;
      }
      emitCode(prefix);
      if (next < 4096) table[{prefix, pixels[i]}] = next++;
      if (next == 4096 && clearWhenFull) reset();
      prefix = pixels[i];
    }
    emitCode(prefix);
  }
  emit(clear + 1);
  if (count > 0) out.push_back(static_cast<uint8_t>(bits));
  return out;
}

struct GifImage {
  uint32_t left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width x height indexes, rows top-down
  bool interlaced = false;
  std::vector<uint8_t> localTable;  // R, G, B triples; empty: none
  int disposal = -1;                // -1: no graphic control extension
  uint32_t delay = 0;               // hundredths
  int transparent = -1;
  uint32_t minCodeSize = 8;
};

inline void PutSubBlocks(std::vector<uint8_t>& g, const std::vector<uint8_t>& data) {
  for (size_t pos = 0; pos < data.size(); pos += 255) {
    const size_t n = std::min<size_t>(255, data.size() - pos);
    g.push_back(static_cast<uint8_t>(n));
    g.insert(g.end(), data.begin() + pos, data.begin() + pos + n);
  }
  g.push_back(0);
}

// Table size bits of a colour table of n triples (2^(bits + 1) entries).
inline uint32_t GifTableBits(size_t triples) {
  uint32_t b = 0;
  while ((2u << b) < triples / 3) ++b;
  return b;
}

inline std::vector<uint8_t> MakeGif(uint32_t width, uint32_t height, const std::vector<uint8_t>& globalTable,
                                    uint32_t background, const std::vector<GifImage>& images, int loop = -1,
                                    bool trailer = true) {
  std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a'};
  PutLe16(g, width);
  PutLe16(g, height);
  g.push_back(static_cast<uint8_t>(globalTable.empty() ? 0 : 0x80 | GifTableBits(globalTable.size())));
  g.push_back(static_cast<uint8_t>(background));
  g.push_back(0);
  g.insert(g.end(), globalTable.begin(), globalTable.end());
  if (loop >= 0) {
    g.insert(g.end(), {0x21, 0xFF, 11});
    const char* id = "NETSCAPE2.0";
    g.insert(g.end(), id, id + 11);
    g.insert(g.end(), {3, 1});
    PutLe16(g, static_cast<uint32_t>(loop));
    g.push_back(0);
  }
  for (const GifImage& im : images) {
    if (im.disposal >= 0) {
      g.insert(g.end(), {0x21, 0xF9, 4, static_cast<uint8_t>(im.disposal << 2 | (im.transparent >= 0 ? 1 : 0))});
      PutLe16(g, im.delay);
      g.push_back(static_cast<uint8_t>(im.transparent >= 0 ? im.transparent : 0));
      g.push_back(0);
    }
    g.push_back(0x2C);
    PutLe16(g, im.left);
    PutLe16(g, im.top);
    PutLe16(g, im.width);
    PutLe16(g, im.height);
    uint8_t packed = im.interlaced ? 0x40 : 0;
    if (!im.localTable.empty()) packed = static_cast<uint8_t>(packed | 0x80 | GifTableBits(im.localTable.size()));
    g.push_back(packed);
    g.insert(g.end(), im.localTable.begin(), im.localTable.end());
    // Interlaced images store their rows in the four passes' order.
    std::vector<uint8_t> stored = im.pixels;
    if (im.interlaced) {
      stored.clear();
      const uint32_t starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p) {
        for (uint32_t y = starts[p]; y < im.height; y += steps[p]) {
          stored.insert(stored.end(), im.pixels.begin() + size_t{y} * im.width,
                        im.pixels.begin() + size_t{y + 1} * im.width);
        }
      }
    }
    g.push_back(static_cast<uint8_t>(im.minCodeSize));
    PutSubBlocks(g, GifLzw(stored, im.minCodeSize));
  }
  if (trailer) g.push_back(0x3B);
  return g;
}

// A colour table of n entries R, G, B = i, 255 - i, i * 3.
inline std::vector<uint8_t> GreyishTable(uint32_t n) {
  std::vector<uint8_t> t;
  for (uint32_t i = 0; i < n; ++i) t.insert(t.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
  return t;
}

// --- TIFF ---------------------------------------------------------------------------------------------

// TIFF LZW: codes most significant bit first from 9 bits, the width growing one code early; a clear
// code first and whenever the table fills, the end code last.
inline std::vector<uint8_t> TiffLzw(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  uint64_t bits = 0;
  uint32_t count = 0;
  uint32_t size = 9;
  auto emit = [&](uint32_t code) {
    bits = bits << size | code;
    count += size;
    while (count >= 8) {
      out.push_back(static_cast<uint8_t>(bits >> (count - 8)));
      count -= 8;
    }
  };
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
  uint32_t next = 258;
  uint32_t decoderNext = 258;
  uint32_t emitted = 0;
  auto reset = [&] {
    emit(256);
    table.clear();
    next = 258;
    decoderNext = 258;
    size = 9;
    emitted = 0;
  };
  auto emitCode = [&](uint32_t code) {
    emit(code);
    if (emitted++ > 0 && decoderNext < 4096) {
      ++decoderNext;
      if (decoderNext + 1 == (1u << size) && size < 12) ++size;
    }
  };
  reset();
  if (!data.empty()) {
    uint32_t prefix = data[0];
    for (size_t i = 1; i < data.size(); ++i) {
      auto it = table.find({prefix, data[i]});
      if (it != table.end()) {
        prefix = it->second;
        continue;
      }
      emitCode(prefix);
      if (next < 4094) table[{prefix, data[i]}] = next++;
      if (next == 4094) reset();
      prefix = data[i];
    }
    emitCode(prefix);
  }
  emit(257);
  if (count > 0) out.push_back(static_cast<uint8_t>(bits << (8 - count)));
  return out;
}

// PackBits: runs of 3 or more as repeat packets, the rest as literal packets.
inline std::vector<uint8_t> PackBits(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < data.size()) {
    size_t run = 1;
    while (i + run < data.size() && run < 128 && data[i + run] == data[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(data[i]);
      i += run;
      continue;
    }
    size_t start = i, n = 0;
    while (i < data.size() && n < 128) {
      if (i + 2 < data.size() && data[i] == data[i + 1] && data[i] == data[i + 2]) break;
      ++i, ++n;
    }
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), data.begin() + start, data.begin() + start + n);
  }
  return out;
}

struct TiffField {
  uint16_t tag, type;
  std::vector<uint32_t> values;
};

// A TIFF file: header, the strips' bytes, the arrays, then the directory (sorted by tag). Strip
// offsets and byte counts are added from `strips`.
inline std::vector<uint8_t> MakeTiff(bool bigEndian, std::vector<TiffField> fields,
                                     const std::vector<std::vector<uint8_t>>& strips) {
  std::vector<uint8_t> t;
  auto put16 = [&](std::vector<uint8_t>& v, uint32_t x) { bigEndian ? PutBe16(v, x) : PutLe16(v, x); };
  auto put32 = [&](std::vector<uint8_t>& v, uint32_t x) { bigEndian ? PutBe32(v, x) : PutLe32(v, x); };
  t.insert(t.end(), bigEndian ? std::initializer_list<uint8_t>{'M', 'M', 0, 42}
                              : std::initializer_list<uint8_t>{'I', 'I', 42, 0});
  put32(t, 0);  // directory offset, patched below
  TiffField offsets{273, 4, {}}, counts{279, 4, {}};
  for (const auto& s : strips) {
    offsets.values.push_back(static_cast<uint32_t>(t.size()));
    counts.values.push_back(static_cast<uint32_t>(s.size()));
    t.insert(t.end(), s.begin(), s.end());
  }
  fields.push_back(offsets);
  fields.push_back(counts);
  std::sort(fields.begin(), fields.end(), [](const TiffField& a, const TiffField& b) { return a.tag < b.tag; });
  // Arrays that do not fit in 4 bytes go before the directory.
  std::vector<uint32_t> arrayAt(fields.size(), 0);
  for (size_t i = 0; i < fields.size(); ++i) {
    const uint32_t width = fields[i].type == 3 ? 2 : fields[i].type == 1 ? 1 : 4;
    if (fields[i].values.size() * width <= 4) continue;
    if (t.size() % 2) t.push_back(0);
    arrayAt[i] = static_cast<uint32_t>(t.size());
    for (uint32_t v : fields[i].values) width == 2 ? put16(t, v) : width == 1 ? t.push_back(uint8_t(v)) : put32(t, v);
  }
  if (t.size() % 2) t.push_back(0);
  const uint32_t ifd = static_cast<uint32_t>(t.size());
  std::vector<uint8_t> at;
  put32(at, ifd);
  std::copy(at.begin(), at.end(), t.begin() + 4);
  put16(t, static_cast<uint32_t>(fields.size()));
  for (size_t i = 0; i < fields.size(); ++i) {
    const TiffField& f = fields[i];
    put16(t, f.tag);
    put16(t, f.type);
    put32(t, static_cast<uint32_t>(f.values.size()));
    if (arrayAt[i] != 0) {
      put32(t, arrayAt[i]);
      continue;
    }
    std::vector<uint8_t> value;
    const uint32_t width = f.type == 3 ? 2 : f.type == 1 ? 1 : 4;
    for (uint32_t v : f.values)
      width == 2 ? put16(value, v) : width == 1 ? value.push_back(uint8_t(v)) : put32(value, v);
    value.resize(4, 0);
    t.insert(t.end(), value.begin(), value.end());
  }
  put32(t, 0);  // no next directory
  return t;
}

// --- TGA ----------------------------------------------------------------------------------------------

inline std::vector<uint8_t> TgaHeader(uint32_t type, uint32_t width, uint32_t height, uint32_t depth,
                                      uint32_t descriptor, uint32_t mapType = 0, uint32_t mapFirst = 0,
                                      uint32_t mapLength = 0, uint32_t mapBits = 0, uint32_t idLength = 0) {
  std::vector<uint8_t> h = {uint8_t(idLength), uint8_t(mapType), uint8_t(type)};
  PutLe16(h, mapFirst);
  PutLe16(h, mapLength);
  h.push_back(static_cast<uint8_t>(mapBits));
  PutLe16(h, 0);
  PutLe16(h, 0);
  PutLe16(h, width);
  PutLe16(h, height);
  h.push_back(static_cast<uint8_t>(depth));
  h.push_back(static_cast<uint8_t>(descriptor));
  for (uint32_t i = 0; i < idLength; ++i) h.push_back('i');
  return h;
}

// TGA run-length packets over pixels of `bytes` each: repeats of 2 or more, literals otherwise.
inline std::vector<uint8_t> TgaRle(const std::vector<uint8_t>& pixels, uint32_t bytes) {
  std::vector<uint8_t> out;
  const size_t n = pixels.size() / bytes;
  auto same = [&](size_t a, size_t b) {
    return std::equal(&pixels[a * bytes], &pixels[a * bytes] + bytes, &pixels[b * bytes]);
  };
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && same(i, i + run)) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      out.insert(out.end(), &pixels[i * bytes], &pixels[i * bytes] + bytes);
      i += run;
      continue;
    }
    size_t start = i, count = 0;
    while (i < n && count < 128 && !(i + 1 < n && same(i, i + 1))) ++i, ++count;
    if (count == 0) ++i, ++count;
    out.push_back(static_cast<uint8_t>(count - 1));
    out.insert(out.end(), &pixels[start * bytes], &pixels[(start + count) * bytes]);
  }
  return out;
}

}  // namespace control::image_test
