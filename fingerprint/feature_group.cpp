#include "fingerprint/feature_group.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "fingerprint/image_pipeline.h"
#include "fingerprint/message.h"

namespace fingerprint {

namespace {

// --- Weight tables ---
//
// One weight per full-vector position of each default group (EDG 192, HUE 256, SAT 64, VAL 64: 576 in
// all). The known rows are those of the first sub-image (one cell of bins), of the pooled global mean
// (EDG) and of the first hue, saturation and value bins; each block of the table repeats the row of
// its kind: the sub-image row over the 16 EDG cells, the global-mean row over the 16 EDG pooled blocks,
// and the HUE, SAT and VAL rows over their whole tables. Every weight so stays within the range of the
// known values, so no block outweighs the others when a vector is divided by the table. Only the EDG
// table is read (its group divides its full vector by it); the others are carried with their groups.
struct WeightFill {
  const char* group;  // configuration name
  uint32_t first;     // first full-vector position
  uint32_t end;       // one past the last
  uint32_t period;    // values in the row, repeated from `first`
  float values[6];
};

constexpr WeightFill kWeightTable[] = {
    // EDG cells (16 sub-images): vertical, horizontal, 45, 135, non-directional, no edge.
    {"GRY_EDG", 0, 96, 6, {0.078622f, 0.267349f, 0.02342f, 0.024369f, 0.146997f, 0.35802f}},
    // EDG pooled blocks: the three copies of the global mean and the column, row, quadrant and centre
    // means.
    {"GRY_EDG", 96, 192, 6, {0.062817f, 0.211236f, 0.014598f, 0.017564f, 0.104296f, 0.225103f}},
    {"HUE_HST", 0, 256, 4, {0.258197f, 0.218586f, 0.15072f, 0.124445f}},
    {"SAT_HST", 0, 64, 4, {0.3612f, 0.250233f, 0.18909f, 0.197098f}},
    {"VAL_HST", 0, 64, 4, {0.291232f, 0.168583f, 0.230062f, 0.373516f}},
};
// A position no row reaches (a table longer than the default ones).
constexpr float kDefaultWeight = 1.0f;

HeapVector<float> MakeWeightTable(const char* group, uint32_t length) {
  HeapVector<float> table(length);
  for (uint32_t p = 0; p < length; ++p) table[p] = kDefaultWeight;
  for (const WeightFill& fill : kWeightTable) {
    if (std::string(fill.group) != group) continue;
    for (uint32_t p = fill.first; p < fill.end && p < length; ++p)
      table[p] = fill.values[(p - fill.first) % fill.period];
  }
  return table;
}

// --- Distance kernels ---

bool Fits(const BaseVector<float>& a, const BaseVector<float>& b, uint32_t from, uint32_t to) {
  return a.getSize() == b.getSize() && from < to && to <= a.getSize();
}

// Kernels sum in double precision with independent partial sums: the inputs are floats and a
// distance is kept as a float, so the sums agree with extended-precision ones after that rounding.

double CumulativeDifference(const BaseVector<float>& a, const BaseVector<float>& b, uint32_t from, uint32_t to,
                            int block, const BaseVector<float>&) {
  if (!Fits(a, b, from, to) || block <= 0) return -1.0;
  const uint32_t n = to - from, size = uint32_t(block);
  const float* pa = a.getData() + from;
  const float* pb = b.getData() + from;
  // The running sums of b and a restart at every block; their difference is one running sum of b - a.
  // Four blocks run side by side so that their sums do not wait on each other.
  double total = 0;
  uint32_t start = 0;
  for (; start + 4 * size <= n; start += 4 * size) {
    const float *a0 = pa + start, *b0 = pb + start;
    double r0 = 0, r1 = 0, r2 = 0, r3 = 0, s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (uint32_t k = 0; k < size; ++k) {
      r0 += double(b0[k]) - double(a0[k]);
      r1 += double(b0[size + k]) - double(a0[size + k]);
      r2 += double(b0[2 * size + k]) - double(a0[2 * size + k]);
      r3 += double(b0[3 * size + k]) - double(a0[3 * size + k]);
      s0 += std::fabs(r0);
      s1 += std::fabs(r1);
      s2 += std::fabs(r2);
      s3 += std::fabs(r3);
    }
    total += (s0 + s1) + (s2 + s3);
  }
  double running = 0;
  for (uint32_t k = start; k < n; ++k) {
    if ((k - start) % size == 0) running = 0;
    running += double(pb[k]) - double(pa[k]);
    total += std::fabs(running);
  }
  return total / n;
}

double LogarithmRatio(const BaseVector<float>& a, const BaseVector<float>& b, uint32_t from, uint32_t to, int,
                      const BaseVector<float>&) {
  if (!Fits(a, b, from, to)) return -1.0;
  long double total = 0;
  for (uint32_t k = from; k < to; ++k) {
    long double la = a[k] > 0 ? std::log((long double)a[k]) : 0.0L;
    long double lb = b[k] > 0 ? std::log((long double)b[k]) : 0.0L;
    if (la == 0.0L) continue;  // ln 0 taken as 0, and ln 1 is 0: no term divides by it
    total += b[k] * (lb / la);
  }
  return double(total / (to - from));
}

double MeanAbsoluteDifference(const BaseVector<float>& a, const BaseVector<float>& b, uint32_t from, uint32_t to, int,
                              const BaseVector<float>&) {
  if (!Fits(a, b, from, to)) return -1.0;
  const float* pa = a.getData();
  const float* pb = b.getData();
  double sums[4] = {};
  uint32_t k = from;
  for (; k + 4 <= to; k += 4)
    for (int j = 0; j < 4; ++j) sums[j] += std::fabs(double(pa[k + j]) - double(pb[k + j]));
  for (; k < to; ++k) sums[0] += std::fabs(double(pa[k]) - double(pb[k]));
  return (sums[0] + sums[1] + sums[2] + sums[3]) / (to - from);
}

double BlockSquaredDifference(const BaseVector<float>& a, const BaseVector<float>& b, uint32_t from, uint32_t to,
                              int block, const BaseVector<float>&) {
  if (!Fits(a, b, from, to) || block <= 0) return -1.0;
  uint32_t blocks = (to - from) / uint32_t(block);
  if (blocks == 0) return -1.0;
  long double total = 0, blockSum = 0;
  for (uint32_t k = from; k < to; ++k) {
    blockSum += std::fabs((long double)a[k] - b[k]);
    if ((k - from + 1) % uint32_t(block) == 0 || k + 1 == to) {
      long double mean = blockSum / block;
      total += mean * mean;
      blockSum = 0;
    }
  }
  return double(total / blocks);
}

double RootMeanSquare(const BaseVector<float>& a, const BaseVector<float>& b, uint32_t from, uint32_t to, int,
                      const BaseVector<float>&) {
  if (!Fits(a, b, from, to)) return -1.0;
  long double total = 0;
  for (uint32_t k = from; k < to; ++k) {
    long double d = (long double)a[k] - b[k];
    total += d * d;
  }
  return double(std::sqrt(total / (to - from)));
}

double WeightedAbsoluteDifference(const BaseVector<float>& a, const BaseVector<float>& b, uint32_t from, uint32_t to,
                                  int, const BaseVector<float>& weights) {
  if (!Fits(a, b, from, to) || weights.getSize() < to) return -1.0;
  long double total = 0;
  for (uint32_t k = from; k < to; ++k) total += weights[k] * std::fabs((long double)a[k] - b[k]);
  return double(total / (to - from));
}

// --- Tiled kernels ---
//
// Each lane of a tile goes through exactly the operations of the one-vector kernel above, in the same
// order; the loops over the lanes are what the compiler vectorises (no sum is reordered, so every
// lane's result is the same double).

constexpr uint32_t kLanes = kEntryTile;

// abs(x) as the compiler's own operation: some C runtimes' fabs is an inline x87 instruction that no
// loop around it can vectorise.
inline double Magnitude(double x) { return __builtin_fabs(x); }

// The cumulative absolute difference of one block of `size` values per lane, as one of the four
// side-by-side blocks of CumulativeDifference: sum[l] = the sum of abs(running sum of b - a).
void TileCumulativeBlock(const float* a, const double* b, uint32_t size, double* sum) {
  double running[kLanes] = {}, total[kLanes] = {};
  for (uint32_t k = 0; k < size; ++k)
    for (uint32_t l = 0; l < kLanes; ++l) {
      running[l] += b[k] - double(a[size_t(k) * kLanes + l]);
      total[l] += Magnitude(running[l]);
    }
  for (uint32_t l = 0; l < kLanes; ++l) sum[l] = total[l];
}

void TileCumulativeDifference(const float* tile, const double* query, uint32_t from, uint32_t to, uint32_t size,
                              double* out) {
  const uint32_t n = to - from;
  const float* pa = tile + size_t(from) * kLanes;
  const double* pb = query + from;
  double total[kLanes] = {};
  uint32_t start = 0;
  for (; start + 4 * size <= n; start += 4 * size) {
    double s[4][kLanes];
    for (uint32_t j = 0; j < 4; ++j)
      TileCumulativeBlock(pa + size_t(start + j * size) * kLanes, pb + start + j * size, size, s[j]);
    for (uint32_t l = 0; l < kLanes; ++l) total[l] += (s[0][l] + s[1][l]) + (s[2][l] + s[3][l]);
  }
  double running[kLanes] = {};
  for (uint32_t k = start; k < n; ++k) {
    if ((k - start) % size == 0)
      for (double& r : running) r = 0;
    for (uint32_t l = 0; l < kLanes; ++l) {
      running[l] += pb[k] - double(pa[size_t(k) * kLanes + l]);
      total[l] += Magnitude(running[l]);
    }
  }
  for (uint32_t l = 0; l < kLanes; ++l) out[l] = total[l] / n;
}

// One of the four partial sums of MeanAbsoluteDifference: the values at from + j, from + j + 4, ...
// below the last whole group of four, then (for j = 0) the values after it.
void TileAbsoluteSum(const float* tile, const double* query, uint32_t from, uint32_t to, uint32_t j, double* sum) {
  const uint32_t whole = from + (to - from) / 4 * 4;
  double total[kLanes] = {};
  for (uint32_t k = from + j; k < whole; k += 4)
    for (uint32_t l = 0; l < kLanes; ++l) total[l] += Magnitude(double(tile[size_t(k) * kLanes + l]) - query[k]);
  if (j == 0)
    for (uint32_t k = whole; k < to; ++k)
      for (uint32_t l = 0; l < kLanes; ++l) total[l] += Magnitude(double(tile[size_t(k) * kLanes + l]) - query[k]);
  for (uint32_t l = 0; l < kLanes; ++l) sum[l] = total[l];
}

void TileMeanAbsoluteDifference(const float* tile, const double* query, uint32_t from, uint32_t to, uint32_t,
                                double* out) {
  double s[4][kLanes];
  for (uint32_t j = 0; j < 4; ++j) TileAbsoluteSum(tile, query, from, to, j, s[j]);
  for (uint32_t l = 0; l < kLanes; ++l) out[l] = (s[0][l] + s[1][l] + s[2][l] + s[3][l]) / (to - from);
}

SFeatureGroupConfig MakeConfig(const char* name, const char* feature, int divide, int length, int bins, int cx, int cy,
                               int blocks, int variant, int key, float baseWeight,
                               std::initializer_list<std::initializer_list<int>> ranges) {
  SFeatureGroupConfig c;
  c.name = name;
  c.featureName = feature;
  const int params[kGroupParamCount] = {1, divide, 0, length, 0, bins, cx, cy, blocks, variant, key};
  for (int i = 0; i < kGroupParamCount; ++i) c.params[i] = params[i];
  c.baseWeight = baseWeight;
  c.scale = 0.5f;
  for (const auto& range : ranges) {
    const int* r = range.begin();
    c.from.push_back(r[0]);
    c.to.push_back(r[1]);
    c.kind.push_back(r[2]);
  }
  c.weights = MakeWeightTable(name, uint32_t(length));
  return c;
}

[[noreturn]] void ClassifyError() { throw std::string("Error classifing"); }

}  // namespace

DistanceKernel GetDistanceKernel(int kind) {
  static const DistanceKernel kKernels[kKernelKinds] = {CumulativeDifference,   LogarithmRatio,
                                                        MeanAbsoluteDifference, BlockSquaredDifference,
                                                        RootMeanSquare,         WeightedAbsoluteDifference};
  return kind >= 0 && kind < kKernelKinds ? kKernels[kind] : nullptr;
}

std::vector<SFeatureGroupConfig> getDefaultFeatureGroups() {
  std::vector<SFeatureGroupConfig> groups;
  groups.push_back(MakeConfig("GRY_EDG", "EDG", 1, 192, 6, 4, 4, 16, 1, 1, 1.0f,
                              {{0, 96, 2}, {0, 192, 2}, {0, 192, 2}, {0, 96, 2}, {0, 192, 2}}));
  groups.push_back(MakeConfig("HUE_HST", "HUE", 0, 256, 16, 3, 3, 7, 0, 0, 0.4f,
                              {{0, 144, 0}, {0, 256, 0}, {144, 160, 2}, {0, 256, 2}, {144, 160, 0}}));
  groups.push_back(MakeConfig("SAT_HST", "SAT", 0, 64, 4, 3, 3, 7, 0, 0, 0.3f,
                              {{0, 36, 0}, {0, 64, 0}, {36, 40, 0}, {0, 64, 2}, {36, 40, 0}}));
  groups.push_back(MakeConfig("VAL_HST", "VAL", 0, 64, 4, 3, 3, 7, 0, 0, 0.3f,
                              {{0, 36, 0}, {0, 64, 0}, {36, 40, 0}, {0, 64, 2}, {36, 40, 0}}));
  return groups;
}

int MakeMeans0(const float* cells, int cx, int cy, int b, float* out, int room) {
  if (room < cx + cy + 1) throw std::string("MakeMeans not enough space");
  int n = PoolGlobalMean(cells, cx, cy, b, out, 1);
  n += PoolColumnMeans(cells, cx, cy, b, out + n, 1);
  n += PoolRowMeans(cells, cx, cy, b, out + n, 1);
  return n;
}

int MakeMeans1(const float* cells, int cx, int cy, int b, float* out, int room) {
  if (room < cx + cy + 8) throw std::string("MakeMeans not enough space");
  int n = PoolGlobalMean(cells, cx, cy, b, out, 3);
  n += PoolColumnMeans(cells, cx, cy, b, out + n, 1);
  n += PoolRowMeans(cells, cx, cy, b, out + n, 1);
  n += PoolQuadrants(cells, cx, cy, b, out + n, 1);
  n += PoolCentre(cells, cx, cy, b, out + n, 1);
  return n;
}

TileKernel GetTileKernel(int kind) {
  switch (kind) {
    case 0: return TileCumulativeDifference;
    case 2: return TileMeanAbsoluteDifference;
    default: return nullptr;
  }
}

// --- CFeatureGroup ---

// Entries whose vectors configure reserves room for at most: a reserve is a host's hint, and beyond
// this the block grows as entries come (16K entries of the default groups take 37 MB).
constexpr uint32_t kMaxReservedVectors = 1 << 14;

void CFeatureGroup::configure(const SFeatureGroupConfig& config, uint32_t reserve) {
  name = config.name;
  featureName = config.featureName;
  for (int i = 0; i < kGroupParamCount; ++i) params[i] = config.params[i];
  baseWeight = config.baseWeight;
  scale = config.scale;
  strings = config.strings;
  from = config.from;
  to = config.to;
  kind = config.kind;
  weights = config.weights;
  vectorLength = getVectorLength();
  clear();
  if (reserve != 0) {
    entries.reserve(reserve);
    const size_t tiles = (std::min(reserve, kMaxReservedVectors) + kEntryTile - 1) / kEntryTile;
    vectors.reserve(tiles * kEntryTile * vectorLength);
  }
  meansVariant = params[kParamMeansVariant] == 1 ? 1 : 0;
  kernels.clear();
  tileKernels.clear();
  for (int k : kind)
    if (DistanceKernel kernel = GetDistanceKernel(k)) {
      kernels.push_back(kernel);
      tileKernels.push_back(GetTileKernel(k));
    }
  effectiveWeight = scale * baseWeight;
}

void CFeatureGroup::applyWeight(const WeightSettings& settings) {
  auto it = settings.find(params[kParamSettingsKey]);
  if (it == settings.end()) {
    std::cerr << "Feature Group not exist" << std::endl;
    return;  // the scale stays as it was
  }
  scale = it->second.second;
  effectiveWeight = scale * baseWeight;
}

uint32_t CFeatureGroup::getVectorLength() const {
  int64_t cells = int64_t(params[kParamCellsAcross]) * params[kParamCellsDown];
  int64_t length = (cells + params[kParamBlocks]) * params[kParamBins];
  return length > 0 && length <= int64_t(kMaxMatrixElements) ? uint32_t(length) : 0;
}

const CFeatureObject<float>& CFeatureGroup::lookup(const CAudioSignMulti& fingerprint) const {
  CSignDataMulti* content = fingerprint.getSignData();
  const CFeatureObject<float>* object = content ? content->getFeatureObject(featureName.c_str()) : nullptr;
  if (!object) throw std::string("Feature object missing in fingerprint");
  return *object;
}

void CFeatureGroup::makeMeans(HeapMatrix<float>& m, const CFeatureObject<float>& f) const {
  const int bins = params[kParamBins], cx = params[kParamCellsAcross], cy = params[kParamCellsDown];
  const int room = params[kParamBlocks];
  const uint32_t length = getVectorLength();
  if (length == 0 || bins <= 0 || cx <= 0 || cy <= 0 || bins > 256) throw std::string("MakeMeans not enough space");
  const uint32_t cellValues = uint32_t(bins) * uint32_t(cx) * uint32_t(cy);
  const HeapMatrix<float>& source = f.getMatrix();
  if (source.getRows() < 1 || source.getColumns() < cellValues) throw std::string("Feature object has too few values");
  m.resize(1, length);
  float* out = m.getData();
  std::memcpy(out, source.getData(), cellValues * sizeof(float));
  if (meansVariant == 1)
    MakeMeans1(out, cx, cy, bins, out + cellValues, room);
  else
    MakeMeans0(out, cx, cy, bins, out + cellValues, room);
  if (params[kParamDivideByWeights] == 1) {
    uint32_t limit = uint32_t(params[kParamLength] > 0 ? params[kParamLength] : 0);
    if (limit > length) limit = length;
    if (limit > weights.getSize()) limit = weights.getSize();
    for (uint32_t p = 0; p < limit; ++p)
      if (weights[p] != 0.0f) out[p] /= weights[p];
  }
}

void CFeatureGroup::makeVector(const CAudioSignMulti& fingerprint, HeapMatrix<float>& out) const {
  makeMeans(out, lookup(fingerprint));
}

void CFeatureGroup::appendEntry(uint64_t id, int flag, const HeapMatrix<float>& vector) {
  if (vector.getRows() != 1 || vector.getColumns() != vectorLength) throw std::string("addSignature Unknown Error");
  const size_t i = entries.size();
  const size_t before = vectors.size();
  if (i % kEntryTile == 0) vectors.resize(before + size_t(kEntryTile) * vectorLength, 0.0f);
  try {
    entries.push_back(SGroupEntry{uint32_t(i), id, flag});
  } catch (...) {
    vectors.resize(before);  // the block keeps one tile per kEntryTile entries
    throw;
  }
  const float* values = vector.getData();
  float* stored = lane(i);
  for (uint32_t k = 0; k < vectorLength; ++k) stored[size_t(k) * kEntryTile] = values[k];
}

void CFeatureGroup::clear() {
  entries.clear();
  std::vector<float>().swap(vectors);
}

void CFeatureGroup::swapEntries(CFeatureGroup& other) {
  entries.swap(other.entries);
  vectors.swap(other.vectors);
  std::swap(vectorLength, other.vectorLength);
}

HeapMatrix<float> CFeatureGroup::getVector(size_t i) const {
  HeapMatrix<float> row(1, vectorLength);
  copyVector(i, row.getData());
  return row;
}

void CFeatureGroup::copyVector(size_t i, float* values) const {
  const float* stored = lane(i);
  for (uint32_t k = 0; k < vectorLength; ++k) values[k] = stored[size_t(k) * kEntryTile];
}

void CFeatureGroup::addSignature(const CAudioSignMulti& fingerprint, uint64_t id, int flag) {
  const CFeatureObject<float>& object = lookup(fingerprint);
  if (id == 0) throw std::string("addSignature used without correct id specified");
  try {
    HeapMatrix<float> vector;
    makeMeans(vector, object);
    appendEntry(id, flag, vector);
  } catch (const std::string&) {
    throw;
  } catch (...) {
    throw std::string("addSignature Unknown Error");
  }
}

bool CFeatureGroup::findEntry(uint64_t id, uint32_t& index) const {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].id == id) {
      index = uint32_t(i);
      return true;
    }
  return false;
}

