// Feature groups, means, kernels and the classifier database with its stored stream.
#include "fingerprint/classifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "fingerprint/image_pipeline.h"
#include "tests/fingerprint/fp_test_util.h"
#include "tests/fingerprint/search_util.h"

using namespace fingerprint;

namespace {

using fptest::Bytes;

// A fingerprint whose cells hold pseudo-random histograms (each cell sums to 1).
CAudioSignMulti MakeSign(unsigned seed, SFeatureRecord* recordOut = nullptr) {
  // Tests rely on equal seeds giving equal fingerprints: NaNDistancesSortLast stores MakeSign(2)
  // and later queries with a second MakeSign(2).
  return fptest::RandomFingerprint(seed, recordOut);
}

// Builds from a given record, so a test can alter single bins and work out the exact distance that
// must follow.
CAudioSignMulti MakeSign(const SFeatureRecord& r) {
  CFingerprintBuilder builder;
  return *builder.build(r);
}

// A database with the default groups.
struct TestDb : CClassifierDatabase {
  // Without init the database has no groups, and getCount, addSignature and classifyFloat throw,
  // as the `bare` database further down shows.
  TestDb() : CClassifierDatabase(kDatabaseHeader) { init(getDefaultFeatureGroups(), 16); }
};

// Returns the text of a thrown std::string. Exceptions of other types pass through and fail the
// test, and a normal return gives a text that matches none of the expected messages.
std::string Error(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::string& text) {
    return text;
  }
  return "(no error)";
}

Bytes Save(CClassifierDatabase& db) {
  std::ostringstream out;
  db.save(out);
  return fptest::FromString(out.str());
}

TEST(FeatureGroups, DefaultConfigurations) {
  auto groups = getDefaultFeatureGroups();
  ASSERT_EQ(groups.size(), 4u);
  const char* names[4] = {"GRY_EDG", "HUE_HST", "SAT_HST", "VAL_HST"};
  const char* features[4] = {"EDG", "HUE", "SAT", "VAL"};
  const int lengths[4] = {192, 256, 64, 64};
  uint32_t total = 0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(groups[size_t(i)].name, names[i]);
    EXPECT_EQ(groups[size_t(i)].featureName, features[i]);
    EXPECT_EQ(groups[size_t(i)].params[kParamLength], lengths[i]);
    EXPECT_EQ(groups[size_t(i)].params[kParamReserved0], 1);
    EXPECT_EQ(groups[size_t(i)].weights.getSize(), uint32_t(lengths[i]));
    EXPECT_EQ(groups[size_t(i)].from.size(), 5u);
    total += groups[size_t(i)].weights.getSize();
    // Zero is ruled out because the edge vector is divided by its weights.
    for (uint32_t p = 0; p < groups[size_t(i)].weights.getSize(); ++p) EXPECT_GT(groups[size_t(i)].weights[p], 0.0f);
  }
  EXPECT_EQ(total, 576u);
  // The samples sit at the ends of the repeated rows: 5 is the last place of the first row of six,
  // 96 starts the second half, and 113 = 96 + 17 is again a last place, since 17 % 6 = 5.
  EXPECT_FLOAT_EQ(groups[0].weights[5], 0.35802f);
  EXPECT_FLOAT_EQ(groups[0].weights[96], 0.062817f);
  EXPECT_FLOAT_EQ(groups[0].weights[113], 0.225103f);
  EXPECT_FLOAT_EQ(groups[1].weights[3], 0.124445f);
  EXPECT_FLOAT_EQ(groups[3].weights[0], 0.291232f);
  CFeatureGroup group;
  group.configure(groups[0], 0);
  // A group on its own starts at 0.5. Inside a database the settings decide instead, and the same
  // group gets 0.1 there.
  EXPECT_FLOAT_EQ(group.getEffectiveWeight(), 0.5f);
  EXPECT_EQ(group.getVectorLength(), 192u);
}

