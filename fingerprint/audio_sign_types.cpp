/*
 * Turns the text-keyed settings of two float feature types into typed fields, and back again.
 * configure checks the feature name, reads the integer parameters, fills the fields and then hands
 * over to the base class. storeSettings runs the other way, writing the parameters before the base
 * stores its own part. Between the two, the fields drive cloning and the compatibility test. The
 * flatness type converts frequencies to band indices, while the envelope type keeps its numbers as
 * read.
 */
#include "fingerprint/audio_sign_types.h"

#include <cmath>
#include <limits>

#include "fingerprint/number_text.h"

namespace fingerprint {

namespace {

// Band indices of the spectral flatness: quarter octaves, lower edge index 0-19, upper edge up to 23.
constexpr int32_t kMaxLowerBand = 19;
constexpr int32_t kMaxUpperBand = 23;
// Milliseconds per row for one unit of temporal resolution.
constexpr int32_t kMsPerResolutionUnit = 30;

// Turns a failed lookup into an exception that names the key, so configure never goes on with the
// initial 0.
int32_t TakeIntParam(CFeatureObject<float>& object, const char* key) {
  int32_t value = 0;
  if (!object.getIntParam(value, key, true)) throw FeatureObjException(std::string("missing parameter: ") + key);
  return value;
}

// Needs x above 0, which configure ensures by refusing lf and uf of 0 or below first.
double Log2(double x) { return std::log(x) * (1.0 / std::log(2.0)); }

}  // namespace

// --- Spectral flatness ---

CSignDataSFM::CSignDataSFM() : CFeatureObject<float>(2, kName) {}

// The four settings are copied whatever withMatrix says; the flag only goes to the base class.
CSignDataSFM::CSignDataSFM(const CSignDataSFM& source, bool withMatrix)
    : CFeatureObject<float>(source, withMatrix),
      temporalResolution(source.temporalResolution),
      window(source.window),
      lowerBand(source.lowerBand),
      upperBand(source.upperBand) {}

CSignDataSFM::CSignDataSFM(const CSignDataSFM& source, uint32_t skipMs, uint32_t durationMs)
    : CFeatureObject<float>(source, skipMs, durationMs),
      temporalResolution(source.temporalResolution),
      window(source.window),
      lowerBand(source.lowerBand),
      upperBand(source.upperBand) {}

// Only 0 for both arguments selects the full copy; a single non-zero one goes to the section
// constructor.
std::unique_ptr<CFeatureObjectBase> CSignDataSFM::clone(uint32_t skipMs, uint32_t durationMs) const {
  if (skipMs == 0 && durationMs == 0) return std::make_unique<CSignDataSFM>(*this, true);
  return std::make_unique<CSignDataSFM>(*this, skipMs, durationMs);
}

void CSignDataSFM::configure() {
  if (name != kName) throw FeatureObjException("feature name mismatch");
  int32_t lf = TakeIntParam(*this, "lf");
  int32_t uf = TakeIntParam(*this, "uf");
  int32_t sr = TakeIntParam(*this, "sr");
  // Bounds sr so that the int product in setDefaultMsPerRow cannot overflow.
  if (sr <= 0 || sr > std::numeric_limits<int32_t>::max() / kMsPerResolutionUnit)
    throw FeatureObjException("inconsistent setting (m_msPerRow<->m_tempRes)");
  if (lf <= 0 || uf <= 0) throw FeatureObjException("invalid frequency range for MP7-SFM");
  temporalResolution = sr;
  // A window equal to the resolution means rows without overlap, the only form storeSettings
  // accepts.
  window = sr;
  // The extra 0.5 rounds to the nearest quarter octave. An lf of 250 gives 4 * -2 + 8.5 = 0.5,
  // band 0; a uf of 16000 gives 4 * 4 + 7.5 = 23.5, band 23.
  lowerBand = TruncToInt32(4.0 * Log2(double(lf) / 1000.0) + 8.5);
  upperBand = TruncToInt32(4.0 * Log2(double(uf) / 1000.0) + 7.5);
  // An upper index names the band that ends at uf, so lf = uf = 1000 gives 8 and 7 and is refused
  // as an empty range.
  if (lowerBand < 0 || lowerBand > kMaxLowerBand || upperBand > kMaxUpperBand || upperBand < lowerBand)
    throw FeatureObjException("invalid frequency range for MP7-SFM");
  CFeatureObject<float>::configure();
}

// Reads temporalResolution, so that must be set first; a value of 2 gives 60 ms.
void CSignDataSFM::setDefaultMsPerRow() { msPerRow = float(kMsPerResolutionUnit * temporalResolution); }

void CSignDataSFM::storeSettings() {
  // Inverts the formulas of configure. Band 1 becomes 297 Hz after truncation, and configure maps
  // 297 to 1.49 and so back to band 1.
  int32_t lf = TruncToInt32(1000.0 * std::pow(2.0, double(lowerBand - 8) * 0.25));
  int32_t uf = TruncToInt32(1000.0 * std::pow(2.0, double(upperBand - 7) * 0.25));
  // Checked before any parameter is written, since the parameters have no key for a separate
  // window.
  if (window != temporalResolution) throw FeatureObjException("attempt to write signature with overlap");
  setIntParam("lf", lf);
  setIntParam("uf", uf);
  setIntParam("sr", temporalResolution);
  // Widened to 64 bits so the product cannot overflow before the comparison.
  if (float(int64_t(kMsPerResolutionUnit) * temporalResolution) != msPerRow)
    throw FeatureObjException("inconsistent setting (m_msPerRow<->m_tempRes)");
  CFeatureObject<float>::storeSettings();
}

bool CSignDataSFM::isCompatible(const CFeatureObjectBase& other) const {
  // The pointer cast yields null for another feature type, which makes the answer false instead of
  // throwing.
  const auto* same = dynamic_cast<const CSignDataSFM*>(&other);
  return same && same->msPerRow == msPerRow && same->temporalResolution == temporalResolution &&
         same->window == window && same->lowerBand == lowerBand && same->upperBand == upperBand;
}

// --- Audio spectrum envelope ---

CSignDataASE::CSignDataASE() : CFeatureObject<float>(3, kName) {}

CSignDataASE::CSignDataASE(const CSignDataASE& source, bool withMatrix)
    : CFeatureObject<float>(source, withMatrix),
      lowerEdge(source.lowerEdge),
      upperEdge(source.upperEdge),
      resolution(source.resolution) {}

CSignDataASE::CSignDataASE(const CSignDataASE& source, uint32_t skipMs, uint32_t durationMs)
    : CFeatureObject<float>(source, skipMs, durationMs),
      lowerEdge(source.lowerEdge),
      upperEdge(source.upperEdge),
      resolution(source.resolution) {}

std::unique_ptr<CFeatureObjectBase> CSignDataASE::clone(uint32_t skipMs, uint32_t durationMs) const {
  if (skipMs == 0 && durationMs == 0) return std::make_unique<CSignDataASE>(*this, true);
  return std::make_unique<CSignDataASE>(*this, skipMs, durationMs);
}

// No conversion takes place, so storeSettings writes back the very integers read here.
void CSignDataASE::configure() {
  if (name != kName) throw FeatureObjException("feature name mismatch");
  lowerEdge = TakeIntParam(*this, "lf");
  upperEdge = TakeIntParam(*this, "uf");
  resolution = TakeIntParam(*this, "re");
  CFeatureObject<float>::configure();
}

void CSignDataASE::storeSettings() {
  setIntParam("lf", lowerEdge);
  setIntParam("uf", upperEdge);
  setIntParam("re", resolution);
  CFeatureObject<float>::storeSettings();
}

// Row times are compared exactly, without tolerance.
bool CSignDataASE::isCompatible(const CFeatureObjectBase& other) const {
  const auto* same = dynamic_cast<const CSignDataASE*>(&other);
  return same && same->msPerRow == msPerRow && same->lowerEdge == lowerEdge && same->upperEdge == upperEdge &&
         same->resolution == resolution;
}

}  // namespace fingerprint
