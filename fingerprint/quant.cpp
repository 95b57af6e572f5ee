/*
 * Maps floats to byte levels and back along four curves and applies them column by column to
 * feature rows. Dequantizing takes a point midway through a level, so a round trip is approximate;
 * with zeroIsMin, level 0 reads back as the lower end of the range instead. The constructors don't
 * check range or level count, so the factories do it first where the caller chooses them. In a
 * module, quantizers take consecutive columns in the order of the addQuant calls, and both row
 * methods walk that same layout.
 */
#include "fingerprint/quant.h"

#include <cmath>
#include <string>

namespace fingerprint {

namespace {

constexpr double kPi = 3.14159265358979323846;

void CheckRange(float min, float max, int32_t levels) {
  // The negated test also turns away NaN bounds, which max <= min would let through.
  if (!(max > min)) throw int(-1);
  if (levels < 1) throw int(-2);
}

}  // namespace

// --- Linear ---

CQuant::CQuant(float min, float max, int32_t levels, bool zeroIsMin)
    : min(min), max(max), levels(levels), zeroIsMin(zeroIsMin) {
  float range = max - min;
  // With zeroIsMin, 256 levels over 0 to 1 give a step of 1/255 instead of 1/256. A single level
  // keeps the plain division, since levels - 1 would be zero.
  step = zeroIsMin && levels > 1 ? range / float(levels - 1) : range / float(levels);
}

// Counts whole steps above min: with 4 levels over 0 to 1 and zeroIsMin off, 0.6 gives floor(0.6 /
// 0.25) = 2, which valueOf turns into 2.5 * 0.25 = 0.625.
int32_t CQuant::levelOf(double x) const {
  if (std::isnan(x) || x <= double(min)) return 0;
  if (x >= double(max)) return levels - 1;
  double level = std::floor((x - double(min)) * (1.0 / double(step)));
  if (!(level >= 0.0)) return 0;
  if (level >= double(levels - 1)) return levels - 1;
  return int32_t(level);
}

double CQuant::valueOf(int32_t level) const {
  if (level < 0 || level >= levels) throw int(-3);
  if (zeroIsMin && level == 0) return min;
  return (double(level) + 0.5) * double(step) + double(min);
}

void CQuant::quantize(uint8_t* out, const float* in, uint32_t count) const {
  for (uint32_t i = 0; i < count; ++i) out[i] = uint8_t(levelOf(in[i]));
}

void CQuant::dequantize(float* out, const uint8_t* in, uint32_t count) const {
  for (uint32_t i = 0; i < count; ++i) out[i] = float(valueOf(in[i]));
}

// --- Logarithmic ---

CQuant_log::CQuant_log(float min, float max, int32_t levels, bool zeroIsMin)
    : CQuant(min, max, levels, zeroIsMin), epsilon(float(std::pow(10.0, double(min)))) {}

// min and max are decimal exponents here. Input at or below epsilon = 10^min leaves before log10,
// so zero and negative values never reach it. Over -9 to -1 with 256 levels and zeroIsMin off,
// 0.001 gives level 6 / 0.03125 = 192.
void CQuant_log::quantize(uint8_t* out, const float* in, uint32_t count) const {
  for (uint32_t i = 0; i < count; ++i) {
    float x = in[i];
    out[i] = std::isnan(x) || x <= epsilon ? 0 : uint8_t(levelOf(std::log10(double(x))));
  }
}

// With zeroIsMin, level 0 gives 10^min, not 0.0.
void CQuant_log::dequantize(float* out, const uint8_t* in, uint32_t count) const {
  for (uint32_t i = 0; i < count; ++i) out[i] = float(std::pow(10.0, valueOf(in[i])));
}

// --- Sine ---

void CQuant_sin::quantize(uint8_t* out, const float* in, uint32_t count) const {
  double d = std::fabs(double(max) - double(min));
  for (uint32_t i = 0; i < count; ++i) {
    float x = in[i];
    int32_t level;
    if (std::isnan(x) || x <= min) {
      level = 0;
    } else if (x >= max) {
      level = levels - 1;
    } else {
      // The level grows with the squared sine of a quarter wave. With 4 levels over 0 to 1, 0.4
      // gives 4 * 0.345 = 1.38, so level 1; dequantize inverts this with asin(sqrt(1.5 / 4)) and
      // yields about 0.42.
      double s = std::sin(kPi * (double(x) - double(min)) / (2.0 * d));
      double l = std::floor(double(levels) * s * s);
      level = l >= double(levels - 1) ? levels - 1 : (l > 0.0 ? int32_t(l) : 0);
    }
    out[i] = uint8_t(level);
  }
}

void CQuant_sin::dequantize(float* out, const uint8_t* in, uint32_t count) const {
  double d = std::fabs(double(max) - double(min));
  for (uint32_t i = 0; i < count; ++i) {
    int32_t q = in[i];
    if (q >= levels) throw int(-3);
    if (zeroIsMin && q == 0) {
      out[i] = min;
      continue;
    }
    double ratio = (double(q) + 0.5) / double(levels);
    if (ratio > 1.0) ratio = 1.0;
    out[i] = float(std::asin(std::sqrt(ratio)) * 2.0 * d / kPi + double(min));
  }
}

// --- Polynomial ---

CQuant_polynomial::CQuant_polynomial(float min, float max, int32_t levels, bool zeroIsMin, float p1, float p2)
    : CQuant(min, max, levels, zeroIsMin), p1(p1), p2(p2) {
  if (p1 < 0 || p2 < 0) throw std::string("rising must be greater or equal zero");
  // These coefficients take the cubic from 0 at t = 0 to 1 at t = 1, with slope p1 at the start
  // and p2 at the end; p1 = p2 = 1 gives a straight line.
  a = p1 + p2 - 2.0f;
  b = 1.0f - a - p1;
  c = p1;
  // With a = 0 the slope runs linearly from p1 to p2, neither negative, so the curve can't fall.
  if (a != 0.0f) {
    // Finds zeros of the slope 3a*t^2 + 2b*t + p1, because a curve that turns back has no unique
    // inverse. p1 = p2 = 4 has zeros at 1/3 and 2/3 and is refused; p1 = p2 = 3 has a double zero
    // at 0.5 and passes.
    double twoB = 2.0 * double(b);
    double discriminant = twoB * twoB - 12.0 * double(a) * double(p1);
    if (discriminant >= 0) {
      double root = std::sqrt(discriminant);
      double roots[2] = {(root - twoB) / (6.0 * double(a)), (-twoB - root) / (6.0 * double(a))};
      for (double r : roots) {
        if (6.0 * double(a) * r + twoB == 0.0) continue;  // a double zero: the curve only flattens
        if (r > 0.0 && r < 1.0) throw std::string("polynomial doesn't rise in all points between 0 and 1");
      }
    }
  }
  int32_t n = zeroIsMin ? levels - 1 : levels;
  if (n < 1) n = 1;
  inverse.assign(size_t(n) + 1, 0.0f);
  inverse.back() = 1.0f;
  float r = 1.0f / float(n);
  size_t i = 0;
  float t = 0.0f;
  for (int sample = 0; sample < 1000; ++sample, t += 0.001f) {
    // Entry i takes a sampled t where the curve has reached i / n, at most one entry per sample. A
    // straight line with n = 4 gives about 0, 0.25, 0.5, 0.75, 1.
    if (i < inverse.size() && double(float(i) * r) <= evaluate(t)) inverse[i++] = t;
  }
}

double CQuant_polynomial::evaluate(float t) const {
  double x = t;
  return double(a) * x * x * x + double(b) * x * x + double(c) * x;
}

void CQuant_polynomial::quantize(uint8_t* out, const float* in, uint32_t count) const {
  double d = std::fabs(double(max) - double(min));
  double n = double(inverse.size() - 1);
  for (uint32_t i = 0; i < count; ++i) {
    float x = in[i];
    int32_t level;
    if (std::isnan(x) || x <= min) {
      level = 0;
    } else if (x >= max) {
      level = levels - 1;
    } else {
      // n is the table's interval count, which ties these levels to the borders that dequantize
      // reads.
      double l = std::floor(evaluate(float((double(x) - double(min)) / d)) * n);
      level = l >= double(levels - 1) ? levels - 1 : (l > 0.0 ? int32_t(l) : 0);
    }
    out[i] = uint8_t(level);
  }
}

void CQuant_polynomial::dequantize(float* out, const uint8_t* in, uint32_t count) const {
  double d = std::fabs(double(max) - double(min));
  size_t top = inverse.size() - 1;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t q = in[i];
    if (q >= levels) throw int(-3);
    if (zeroIsMin && q == 0) {
      out[i] = min;
      continue;
    }
    // The table has no entry above the top level when zero stands for min: clamp to its last entry.
    size_t low = size_t(q) < top ? size_t(q) : top;
    size_t high = size_t(q) + 1 < top ? size_t(q) + 1 : top;
    // Averages the level's two borders: level 1 of a straight line with n = 4 gives (0.25 + 0.5) /
    // 2 = 0.375 of the range.
    out[i] = float((double(inverse[low]) + double(inverse[high])) / 2.0 * d + double(min));
  }
}