TEST(FeatureGroups, EveryWeightRepeatsTheRowOfItsBlockWithinTheStatedRange) {
  // No position may weigh 1.0 (far above every known weight): the edge vector is divided by the
  // table, so such a block would outweigh all the others in the edge distance.
  struct Expected {
    // Positions from `first` up to but not including `end` repeat `row` every `period` places. In
    // the second edge block, position 100 takes row[(100 - 96) % 6] = row[4], which is 0.104296.
    uint32_t first, end, period;
    std::vector<float> row;
    float low, high;
  };
  const std::vector<Expected> groups[4] = {
      {{0, 96, 6, {0.078622f, 0.267349f, 0.02342f, 0.024369f, 0.146997f, 0.35802f}, 0.014598f, 0.35802f},
       {96, 192, 6, {0.062817f, 0.211236f, 0.014598f, 0.017564f, 0.104296f, 0.225103f}, 0.014598f, 0.35802f}},
      {{0, 256, 4, {0.258197f, 0.218586f, 0.15072f, 0.124445f}, 0.017744f, 0.31922f}},
      {{0, 64, 4, {0.3612f, 0.250233f, 0.18909f, 0.197098f}, 0.127551f, 0.3612f}},
      {{0, 64, 4, {0.291232f, 0.168583f, 0.230062f, 0.373516f}, 0.134941f, 0.377482f}},
  };
  auto configs = getDefaultFeatureGroups();
  for (int g = 0; g < 4; ++g) {
    const HeapVector<float>& w = configs[size_t(g)].weights;
    for (const Expected& e : groups[g]) {
      ASSERT_LE(e.end, w.getSize());
      for (uint32_t p = e.first; p < e.end; ++p) {
        EXPECT_FLOAT_EQ(w[p], e.row[(p - e.first) % e.period]) << configs[size_t(g)].name << " position " << p;
        // The range is checked apart from the row, so a row that is edited here together with the
        // table must still stay inside the limits.
        EXPECT_GE(w[p], e.low) << configs[size_t(g)].name << " position " << p;
        EXPECT_LE(w[p], e.high) << configs[size_t(g)].name << " position " << p;
      }
    }
  }
}

TEST(FeatureGroups, EdgeFullVectorIsDividedByItsWeights) {
  SFeatureRecord r;
  CAudioSignMulti sign = MakeSign(3, &r);
  auto configs = getDefaultFeatureGroups();
  CFeatureGroup edg;
  edg.configure(configs[0], 0);
  HeapMatrix<float> m;
  edg.makeVector(sign, m);
  ASSERT_EQ(m.getColumns(), 192u);
  // The first 96 positions are the 16 cells of 6 bins in their stored order, each divided by the
  // weight at the same position.
  for (int p = 0; p < 96; ++p) EXPECT_FLOAT_EQ(m.at(0, uint32_t(p)), r.edge[p] / configs[0].weights[uint32_t(p)]);
  // The global mean averages each of the 6 bins over the 16 cells.
  float global[6] = {};
  for (int s = 0; s < 16; ++s)
    for (int k = 0; k < 6; ++k) global[k] += r.edge[s * 6 + k] / 16.0f;
  for (int copy = 0; copy < 3; ++copy)
    for (int k = 0; k < 6; ++k) {
      // The mean is laid down three times in a row from position 96, and each copy is divided by
      // the weights of its own positions. Copy 2, bin 5 lands on 96 + 12 + 5 = 113.
      uint32_t p = uint32_t(96 + copy * 6 + k);
      EXPECT_NEAR(m.at(0, p), global[k] / configs[0].weights[p], 1e-5);
    }
  // HUE is not divided: cells, the global mean, column and row means.
  CFeatureGroup hue;
  hue.configure(configs[1], 0);
  hue.makeVector(sign, m);
  ASSERT_EQ(m.getColumns(), 256u);
  // With 16 bins to a cell, position 17 is bin 1 of cell 1.
  EXPECT_FLOAT_EQ(m.at(0, 17), r.hue[17]);
  // The 9 hue cells form a grid of 3 by 3, so column 0 holds cells 0, 3 and 6. The cells fill 9 *
  // 16 = 144 positions and the global mean the next 16, which puts the first column mean at 160.
  float column0 = (r.hue[0] + r.hue[3 * 16] + r.hue[6 * 16]) / 3.0f;
  EXPECT_NEAR(m.at(0, 144 + 16), column0, 1e-6);
  // Too little room for the pooled blocks.
  configs[1].params[kParamBlocks] = 6;
  // 240 is one block of 16 short of the 256 positions that the cells and all their means take up.
  configs[1].params[kParamLength] = 240;
  CFeatureGroup small;
  small.configure(configs[1], 0);
  EXPECT_EQ(Error([&] { small.makeVector(sign, m); }), "MakeMeans not enough space");
}