void CFeatureGroup::remove(uint64_t id, bool& found, uint32_t& index) {
  if (entries.empty()) throw std::string("Database is emty, item can not be removed");
  if (!found) {
    if (!findEntry(id, index)) throw std::string("Index not found");
    found = true;
  }
  if (index >= entries.size()) throw std::string("Index not found");
  const size_t last = entries.size() - 1;
  if (index != last) {
    entries[index] = entries.back();
    entries[index].index = index;
  }
  // The last entry's values move into the removed one's lane; its own lane is cleared, and a tile
  // left empty is dropped.
  float *removed = lane(index), *moved = lane(last);
  for (size_t k = 0; k < size_t(vectorLength) * kEntryTile; k += kEntryTile) {
    removed[k] = moved[k];
    moved[k] = 0.0f;
  }
  entries.pop_back();
  if (last % kEntryTile == 0) vectors.resize(vectors.size() - size_t(kEntryTile) * vectorLength);
}

const std::vector<SClassifyResult>& CFeatureGroup::classify(const CAudioSignMulti& fingerprint, int mode) {
  if (entries.empty()) throw std::string("classify called to empty database");
  makeMeans(query, lookup(fingerprint));
  results.assign(entries.size(), SClassifyResult{});
  uint32_t range = uint32_t(mode);
  if (range >= from.size()) range = 1;
  if (range >= from.size() || range >= to.size() || range >= kernels.size()) ClassifyError();
  if (from[range] < 0 || to[range] < 0) ClassifyError();
  const uint32_t first = uint32_t(from[range]), last = uint32_t(to[range]);
  const int block = params[kParamBins];
  // The checks every kernel makes before it measures (see Fits); the tiled kernels rely on them.
  const bool fits = query.getColumns() == vectorLength && first < last && last <= vectorLength;
  if (tileKernels[range] && fits && block > 0)
    measureTiles(tileKernels[range], first, last, uint32_t(block));
  else
    measureEach(kernels[range], first, last, block);
  return results;
}

