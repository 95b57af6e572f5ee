// Fuzz target: feature-object buffers read as float, unsigned char and unsigned int objects and as
// the audio signature types, then written back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fingerprint/audio_sign_types.h"
#include "fingerprint/feature_object.h"

using namespace fingerprint;

static void ReadInto(CFeatureObjectBase& object, const uint8_t* data, size_t size) {
  try {
    size_t used = object.readBuffer(data, size);
    if (used > size) __builtin_trap();
    object.storeSettings();
    std::vector<uint8_t> out(object.getBufferSize());
    if (object.writeBuffer(out.data(), out.size()) != out.size()) __builtin_trap();
  } catch (const std::exception&) {
  } catch (const std::string&) {
  } catch (int) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFeatureObject<float> f;
  ReadInto(f, data, size);
  CFeatureObject<uint8_t> u;
  ReadInto(u, data, size);
  CFeatureObject<uint32_t> w;
  ReadInto(w, data, size);
  CSignDataSFM sfm;
  ReadInto(sfm, data, size);
  CSignDataASE ase;
  ReadInto(ase, data, size);
  return 0;
}
