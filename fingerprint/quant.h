// Quantizers: map float feature values of one range onto byte levels and back, and the per-column
// quantizer module of a feature matrix.
//
// Four curves: linear (CQuant), logarithmic over decimal logarithms (CQuant_log), sine-shaped
// (CQuant_sin, fine near min) and a cubic polynomial with chosen end slopes (CQuant_polynomial).
// Quantizing never fails: values outside the range clamp to the first or last level and NaN gives
// level 0; the stored byte is the low 8 bits of the level. Construction errors are thrown as plain
// values: int -1 (max not above min), -2 (levels below 1), -3 (dequantizing a level at or above
// levels) and std::string for the polynomial's slope checks.
//
// A CQuantModule<float> owns its quantizers; each covers consecutive columns from column 0 on. Its
// row buffers make quantizeRow/dequantizeRow non-reentrant per module; the views they return stay
// valid until the next call of the same kind. Columns that no quantizer covers are stored as 0 and
// read back as 0.0.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "fingerprint/base_vector.h"

namespace fingerprint {

class CQuant {
 public:
  CQuant(float min, float max, int32_t levels, bool zeroIsMin);
  virtual ~CQuant() = default;
  virtual float getShape1() const { return 1.0f; }
  virtual float getShape2() const { return 1.0f; }
  virtual void quantize(uint8_t* out, const float* in, uint32_t count) const;
  virtual void dequantize(float* out, const uint8_t* in, uint32_t count) const;

  float getMin() const { return min; }
  float getMax() const { return max; }
  int32_t getLevels() const { return levels; }
  bool getZeroIsMin() const { return zeroIsMin; }
  float getStep() const { return step; }

  // The level of one value and the value of one level, by the linear rule.
  int32_t levelOf(double x) const;
  double valueOf(int32_t level) const;

 protected:
  float min;
  float max;
  int32_t levels;
  bool zeroIsMin;
  float step;
};

class CQuant_log : public CQuant {
 public:
  CQuant_log(float min, float max, int32_t levels, bool zeroIsMin);
  void quantize(uint8_t* out, const float* in, uint32_t count) const override;
  void dequantize(float* out, const uint8_t* in, uint32_t count) const override;
  float getEpsilon() const { return epsilon; }

 private:
  float epsilon;
};

class CQuant_sin : public CQuant {
 public:
  using CQuant::CQuant;
  void quantize(uint8_t* out, const float* in, uint32_t count) const override;
  void dequantize(float* out, const uint8_t* in, uint32_t count) const override;
};

class CQuant_polynomial : public CQuant {
 public:
  CQuant_polynomial(float min, float max, int32_t levels, bool zeroIsMin, float p1, float p2);
  float getShape1() const override { return p1; }
  float getShape2() const override { return p2; }
  void quantize(uint8_t* out, const float* in, uint32_t count) const override;
  void dequantize(float* out, const uint8_t* in, uint32_t count) const override;
  float getA() const { return a; }
  float getB() const { return b; }
  float getC() const { return c; }
  const std::vector<float>& getInverseTable() const { return inverse; }

 private:
  double evaluate(float t) const;

  float p1;
  float p2;
  float a = 0, b = 0, c = 0;
  std::vector<float> inverse;
};

// Factories; each returns a new quantizer owned by the caller.
std::unique_ptr<CQuant> newQuant(float min, float max, int32_t levels, bool zeroIsMin);
std::unique_ptr<CQuant> newQuantLog(float min, float max, int32_t levels, bool zeroIsMin);
std::unique_ptr<CQuant> newQuantSin(float min, float max, int32_t levels, bool zeroIsMin);
std::unique_ptr<CQuant> newQuantPolynomial(float min, float max, int32_t levels, bool zeroIsMin, float p1, float p2);
std::unique_ptr<CQuant> newQuantUnit(bool zeroIsMin);
std::unique_ptr<CQuant> newQuantTenth(bool zeroIsMin);
std::unique_ptr<CQuant> newQuantLogEnvelope(bool zeroIsMin);

// Stored type codes of the quantizer description.
enum QuantType : uint8_t { kQuantLinear = 1, kQuantLog = 2, kQuantSin = 3, kQuantPolynomial = 4 };

template <class T>
class CQuantModule;

template <>
class CQuantModule<float> {
 public:
  explicit CQuantModule(uint32_t columns) : columns(columns) {}
  virtual ~CQuantModule() = default;

  size_t addQuant(std::unique_ptr<CQuant> quant, uint32_t columnCount);
  uint32_t getColumns() const;
  uint32_t getModuleColumns() const { return columns; }
  size_t getQuantCount() const { return quants.size(); }
  uint8_t getQuantType(size_t index) const;
  const CQuant& getQuant(size_t index) const { return *quants[index]; }
  uint32_t getQuantColumns(size_t index) const { return columnCounts[index]; }
  // Bytes of the stored description of this module: 6 + 14 per quantizer + 8 per polynomial one.
  uint32_t getDescriptionSize() const;

  BaseVector<uint8_t> quantizeRow(const BaseVector<float>& row);
  BaseVector<float> dequantizeRow(const BaseVector<uint8_t>& row);

 private:
  uint32_t columns;
  std::vector<std::unique_ptr<CQuant>> quants;
  std::vector<uint32_t> columnCounts;
  HeapVector<uint8_t> byteRow;
  HeapVector<float> floatRow;
};

}  // namespace fingerprint
