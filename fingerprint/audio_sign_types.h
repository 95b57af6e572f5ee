// Audio signature feature types after the MPEG-7 audio descriptors (ISO/IEC 15938-4): spectral
// flatness (CSignDataSFM, name "SFM") and audio spectrum envelope (CSignDataASE, name "ASE").
//
// Both are float feature objects that take their settings from the parameter maps when configured
// (lf, uf, sr for SFM; lf, uf, re for ASE) and give them back when their settings are stored. SFM
// keeps its band edges as quarter-octave indices around 1 kHz and 30 ms rows per unit of temporal
// resolution. Frequencies of 0 or below and temporal resolutions of 0 or below (or so large that the
// row time overflows) are refused before any logarithm or row time is computed. Errors are
// FeatureObjException.
#pragma once
#include "fingerprint/feature_object.h"

namespace fingerprint {

class CSignDataSFM : public CFeatureObject<float> {
 public:
  static constexpr const char* kName = "SFM";
  CSignDataSFM();
  CSignDataSFM(const CSignDataSFM& source, bool withMatrix = true);
  CSignDataSFM(const CSignDataSFM& source, uint32_t skipMs, uint32_t durationMs);
  ~CSignDataSFM() override = default;

  void storeSettings() override;
  std::unique_ptr<CFeatureObjectBase> clone(uint32_t skipMs, uint32_t durationMs) const override;
  void setDefaultMsPerRow() override;
  void configure() override;
  bool isCompatible(const CFeatureObjectBase& other) const override;

  int32_t getTemporalResolution() const { return temporalResolution; }
  int32_t getWindow() const { return window; }
  void setWindow(int32_t value) { window = value; }
  int32_t getLowerBand() const { return lowerBand; }
  int32_t getUpperBand() const { return upperBand; }

 private:
  int32_t temporalResolution = 0;
  int32_t window = 0;
  int32_t lowerBand = 0;
  int32_t upperBand = 0;
};

class CSignDataASE : public CFeatureObject<float> {
 public:
  static constexpr const char* kName = "ASE";
  CSignDataASE();
  CSignDataASE(const CSignDataASE& source, bool withMatrix = true);
  CSignDataASE(const CSignDataASE& source, uint32_t skipMs, uint32_t durationMs);
  ~CSignDataASE() override = default;

  void storeSettings() override;
  std::unique_ptr<CFeatureObjectBase> clone(uint32_t skipMs, uint32_t durationMs) const override;
  void configure() override;
  bool isCompatible(const CFeatureObjectBase& other) const override;

  int32_t getLowerEdge() const { return lowerEdge; }
  int32_t getUpperEdge() const { return upperEdge; }
  int32_t getResolution() const { return resolution; }

 private:
  int32_t lowerEdge = 0;
  int32_t upperEdge = 0;
  int32_t resolution = 0;
};

}  // namespace fingerprint
