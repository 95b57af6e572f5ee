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
// sorted by ascending distance; NaN distances (from stored vectors holding NaN) sort last.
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

  WeightSettings settings;
  std::vector<CFeatureGroup> groups;
  std::vector<std::string> versions;
  std::vector<std::vector<SClassifyResult>> groupResults;
  std::vector<SClassifyResult> results;
  std::vector<SFeatureGroupConfig> configurations;
};

}  // namespace fingerprint
