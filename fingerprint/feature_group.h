// Feature groups of the classifier database: per kind of image feature ("EDG", "HUE", "SAT", "VAL") the
// full vectors of all stored fingerprints (the cell histograms followed by pooled summaries made by
// MakeMeans), their identifiers and flags, and the distance of a query to every stored vector with a
// kernel over an index range chosen by the search mode, times the group's effective weight.
//
// Also here: the four default group configurations with their weight tables (weight_tables in
// feature_group.cpp: the given values, 1.0 for every position not given) and the distance kernels.
// Every kernel checks its vector lengths and range and answers -1.0 ("Error classifing") when they
// do not fit; the logarithm-ratio kernel leaves out terms whose divisor ln a[k] is 0 (a[k] of 0 or 1).
// Pooled blocks of cells that hold nothing are 0.
//
// Errors are std::string texts ("MakeMeans not enough space", "addSignature used without correct id
// specified", "Database is emty, item can not be removed", "Index not found", "classify called to
// empty database", "Error classifing", and "Feature object missing in fingerprint" or "Feature object
// has too few values" for fingerprints that cannot give a group its vector). A group owns its entries.
//
// In memory a group keeps the vectors of all its entries in one block, interleaved in tiles of
// kEntryTile entries: value k of entry i lies at ((i / kEntryTile) x length + k) x kEntryTile +
// i % kEntryTile, and the unused lanes of the last tile are 0. The kernels of kinds 0 and 2 measure a
// whole tile at once, lane by lane in exactly the order of their one-vector forms (so with the same
// results); the other kinds are measured entry by entry on a copy of the vector. The stored form is
// written and read entry by entry, as before.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fingerprint/base_vector.h"
#include "fingerprint/feature_object.h"
#include "fingerprint/heap_matrix.h"
#include "fingerprint/sign_data.h"

namespace fingerprint {

class CMsgBase;

struct SClassifyResult {
  float distance = 0.0f;
  uint64_t id = 0;
};

// One stored fingerprint of a group; its full vector lies in the group's block (getVector).
struct SGroupEntry {
  uint32_t index = 0;
  uint64_t id = 0;
  int32_t flag = 0;
};

// Entries per tile of a group's vector block: the lanes a tiled kernel measures side by side (eight
// doubles fill four SSE2 registers per running value).
inline constexpr uint32_t kEntryTile = 8;

// Distance kernel: (stored a, query b, from, to, bins per cell, the group's weight table) -> distance,
// or -1.0 when the vectors or the range do not fit.
using DistanceKernel = double (*)(const BaseVector<float>& a, const BaseVector<float>& b, uint32_t from, uint32_t to,
                                  int block, const BaseVector<float>& weights);

// Kernel kinds: 0 cumulative absolute difference, 1 logarithm ratio, 2 mean absolute difference,
// 3 block-wise squared difference, 4 root mean square difference, 5 weighted mean absolute difference.
inline constexpr int kKernelKinds = 6;
DistanceKernel GetDistanceKernel(int kind);

// Tiled kernel: the distances of the kEntryTile vectors of one tile (value k of lane l at
// tile[k x kEntryTile + l]) to the query (held as doubles) into out, each exactly what the kernel of
// the same kind gives for that vector alone. The caller has checked the range and block as that
// kernel does.
using TileKernel = void (*)(const float* tile, const double* query, uint32_t from, uint32_t to, uint32_t block,
                            double* out);
// The tiled form of a kernel kind, or null when the kind has none.
TileKernel GetTileKernel(int kind);

// Indexes of the eleven configuration integers.
enum GroupParam : int {
  kParamReserved0 = 0,
  kParamDivideByWeights = 1,
  kParamReserved2 = 2,
  kParamLength = 3,
  kParamReserved4 = 4,
  kParamBins = 5,
  kParamCellsAcross = 6,
  kParamCellsDown = 7,
  kParamBlocks = 8,
  kParamMeansVariant = 9,
  kParamSettingsKey = 10,
  kGroupParamCount = 11,
};

struct SFeatureGroupConfig {
  std::string name;
  std::string featureName;
  int params[kGroupParamCount] = {};
  float baseWeight = 0.0f;
  float scale = 0.0f;
  std::vector<std::string> strings;
  std::vector<int> from;
  std::vector<int> to;
  std::vector<int> kind;
  std::vector<DistanceKernel> kernels;
  HeapVector<float> weights;
};

// The four default configurations: "GRY_EDG", "HUE_HST", "SAT_HST", "VAL_HST".
std::vector<SFeatureGroupConfig> getDefaultFeatureGroups();

// MakeMeans variants: pooled blocks of the cells (cx x cy cells of b values, row by row) into out, which
// has room for `room` blocks; the number of floats written.
int MakeMeans0(const float* cells, int cx, int cy, int b, float* out, int room);
int MakeMeans1(const float* cells, int cx, int cy, int b, float* out, int room);

using WeightSettings = std::map<int, std::pair<float, float>>;

class CFeatureGroup {
 public:
  void configure(const SFeatureGroupConfig& config, uint32_t reserve);
  void applyWeight(const WeightSettings& settings);
  // Makes the group's full vector of a fingerprint (the checks of addSignature without adding).
  void makeVector(const CAudioSignMulti& fingerprint, HeapMatrix<float>& out) const;
  void addSignature(const CAudioSignMulti& fingerprint, uint64_t id, int flag);
  // Appends an entry whose vector was made by makeVector.
  void appendEntry(uint64_t id, int flag, const HeapMatrix<float>& vector);
  void remove(uint64_t id, bool& found, uint32_t& index);
  void clear();
  // Exchanges entries and vectors with another group of the same configuration.
  void swapEntries(CFeatureGroup& other);
  bool findEntry(uint64_t id, uint32_t& index) const;
  const std::vector<SClassifyResult>& classify(const CAudioSignMulti& fingerprint, int mode);
  void makeMeans(HeapMatrix<float>& m, const CFeatureObject<float>& f) const;
  void transferSettings(CMsgBase& message);
  void writeEntries(CMsgBase& message);
  void readEntries(CMsgBase& message);

