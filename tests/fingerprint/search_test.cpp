// Search against the plain reference of search_util.h: the tiled kernels, the tiled vector block,
// the sort by keys and the selection of the best results must give exactly its list, equal distances
// in the same order. Also the tiled kernels against the one-vector kernels on random vectors, and the
// vector block through save, load and removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fingerprint/classifier.h"
#include "fingerprint/image_pipeline.h"
#include "tests/fingerprint/fp_test_util.h"
#include "tests/fingerprint/search_util.h"

using namespace fingerprint;

namespace {

using fptest::Bytes;

struct Db : CClassifierDatabase {
  explicit Db(const std::vector<SFeatureGroupConfig>& configs = getDefaultFeatureGroups())
      : CClassifierDatabase(kDatabaseHeader) {
    init(configs, 0);
  }
};

Bytes Save(CClassifierDatabase& db) {
  std::ostringstream out;
  db.save(out);
  return fptest::FromString(out.str());
}

void Load(CClassifierDatabase& db, const Bytes& bytes) {
  std::istringstream in(fptest::AsString(bytes));
  db.load(in);
}

// n fingerprints with identifiers 1000 + i; every fifth is a copy of an earlier one, so that equal
// distances occur (a query equal to a copied one meets several exact zeros).
std::vector<CAudioSignMulti> Fill(CClassifierDatabase& db, unsigned n, unsigned seed) {
  std::vector<CAudioSignMulti> signs;
  for (unsigned i = 0; i < n; ++i) {
    signs.push_back(i % 5 == 4 ? signs[i / 2] : fptest::RandomFingerprint(seed + i));
    db.addSignature(signs.back(), 1000 + i, 0, int(i));
  }
  return signs;
}

void ExpectSame(const std::vector<SClassifyResult>& got, const std::vector<SClassifyResult>& want,
                const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].id, want[i].id) << what << " at " << i;
    EXPECT_EQ(std::memcmp(&got[i].distance, &want[i].distance, 4), 0) << what << " at " << i;
  }
}

std::vector<SClassifyResult> Prefix(const std::vector<SClassifyResult>& all, size_t n) {
  return std::vector<SClassifyResult>(all.begin(), all.begin() + std::min(n, all.size()));
}

TEST(Search, TiledKernelsEqualTheOneVectorKernels) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  const uint32_t length = 77;
  std::vector<float> tile(size_t(length) * kEntryTile), query(length);
  std::vector<double> queryValues(length);
  std::vector<std::vector<float>> rows(kEntryTile, std::vector<float>(length));
  for (int round = 0; round < 20; ++round) {
    for (uint32_t k = 0; k < length; ++k) {
      query[k] = u(random) * (round % 3 == 0 ? 1e6f : 1.0f);
      queryValues[k] = query[k];
      for (uint32_t l = 0; l < kEntryTile; ++l) {
        // Some lanes equal the query, some differ by one value, one holds an infinity.
        float v = l == 0 ? query[k] : l == 1 && k != 5 ? query[k] : u(random);
        if (l == 7 && k == 9 && round % 4 == 1) v = std::numeric_limits<float>::infinity();
        rows[l][k] = v;
        tile[size_t(k) * kEntryTile + l] = v;
      }
    }
    for (int kind : {0, 2}) {
      TileKernel tiled = GetTileKernel(kind);
      ASSERT_NE(tiled, nullptr);
      // Ranges with and without whole groups of four blocks, with tails, from the start and inside.
      for (uint32_t from : {0u, 3u, 16u})
        for (uint32_t to : {from + 1, from + 4, from + 36, from + 61, length})
          for (uint32_t block : {1u, 4u, 6u, 16u, 17u}) {
            if (to > length || to <= from) continue;
            double out[kEntryTile];
            tiled(tile.data(), queryValues.data(), from, to, block, out);
            for (uint32_t l = 0; l < kEntryTile; ++l) {
              double plain = GetDistanceKernel(kind)(BaseVector<float>(rows[l].data(), length),
                                                     BaseVector<float>(query.data(), length), from, to, int(block),
                                                     BaseVector<float>());
              EXPECT_EQ(std::memcmp(&out[l], &plain, sizeof plain), 0)
                  << "kind " << kind << " from " << from << " to " << to << " block " << block << " lane " << l;
            }
          }
    }
  }
  for (int kind : {1, 3, 4, 5, 6}) EXPECT_EQ(GetTileKernel(kind), nullptr) << kind;
}

TEST(Search, ResultsEqualThePlainSearch) {
  const auto configs = getDefaultFeatureGroups();
  Db db;
  // 61 entries: the last tile is partly used.
  std::vector<CAudioSignMulti> signs = Fill(db, 61, 100);
  const CAudioSignMulti queries[] = {signs[2], signs[4], fptest::RandomFingerprint(7)};
  for (const CAudioSignMulti& query : queries)
    for (int mode : {0, 1, 2, 3, 4, 7, -1}) {
      const std::string what = "mode " + std::to_string(mode);
      ExpectSame(db.classifyFloat(query, mode), fptest::PlainSearch(db, configs, query, mode), what);
    }
  // Removals move the last entry's values into the removed one's lane.
  for (unsigned id : {1000u, 1030u, 1060u, 1059u}) db.remove(id, 0);
  ASSERT_EQ(db.getCount(), 57u);
  ExpectSame(db.classifyFloat(signs[2], 1), fptest::PlainSearch(db, configs, signs[2], 1), "after removals");
  // Emptied tile by tile down to a single entry.
  while (db.getCount() > 1) db.remove(uint32_t(db.getGroups()[0].getEntries().back().id), 0);
  ExpectSame(db.classifyFloat(signs[2], 0), fptest::PlainSearch(db, configs, signs[2], 0), "one entry");
}

