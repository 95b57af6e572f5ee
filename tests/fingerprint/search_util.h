// Helpers of the search tests, the database fuzz target and the fingerprint benchmark: random
// fingerprints, and the plain search that the classifier database's fast one must equal (every stored
// vector measured on its own with the one-vector kernels, the groups' weighted distances added in group
// order, and the list sorted with std::sort by distance, NaN last).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "fingerprint/classifier.h"
#include "fingerprint/image_pipeline.h"

namespace fingerprint {

namespace fptest {

// A record whose cells hold pseudo-random histograms (each cell sums to 1).
inline SFeatureRecord RandomRecord(std::mt19937& random) {
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  SFeatureRecord r;
  auto fill = [&](float* v, int cells, int bins) {
    for (int c = 0; c < cells; ++c) {
      float sum = 0;
      for (int k = 0; k < bins; ++k) sum += (v[c * bins + k] = u(random));
      for (int k = 0; k < bins; ++k) v[c * bins + k] /= sum;
    }
  };
  fill(r.edge, 16, 6);
  fill(r.hue, 9, 16);
  fill(r.sat, 9, 4);
  fill(r.val, 9, 4);
  return r;
}

inline CAudioSignMulti RandomFingerprint(unsigned seed, SFeatureRecord* recordOut = nullptr) {
  std::mt19937 random(seed);
  SFeatureRecord r = RandomRecord(random);
  if (recordOut) *recordOut = r;
  CFingerprintBuilder builder;
  return *builder.build(r);
}

inline bool PlainBefore(const SClassifyResult& a, const SClassifyResult& b) {
  if (std::isnan(a.distance)) return false;
  if (std::isnan(b.distance)) return true;
  return a.distance < b.distance;
}

// configs: those the database was made with (they hold the ranges and kinds).
inline std::vector<SClassifyResult> PlainSearch(const CClassifierDatabase& db,
                                                const std::vector<SFeatureGroupConfig>& configs,
                                                const CAudioSignMulti& query, int mode) {
  const auto& groups = db.getGroups();
  std::vector<SClassifyResult> all(groups.front().getEntryCount());
  for (size_t g = 0; g < groups.size(); ++g) {
    const SFeatureGroupConfig& c = configs[g];
    uint32_t range = uint32_t(mode);
    if (range >= c.from.size()) range = 1;
    HeapMatrix<float> q;
    groups[g].makeVector(query, q);
    for (size_t i = 0; i < all.size(); ++i) {
      const HeapMatrix<float> stored = groups[g].getVector(i);
      double d = GetDistanceKernel(c.kind[range])(stored.getRow(0), q.getRow(0), uint32_t(c.from[range]),
                                                  uint32_t(c.to[range]), c.params[kParamBins], c.weights);
      all[i].distance += float(d * groups[g].getEffectiveWeight());
      all[i].id = groups[g].getEntries()[i].id;
    }
  }
  std::sort(all.begin(), all.end(), PlainBefore);
  return all;
}

// The same results: identifiers and the bits of every distance, in the same order.
inline bool SameResults(const std::vector<SClassifyResult>& a, const SClassifyResult* b, size_t n) {
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (a[i].id != b[i].id || std::memcmp(&a[i].distance, &b[i].distance, sizeof(float)) != 0) return false;
  return true;
}

}  // namespace fptest

}  // namespace fingerprint