TEST(FeatureGroups, Kernels) {
  float a[8] = {1, 2, 3, 4, 0, 0, 0, 0}, b[8] = {1, 2, 3, 5, 0, 0, 0, 0}, w[8] = {2, 2, 2, 2, 2, 2, 2, 2};
  BaseVector<float> va(a, 8), vb(b, 8), vw(w, 8), shortVector(a, 4);
  // Only position 3 differs, by 1. Spread over four positions that is 1 / 4 = 0.25, and with a
  // weight of 2 it becomes 0.5.
  EXPECT_DOUBLE_EQ(GetDistanceKernel(2)(va, vb, 0, 4, 4, vw), 0.25);
  EXPECT_DOUBLE_EQ(GetDistanceKernel(4)(va, vb, 0, 4, 4, vw), 0.5);
  EXPECT_DOUBLE_EQ(GetDistanceKernel(0)(va, vb, 0, 4, 4, vw), 0.25);  // only the last running sum differs
  EXPECT_DOUBLE_EQ(GetDistanceKernel(3)(va, vb, 0, 4, 4, vw), (0.25 * 0.25) / 1);
  EXPECT_DOUBLE_EQ(GetDistanceKernel(5)(va, vb, 0, 4, 4, vw), 0.5);
  // Every kernel refuses vectors of different lengths and ranges outside them.
  for (int kind = 0; kind < kKernelKinds; ++kind) {
    EXPECT_EQ(GetDistanceKernel(kind)(va, shortVector, 0, 4, 4, vw), -1.0) << kind;
    EXPECT_EQ(GetDistanceKernel(kind)(va, vb, 0, 9, 4, vw), -1.0) << kind;
    // A range that starts where it ends is refused as well, although both ends lie inside the
    // vectors. No kernel returns 0 for it.
    EXPECT_EQ(GetDistanceKernel(kind)(va, vb, 4, 4, 4, vw), -1.0) << kind;
  }
  // An unknown kind gives a null pointer, so a caller must check the kind or the result before
  // calling.
  EXPECT_EQ(GetDistanceKernel(6), nullptr);
  // The logarithm ratio never divides by ln 1 or ln 0.
  float ones[4] = {1, 1, 0, 0.5f}, q[4] = {0.5f, 2, 1, 0.25f};
  double d = GetDistanceKernel(1)(BaseVector<float>(ones, 4), BaseVector<float>(q, 4), 0, 4, 4, vw);
  EXPECT_TRUE(std::isfinite(d));
  // Only position 3 adds to the sum: the difference 0.25 times ln 0.25 / ln 0.5 = 2, divided by
  // four positions, gives 0.125. The places holding 1 or 0 in the first vector add nothing.
  EXPECT_NEAR(d, 0.25 * (std::log(0.25) / std::log(0.5)) / 4, 1e-12);
}

