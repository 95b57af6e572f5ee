/*
 * Checks a chunk held in memory and prints it as an indented tree. DumpQdk rejects input that is
 * short, has an unknown tag or fails validation, and only then calls DumpChunk, because the
 * printing functions follow lengths and offsets found in the bytes without bounds checks of their
 * own. DumpChunk hands each present property to DumpValue, which goes down through DumpDesc for
 * descriptors and back into DumpChunk for chunk lists. They append to one string and pass the
 * nesting depth along.
 */
#include "tools/qdkdump/qdk_dump.h"

#include <cstdio>

#include "qdk/qdk.h"

namespace tools {

namespace {

constexpr uint32_t kBlobPreview = 16;  // bytes of raw data shown

std::string Hex32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

// The lowest byte comes first, as in the file: 0x4C505041 prints as APPL. Bytes from 0x80 up
// become '?' whether char is signed or not.
std::string TagText(uint32_t tag) {
  std::string t;
  for (int i = 0; i < 4; ++i) {
    auto c = static_cast<char>(tag >> (8 * i));
    t += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return t;
}

// Works by count, not by terminator, so a zero byte inside the range is shown as \x00 and does not
// end the text.
std::string Quote(const uint8_t* p, uint32_t n) {
  std::string s = "\"";
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c == '\n') {
      s += "\\n";
    } else if (c == '\r') {
      s += "\\r";
    } else if (c == '\t') {
      s += "\\t";
    } else if (c < 0x20 || c >= 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      s += esc;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + "\"";
}

// Texts: zero-terminated, printable; several zeros make a list.
std::string DataText(const uint8_t* value) {
  // A value starts with its 32-bit little-endian length, and the bytes counted by it follow.
  uint32_t n = base::LoadLe32(value);
  const uint8_t* p = value + 4;
  // The n > 0 test keeps p[n - 1] from reading before the data. Bytes from 0x7F up still pass as
  // text and are escaped by Quote.
  bool text = n > 0 && p[n - 1] == 0;
  uint32_t zeros = 0;
  for (uint32_t i = 0; text && i < n; ++i) {
    if (p[i] == 0) {
      ++zeros;
    } else if (p[i] < 0x20 && p[i] != '\n' && p[i] != '\r' && p[i] != '\t') {
      text = false;
    }
  }
  std::string out = std::string("data ") + std::to_string(n) + " bytes";
  // The last byte is known to be zero, so a single zero is the terminator: 48 69 00 prints as text
  // "Hi".
  if (text && zeros == 1) {
    out = "text ";
    out += Quote(p, n - 1);
    return out;
  }
  if (text) {
    out = "text list";
    uint32_t start = 0;
    // Each zero closes an item, and the final zero closes the last one, so nothing is left over
    // after the loop. 61 00 62 00 gives "a" "b"; 61 00 00 gives "a" and an empty item.
    for (uint32_t i = 0; i < n; ++i) {
      if (p[i] == 0) {
        out += std::string(" ") + Quote(p + start, i - start);
        start = i + 1;
      }
    }
    return out;
  }
  if (n > 0) {
    out += ":";
    for (uint32_t i = 0; i < n && i < kBlobPreview; ++i) {
      char b[4];
      std::snprintf(b, sizeof b, " %02X", p[i]);
      out += b;
    }
    if (n > kBlobPreview) out += " ...";
  }
  return out;
}

void DumpChunk(const uint8_t* chunk, uint64_t offset, int depth, std::string* out);

void Indent(int depth, std::string* out) { out->append(static_cast<size_t>(depth) * 2, ' '); }

// What stays the same for the properties of one record. The owner selects the descriptor type of a
// nested value, and base with record turns a pointer inside the record into a file offset.
struct ValueContext {
  uint32_t owner;  // tag word or descriptor type
  int depth;
  std::string* out;
  uint64_t base;  // file offset of the record, or ~0 when not known
  const uint8_t* record;
};

void DumpDesc(const uint8_t* desc, uint32_t descType, int depth, std::string* out);

void DumpValue(uint32_t id, uint32_t type, const uint8_t* value, const ValueContext& c) {
  Indent(c.depth, c.out);
  *c.out += std::to_string(id) + ": ";
  uint32_t nested = qdk::GetParamDescType(c.owner, id);
  char typeText[16];
  std::snprintf(typeText, sizeof typeText, "0x%X", nested);
  switch (type) {
    case qdk::kQdkTypeDword: {
      // The decimal form is signed: 0xFFFFFFFF prints as -1 (0xFFFFFFFF).
      uint32_t v = base::LoadLe32(value);
      *c.out += std::string("dword ") + std::to_string(static_cast<int32_t>(v)) + std::string(" (") + Hex32(v) + ")\n";
      break;
    }
    case qdk::kQdkTypeFlag: *c.out += "flag\n"; break;
    case qdk::kQdkTypeData: *c.out += DataText(value) + "\n"; break;
    case qdk::kQdkTypeDesc:
      if (nested == 0) {
        *c.out += std::string("descriptor of unknown type, ") + DataText(value) + "\n";
      } else {
        *c.out += std::string("descriptor ") + typeText + std::string(", ") + std::to_string(base::LoadLe32(value)) +
                  " bytes\n";
        DumpDesc(value, nested, c.depth + 1, c.out);
      }
      break;
    case qdk::kQdkTypeDescList: {
      int32_t count = qdk::CountDescList(value);
      *c.out += std::string("descriptor list of ") + (nested == 0 ? std::string("unknown type") : typeText) + ", " +
                std::to_string(count) + std::string(" entries, ") + std::to_string(base::LoadLe32(value)) + " bytes\n";
      for (int32_t i = 0; i < count; ++i) {
        // The offset counts from the start of the list value, not from the first entry. The entry
        // found there begins with its own length, so its size can be printed even when its type is
        // unknown.
        const uint8_t* entry = value + qdk::QueryDescListOffset(value, static_cast<uint32_t>(i));
        Indent(c.depth + 1, c.out);
        *c.out += std::string("[") + std::to_string(i) + std::string("] ") + std::to_string(base::LoadLe32(entry)) +
                  " bytes\n";
        if (nested != 0) DumpDesc(entry, nested, c.depth + 2, c.out);
      }
      break;
    }
    case qdk::kQdkTypeChunkList: {
      struct Walk {
        const ValueContext* c;
        const uint8_t* list;
      } walk{&c, value};
      uint32_t bytes = base::LoadLe32(value);
      // This first pass only obtains the count, which has to be printed before the chunks
      // themselves.
      int32_t count = qdk::ProcessTagList(
          value, [](uint8_t*, int32_t, void*) -> int32_t { return 1; }, nullptr);
      *c.out += std::string("chunk list, ") + std::to_string(count) + std::string(" chunks, ") + std::to_string(bytes) +
                " bytes\n";
      qdk::ProcessTagList(
          value,
          [](uint8_t* chunk, int32_t index, void* user) -> int32_t {
            auto* w = static_cast<Walk*>(user);
            // A chunk 40 bytes into a record at offset 100 is at 140. The unknown mark ~0 is
            // passed on unchanged, since adding to it would wrap round to a small, plausible
            // offset.
            uint64_t at = w->c->base == ~0ull ? ~0ull : w->c->base + static_cast<uint64_t>(chunk - w->c->record);
            Indent(w->c->depth + 1, w->c->out);
            w->c->out->append("[").append(std::to_string(index)).append("] ");
            DumpChunk(chunk, at, w->c->depth + 1, w->c->out);
            return 1;
          },
          &walk);
      break;
    }
    default: *c.out += "unknown type\n"; break;
  }
}

// The type comes from the caller, because the schema is chosen by descType and not by the
// descriptor's bytes. The base is set to ~0, so chunks nested below a descriptor print without an
// offset.
void DumpDesc(const uint8_t* desc, uint32_t descType, int depth, std::string* out) {
  struct Walk {
    ValueContext c;
    const uint8_t* schema;
  } walk{{descType, depth, out, ~0ull, desc}, qdk::FindDescSchema(descType)};
  qdk::ProcessDescBits(
      desc, descType,
      [](uint8_t* value, uint32_t id, void* user) -> int32_t {
        auto* w = static_cast<Walk*>(user);
        DumpValue(id, qdk::GetSchemaParamType(id, w->schema), value, w->c);
        return 1;
      },
      &walk);
}

// The header line is not indented here: the caller has already written the indent and any "[0] "
// prefix. Properties go one level deeper.
void DumpChunk(const uint8_t* chunk, uint64_t offset, int depth, std::string* out) {
  uint32_t tag = qdk::QdkTagOf(chunk);
  *out += TagText(tag) + std::string(" size ") + std::to_string(qdk::QdkSizeOf(chunk));
  if (offset != ~0ull) *out += std::string(" at ") + std::to_string(offset);
  *out += "\n";
  const uint8_t* schema = qdk::FindTagSchemaByTag(tag);
  ValueContext c{tag, depth + 1, out, offset, chunk};
  // Going through the ids in rising order fixes the order of the output. Ids such as 31 and 63 are
  // passed over, and an id to which the schema gives no type is left out without a message.
  for (uint32_t id = 0; id <= qdk::kQdkMaxId; ++id) {
    if (id % 32 == 31) continue;
    uint32_t type = qdk::GetSchemaParamType(id, schema);
    if (type == qdk::kQdkTypeNone) continue;
    const uint8_t* value = qdk::QueryTagParamExists(chunk, id);
    if (value != nullptr) DumpValue(id, type, value, c);
  }
}

}  // namespace

// out must not be null; it is cleared first, so earlier content is lost. On failure it holds only
// the reason, never part of a tree.
base::StatusCode DumpQdk(const void* bytes, uint64_t size, std::string* out) {
  out->clear();
  // Comes first because the tag and size read below lie in the header.
  if (bytes == nullptr || size < qdk::kQdkHeaderSize) {
    *out = std::string("too short for a chunk header (") + std::to_string(size) + " bytes)";
    return base::kFail;
  }
  uint32_t tag = qdk::QdkTagOf(bytes);
  if (qdk::FindTagSchemaByTag(tag) == nullptr) {
    *out = std::string("unknown chunk tag ") + Quote(static_cast<const uint8_t*>(bytes), 4);
    return base::kFail;
  }
  uint32_t chunkSize = qdk::QdkSizeOf(bytes);
  // A chunk shorter than the buffer is accepted: 80 bytes in a buffer of 100 are dumped, and the
  // last line reports 20 bytes following.
  if (chunkSize < qdk::kQdkHeaderSize || chunkSize > size) {
    *out = std::string("chunk size ") + std::to_string(chunkSize) + std::string(" does not fit the ") +
           std::to_string(size) + " bytes present";
    return base::kFail;
  }
  if (qdk::ValidateQdkObject(bytes, size) != base::kSuccess) {
    *out = std::string("damaged ") + TagText(tag) + " chunk: a value, mask or nested record does not fit its length";
    return base::kFail;
  }
  // The outermost chunk starts at offset 0, so nested offsets count from the start of the buffer.
  DumpChunk(static_cast<const uint8_t*>(bytes), 0, 0, out);
  if (chunkSize < size) *out += std::to_string(size - chunkSize) + " bytes follow the chunk\n";
  return base::kSuccess;
}

}  // namespace tools
