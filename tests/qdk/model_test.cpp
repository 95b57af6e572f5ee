// Random operations (fixed seeds) on growable arrays, chunks and descriptor lists, each checked byte
// for byte against a plain reference model built from std::vector and std::map.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "qdk/qdk.h"
#include "tests/support/owned_block.h"

using namespace base;
using namespace qdk;
using namespace tests;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies as many bytes as the block's recorded size, so a comparison with the result checks the
// length as well as the contents.
Bytes Of(const void* block) {
  const auto* p = static_cast<const uint8_t*>(block);
  return Bytes(p, p + OwnMemSize(block));
}

void PutLe(Bytes* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Runs 4000 random inserts, deletes and record removals on a block and on a vector side by side,
// and compares the two after each step that is carried out. The seed is fixed, so a failing step
// number can be reproduced.
TEST(Model, GrowableArray) {
  std::mt19937 rng(20240601);
  OwnedBlock block(OwnAllocMem(0));
  Bytes model;
  for (int step = 0; step < 4000; ++step) {
    int op = static_cast<int>(rng() % 10);
    // Above 20000 bytes an insert turns into the delete with the long range (up to 2999 bytes), so
    // the array shrinks again.
    if (model.size() > 20000 && op < 5) op = 5;  // keep the block around a few granules
    auto size = static_cast<int32_t>(model.size());
    if (op < 5) {  // insert, sometimes at a bad position
      int32_t length = static_cast<int32_t>(rng() % (op == 0 ? 3000 : 40));
      // Positions run from -1 to size + 1: -1 appends, size inserts at the end, and only size + 1
      // is invalid.
      int32_t position = static_cast<int32_t>(rng() % (size + 3)) - 1;
      Bytes data(static_cast<size_t>(length));
      for (auto& b : data) b = static_cast<uint8_t>(rng());
      uint32_t status = IDMIndirect(block.Address(), position, data.data(), length);
      bool valid = position >= -1 && position <= size;
      // A zero length succeeds even at the bad position and leaves the data alone, so this case
      // comes before the validity check.
      if (length == 0) {
        EXPECT_EQ(status, 0u);
      } else if (valid) {
        ASSERT_EQ(status, 0u) << step;
        model.insert(model.begin() + (position == -1 ? size : position), data.begin(), data.end());
      } else {
        ASSERT_EQ(status, kErrorInvalidData) << step;
      }
    } else if (op < 9) {  // delete, sometimes out of range
      // Position -1 and length 0 can both be drawn here; unlike an insert, a delete refuses each
      // of them.
      int32_t position = static_cast<int32_t>(rng() % (size + 2)) - 1;
      int32_t length = static_cast<int32_t>(rng() % (op == 5 ? 3000 : 200));
      OwnedBlock removed;
      uint32_t status = DDMIndirect(block.Address(), position, length, removed.Address());
      bool valid = length > 0 && position >= 0 && static_cast<int64_t>(position) + length <= size;
      if (valid) {
        ASSERT_EQ(status, 0u) << step;
        EXPECT_EQ(Of(removed), Bytes(model.begin() + position, model.begin() + position + length));
        model.erase(model.begin() + position, model.begin() + position + length);
      } else {
        ASSERT_EQ(status, kErrorInvalidData) << step;
        EXPECT_EQ(removed.Get(), nullptr);
      }
    } else {  // remove records (4-byte words) holding a value
      // Records are whole 4-byte words, so the step is left out for other sizes; the continue also
      // passes over the checks at the end of the loop.
      if (model.size() % 4 != 0) continue;
      uint32_t value = rng() % 4;
      // The removal returns a block pointer that the owner has to take over, as the checks below
      // read through the owner.
      block.MovedTo(RemoveDataMemItem(block, 4, 0, value));
      Bytes kept;
      for (size_t i = 0; i < model.size(); i += 4) {
        uint32_t word;
        std::memcpy(&word, &model[i], 4);
        if (word != value) kept.insert(kept.end(), model.begin() + i, model.begin() + i + 4);
      }
      model = kept;
    }
    ASSERT_EQ(Of(block), model) << step;
    // At least 16 spare bytes stay behind the data and the capacity is a multiple of 4096: 4080
    // bytes fit into 4096, 4081 need 8192.
    ASSERT_GE(OwnMemCapacity(block), model.size() + 16);
    ASSERT_EQ(OwnMemCapacity(block) % 4096, 0u);
  }
}

// The reference chunk: id -> stored value bytes (length word included for types 2-5; empty for flags).
using Values = std::map<uint32_t, Bytes>;

// Writes the values in id order, which the sorted map supplies, each group of 32 ids behind its
// own mask word. With desc set the record has no tag and starts with its size word.
Bytes Serialize(uint32_t tagOrNone, const Values& values, bool desc) {
  Bytes body;
  uint32_t masks[4] = {};
  for (const auto& [id, v] : values) masks[id / 32] |= 1u << (id % 32);
  int last = 0;
  for (int k = 0; k < 4; ++k) {
    if (masks[k] != 0) last = k;
  }
  // Bit 31 says that another mask follows, so groups before the last get it even when empty: id 33
  // alone gives the masks 0x80000000 and 2.
  for (int k = 0; k < last; ++k) masks[k] |= 0x80000000u;
  Bytes out;
  if (!desc) {
    PutLe(&out, tagOrNone);
    PutLe(&out, 0);
  } else {
    PutLe(&out, 0);
  }
  PutLe(&out, masks[0]);
  for (int k = 0; k <= last; ++k) {
    if (k > 0) PutLe(&out, masks[k]);
    for (const auto& [id, v] : values) {
      if (id / 32 == static_cast<uint32_t>(k)) out.insert(out.end(), v.begin(), v.end());
    }
  }
  // A chunk's size counts its tag and size word, a descriptor's leaves out its own size word; the
  // empty ones therefore say 12 and 4.
  uint32_t size = static_cast<uint32_t>(out.size()) - (desc ? 4 : 0);
  std::memcpy(&out[desc ? 0 : 4], &size, 4);
  return out;
}

// Declared ahead because values and descriptors build each other; the depth passed along ends the
// recursion.
Bytes RandomValue(std::mt19937& rng, uint32_t owner, uint32_t id, uint32_t type, int depth = 0);

// A descriptor of the type with a few random values (an empty one for an unknown type).
Bytes RandomDesc(std::mt19937& rng, uint32_t descType, int depth) {
  Values inner;
  const uint8_t* schema = FindDescSchema(descType);
  // From depth 2 on the descriptor stays empty. Before that three ids are drawn, and unknown or
  // repeated ones leave fewer than three values.
  for (int i = 0; schema != nullptr && depth < 2 && i < 3; ++i) {
    uint32_t innerId = rng() % 32;
    uint32_t innerType = GetSchemaParamType(innerId, schema);
    // Id 31 would collide with the mask bit that announces a further mask.
    if (innerType != kQdkTypeNone && innerId != 31) {
      inner[innerId] = RandomValue(rng, descType, innerId, innerType, depth + 1);
    }
  }
  return Serialize(0, inner, true);
}

// A random value of the property's type: dwords, data, descriptors with a few values, lists.
Bytes RandomValue(std::mt19937& rng, uint32_t owner, uint32_t id, uint32_t type, int depth) {
  Bytes v;
  switch (type) {
    case kQdkTypeDword: PutLe(&v, static_cast<uint32_t>(rng())); return v;
    case kQdkTypeFlag: return v;
    case kQdkTypeData: {
      uint32_t n = rng() % 24;
      PutLe(&v, n);
      for (uint32_t i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(rng()));
      return v;
    }
    case kQdkTypeDesc: return RandomDesc(rng, GetParamDescType(owner, id), depth);
    case kQdkTypeDescList: {
      // Zero to two entries follow the length word, which is filled in last and does not count its
      // own 4 bytes.
      uint32_t entries = rng() % 3;
      Bytes list;
      PutLe(&list, 0);
      for (uint32_t i = 0; i < entries; ++i) {
        Bytes entry = RandomDesc(rng, GetParamDescType(owner, id), depth + 1);
        list.insert(list.end(), entry.begin(), entry.end());
      }
      uint32_t length = static_cast<uint32_t>(list.size() - 4);
      std::memcpy(list.data(), &length, 4);
      return list;
    }
    default:
      PutLe(&v, 0);  // an empty chunk list
      return v;
  }
}

// Ids of a tag's schema.
std::vector<uint32_t> SchemaIds(const uint8_t* schema) {
  std::vector<uint32_t> ids;
  for (const uint8_t* p = schema; p[0] != 0xFF; p += 2) ids.push_back(p[0]);
  return ids;
}

// Checks the chunk in three ways: its exact bytes, the library's own validation, and a lookup of
// ids 0 to 39, which reaches into the second mask group.
void CheckChunk(const void* chunk, uint32_t tag, const Values& model, int step) {
  Bytes expected = Serialize(tag, model, false);
  ASSERT_EQ(Of(chunk), expected) << "step " << step;
  ASSERT_EQ(ValidateQdkObject(chunk, static_cast<uint32_t>(OwnMemSize(chunk))), kSuccess) << step;
  for (uint32_t id = 0; id < 40; ++id) {
    bool present = model.count(id) != 0;
    ASSERT_EQ(QueryTagParamExists(chunk, id) != nullptr, present && id % 32 != 31) << step << " id " << id;
  }
}

// Edits one chunk per tag 1500 times, with a map as the model. The tag is the seed, so each kind
// of chunk gets its own repeatable sequence.
TEST(Model, ChunkEdits) {
  for (uint32_t tag : {kTagTEXT, kTagAPPL, kTagUNIV, kTagSIDE}) {
    std::mt19937 rng(tag);
    const uint8_t* schema = FindTagSchemaByTag(tag);
    std::vector<uint32_t> ids = SchemaIds(schema);
    OwnedBlock chunk;
    ASSERT_EQ(CreateQdkObject(tag, chunk.Address()), kSuccess);
    Values model;
    for (int step = 0; step < 1500; ++step) {
      uint32_t id = ids[rng() % ids.size()];
      uint32_t type = GetSchemaParamType(id, schema);
      int op = static_cast<int>(rng() % 8);
      if (op < 4) {  // insert or replace, checking the old value and the added mask
        Bytes value = RandomValue(rng, tag, id, type);
        OwnedBlock old;
        uint32_t added[4];
        // Dwords are passed by value, other types as a pointer to their stored bytes, including
        // the length word where they have one.
        QdkValue v =
            type == kQdkTypeDword ? QdkValue(LoadLe32(value.data())) : QdkValue(static_cast<const void*>(value.data()));
        ASSERT_EQ(InsertTagParam(chunk.Address(), id, v, old.Address(), added), kSuccess) << step;
        bool had = model.count(id) != 0;
        // The added mask marks only properties that were absent before; a replaced one has its bit
        // clear.
        EXPECT_EQ((added[id / 32] >> (id % 32)) & 1u, had ? 0u : 1u) << step;
        if (had && type != kQdkTypeFlag) {
          ASSERT_NE(old.Get(), nullptr);
          EXPECT_EQ(Of(old), model[id]) << step;
        } else {
          EXPECT_EQ(old.Get(), nullptr) << step;
        }
        model[id] = value;
      } else if (op < 6) {  // remove
        OwnedBlock old;
        // Removing an id that is not there must succeed too, so the model's presence is looked at
        // only for the old value.
        ASSERT_EQ(RemoveTagParam(chunk.Address(), id, old.Address()), kSuccess) << step;
        if (model.count(id) != 0 && type != kQdkTypeFlag) {
          ASSERT_NE(old.Get(), nullptr);
          EXPECT_EQ(Of(old), model[id]);
        }
        model.erase(id);
      } else if (op == 6) {  // remove several by mask
        // Combining two draws sets a bit about once in four; the second word is cut to ids 32 and
        // 33.
        uint32_t mask[4] = {static_cast<uint32_t>(rng() & rng()), static_cast<uint32_t>(rng() & rng() & 0x3u), 0, 0};
        OwnedBlock removed;
        ASSERT_EQ(RemoveTagParams(chunk.Address(), mask, removed.Address()), kSuccess) << step;
        Values gone;
        for (auto it = model.begin(); it != model.end();) {
          if (it->first % 32 != 31 && (mask[it->first / 32] >> (it->first % 32)) & 1u) {
            // Flags are removed like the rest but do not appear in the chunk of removed values.
            if (GetSchemaParamType(it->first, schema) != kQdkTypeFlag) gone[it->first] = it->second;
            it = model.erase(it);
          } else {
            ++it;
          }
        }
        if (removed != nullptr) {
          EXPECT_EQ(Of(removed), Serialize(tag, gone, false)) << step;
        }
      } else {  // copy every value of another chunk
        OwnedBlock source;
        CreateQdkObject(tag, source.Address());
        Values sourceModel;
        for (int i = 0; i < 3; ++i) {
          uint32_t sid = ids[rng() % ids.size()];
          uint32_t stype = GetSchemaParamType(sid, schema);
          Bytes value = RandomValue(rng, tag, sid, stype);
          QdkValue v = stype == kQdkTypeDword ? QdkValue(LoadLe32(value.data()))
                                              : QdkValue(static_cast<const void*>(value.data()));
          ASSERT_EQ(InsertTagParam(source.Address(), sid, v), kSuccess);
          sourceModel[sid] = value;
        }
        uint32_t added[4] = {};
        ASSERT_EQ(InsertTagParams(chunk.Address(), source, nullptr, added), kSuccess) << step;
        for (const auto& [sid, value] : sourceModel) {
          // Copying from another chunk passes over flags, so the model must not gain them either.
          if (GetSchemaParamType(sid, schema) != kQdkTypeFlag) model[sid] = value;
        }
      }
      CheckChunk(chunk, tag, model, step);
      // An ASSERT inside CheckChunk only leaves that function; without this test the loop would go
      // on with a chunk that differs from its model.
      if (HasFatalFailure()) break;
    }
  }
}

// Edits the three entries of a descriptor list in place. Each starts as 8 bytes, a size word of 4
// and an empty mask, so the first length word is 24.
TEST(Model, DescriptorListEdits) {
  std::mt19937 rng(77);
  std::vector<Values> model(3);
  Bytes list;
  PutLe(&list, 0);
  for (size_t i = 0; i < model.size(); ++i) {
    Bytes e = Serialize(0, {}, true);
    list.insert(list.end(), e.begin(), e.end());
  }
  uint32_t length = static_cast<uint32_t>(list.size() - 4);
  std::memcpy(list.data(), &length, 4);
  OwnedBlock block(OwnAllocMem(static_cast<uint32_t>(list.size())));
  std::memcpy(block, list.data(), list.size());
  const uint8_t* schema = FindDescSchema(kDescPageEntry);
  for (int step = 0; step < 800; ++step) {
    auto index = static_cast<uint32_t>(rng() % 4);  // 3 is beyond the list
    uint32_t id = rng() % 8;
    uint32_t type = GetSchemaParamType(id, schema);
    if (rng() % 3 != 0) {
      Bytes value = RandomValue(rng, kDescPageEntry, id, type);
      QdkValue v =
          type == kQdkTypeDword ? QdkValue(LoadLe32(value.data())) : QdkValue(static_cast<const void*>(value.data()));
      StatusCode status = InsertDescListParam(block.Address(), index, id, kDescPageEntry, v);
      // Index 3 must fail on insertion. For removal the status is not compared, but the byte
      // comparison below still demands an unchanged list.
      if (index >= model.size()) {
        ASSERT_EQ(status, kFail);
      } else {
        ASSERT_EQ(status, kSuccess) << step;
        model[index][id] = value;
      }
    } else {
      StatusCode status = RemoveDescListParam(block.Address(), index, id, kDescPageEntry);
      if (index < model.size()) {
        ASSERT_EQ(status, kSuccess) << step;
        model[index].erase(id);
      }
    }
    // Rebuilds the whole list from the model, so a wrong outer length or a damaged neighbouring
    // entry shows up as well.
    Bytes expected;
    PutLe(&expected, 0);
    for (const Values& entry : model) {
      Bytes e = Serialize(0, entry, true);
      expected.insert(expected.end(), e.begin(), e.end());
    }
    uint32_t total = static_cast<uint32_t>(expected.size() - 4);
    std::memcpy(expected.data(), &total, 4);
    ASSERT_EQ(Of(block), expected) << step;
    ASSERT_EQ(CountDescList(block), 3);
  }
}

}  // namespace
