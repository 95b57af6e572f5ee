// Quantizers and the quantizer module.
#include "fingerprint/quant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace fingerprint;

namespace {

// Quantizes a single value, so that the tables below can compare one level at a time.
int Level(const CQuant& q, float x) {
  uint8_t out = 0;
  q.quantize(&out, &x, 1);
  return out;
}

float Value(const CQuant& q, int level) {
  uint8_t in = uint8_t(level);
  float out = 0;
  q.dequantize(&out, &in, 1);
  return out;
}

// Gives the integer that f throws, or 0 when it returns normally. Exceptions of other types pass
// through and fail the test.
template <class F>
int ThrownInt(F f) {
  try {
    f();
  } catch (int e) {
    return e;
  }
  return 0;
}

// The counterpart of ThrownInt for the checks that throw a message instead of a code.
template <class F>
std::string ThrownText(F f) {
  try {
    f();
  } catch (const std::string& e) {
    return e;
  }
  return "";
}

}  // namespace

// Levels are floor(256 x): 0.999 gives 255.7 and so 255. Values outside the range and infinity are
// clamped to the end levels, and NaN goes to level 0.
TEST(Quant, UnitQuantizer) {
  auto q = newQuantUnit(false);
  struct {
    float x;
    int level;
  } cases[] = {{0.0f, 0},
               {0.5f, 128},
               {0.999f, 255},
               {1.0f, 255},
               {7.0f, 255},
               {-1.0f, 0},
               {std::numeric_limits<float>::quiet_NaN(), 0},
               {std::numeric_limits<float>::infinity(), 255}};
  for (const auto& c : cases) EXPECT_EQ(Level(*q, c.x), c.level) << c.x;
  // A level is read back as the middle of its interval: 0.5 / 256 for level 0 and 255.5 / 256 for
  // level 255.
  EXPECT_EQ(Value(*q, 0), 0.001953125f);
  EXPECT_EQ(Value(*q, 255), 0.998046875f);
  auto flagged = newQuantUnit(true);
  // With the flag set, level 0 stands for the low end itself, and the range is divided by 255
  // instead of 256.
  EXPECT_EQ(Value(*flagged, 0), 0.0f);
  EXPECT_FLOAT_EQ(flagged->getStep(), 1.0f / 255.0f);
  EXPECT_FLOAT_EQ(newQuantTenth(false)->getStep(), 0.1f / 256.0f);
}

TEST(Quant, LogEnvelope) {
  auto q = newQuantLogEnvelope(false);
  EXPECT_EQ(Level(*q, 1e-10f), 0);
  // Zero has no logarithm; like any input up to epsilon it must end at level 0.
  EXPECT_EQ(Level(*q, 0.0f), 0);
  EXPECT_EQ(Level(*q, 0.1f), 255);
  EXPECT_EQ(Level(*q, 5.0f), 255);
  // The exponents -9 to -1 make 256 steps of 0.03125, so the middle of level 0 is -9 + 0.015625 =
  // -8.984375.
  EXPECT_FLOAT_EQ(Value(*q, 0), float(std::pow(10.0, -8.984375)));
  EXPECT_FLOAT_EQ(static_cast<CQuant_log&>(*q).getEpsilon(), 1e-9f);
}

// The codes tell the checks apart: -1 for a low end not below the high end, -2 for a level count
// that is not positive, -3 for a level that does not exist.
TEST(Quant, FactoryChecks) {
  EXPECT_EQ(ThrownInt([] { newQuant(1, 1, 4, false); }), -1);
  EXPECT_EQ(ThrownInt([] { newQuantLog(2, 1, 4, false); }), -1);
  EXPECT_EQ(ThrownInt([] { newQuantSin(0, 1, 0, false); }), -2);
  EXPECT_EQ(ThrownInt([] { newQuantPolynomial(0, 1, -5, false, 1, 1); }), -2);
  auto q = newQuant(0, 1, 256, false);
  // With 200 levels the highest one is 199, so 200 is the first that dequantize must refuse.
  EXPECT_EQ(ThrownInt([&] { Value(*newQuant(0, 1, 200, false), 200); }), -3);
  uint8_t level = 0;
  float x = 0.25f;
  q->quantize(&level, &x, 1);
  EXPECT_EQ(level, 64);
}