  // Length of the full vector: (cells + pooled blocks) x bins.
  uint32_t getVectorLength() const;
  size_t getEntryCount() const { return entries.size(); }
  const std::vector<SGroupEntry>& getEntries() const { return entries; }
  // The full vector of the entry at position i (< getEntryCount()), as one row.
  HeapMatrix<float> getVector(size_t i) const;
  const std::vector<SClassifyResult>& getResults() const { return results; }
  float getEffectiveWeight() const { return effectiveWeight; }
  void setEffectiveWeight(float value) { effectiveWeight = value; }
  int32_t getStoredWord() const { return storedWord; }
  void setStoredWord(int32_t value) { storedWord = value; }
  const std::string& getName() const { return name; }
  const std::string& getFeatureName() const { return featureName; }
  int getParam(int i) const { return params[i]; }
  const HeapVector<float>& getWeights() const { return weights; }
  size_t getRangeCount() const { return from.size(); }
  // Bytes the group's stored form takes in a message (settings and entries).
  uint64_t getStoredSize() const;

 private:
  const CFeatureObject<float>& lookup(const CAudioSignMulti& fingerprint) const;
  // The first value of entry i in the block; its value k lies kEntryTile x k further on.
  const float* lane(size_t i) const {
    return vectors.data() + i / kEntryTile * vectorLength * kEntryTile + i % kEntryTile;
  }
  float* lane(size_t i) { return const_cast<float*>(static_cast<const CFeatureGroup*>(this)->lane(i)); }
  // Copies entry i's vector out of the block into values (vectorLength floats).
  void copyVector(size_t i, float* values) const;
  void measureTiles(TileKernel kernel, uint32_t first, uint32_t last, uint32_t block);
  void measureEach(DistanceKernel kernel, uint32_t first, uint32_t last, int block);
  void storeDistance(size_t i, double d);

  std::vector<SClassifyResult> results;
  int meansVariant = 0;
  float effectiveWeight = 0.0f;
  int32_t storedWord = 0;
  std::string name;
  std::string featureName;
  int params[kGroupParamCount] = {};
  float baseWeight = 0.0f;
  float scale = 0.0f;
  std::vector<std::string> strings;
  std::vector<int> from;
  std::vector<int> to;
  std::vector<int> kind;
  std::vector<DistanceKernel> kernels;
  std::vector<TileKernel> tileKernels;  // beside kernels: each one's tiled form or null
  HeapVector<float> weights;
  std::vector<SGroupEntry> entries;
  uint32_t vectorLength = 0;   // getVectorLength(), fixed by configure
  std::vector<float> vectors;  // the entries' vectors in tiles (see the header)
  // Working storage of classify, kept between calls: the query, its values as doubles, one tile's
  // distances and one entry's vector for the kernels without a tiled form.
  HeapMatrix<float> query;
  std::vector<double> queryValues;
  HeapMatrix<float> entryVector;
};

}  // namespace fingerprint