void CFeatureGroup::measureTiles(TileKernel kernel, uint32_t first, uint32_t last, uint32_t block) {
  queryValues.resize(vectorLength);
  const float* q = query.getData();
  for (uint32_t k = 0; k < vectorLength; ++k) queryValues[k] = double(q[k]);
  const size_t tileValues = size_t(kEntryTile) * vectorLength;
  double distances[kEntryTile];
  for (size_t i = 0; i < entries.size(); i += kEntryTile) {
    const float* tile = vectors.data() + i / kEntryTile * tileValues;
    kernel(tile, queryValues.data(), first, last, block, distances);
    const size_t lanes = std::min<size_t>(kEntryTile, entries.size() - i);
    for (size_t l = 0; l < lanes; ++l) storeDistance(i + l, distances[l]);
  }
}

void CFeatureGroup::measureEach(DistanceKernel kernel, uint32_t first, uint32_t last, int block) {
  const BaseVector<float> q = query.getRow(0);
  for (size_t i = 0; i < entries.size(); ++i) {
    entryVector.resize(1, vectorLength);
    copyVector(i, entryVector.getData());
    storeDistance(i, kernel(entryVector.getRow(0), q, first, last, block, weights));
  }
}

void CFeatureGroup::storeDistance(size_t i, double d) {
  const SGroupEntry& e = entries[i];
  if (d == -1.0 || e.index >= results.size()) ClassifyError();
  results[e.index].distance = float(d * effectiveWeight);
  results[e.index].id = e.id;
}