TEST(Quant, Polynomial) {
  auto linear = newQuant(0, 1, 256, false);
  // Shapes 1 and 1 make the cubic and square terms vanish, which leaves the straight line of the
  // linear quantizer.
  auto flat = newQuantPolynomial(0, 1, 256, false, 1, 1);
  auto& poly = static_cast<CQuant_polynomial&>(*flat);
  EXPECT_EQ(poly.getA(), 0.0f);
  EXPECT_EQ(poly.getB(), 0.0f);
  for (float x = -0.1f; x < 1.1f; x += 0.0137f) EXPECT_EQ(Level(*flat, x), Level(*linear, x)) << x;
  // Shapes 4 and 4 give 6t^3 - 9t^2 + 4t, which falls between t = 1/3 and t = 2/3.
  EXPECT_EQ(ThrownText([] { newQuantPolynomial(0, 1, 16, false, 4, 4); }),
            "polynomial doesn't rise in all points between 0 and 1");
  // The limit case: the slope of 4t^3 - 6t^2 + 3t is 3(2t - 1)^2, which touches zero at t = 0.5
  // but never turns negative.
  EXPECT_EQ(ThrownText([] { newQuantPolynomial(0, 1, 16, false, 3, 3); }), "");
  EXPECT_EQ(ThrownText([] { newQuantPolynomial(0, 1, 16, false, -0.5f, 1); }), "rising must be greater or equal zero");
  auto steep = newQuantPolynomial(0, 1, 16, false, 3, 3);
  EXPECT_EQ(steep->getShape1(), 3.0f);
  EXPECT_EQ(steep->getShape2(), 3.0f);
  EXPECT_EQ(static_cast<CQuant_polynomial&>(*steep).getA(), 4.0f);
  // The top level of a flagged quantizer has no table entry above it: it reads the table's end.
  auto flagged = newQuantPolynomial(2, 4, 8, true, 1, 1);
  EXPECT_EQ(Value(*flagged, 0), 2.0f);
  float top = Value(*flagged, 7);
  EXPECT_TRUE(std::isfinite(top));
  EXPECT_LE(top, 4.0f);
  EXPECT_GE(top, Value(*flagged, 6));
  // Dequantized levels rise and stay inside the range.
  for (int l = 1; l < 16; ++l) EXPECT_GT(Value(*steep, l), Value(*steep, l - 1)) << l;
}

TEST(Quant, Sine) {
  auto q = newQuantSin(0, 1, 16, false);
  EXPECT_EQ(Level(*q, 0.0f), 0);
  EXPECT_EQ(Level(*q, 1.0f), 15);
  EXPECT_EQ(Level(*q, 0.25f), 2);  // 16 x sin^2(pi/8) = 2.34
  // A level is read back from inside its own interval, so quantizing it again must return the same
  // level.
  for (int l = 0; l < 16; ++l) EXPECT_EQ(Level(*q, Value(*q, l)), l) << l;
}

TEST(QuantModule, RowsAndTypes) {
  CQuantModule<float> module(5);
  EXPECT_EQ(module.getColumns(), 0u);
  module.addQuant(newQuantUnit(false), 2);
  module.addQuant(newQuantLog(-3, 0, 256, false), 1);
  module.addQuant(newQuantSin(0, 1, 256, false), 1);
  // A column count of 0 registers the quantizer without covering a column: the total stays 4, yet
  // its type and its description are counted below.
  EXPECT_EQ(module.addQuant(newQuantPolynomial(0, 1, 256, false, 1, 2), 0), 4u);
  EXPECT_EQ(module.getColumns(), 4u);
  // The index counts quantizers, not columns: the unit quantizer covers two columns but has the
  // single index 0.
  EXPECT_EQ(module.getQuantType(0), 1);
  EXPECT_EQ(module.getQuantType(1), 2);
  EXPECT_EQ(module.getQuantType(2), 3);
  EXPECT_EQ(module.getQuantType(3), 4);
  EXPECT_EQ(module.getDescriptionSize(), 6u + 4 * 14 + 8);
  float row[5] = {0.5f, 1.0f, 0.01f, 0.0f, 123.0f};
  BaseVector<uint8_t> bytes = module.quantizeRow(BaseVector<float>(row, 5));
  ASSERT_EQ(bytes.getSize(), 5u);
  EXPECT_EQ(bytes[0], 128);
  EXPECT_EQ(bytes[1], 255);
  EXPECT_EQ(bytes[4], 0);  // no quantizer covers the last column
  BaseVector<float> back = module.dequantizeRow(bytes);
  EXPECT_NEAR(back[0], 0.5f, 1.0f / 256);
  EXPECT_NEAR(back[2], 0.01f, 0.001f);
  EXPECT_EQ(back[4], 0.0f);
  float shortRow[2] = {0, 0};
  // Two values are fewer than the module's row length of 5, so the row is refused rather than
  // partly quantized.
  EXPECT_THROW(module.quantizeRow(BaseVector<float>(shortRow, 2)), ZORMException);
}
