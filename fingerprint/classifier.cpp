#include "fingerprint/classifier.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "base/byte_order.h"
#include "fingerprint/byte_io.h"

namespace fingerprint {

namespace {

// Bytes of the stream's leading length word.
constexpr uint64_t kStreamLengthSize = 4;
// Bytes gathered before they are handed to the stream while saving.
constexpr size_t kSaveChunk = 1 << 20;
// Largest message saved or loaded: save and load report the stream's size as an int.
constexpr uint64_t kMaxMessageBytes = uint64_t(INT32_MAX) - kStreamLengthSize;
// Smallest stored forms, to bound counts read from a message: a text field, a setting (three 4-byte
// fields) and a group's settings and entry count.
constexpr uint64_t kMinVersionField = 5;
constexpr uint64_t kSettingFields = 27;
constexpr uint64_t kMinGroupFields = 27;
// The best results are selected instead of sorting all when they are at most this share (1 / n).
constexpr size_t kSelectShare = 4;

// Results go by ascending distance, NaN distances last. A result's sort key: in the high half its
// distance as an unsigned number of that order (every NaN above every number, -0 equal to +0), in the
// low half its position before sorting.
uint64_t SortKey(float distance, uint32_t position) {
  uint32_t rank = UINT32_MAX;
  if (distance == 0.0f) {
    rank = 0x80000000u;
  } else if (!std::isnan(distance)) {
    std::memcpy(&rank, &distance, sizeof rank);
    rank = (rank & 0x80000000u) ? ~rank : rank | 0x80000000u;
  }
  return uint64_t(rank) << 32 | position;
}

// Compares the distances alone: std::sort meets the same answers as when it compares the results'
// distances themselves, and so leaves equal distances in the same order.
struct KeyBefore {
  bool operator()(uint64_t a, uint64_t b) const { return (a >> 32) < (b >> 32); }
};

uint32_t KeyPosition(uint64_t key) { return uint32_t(key); }

// Reads exactly n bytes; a stream that can tell how much it holds is read into one allocation.
bool ReadMessageBytes(std::istream& in, uint64_t n, std::vector<uint8_t>& out) {
  std::streampos here = in.tellg();
  if (here != std::streampos(-1)) {
    in.seekg(0, std::ios::end);
    std::streampos end = in.tellg();
    in.seekg(here);
    if (end != std::streampos(-1) && in.good()) {
      if (uint64_t(end - here) < n) return false;
      out.resize(size_t(n));
      return ReadStreamExact(in, out.data(), size_t(n));
    }
    in.clear();
    in.seekg(here);
  }
  return ReadStreamBytes(in, n, out);
}

}  // namespace

CClassifierDatabase::CClassifierDatabase(const uint8_t header[kMsgHeaderSize]) : CMsgSocket(0, header) {
  versions.push_back("V6");
  setGroupWeight(0, 0.5f);
  setGroupWeight(1, 0.5f);
}

void CClassifierDatabase::init(const std::vector<SFeatureGroupConfig>& configs, uint32_t reserve) {
  clear();
  configurations = configs;
  groups.clear();
  groups.resize(configs.size());
  groupResults.clear();
  groupResults.resize(configs.size());
  for (size_t i = 0; i < configs.size(); ++i) groups[i].configure(configs[i], reserve);
  setGroupWeight(0, 50.0f);
  setGroupWeight(1, 50.0f);
}

void CClassifierDatabase::setGroupWeight(int which, float percent) {
  float limited = percent > 100.0f ? 100.0f : percent < 0.0f ? 0.0f : percent;
  if (std::isnan(limited)) limited = 0.0f;
  float scaled = limited * 0.01f;
  if (which == 1) scaled *= 0.2f;
  settings[which] = {percent, scaled};
  for (CFeatureGroup& group : groups) group.applyWeight(settings);
}

bool CClassifierDatabase::getGroupWeight(int which, float* value) const {
  auto it = settings.find(which);
  if (it == settings.end()) return false;
  if (value) *value = it->second.first;
  return true;
}

void CClassifierDatabase::checkVersion(const CAudioSignMulti& fingerprint) const {
  CSignDataMulti* content = fingerprint.getSignData();
  if (!content) throw std::string("Wrong Feature Version");
  char version[256];
  content->getMetaValue("VER", version, sizeof version);
  if (std::find(versions.begin(), versions.end(), std::string(version)) == versions.end())
    throw std::string("Wrong Feature Version");
}

void CClassifierDatabase::addSignature(const CAudioSignMulti& fingerprint, uint32_t idLow, uint32_t idHigh, int flag) {
  try {
    checkVersion(fingerprint);
    if (groups.empty()) throw std::string("addSignature without database initialized");
    const uint64_t id = (uint64_t(idHigh) << 32) | idLow;
    // Every group's vector is made before any group takes the entry, so the groups stay in step.
    std::vector<HeapMatrix<float>> vectors(groups.size());
    for (size_t i = 0; i < groups.size(); ++i) groups[i].makeVector(fingerprint, vectors[i]);
    if (id == 0) throw std::string("addSignature used without correct id specified");
    for (size_t i = 0; i < groups.size(); ++i) groups[i].appendEntry(id, flag, vectors[i]);
  } catch (const std::string&) {
    throw;
  } catch (const std::exception& e) {
    throw std::string(e.what());
  }
}

void CClassifierDatabase::remove(uint32_t idLow, uint32_t idHigh) {
  const uint64_t id = (uint64_t(idHigh) << 32) | idLow;
  bool found = false;
  uint32_t index = 0;
  for (CFeatureGroup& group : groups) group.remove(id, found, index);
}

void CClassifierDatabase::clear() {
  for (CFeatureGroup& group : groups) group.clear();
  results.clear();
}

unsigned int CClassifierDatabase::getCount() const {
  if (groups.empty()) throw std::string("No database initialized");
  return unsigned(groups.front().getEntryCount());
}

const std::vector<SClassifyResult>& CClassifierDatabase::classifyFloat(const CAudioSignMulti& fingerprint, int mode) {
  return classify(fingerprint, mode, [](const std::vector<SClassifyResult>& all) { return all.size(); });
}

const std::vector<SClassifyResult>& CClassifierDatabase::classifyBest(const CAudioSignMulti& fingerprint, int mode,
                                                                      unsigned int maxResults) {
  return classify(fingerprint, mode, [&](const std::vector<SClassifyResult>& all) -> size_t {
    if (mode == 0) {
      size_t within = 0;
      for (const SClassifyResult& r : all) within += double(r.distance) <= kMatchDistance;
      return within;
    }
    return maxResults != 0 && maxResults < all.size() ? maxResults : all.size();
  });
}

template <class Wanted>
const std::vector<SClassifyResult>& CClassifierDatabase::classify(const CAudioSignMulti& fingerprint, int mode,
                                                                  Wanted&& wanted) {
  try {
    checkVersion(fingerprint);
    if (groups.empty()) throw std::string("classifyFloat without database initialized");
    if (groups.front().getEntryCount() == 0) throw std::string("classifyFloat with 0 items in databases");
    groupResults.resize(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) groupResults[g] = groups[g].classify(fingerprint, mode);
    results = groupResults.front();
    for (size_t r = 0; r < results.size(); ++r) {
      float sum = 0.0f;
      for (const auto& list : groupResults) sum += r < list.size() ? list[r].distance : 0.0f;
      results[r].distance = sum;
    }
    sortResults(wanted(results));
    return results;
  } catch (const std::string&) {
    throw;
  } catch (...) {
    throw std::string("classifyFloat Error Unknown Error");
  }
}

void CClassifierDatabase::sortResults(size_t wanted) {
  const size_t n = results.size();
  keys.resize(n);
  for (size_t i = 0; i < n; ++i) keys[i] = SortKey(results[i].distance, uint32_t(i));
  if (wanted == 0) {
    results.clear();
    return;
  }
  if (!selectBest(wanted)) std::sort(keys.begin(), keys.end(), KeyBefore());
  unsorted.swap(results);
  results.resize(wanted);
  for (size_t i = 0; i < wanted; ++i) results[i] = unsorted[KeyPosition(keys[i])];
}

bool CClassifierDatabase::selectBest(size_t wanted) {
  // Selecting pays only while the best part is small against the whole.
  if (wanted > keys.size() / kSelectShare) return false;
  // Selected by key and position (all different), the best `wanted` come first in their order. They
  // are what the full sort puts first, in the same order, when their distances differ from each
  // other and from every result after them; otherwise the full sort decides the order of equals.
  selected.assign(keys.begin(), keys.end());
  std::nth_element(selected.begin(), selected.begin() + ptrdiff_t(wanted), selected.end());
  std::sort(selected.begin(), selected.begin() + ptrdiff_t(wanted));
  for (size_t i = 1; i <= wanted; ++i)
    if (!KeyBefore()(selected[i - 1], selected[i])) return false;
  std::copy(selected.begin(), selected.begin() + ptrdiff_t(wanted), keys.begin());
  return true;
}

unsigned int CClassifierDatabase::countWithin(const std::vector<SClassifyResult>& list) {
  unsigned int n = 0;
  while (n < list.size() && double(list[n].distance) <= kMatchDistance) ++n;
  return n;
}

uint64_t CClassifierDatabase::getSizeHint() const {
  uint64_t body = 9;
  for (const std::string& v : versions) body += kMsgFieldHeadSize + v.size();
  body += 9 + kSettingFields * settings.size() + 9;
  for (const CFeatureGroup& group : groups) body += group.getStoredSize();
  return kMsgPrefixSize + body + 1;
}

void CClassifierDatabase::transferRequest(CMsgBase& message) {
  message.transfer((unsigned int)versions.size());
  for (std::string& v : versions) message.transfer(v);
  message.transfer((unsigned int)settings.size());
  for (auto& [key, value] : settings) {
    message.transfer(int(key));
    message.transfer(value.first);
    message.transfer(value.second);
  }
  message.transfer((unsigned int)groups.size());
  for (CFeatureGroup& group : groups) {
    group.transferSettings(message);
    group.writeEntries(message);
  }
}

void CClassifierDatabase::transferReply(CMsgBase& message) {
  clear();
  versions.clear();
  uint32_t versionCount = message.transfer(0u);
  if (versionCount > message.getRemaining() / kMinVersionField) throw std::string("Error in Protocol");
  for (uint32_t i = 0; i < versionCount; ++i) {
    std::string text;
    versions.push_back(message.transfer(text));
  }
  uint32_t settingCount = message.transfer(0u);
  if (settingCount > message.getRemaining() / kSettingFields) throw std::string("Error in Protocol");
  for (uint32_t i = 0; i < settingCount; ++i) {
    int key = message.transfer(0);
    float raw = message.transfer(0.0f);
    float scaled = message.transfer(0.0f);
    settings[key] = {raw, scaled};
  }
  uint32_t groupCount = message.transfer(0u);
  if (groupCount > message.getRemaining() / kMinGroupFields) throw std::string("Error in Protocol");
  // A stream for other groups than the configured ones cannot be used with them.
  if (!configurations.empty() && groupCount != groups.size()) throw std::string("Error in Protocol");
  groups.resize(groupCount);
  groupResults.resize(groupCount);
  for (CFeatureGroup& group : groups) {
    group.transferSettings(message);
    group.readEntries(message);
  }
}

void CClassifierDatabase::validateLoaded() const {
  if (groups.size() != configurations.size()) throw std::string("Error in Protocol");
  const size_t count = groups.empty() ? 0 : groups.front().getEntryCount();
  for (const CFeatureGroup& group : groups) {
    if (group.getEntryCount() != count) throw std::string("Error in Protocol");
    // Each entry's shape (one row of the group's length) was checked as it was read.
    const auto& entries = group.getEntries();
    const auto& firstEntries = groups.front().getEntries();
    for (size_t i = 0; i < count; ++i)
      if (entries[i].index != i || entries[i].id != firstEntries[i].id) throw std::string("Error in Protocol");
  }
}

void CClassifierDatabase::takeContent(CClassifierDatabase& loaded) {
  versions.swap(loaded.versions);
  settings.swap(loaded.settings);
  for (size_t g = 0; g < groups.size(); ++g) {
    groups[g].swapEntries(loaded.groups[g]);
    groups[g].setEffectiveWeight(loaded.groups[g].getEffectiveWeight());
    groups[g].setStoredWord(loaded.groups[g].getStoredWord());
  }
  results.clear();
  for (auto& list : groupResults) list.clear();
}

int CClassifierDatabase::save(std::ostream& out) {
  try {
    // The message's size is known before it is made, so its header goes first and its fields are
    // streamed out in chunks as they are made: no copy of the message is ever held whole.
    const uint64_t n = getSizeHint();
    if (n > kMaxMessageBytes) throw std::string("database too large for one message");
    uint8_t prefix[4 + kMsgPrefixSize];
    uint8_t* p = prefix;
    PutU32BE(p, uint32_t(n));
    PutBytes(p, header, kMsgHeaderSize);
    PutU32BE(p, uint32_t(n - kMsgPrefixSize));
    out.write(reinterpret_cast<const char*>(prefix), sizeof prefix);
    dropMessage();
    CSendMsg message;
    message.setSink(&out, kSaveChunk);
    prepare();
    transferRequest(message);
    message.finish();
    message.flush();
    if (message.streamed() != n - kMsgPrefixSize) throw std::string("message size changed while saving");
    if (!out.good()) throw std::string("stream failed");
    return int(n + kStreamLengthSize);
  } catch (...) {
    throw std::string("Error OStreaming Database");
  }
}

int CClassifierDatabase::load(std::istream& in) {
  uint64_t n = 0;
  try {
    uint8_t length[4];
    if (!ReadStreamExact(in, length, sizeof length)) throw 0;
    n = base::LoadBe32(length);
    if (n > kMaxMessageBytes) throw 0;
    std::vector<uint8_t> bytes;
    if (!ReadMessageBytes(in, n, bytes)) throw 0;
    CClassifierDatabase loaded(header);
    loaded.init(configurations, 0);
    if (loaded.receive(std::move(bytes)) != 0) throw 0;
    loaded.validateLoaded();
    takeContent(loaded);
  } catch (...) {
    throw std::string("Error IStreaming Database");
  }
  setGroupWeight(0, 0.5f);
  setGroupWeight(1, 0.5f);
  return int(n + kStreamLengthSize);
}

}  // namespace fingerprint