// --- Factories ---

std::unique_ptr<CQuant> newQuant(float min, float max, int32_t levels, bool zeroIsMin) {
  CheckRange(min, max, levels);
  return std::make_unique<CQuant>(min, max, levels, zeroIsMin);
}

std::unique_ptr<CQuant> newQuantLog(float min, float max, int32_t levels, bool zeroIsMin) {
  CheckRange(min, max, levels);
  return std::make_unique<CQuant_log>(min, max, levels, zeroIsMin);
}

std::unique_ptr<CQuant> newQuantSin(float min, float max, int32_t levels, bool zeroIsMin) {
  CheckRange(min, max, levels);
  return std::make_unique<CQuant_sin>(min, max, levels, zeroIsMin);
}

std::unique_ptr<CQuant> newQuantPolynomial(float min, float max, int32_t levels, bool zeroIsMin, float p1, float p2) {
  CheckRange(min, max, levels);
  return std::make_unique<CQuant_polynomial>(min, max, levels, zeroIsMin, p1, p2);
}

// The constant ranges here and in the next two factories satisfy CheckRange, so it isn't called.
std::unique_ptr<CQuant> newQuantUnit(bool zeroIsMin) { return std::make_unique<CQuant>(0.0f, 1.0f, 256, zeroIsMin); }

