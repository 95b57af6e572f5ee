// Fuzz target: the classifier database's stored stream. A database with the default groups loads the
// input; when it loads, it is searched with a fingerprint (the results must equal the plain search's,
// and the best ones their first results) and saved again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fingerprint/classifier.h"
#include "fingerprint/image_pipeline.h"
#include "tests/fingerprint/search_util.h"

using namespace fingerprint;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    std::cerr.setstate(std::ios::badbit);
    std::cout.setstate(std::ios::badbit);
    return true;
  }();
  (void)quiet;
  static CFingerprintBuilder builder;
  static const CAudioSignMulti* query = [] {
    SFeatureRecord record;
    for (int i = 0; i < 96; ++i) record.edge[i] = float(i % 6) / 15.0f;
    for (int i = 0; i < 144; ++i) record.hue[i] = 1.0f / 16;
    for (int i = 0; i < 36; ++i) record.sat[i] = record.val[i] = 0.25f;
    return builder.build(record);
  }();
  CClassifierDatabase database(kDatabaseHeader);
  database.init(getDefaultFeatureGroups(), 0);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    database.load(in);
  } catch (const std::string&) {
    return 0;
  }
  try {
    if (database.getCount() > 0) {
      static const std::vector<SFeatureGroupConfig> configs = getDefaultFeatureGroups();
      for (int mode : {0, 1}) {
        const std::vector<SClassifyResult> plain = fptest::PlainSearch(database, configs, *query, mode);
        if (!fptest::SameResults(database.classifyFloat(*query, mode), plain.data(), plain.size())) __builtin_trap();
        const size_t best = mode == 0 ? CClassifierDatabase::countWithin(plain) : std::min<size_t>(plain.size(), 2);
        if (!fptest::SameResults(database.classifyBest(*query, mode, 2), plain.data(), best)) __builtin_trap();
      }
      database.remove(uint32_t(database.getGroups()[0].getEntries()[0].id),
                      uint32_t(database.getGroups()[0].getEntries()[0].id >> 32));
    }
    std::ostringstream out;
    database.save(out);
  } catch (const std::string&) {}
  return 0;
}