TEST(FeatureGroups, OneHueCellChangedGivesItsCumulativeDifference) {
  SFeatureRecord r;
  CAudioSignMulti stored = MakeSign(5, &r);
  SFeatureRecord changed = r;
  // Move the mass of cell 4 from bin 0 into bin 15.
  changed.hue[4 * 16 + 15] += changed.hue[4 * 16 + 0];
  // Cleared only after its mass was added to bin 15. The cell still sums to 1, so the running sums
  // agree again at the last bin.
  changed.hue[4 * 16 + 0] = 0;
  CAudioSignMulti query = MakeSign(changed);
  auto configs = getDefaultFeatureGroups();
  CFeatureGroup hue;
  hue.configure(configs[1], 0);
  // With a weight of 1 the result is the bare distance of the group.
  hue.setEffectiveWeight(1.0f);
  hue.addSignature(stored, 1, 0);
  const auto& results = hue.classify(query, 0);
  ASSERT_EQ(results.size(), 1u);
  // Running sums differ by the moved mass in bins 0-14 of that cell.
  double expected = 15.0 * r.hue[4 * 16 + 0] / 144.0;
  // The sum is divided by the 9 * 16 = 144 positions of the cells alone, so the pooled means take
  // no part here. A moved mass of 0.1 would give 15 * 0.1 / 144, about 0.0104.
  EXPECT_NEAR(results[0].distance, expected, 1e-6);
}

TEST(FeatureGroups, RemoveKeepsPositionsDense) {
  auto configs = getDefaultFeatureGroups();
  CFeatureGroup g;
  g.configure(configs[2], 0);
  CAudioSignMulti s = MakeSign(1);
  // Identifier 0 is refused, so valid identifiers start at 1.
  EXPECT_EQ(Error([&] { g.addSignature(s, 0, 0); }), "addSignature used without correct id specified");
  bool found = false;
  uint32_t index = 0;
  EXPECT_EQ(Error([&] { g.remove(1, found, index); }), "Database is emty, item can not be removed");
  g.addSignature(s, 1, 0);
  g.remove(1, found, index);
  EXPECT_EQ(g.getEntryCount(), 0u);
  g.addSignature(s, 10, 0);
  g.addSignature(s, 20, 0);
  g.addSignature(s, 30, 7);
  // Put back to false before each search for another identifier, so that nothing from an earlier
  // removal carries over.
  found = false;
  g.remove(10, found, index);
  ASSERT_EQ(g.getEntryCount(), 2u);
  // The last entry fills the gap: 30 moves from position 2 to 0, takes index 0 and keeps its flag
  // 7, while 20 stays at position 1. Order of insertion is therefore lost after a removal.
  EXPECT_EQ(g.getEntries()[0].id, 30u);
  EXPECT_EQ(g.getEntries()[0].index, 0u);
  EXPECT_EQ(g.getEntries()[0].flag, 7);
  found = false;
  EXPECT_EQ(Error([&] { g.remove(99, found, index); }), "Index not found");
  // Duplicate identifiers are accepted. One remove takes out a single entry, so of three entries
  // two remain and 20 can still be found.
  g.addSignature(s, 20, 0);
  found = false;
  g.remove(20, found, index);
  uint32_t at = 0;
  EXPECT_TRUE(g.findEntry(20, at));
  EXPECT_EQ(g.getEntryCount(), 2u);
  EXPECT_EQ(Error([&] {
              CFeatureGroup empty;
              empty.configure(configs[2], 0);
              empty.classify(s, 0);
            }),
            "classify called to empty database");
}

// Two settings steer four groups: setting 1 governs the edge group and setting 0 the colour
// groups. Callers see the raw setting, while the groups hold the effective weight worked out from
// it.
TEST(ClassifierDatabase, WeightSettings) {
  TestDb db;
  float v = 0;
  ASSERT_TRUE(db.getGroupWeight(0, &v));
  EXPECT_EQ(v, 50.0f);
  ASSERT_TRUE(db.getGroupWeight(1, &v));
  EXPECT_EQ(v, 50.0f);
  EXPECT_FALSE(db.getGroupWeight(2, &v));
  const auto& g = db.getGroups();
  EXPECT_FLOAT_EQ(g[0].getEffectiveWeight(), 0.1f);
  EXPECT_FLOAT_EQ(g[1].getEffectiveWeight(), 0.2f);
  EXPECT_FLOAT_EQ(g[2].getEffectiveWeight(), 0.15f);
  EXPECT_FLOAT_EQ(g[3].getEffectiveWeight(), 0.15f);
  db.setGroupWeight(1, 150.0f);
  ASSERT_TRUE(db.getGroupWeight(1, &v));
  // The setting reads back as 150, but its effect stops at 100: the edge weight goes from 0.1 at
  // 50 to 0.2, where plain scaling would give 0.3.
  EXPECT_EQ(v, 150.0f);
  EXPECT_FLOAT_EQ(db.getSettings().at(1).second, 0.2f);
  EXPECT_FLOAT_EQ(g[0].getEffectiveWeight(), 0.2f);
  db.setGroupWeight(0, -5.0f);
  // A negative setting acts as 0, which takes these groups out of the combined distance.
  EXPECT_EQ(g[1].getEffectiveWeight(), 0.0f);
  EXPECT_EQ(g[3].getEffectiveWeight(), 0.0f);
}

