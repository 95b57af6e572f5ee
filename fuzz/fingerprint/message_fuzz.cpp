// Fuzz target: typed-message receive. One socket reads a fixed run of every scalar and sequence type
// from the input (the readers' conversions and the field walk), and a second pass reads it as a
// classifier database body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fingerprint/classifier.h"
#include "fingerprint/message.h"

using namespace fingerprint;

namespace {

const uint8_t kHeader[kMsgHeaderSize] = {'Q', 'R', 'V', '1', 0};

class EveryType : public CMsgSocket {
 public:
  EveryType() : CMsgSocket(0, kHeader) {}
  void transferRequest(CMsgBase& m) override { transferReply(m); }
  void transferReply(CMsgBase& m) override {
    for (int round = 0; round < 4; ++round) {
      m.transfer(false);
      m.transfer('c');
      m.transfer((unsigned char)0);
      m.transfer(0);
      m.transfer(0u);
      m.transfer(0L);
      m.transfer(0UL);
      m.transfer(0LL);
      m.transfer(0ULL);
      m.transfer(0.0f);
      m.transfer(0.0);
      m.transfer(text);
      m.transfer(bytes);
      m.transfer(&block, &length);
    }
  }
  ~EveryType() override { delete[] block; }

  std::string text;
  std::vector<uint8_t> bytes;
  uint8_t* block = nullptr;
  uint32_t length = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EveryType reader;
  reader.receive(data, size);
  CClassifierDatabase database(kDatabaseHeader);
  database.init(getDefaultFeatureGroups(), 0);
  database.receive(data, size);
  return 0;
}
