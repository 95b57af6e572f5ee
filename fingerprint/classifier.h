// The classifier database: fingerprints stored under 64-bit identifiers in one feature group per
// feature (feature_group.h), weight settings that scale the groups, the accepted feature versions, and
// the ranking of all stored fingerprints against a query by the sum of the groups' weighted distances.
//
// Stored stream: a big-endian 32-bit length n, then one typed message (message.h) of n bytes with the
// header "QRV1" and a NUL byte whose body is: the version count and texts; the setting count and per
// setting (ascending key) key, raw value and scaled value; the group count; per group its effective
// weight, its stored word and its entries (index, identifier, flag, columns, rows, values). An empty
// default database is 210 bytes; every fingerprint adds 5380.
//
// Loading reads into a temporary database and takes its content only when the whole stream is sound:
// the header, every field, a group count equal to the configured groups, the same entry count and the
// same identifiers at the same positions in every group, indexes equal to positions, and vectors of one
// row of the group's length. A failed load leaves the database as it was. After a load the weight
// settings of keys 0 and 1 are reset to 0.5 percent (the stored weights are not kept). Saving knows the
// message's size beforehand, writes the header first and streams the fields out in 1 MB chunks, so no
// copy of the message is held whole; no message is kept afterwards.
//
// Errors are std::string texts ("Wrong Feature Version", "classifyFloat with 0 items in databases",
// "Error OStreaming Database", "Error IStreaming Database", ... and those of the groups). Results are
// sorted by ascending distance; NaN distances (from stored vectors holding NaN) sort last. The order of
// equal distances is that of std::sort on the results in entry order; when only the best results are
// asked for (classifyBest) they are selected instead of sorting all whenever that gives the same list.
#pragma once
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "fingerprint/feature_group.h"
#include "fingerprint/message.h"

namespace fingerprint {

// The limit of countWithin: results at most this far away count as matches.
inline constexpr double kMatchDistance = 0.07;
// Header of the database message.
inline constexpr uint8_t kDatabaseHeader[kMsgHeaderSize] = {'Q', 'R', 'V', '1', 0};

class CClassifierDatabase : public CMsgSocket {
 public:
  explicit CClassifierDatabase(const uint8_t header[kMsgHeaderSize]);
  ~CClassifierDatabase() override = default;

  void init(const std::vector<SFeatureGroupConfig>& configurations, uint32_t reserve);
  void addSignature(const CAudioSignMulti& fingerprint, uint32_t idLow, uint32_t idHigh, int flag);
  void remove(uint32_t idLow, uint32_t idHigh);
  void clear();
  unsigned int getCount() const;
  const std::vector<SClassifyResult>& classifyFloat(const CAudioSignMulti& fingerprint, int mode);
  // The first results of classifyFloat, the same and in the same order: in mode 0 those within
  // kMatchDistance (the ones countWithin counts), in other modes the first maxResults (0: all). The
  // combined results then hold only these.
  const std::vector<SClassifyResult>& classifyBest(const CAudioSignMulti& fingerprint, int mode,
                                                   unsigned int maxResults);
  void setGroupWeight(int which, float percent);
  bool getGroupWeight(int which, float* value) const;
  static unsigned int countWithin(const std::vector<SClassifyResult>& results);
  int save(std::ostream& out);
  int load(std::istream& in);

  void prepare() override {}
  void transferRequest(CMsgBase& message) override;  // writes the body
  void transferReply(CMsgBase& message) override;    // reads the body

  const std::vector<CFeatureGroup>& getGroups() const { return groups; }
  const std::vector<std::string>& getVersions() const { return versions; }
  const WeightSettings& getSettings() const { return settings; }
  const std::vector<std::vector<SClassifyResult>>& getGroupResults() const { return groupResults; }
  const std::vector<SClassifyResult>& getResults() const { return results; }

 protected:
  uint64_t getSizeHint() const override;

 private:
  void checkVersion(const CAudioSignMulti& fingerprint) const;
  // Throws "Error in Protocol" unless the loaded content fits the configured groups.
  void validateLoaded() const;
  void takeContent(CClassifierDatabase& loaded);
  // Classifies, then sorts the first wanted(combined results) of them; the list keeps those.
  template <class Wanted>
  const std::vector<SClassifyResult>& classify(const CAudioSignMulti& fingerprint, int mode, Wanted&& wanted);
  void sortResults(size_t wanted);
  // Puts the first `wanted` sort keys in order when selecting them gives the full sort's answer.
  bool selectBest(size_t wanted);

  WeightSettings settings;
  std::vector<CFeatureGroup> groups;
  std::vector<std::string> versions;
  std::vector<std::vector<SClassifyResult>> groupResults;
  std::vector<SClassifyResult> results;
  std::vector<SFeatureGroupConfig> configurations;
  // Working storage of the sort, kept between classifications: sort keys, a copy for selecting, and
  // the combined results before sorting.
  std::vector<uint64_t> keys;
  std::vector<uint64_t> selected;
  std::vector<SClassifyResult> unsorted;
};

}  // namespace fingerprint