TEST(ClassifierDatabase, ClassifyAndModes) {
  TestDb db;
  CAudioSignMulti a = MakeSign(1), b = MakeSign(2), c = MakeSign(3);
  EXPECT_EQ(Error([&] { db.classifyFloat(a, 1); }), "classifyFloat with 0 items in databases");
  db.addSignature(a, 1, 0, 0);
  db.addSignature(b, 2, 0, 0);
  db.addSignature(c, 3, 1, 0);  // a 64-bit identifier
  EXPECT_EQ(db.getCount(), 3u);
  for (int mode : {0, 1, 2, 3, 4, 7, -1}) {
    const auto& r = db.classifyFloat(b, mode);
    ASSERT_EQ(r.size(), 3u);
    // The query is itself stored as entry 2, so it must come first with a distance of exactly 0 in
    // every mode.
    EXPECT_EQ(r[0].id, 2u) << mode;
    EXPECT_EQ(r[0].distance, 0.0f) << mode;
    EXPECT_LE(r[1].distance, r[2].distance);
    // The lists of the groups keep the order of the entries, unlike the sorted combined result, so
    // position 1 is `b`.
    for (const auto& list : db.getGroupResults()) EXPECT_EQ(list[1].distance, 0.0f);
  }
  // Mode 7 and a negative mode use range 1 in every group.
  std::vector<float> one, seven, negative;
  for (const auto& x : db.classifyFloat(a, 1)) one.push_back(x.distance);
  for (const auto& x : db.classifyFloat(a, 7)) seven.push_back(x.distance);
  for (const auto& x : db.classifyFloat(a, -3)) negative.push_back(x.distance);
  EXPECT_EQ(one, seven);
  EXPECT_EQ(one, negative);
  // The combined distance is the sum of the groups' weighted distances.
  const auto& r = db.classifyFloat(a, 0);
  float sum = 0;
  for (const auto& list : db.getGroupResults()) sum += list[1].distance;
  // The combined result is sorted by distance, so entry 2 is looked up by its identifier and not
  // by position.
  for (const auto& x : r)
    if (x.id == 2) {
      EXPECT_FLOAT_EQ(x.distance, sum);
    }
  // Both halves of the identifier are needed to name the entry that was added as 3 and 1.
  db.remove(3, 1);
  EXPECT_EQ(db.getCount(), 2u);
  EXPECT_EQ(Error([&] { db.remove(3, 1); }), "Index not found");
  db.clear();
  EXPECT_EQ(db.getCount(), 0u);
  // clear also drops the results of the last query, not only the entries.
  EXPECT_TRUE(db.getResults().empty());
}