TEST(Search, KernelsWithoutATiledFormGoEntryByEntry) {
  // The default groups with their ranges measured by the logarithm-ratio, block-wise squared and
  // root-mean-square kernels.
  auto configs = getDefaultFeatureGroups();
  const int kinds[] = {1, 3, 4};
  for (SFeatureGroupConfig& c : configs)
    for (size_t r = 0; r < c.kind.size(); ++r) c.kind[r] = kinds[r % 3];
  Db db(configs);
  std::vector<CAudioSignMulti> signs = Fill(db, 19, 300);
  for (int mode : {0, 1, 2, 3, 4}) {
    const std::string what = "mode " + std::to_string(mode);
    ExpectSame(db.classifyFloat(signs[3], mode), fptest::PlainSearch(db, configs, signs[3], mode), what);
  }
}

TEST(Search, TheBestResultsAreTheFirstOfTheWholeList) {
  Db db;
  std::vector<CAudioSignMulti> signs = Fill(db, 203, 500);
  // A stored query meets equal distances (its copies); a new one most likely none.
  const CAudioSignMulti queries[] = {signs[8], signs[10], fptest::RandomFingerprint(9)};
  for (const CAudioSignMulti& query : queries) {
    const std::vector<SClassifyResult> all = db.classifyFloat(query, 1);
    for (unsigned best : {1u, 2u, 3u, 10u, 50u, 51u, 120u, 203u, 500u})
      ExpectSame(db.classifyBest(query, 1, best), Prefix(all, best), "best " + std::to_string(best));
    ExpectSame(db.classifyBest(query, 1, 0), all, "best 0 (all)");
    // Mode 0 answers the results within the match distance, whatever the limit.
    const std::vector<SClassifyResult> range0 = db.classifyFloat(query, 0);
    const unsigned within = CClassifierDatabase::countWithin(range0);
    for (unsigned best : {0u, 1u, 5u})
      ExpectSame(db.classifyBest(query, 0, best), Prefix(range0, within), "mode 0, best " + std::to_string(best));
  }
  // Weights that put many results within the match distance.
  db.setGroupWeight(0, 1.0f);
  db.setGroupWeight(1, 1.0f);
  const std::vector<SClassifyResult> range0 = db.classifyFloat(fptest::RandomFingerprint(9), 0);
  const unsigned within = CClassifierDatabase::countWithin(range0);
  EXPECT_GT(within, 10u);
  ExpectSame(db.classifyBest(fptest::RandomFingerprint(9), 0, 3), Prefix(range0, within), "mode 0, light weights");
}

TEST(Search, NaNAndEqualDistancesKeepTheirOrder) {
  const auto configs = getDefaultFeatureGroups();
  Db db;
  std::vector<CAudioSignMulti> signs = Fill(db, 40, 700);
  Bytes stream = Save(db);
  // Entries 0, 9 and 21 of the edge group get a NaN as their first value.
  const size_t value0 = 13 + 9 + 7 + 9 + 2 * 27 + 9 + 27 + 49 + 5;
  const size_t entrySize = 49 + 9 * 192;
  for (size_t e : {0u, 9u, 21u}) {
    size_t at = value0 + e * entrySize;
    ASSERT_EQ(stream[at - 5], '3');
    stream[at] = 0x7F, stream[at + 1] = 0xC0, stream[at + 2] = 0, stream[at + 3] = 0;
  }
  Db loaded;
  Load(loaded, stream);
  for (int mode : {0, 1}) {
    const std::vector<SClassifyResult> want = fptest::PlainSearch(loaded, configs, signs[4], mode);
    ExpectSame(loaded.classifyFloat(signs[4], mode), want, "mode " + std::to_string(mode));
    EXPECT_TRUE(std::isnan(want.back().distance));
    const size_t best = mode == 0 ? CClassifierDatabase::countWithin(want) : 5;
    ExpectSame(loaded.classifyBest(signs[4], mode, 5), Prefix(want, best), "best 5");
  }
}

TEST(Search, SaveAndLoadRoundTripTheVectorBlock) {
  Db db;
  std::vector<CAudioSignMulti> signs = Fill(db, 29, 900);
  db.remove(1003, 0);
  db.remove(1028, 0);
  const Bytes stream = Save(db);
  // Every stored vector is the one makeVector makes of its fingerprint.
  for (const CFeatureGroup& group : db.getGroups())
    for (size_t i = 0; i < group.getEntryCount(); ++i) {
      HeapMatrix<float> made;
      group.makeVector(signs[size_t(group.getEntries()[i].id - 1000)], made);
      const HeapMatrix<float> stored = group.getVector(i);
      ASSERT_EQ(stored.getColumns(), made.getColumns());
      EXPECT_EQ(std::memcmp(stored.getData(), made.getData(), made.getColumns() * 4), 0) << group.getName() << i;
    }
  // Loaded with the weights put back as they were, the database saves the very same bytes.
  Db loaded;
  Load(loaded, stream);
  loaded.setGroupWeight(0, 50.0f);
  loaded.setGroupWeight(1, 50.0f);
  EXPECT_EQ(Save(loaded), stream);
  // And it searches alike (the weights are the same again).
  ExpectSame(loaded.classifyFloat(signs[6], 1), db.classifyFloat(signs[6], 1), "loaded");
  // Entries added after the load continue the block.
  db.addSignature(signs[3], 1003, 0, 3);
  loaded.addSignature(signs[3], 1003, 0, 3);
  EXPECT_EQ(Save(loaded), Save(db));
}

}  // namespace