std::unique_ptr<CQuant> newQuantTenth(bool zeroIsMin) { return std::make_unique<CQuant>(0.0f, 0.1f, 256, zeroIsMin); }

std::unique_ptr<CQuant> newQuantLogEnvelope(bool zeroIsMin) {
  return std::make_unique<CQuant_log>(-9.0f, -1.0f, 256, zeroIsMin);
}

// --- Module ---

size_t CQuantModule<float>::addQuant(std::unique_ptr<CQuant> quant, uint32_t columnCount) {
  quants.push_back(std::move(quant));
  columnCounts.push_back(columnCount);
  return quants.size();
}

// Sums the covered columns, which may differ from the module's width in columns.
uint32_t CQuantModule<float>::getColumns() const {
  uint64_t sum = 0;
  for (uint32_t n : columnCounts) sum += n;
  return sum > UINT32_MAX ? UINT32_MAX : uint32_t(sum);
}

// The derived classes are siblings, so the order of the casts doesn't matter, but a new curve
// without its own test would be reported as linear.
uint8_t CQuantModule<float>::getQuantType(size_t index) const {
  const CQuant* quant = quants[index].get();
  if (dynamic_cast<const CQuant_polynomial*>(quant)) return kQuantPolynomial;
  if (dynamic_cast<const CQuant_sin*>(quant)) return kQuantSin;
  if (dynamic_cast<const CQuant_log*>(quant)) return kQuantLog;
  return kQuantLinear;
}

uint32_t CQuantModule<float>::getDescriptionSize() const {
  uint32_t size = 6;
  for (size_t i = 0; i < quants.size(); ++i) size += getQuantType(i) == kQuantPolynomial ? 22 : 14;
  return size;
}

BaseVector<uint8_t> CQuantModule<float>::quantizeRow(const BaseVector<float>& row) {
  if (row.getSize() < getColumns()) ZORM_THROW("unequal vector size", "base_vector");
  byteRow.resize(columns);
  uint32_t first = 0;
  for (size_t i = 0; i < quants.size(); ++i) {
    uint32_t n = columnCounts[i];
    // The size check above covers only the input; this one keeps a quantizer from writing past
    // byteRow. The 64-bit sum can't wrap.
    if (uint64_t(first) + n > columns) ZORM_THROW("unequal vector size", "base_vector");
    quants[i]->quantize(byteRow.getData() + first, row.getData() + first, n);
    first += n;
  }
  return BaseVector<uint8_t>(byteRow.getData(), byteRow.getSize());
}

// Must follow the layout of quantizeRow: with column counts 4 and 3, the second quantizer handles
// columns 4 to 6 in both directions.
BaseVector<float> CQuantModule<float>::dequantizeRow(const BaseVector<uint8_t>& row) {
  if (row.getSize() < getColumns()) ZORM_THROW("unequal vector size", "base_vector");
  floatRow.resize(columns);
  uint32_t first = 0;
  for (size_t i = 0; i < quants.size(); ++i) {
    uint32_t n = columnCounts[i];
    if (uint64_t(first) + n > columns) ZORM_THROW("unequal vector size", "base_vector");
    quants[i]->dequantize(floatRow.getData() + first, row.getData() + first, n);
    first += n;
  }
  return BaseVector<float>(floatRow.getData(), floatRow.getSize());
}

}  // namespace fingerprint