TEST(ClassifierDatabase, RefusesWrongVersionsAndIncompleteFingerprints) {
  TestDb db;
  CAudioSignMulti s = MakeSign(1);
  CSignDataMulti* content = s.getSignData();
  int32_t at = content->getMetaFrames().findIndex("VER");
  content->getMetaFrames().remove(at);
  // The new frame has room for exactly two bytes, so the version is written without a closing
  // zero.
  std::memcpy(content->getMetaFrames().add("VER", 2), "V7", 2);
  EXPECT_EQ(Error([&] { db.addSignature(s, 1, 0, 0); }), "Wrong Feature Version");
  // A fingerprint without "SAT": no group takes it, so all stay in step.
  CAudioSignMulti partial = MakeSign(2);
  CSignDataMulti* partialContent = partial.getSignData();
  CSignDataMulti* rebuilt = new CSignDataMulti();
  for (const auto& [name, object] : partialContent->getFeatures())
    if (name != "SAT") rebuilt->addFeature(object->clone(0, 0));
  for (int32_t i = 0; i < partialContent->getMetaFrames().count(); ++i)
    rebuilt->addMetaFrame(partialContent->getMetaFrames().getFrame(i));
  // Attached last, because both loops still read the old content. The meta frames were copied too,
  // so the version check passes and the missing feature is what gets reported.
  partial.attach(rebuilt);
  EXPECT_EQ(Error([&] { db.addSignature(partial, 1, 0, 0); }), "Feature object missing in fingerprint");
  // The edge and hue groups come before SAT. Had the groups been filled one after another until
  // the failure, those two would now hold an entry the others lack.
  for (const auto& g : db.getGroups()) EXPECT_EQ(g.getEntryCount(), 0u);
  EXPECT_EQ(Error([&] { db.addSignature(MakeSign(3), 0, 0, 0); }), "addSignature used without correct id specified");
  // An empty database refuses even a complete fingerprint, so one entry is stored before the
  // faulty queries are tried.
  db.addSignature(MakeSign(3), 5, 0, 0);
  EXPECT_EQ(Error([&] { db.classifyFloat(partial, 1); }), "Feature object missing in fingerprint");
  CAudioSignMulti empty;
  // A fingerprint without any content fails on its version, not on a missing feature.
  EXPECT_EQ(Error([&] { db.classifyFloat(empty, 1); }), "Wrong Feature Version");
  CClassifierDatabase bare(kDatabaseHeader);
  EXPECT_EQ(Error([&] { bare.getCount(); }), "No database initialized");
  EXPECT_EQ(Error([&] { bare.addSignature(MakeSign(1), 1, 0, 0); }), "addSignature without database initialized");
  EXPECT_EQ(Error([&] { bare.classifyFloat(MakeSign(1), 1); }), "classifyFloat without database initialized");
}

TEST(ClassifierDatabase, CountWithin) {
  std::vector<SClassifyResult> r = {{0.01f, 1}, {0.069f, 2}, {0.071f, 3}, {0.0f, 4}};
  // The 0.0 comes after 0.071 and is not counted, although it lies within the limit. The answer is
  // the length of the leading run, so the list must come sorted by distance.
  EXPECT_EQ(CClassifierDatabase::countWithin(r), 2u);
  r = {{0.07f, 1}};
  EXPECT_EQ(CClassifierDatabase::countWithin(r), 0u);  // 0.0700000003 lies above the limit
  EXPECT_EQ(CClassifierDatabase::countWithin({}), 0u);
}

TEST(ClassifierDatabase, StoredStreamSizesAndBytes) {
  TestDb db;
  Bytes empty = Save(db);
  ASSERT_EQ(empty.size(), 210u);
  // Lengths are big-endian and count what follows them: 0xCE = 206 is 210 less the 4 bytes of the
  // length itself, and 0xC5 = 197 is what remains after these 13 bytes.
  EXPECT_EQ(Bytes(empty.begin(), empty.begin() + 13), fptest::B({0, 0, 0, 0xCE, 'Q', 'R', 'V', '1', 0, 0, 0, 0, 0xC5}));
  EXPECT_EQ(empty.back(), 'X');
  // Version count 1, then "V6".
  EXPECT_EQ(Bytes(empty.begin() + 13, empty.begin() + 29),
            fptest::B({'3', 0, 0, 0, 4, 0, 0, 0, 1, '5', 0, 0, 0, 2, 'V', '6'}));
  db.addSignature(MakeSign(1), 1, 0, 0);
  db.addSignature(MakeSign(2), 2, 0, 0);
  db.addSignature(MakeSign(3), 3, 0, 0);
  std::ostringstream out;
  // Each entry takes 5380 bytes: 576 values of 9 bytes, plus 49 bytes of fields in each of the 4
  // groups. With the 210 bytes of an empty database that makes 210 + 3 * 5380 = 16350.
  EXPECT_EQ(db.save(out), 16350);
  EXPECT_EQ(out.str().size(), 16350u);
  EXPECT_THROW(db.getSendSize(), std::string);  // the message is not kept after saving
}