uint64_t CFeatureGroup::getStoredSize() const {
  // weight, stored word and entry count; per entry index, id, flag, columns, rows and the values.
  uint64_t size = 3 * 9;
  return size + entries.size() * (49 + 9 * uint64_t(vectorLength));
}

void CFeatureGroup::transferSettings(CMsgBase& message) {
  effectiveWeight = message.transfer(effectiveWeight);
  storedWord = message.transfer(int(storedWord));
}

void CFeatureGroup::writeEntries(CMsgBase& message) {
  message.transfer((unsigned int)entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const SGroupEntry& e = entries[i];
    message.transfer((unsigned int)e.index);
    message.transfer((unsigned long long)e.id);
    message.transfer(int(e.flag));
    message.transfer((unsigned int)vectorLength);
    message.transfer(1u);
    const float* stored = lane(i);
    for (uint32_t k = 0; k < vectorLength; ++k) message.transfer(stored[size_t(k) * kEntryTile]);
  }
}

// Smallest stored entry: index, id, flag, columns and rows fields (9 + 13 + 9 + 9 + 9 bytes).
inline constexpr uint64_t kMinStoredEntry = 49;
// Every stored value is one 4-byte field.
inline constexpr uint64_t kStoredValueSize = 9;

void CFeatureGroup::readEntries(CMsgBase& message) {
  uint32_t count = message.transfer(0u);
  // Every entry holds one row of the group's length: anything else cannot be stored in its block.
  if (count > message.getRemaining() / (kMinStoredEntry + kStoredValueSize * vectorLength))
    throw std::string("Error in Protocol");
  entries.assign(count, SGroupEntry{});
  const size_t tiles = (size_t(count) + kEntryTile - 1) / kEntryTile;
  vectors.assign(tiles * kEntryTile * vectorLength, 0.0f);
  for (uint32_t i = 0; i < count; ++i) {
    SGroupEntry& e = entries[i];
    e.index = message.transfer(0u);
    e.id = message.transfer(0ull);
    e.flag = message.transfer(0);
    uint32_t columns = message.transfer(0u);
    uint32_t rows = message.transfer(0u);
    if (columns != vectorLength || rows != 1) throw std::string("Error in Protocol");
    float* stored = lane(i);
    for (uint32_t k = 0; k < vectorLength; ++k) stored[size_t(k) * kEntryTile] = message.transfer(0.0f);
  }
}

}  // namespace fingerprint