TEST(ClassifierDatabase, StreamsWrittenByAnIndependentWriter) {
  // fuzz/fingerprint/make_database_seeds.py writes the format from its description, in Python.
  const std::string corpus = std::string(SANDREL_SOURCE_DIR) + "/fuzz/corpus/fuzz_fingerprint_database/";
  TestDb db;
  // The empty stream is compared byte for byte as written; the one with two entries tests the
  // reading side.
  EXPECT_EQ(Save(db), fptest::ReadFile(corpus + "empty"));
  Bytes two = fptest::ReadFile(corpus + "two_entries");
  ASSERT_EQ(two.size(), 210u + 2 * 5380);
  std::istringstream in(fptest::AsString(two));
  EXPECT_EQ(db.load(in), int(two.size()));
  ASSERT_EQ(db.getCount(), 2u);
  EXPECT_EQ(db.getGroups()[3].getEntries()[1].id, 7u);
  EXPECT_EQ(db.getGroups()[3].getEntries()[1].flag, 3);
  EXPECT_FLOAT_EQ(db.getGroups()[1].getVector(0).at(0, 1), 12.0f / 13.0f);
}

TEST(ClassifierDatabase, LoadRestoresEntriesAndResetsWeights) {
  TestDb db;
  for (unsigned i = 1; i <= 5; ++i) db.addSignature(MakeSign(i), i * 10, i == 5 ? 1 : 0, int(i) * 3);
  // Entry 50 moves into the place of 20, so the stream has to carry positions that no longer
  // follow the order of insertion.
  db.remove(20, 0);
  CAudioSignMulti query = MakeSign(9);
  std::vector<SClassifyResult> before = db.classifyFloat(query, 1);
  Bytes stream = Save(db);
  TestDb loaded;
  std::istringstream in(fptest::AsString(stream));
  EXPECT_EQ(loaded.load(in), int(stream.size()));
  ASSERT_EQ(loaded.getCount(), 4u);
  for (size_t g = 0; g < 4; ++g) {
    const auto& x = db.getGroups()[g].getEntries();
    const auto& y = loaded.getGroups()[g].getEntries();
    for (size_t i = 0; i < x.size(); ++i) {
      EXPECT_EQ(x[i].id, y[i].id);
      EXPECT_EQ(x[i].flag, y[i].flag);
      EXPECT_EQ(x[i].index, y[i].index);
      const HeapMatrix<float> vx = db.getGroups()[g].getVector(i), vy = loaded.getGroups()[g].getVector(i);
      ASSERT_EQ(vx.getColumns(), vy.getColumns());
      EXPECT_EQ(std::memcmp(vx.getData(), vy.getData(), vx.getColumns() * 4), 0);
    }
  }
  float v = 0;
  loaded.getGroupWeight(0, &v);
  // Loading sets this to 0.5, where a new database has 50. The distances shrink to a hundredth,
  // all alike, so the ranking stays the same and the comparison below multiplies by 100.
  EXPECT_EQ(v, 0.5f);
  std::vector<SClassifyResult> after = loaded.classifyFloat(query, 1);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].id, before[i].id);
    EXPECT_NEAR(after[i].distance * 100.0f, before[i].distance, 1e-5f + 1e-4f * before[i].distance);
  }
  // Saving the loaded database gives the same bytes except for the weights.
  EXPECT_EQ(Save(loaded).size(), stream.size());
}

TEST(ClassifierDatabase, RefusedStreamsLeaveTheDatabaseUnchanged) {
  TestDb source;
  source.addSignature(MakeSign(1), 1, 0, 0);
  source.addSignature(MakeSign(2), 2, 0, 0);
  Bytes stream = Save(source);
  TestDb db;
  db.addSignature(MakeSign(7), 77, 0, 0);
  // One database serves all the refused streams, so damage from any of them would show. The
  // setting of 50 is checked as well because a load that succeeds changes it.
  auto expectRefused = [&](const Bytes& bytes, const std::string& what) {
    std::istringstream in(fptest::AsString(bytes));
    EXPECT_EQ(Error([&] { db.load(in); }), "Error IStreaming Database") << what;
    EXPECT_EQ(db.getCount(), 1u) << what;
    EXPECT_EQ(db.getGroups()[0].getEntries()[0].id, 77u) << what;
    float v = 0;
    db.getGroupWeight(0, &v);
    EXPECT_EQ(v, 50.0f) << what;
  };
  // Every truncated prefix.
  for (size_t cut = 0; cut < stream.size(); cut += (cut < 64 ? 1 : 97))
    expectRefused(Bytes(stream.begin(), stream.begin() + cut), "cut " + std::to_string(cut));
  // A different header.
  Bytes header = stream;
  // Byte 7 is the '1' of "QRV1", which follows the four bytes of the length.
  header[7] = '2';
  expectRefused(header, "header");
  // Offsets of group 0's first entry: the body starts at 13.
  const size_t entry0 = 13 + 9 + 7 + 9 + 2 * 27 + 9 + 27;  // index field of the first EDG entry
  // Each patch replaces one byte. A field is a tag, a length of four bytes and the value, so a
  // number takes 9 bytes with its lowest byte at +8, and the identifier of 8 bytes takes 13 and
  // ends at +12.
  struct Patch {
    const char* what;
    size_t offset;
    uint8_t value;
  } patches[] = {
      {"group count 5", 13 + 9 + 7 + 9 + 2 * 27 + 8, 5},
      {"index 1 at position 0", entry0 + 8, 1},
      {"columns 191", entry0 + 9 + 13 + 9 + 8, 191},
      {"rows 2", entry0 + 9 + 13 + 9 + 9 + 8, 2},
      {"identifier differs from the other groups", entry0 + 9 + 12, 9},
      {"entry count 3", entry0 - 1, 3},
      {"tag", entry0, '7'},
      {"huge entry count", entry0 - 4, 0x7F},
  };
  // The last patch hits the highest byte of the entry count and turns 2 into 0x7F000002, far more
  // than the stream can hold.
  for (const Patch& p : patches) {
    Bytes bad = stream;
    ASSERT_LT(p.offset, bad.size());
    bad[p.offset] = p.value;
    expectRefused(bad, p.what);
  }
  // The unpatched stream loads.
  std::istringstream in(fptest::AsString(stream));
  // Loading replaces the contents and does not add to them: entry 77 is gone, so the count is 2
  // and not 3.
  db.load(in);
  EXPECT_EQ(db.getCount(), 2u);
}

TEST(ClassifierDatabase, NaNDistancesSortLast) {
  TestDb db;
  db.addSignature(MakeSign(1), 1, 0, 0);
  db.addSignature(MakeSign(2), 2, 0, 0);
  db.addSignature(MakeSign(3), 3, 0, 0);
  Bytes stream = Save(db);
  // The first value of entry 0 of group 0 becomes NaN.
  const size_t value0 = 13 + 9 + 7 + 9 + 2 * 27 + 9 + 27 + 49 + 5;
  // Guards the sum of offsets above: the value lies behind its tag and four length bytes, so the
  // tag '3' must stand five bytes before it.
  ASSERT_EQ(stream[value0 - 5], '3');
  // The bytes 7F C0 00 00 are a quiet NaN in big-endian order.
  stream[value0] = 0x7F, stream[value0 + 1] = 0xC0, stream[value0 + 2] = 0, stream[value0 + 3] = 0;
  std::istringstream in(fptest::AsString(stream));
  db.load(in);
  const auto& r = db.classifyFloat(MakeSign(2), 1);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].id, 2u);
  // One NaN in a single group makes the whole combined distance of entry 1 NaN. It compares false
  // with every number, so the sort must place it on purpose; a plain "less than" would leave the
  // order undefined.
  EXPECT_TRUE(std::isnan(r[2].distance));
  EXPECT_EQ(r[2].id, 1u);
}

}  // namespace
