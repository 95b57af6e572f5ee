// Feature objects, parameter maps and their buffers.
#include "fingerprint/feature_object.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include "fingerprint/byte_io.h"
#include "tests/fingerprint/fp_test_util.h"

using namespace fingerprint;

using namespace fptest;

namespace {

// Checks how feature objects turn into bytes and back. Buffers are built by hand from a head
// (version, id, name, type name), optional Param and Quant parts and a closing matrix part, then
// read, and the values or the error text are compared. In the other direction objects are filled,
// written into a vector of exactly the size they announce, and compared byte for byte or read
// back. Where the row duration has to be in the buffer, storeSettings runs before the write.
// Further tests cover excerpts, appending, parameter conversion and number formatting under a
// foreign locale.
Bytes Write(CFeatureObjectBase& object) {
  Bytes out(object.getBufferSize());
  size_t n = object.writeBuffer(out.data(), out.size());
  EXPECT_EQ(n, out.size());
  return out;
}

// Turns the outcome of a read into text, so one string comparison covers exceptions, thrown
// strings and thrown ints (-1 becomes "int -1"). An empty text means the read succeeded.
template <class T>
std::string ReadError(const Bytes& bytes) {
  CFeatureObject<T> object;
  try {
    object.readBuffer(bytes.data(), bytes.size());
  } catch (const std::exception& e) {
    return e.what();
  } catch (int e) {
    return "int " + std::to_string(e);
  } catch (const std::string& e) {
    return e;
  }
  return "";
}

// EdgBytes spells out the exact bytes of this object, so the two must change together. The row
// duration stays at its default and the bytes therefore hold no Param part.
CFeatureObject<float> Edg() {
  CFeatureObject<float> object(2027, "EDG");
  float row[2] = {0.5f, 1.0f};
  object.appendFrame(BaseVector<float>(row, 2));
  return object;
}

// 12 bytes of head, 1 tag length, 20 bytes of matrix head and 8 bytes of data make 41. Numbers are
// big-endian: 0x07EB is 2027, 0x3F000000 is 0.5f. The tag letters MAT double as the start of the
// matrix head, so they appear once. The matrix pads its type name to four bytes with a zero, while
// the head gives it a length.
Bytes EdgBytes() {
  return Cat({B({0, 2, 0x07, 0xEB, 3}), Text("EDG"), B({3}), Text("flt"), B({3}), Text("MAT\n"), B({'f', 'l', 't', 0}),
              Text("bin\n"), B({0, 0, 0, 1, 0, 0, 0, 2, 0x3F, 0, 0, 0, 0x3F, 0x80, 0, 0})});
}

// A quantizer description: total length, count, records.
Bytes Description(std::initializer_list<Bytes> records) {
  Bytes body;
  for (const Bytes& r : records) body.insert(body.end(), r.begin(), r.end());
  // The total includes its own 4 bytes and the 2-byte count: one 14-byte record gives 20.
  uint32_t total = uint32_t(6 + body.size());
  // The high byte of the count is fixed at 0, so this helper can describe at most 255 records.
  Bytes head = B({int(total >> 24), int((total >> 16) & 0xFF), int((total >> 8) & 0xFF), int(total & 0xFF), 0,
                  int(records.size())});
  return Cat({head, body});
}

// A record is type (1), min and max (4 each), columns and levels (2 each) and flag (1), 14 bytes
// in all. Type 4 adds two floats and takes 22; for other types p1 and p2 are dropped.
Bytes Record(int type, float min, float max, int columns, int levels, int flag, float p1 = 0, float p2 = 0) {
  Bytes r(type == 4 ? 22 : 14);
  uint8_t* p = r.data();
  *p++ = uint8_t(type);
  PutFloatBE(p, min);
  PutFloatBE(p, max);
  PutU16BE(p, uint16_t(columns));
  PutU16BE(p, uint16_t(levels));
  *p++ = uint8_t(flag);
  if (type == 4) {
    PutFloatBE(p, p1);
    PutFloatBE(p, p2);
  }
  return r;
}

// A feature buffer with the given parts after the header.
Bytes Buffer(uint16_t id, const std::string& name, const std::string& type, const Bytes& parts, int version = 2) {
  // Name and type name each follow a single length byte, so neither may exceed 255 characters. The
  // parts are appended unchecked, which lets the error tests pass broken ones.
  return Cat(
      {B({0, version, id >> 8, id & 0xFF, int(name.size())}), Text(name), B({int(type.size())}), Text(type), parts});
}

// The type must supply four readable characters: "flt" works because its terminating zero is the
// fourth. Rows and columns are not checked against the data size.
Bytes MatPart(const char type[4], uint32_t rows, uint32_t columns, const Bytes& data) {
  Bytes head(20);
  std::copy_n("MAT\n", 4, head.begin());
  std::copy_n(type, 4, head.begin() + 4);
  std::copy_n("bin\n", 4, head.begin() + 8);
  uint8_t* p = head.data() + 12;
  PutU32BE(p, rows);
  PutU32BE(p, columns);
  return Cat({B({3}), head, data});
}

}  // namespace

TEST(FeatureObject, EdgExample) {
  CFeatureObject<float> object = Edg();
  EXPECT_EQ(object.getBufferSize(), 41u);
  EXPECT_EQ(Write(object), EdgBytes());
  CFeatureObject<float> back;
  Bytes bytes = EdgBytes();
  EXPECT_EQ(back.readBuffer(bytes.data(), bytes.size()), 41u);
  EXPECT_EQ(back.getName(), "EDG");
  EXPECT_EQ(back.getId(), 2027);
  // The buffer has no Param part, so 30 is the default of a fresh object.
  EXPECT_EQ(back.getMsPerRow(), 30.0f);
  EXPECT_EQ(back.getMatrix().at(0, 1), 1.0f);
  EXPECT_TRUE(back.getStringParams().entries.empty());
  // Every proper prefix, from 0 to 40 bytes, must be refused with a non-empty text; a cut buffer
  // may never pass as a smaller object.
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_NE(ReadError<float>(Bytes(bytes.begin(), bytes.begin() + n)), "") << n;
}

// The head alone (version, id, name, type name) is read by the stream's feature lookup: every cut
// before the type name ends fails, the rest of the buffer is not looked at.
TEST(FeatureObject, HeadOfTheBuffer) {
  Bytes bytes = EdgBytes();
  const size_t headSize = 2 + 2 + 1 + 3 + 1 + 3;
  FeatureObjectHead head;
  for (size_t n = 0; n < headSize; ++n) EXPECT_FALSE(ReadFeatureObjectHead(bytes.data(), n, &head)) << n;
  ASSERT_TRUE(ReadFeatureObjectHead(bytes.data(), headSize, &head));
  EXPECT_EQ(head.version, 2);
  EXPECT_EQ(head.id, 2027);
  EXPECT_EQ(head.name, "EDG");
  EXPECT_EQ(head.typeName, "flt");
}

TEST(FeatureObject, MsPerRowTravelsAsParameter) {
  CFeatureObject<float> object = Edg();
  object.setMsPerRow(30.0f);
  // Puts the duration into the string parameters; it is this entry that the bytes below show.
  object.storeSettings();
  Bytes bytes = Write(object);
  Bytes param =
      Cat({B({5}), Text("Param"), B({1, 6}), Text("string"), B({1, 8}), Text("msPerRow"), B({2}), Text("30")});
  // Offset 12 is the end of the head: 2 + 2 + 1 + 3 + 1 + 3. The Param part comes before the
  // matrix.
  EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.begin() + 12 + param.size()), param);
  CFeatureObject<float> back;
  back.readBuffer(bytes.data(), bytes.size());
  EXPECT_EQ(back.getMsPerRow(), 30.0f);
  // Reading takes msPerRow out of the visible map and into the setting, yet the dump below still
  // lists it as a string parameter.
  EXPECT_TRUE(back.getStringParams().entries.empty());
  std::ostringstream dump;
  back.setIntParam("H_SIZE", 256);
  back.dumpParameters(dump);
  EXPECT_EQ(dump.str(), "Parameter map <string>:\n\tmsPerRow\t = 30\nParameter map <int>:\n\tH_SIZE\t = 256\n");
}

TEST(FeatureObject, DefaultLogQuantizers) {
  CFeatureObject<float> object(3, "ENV");
  float row[3] = {1e-3f, 0.05f, 1e-12f};
  object.appendFrame(BaseVector<float>(row, 3));
  Bytes bytes = Write(object);
  // 6 fixed head bytes, the name, "uchr", tag length plus matrix head (21) and one byte per value.
  // No Quant part is written, so the reader has to find the default quantizers without one.
  EXPECT_EQ(bytes.size(), 6u + 3 + 4 + 21 + 3);
  EXPECT_EQ(Bytes(bytes.begin() + 9, bytes.begin() + 13), Text("uchr"));
  CFeatureObject<float> back;
  back.readBuffer(bytes.data(), bytes.size());
  // The comparison is made on logarithms because the steps are even there: 8 decades over 256
  // levels allow an error of about 0.03 decade.
  EXPECT_NEAR(std::log10(back.getMatrix().at(0, 0)), -3.0, 8.0 / 256);
  EXPECT_NEAR(std::log10(back.getMatrix().at(0, 1)), std::log10(0.05), 8.0 / 256);
  // 1e-12 lies below the quantizer's range and comes back near its lower end, not as the original
  // value.
  EXPECT_LT(back.getMatrix().at(0, 2), 1.1e-9f);
}

TEST(FeatureObject, DefaultLinearQuantizersOfId2) {
  CFeatureObject<float> object(2, "SFMX");
  float row[5] = {0.25f, 0.75f, 0.01f, 0.09f, 0.5f};
  object.appendFrame(BaseVector<float>(row, 5));
  Bytes bytes = Write(object);
  CFeatureObject<float> back;
  back.readBuffer(bytes.data(), bytes.size());
  EXPECT_NEAR(back.getMatrix().at(0, 0), 0.25f, 1.0 / 256);
  // Column 3 has a range ten times narrower than column 0, hence the tighter tolerance.
  EXPECT_NEAR(back.getMatrix().at(0, 3), 0.09f, 0.1 / 256);
  EXPECT_EQ(back.getMatrix().at(0, 4), 0.0f);  // the odd last column has no quantizer
  // One column: no default quantizer covers anything, so the matrix stays float.
  CFeatureObject<float> narrow(2, "N");
  float one = 0.3f;
  narrow.appendFrame(BaseVector<float>(&one, 1));
  Bytes narrowBytes = Write(narrow);
  // With a one-letter name the type name starts at offset 7: 2 + 2 + 1 + 1 + 1.
  EXPECT_EQ(Bytes(narrowBytes.begin() + 7, narrowBytes.begin() + 10), Text("flt"));
}

TEST(FeatureObject, ReadErrors) {
  Bytes mat = MatPart("uchr", 1, 2, B({1, 2}));
  // Id 2027 has no default quantizer, unlike ids 2 and 3 above, so bytes cannot become floats
  // here.
  EXPECT_EQ(ReadError<float>(Buffer(2027, "EDG", "uchr", mat)),
            "CFeatureObject: feature type conversion requieres a quantizer");
  EXPECT_EQ(ReadError<float>(Buffer(2027, "EDG", "flt", mat, 3)), "CFeatureObject: unsupported stream version");
  EXPECT_EQ(ReadError<float>(Buffer(2027, "EDG", "flt", Cat({B({5}), Text("Parax"), mat}))),
            "CFeatureObject: unsupported sub tag in stream");
  EXPECT_EQ(ReadError<float>(Buffer(2027, "EDG", "dbl", mat)), "CFeatureObject: feature type mismatch");
  // "char" and "uchr" are distinct types even though both take one byte; the next check accepts
  // "uchr".
  EXPECT_EQ(ReadError<uint8_t>(Buffer(2027, "EDG", "char", MatPart("char", 1, 2, B({1, 2})))),
            "CFeatureObject: feature type mismatch");
  EXPECT_EQ(ReadError<uint8_t>(Buffer(2027, "EDG", "uchr", mat)), "");
  EXPECT_EQ(
      ReadError<float>(Buffer(2027, "EDG", "flt", Cat({B({5}), Text("Param"), B({1, 3}), Text("dbl"), B({0}), mat}))),
      "CFeatureObject: unsupported type of parameter map");
  // A head with nothing after it fails too: the matrix part is mandatory.
  EXPECT_EQ(ReadError<float>(Buffer(2027, "EDG", "flt", {})), "CFeatureObject: format error in input stream");
  // A map that claims more entries than the buffer holds.
  EXPECT_EQ(
      ReadError<float>(Buffer(2027, "EDG", "flt", Cat({B({5}), Text("Param"), B({1, 3}), Text("int"), B({200, 1})}))),
      "CFeatureObject: format error in input stream");
  // A Quant part longer than the buffer.
  EXPECT_EQ(ReadError<float>(Buffer(2027, "EDG", "flt", Cat({B({5}), Text("Quant"), B({0x7F, 0xFF, 0xFF, 0xFF})}))),
            "CFeatureObject: format error in input stream");
}

TEST(FeatureObject, StreamQuantizerDescription) {
  // Column 0 uses the 14-byte record and column 1 the 22-byte one, so the total is 6 + 14 + 22 =
  // 42.
  Bytes description = Description({Record(1, 0, 2, 1, 256, 0), Record(4, 0, 1, 1, 16, 0, 0.5f, 2.0f)});
  Bytes mat = MatPart("uchr", 1, 2, B({128, 8}));
  Bytes bytes = Buffer(77, "Q", "uchr", Cat({B({5}), Text("Quant"), description, mat}));
  CFeatureObject<float> object;
  ASSERT_EQ(object.readBuffer(bytes.data(), bytes.size()), bytes.size());
  // Level 128 of 256 over the range 0 to 2 is about 1.0, give or take one step.
  EXPECT_NEAR(object.getMatrix().at(0, 0), 1.0f, 2.0f / 256);
  ASSERT_NE(object.getStreamQuantModule(), nullptr);
  EXPECT_EQ(object.getStreamQuantModule()->getQuantType(1), 4);
  // Written back: the same description bytes and the same levels.
  EXPECT_EQ(Write(object), bytes);
  EXPECT_EQ(Description({Record(4, 0, 1, 1, 16, 0, 1, 1)}).size(), 28u);

  auto readWith = [&](const Bytes& d) {
    return ReadError<float>(Buffer(77, "Q", "uchr", Cat({B({5}), Text("Quant"), d, mat})));
  };
  EXPECT_EQ(readWith(Description({Record(9, 0, 1, 2, 256, 0)})), "CFeatureObject: unknown type of quantizer found");
  // The record covers three columns but the matrix has two.
  EXPECT_EQ(readWith(Description({Record(1, 0, 1, 3, 256, 0)})), "CFeatureObject: format error in input stream");
  // An empty range (min equal to max) is reported by a thrown int, not by an exception object.
  EXPECT_EQ(readWith(Description({Record(1, 1, 1, 2, 256, 0)})), "int -1");
  // A description whose stated length disagrees with its records cannot be written back.
  Bytes wrongLength = Description({Record(1, 0, 1, 2, 256, 0)});
  // Raises the low byte of the total from 20 to 22 and adds two bytes, so the buffer is long
  // enough and only the records fall short of the stated length.
  wrongLength[3] += 2;
  wrongLength.push_back(0);
  wrongLength.push_back(0);
  EXPECT_EQ(readWith(wrongLength), "CFeatureObject: format error in input stream");

  CFeatureObject<float> empty(5, "E");
  float row[3] = {1, 2, 3};
  empty.appendFrame(BaseVector<float>(row, 3));
  // A description without records is valid: its 6 bytes are consumed and no column is covered,
  // although the matrix has three.
  EXPECT_EQ(empty.createQuantModule(Description({}).data(), 6), 6u);
  EXPECT_EQ(empty.getStreamQuantModule()->getColumns(), 0u);
}

TEST(FeatureObject, UnsignedIntKeepsItsTypeWithQuantPart) {
  Bytes description = Description({Record(1, 0, 1, 2, 256, 0)});
  // 0xFFFFFFFF has no exact float value, so a detour through the quantizer would show in the
  // values read back.
  Bytes mat = MatPart("uint", 2, 2, B({0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFF}));
  Bytes bytes = Buffer(9, "U", "uint", Cat({B({5}), Text("Quant"), description, mat}));
  CFeatureObject<uint32_t> object;
  ASSERT_EQ(object.readBuffer(bytes.data(), bytes.size()), bytes.size());
  EXPECT_EQ(object.getMatrix().at(1, 1), 0xFFFFFFFFu);
  // The size still includes the Quant part, which is kept even though the matrix was not
  // converted.
  EXPECT_EQ(object.getBufferSize(), bytes.size());
  EXPECT_EQ(Write(object), bytes);
  SMatrixInfo info;
  object.getMatrixInfo(info);
  EXPECT_STREQ(info.typeName, "uint");
  EXPECT_EQ(info.rows, 2u);
}

TEST(FeatureObject, Excerpts) {
  CFeatureObject<float> source(1, "X");
  source.setMsPerRow(30);
  for (int r = 0; r < 10; ++r) {
    float v = float(r);
    source.appendFrame(BaseVector<float>(&v, 1));
  }
  // Gives "rows@first value". Row r holds the value r, so the second number tells which source row
  // the excerpt starts at.
  auto excerpt = [&](uint32_t skip, uint32_t duration) -> std::string {
    try {
      auto copy = source.clone(skip, duration);
      auto& f = static_cast<CFeatureObject<float>&>(*copy);
      return std::to_string(f.getMatrix().getRows()) + "@" + std::to_string(int(f.getMatrix().at(0, 0)));
    } catch (const FeatureObjException& e) {
      return e.what();
    }
  };
  // 45 ms is 1.5 rows of 30 ms and skips 2, leaving 8. A duration of 0 means up to the end.
  EXPECT_EQ(excerpt(45, 0), "8@2");
  EXPECT_EQ(excerpt(300, 0), "CFeatureObject: not enough data to create excerpt (skip)");
  // A duration shorter than a row still yields one row.
  EXPECT_EQ(excerpt(30, 1), "1@1");
  EXPECT_EQ(excerpt(0, 60), "2@0");
  // Only 2 rows remain after skipping 8, so the longer duration is cut down without an error.
  EXPECT_EQ(excerpt(240, 100), "2@8");
  EXPECT_EQ(excerpt(0, 0), "10@0");
  CFeatureObject<float> cut(source);
  // 100 ms is 3.33 rows; 3 are removed and the return value is the time really cut, 90 ms.
  EXPECT_EQ(cut.cutExcerpt(100), 90);
  EXPECT_EQ(cut.getMatrix().getRows(), 7u);
  EXPECT_EQ(cut.getMatrix().at(0, 0), 3.0f);
  // Less than half a row removes nothing and returns 0.
  EXPECT_EQ(cut.cutExcerpt(10), 0);
  EXPECT_THROW(cut.cutExcerpt(1000), ZORMException);
  // Cutting the copy left all 10 rows of the source in place.
  EXPECT_EQ(source.getDurationMs(), 300);
}

TEST(FeatureObject, Parameters) {
  CFeatureObject<float> object;
  object.setStringParam("n", "12");
  object.setIntParam("i", 7);
  int32_t value = 0;
  // A number stored as text is converted on reading.
  EXPECT_TRUE(object.getIntParam(value, "n", false));
  EXPECT_EQ(value, 12);
  float f = 0;
  // An int parameter is not offered as a float.
  EXPECT_FALSE(object.getFloatParam(f, "i", false));
  object.setFloatParam("g", 0.000125f);
  std::string text;
  // The last argument removes the entry after reading it, so the next lookup of the same name
  // fails. The text is plain decimal, not exponent form.
  EXPECT_TRUE(object.getStringParam(text, "g", true));
  EXPECT_EQ(text, "0.000125");
  EXPECT_FALSE(object.getStringParam(text, "g", false));
  EXPECT_TRUE(object.getIntParam(value, "i", true));
  EXPECT_FALSE(object.getIntParam(value, "i", true));
}

TEST(FeatureObject, NumbersIgnoreTheHostLocale) {
  // A German host: decimal comma in the C library and, where available, in the C++ global locale.
  std::locale old;
  bool changed = false;
  try {
    // Throws runtime_error when the locale is not installed; the C library is tried separately
    // below.
    std::locale::global(std::locale("de_DE.UTF-8"));
    changed = true;
  } catch (const std::runtime_error&) {}
  bool comma = false;
  for (const char* name : {"de_DE.UTF-8", "German_Germany.1252", "German"}) {
    if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') {
      comma = true;
      break;
    }
  }
  if (!comma && !changed) GTEST_SKIP() << "no German locale installed";
  CFeatureObject<float> object(7, "L");
  object.setFloatParam("f", 1234.5f);
  // A parser that follows the host locale would stop at the point and give 2.
  object.setStringParam("p", "2.5");
  float value = 0;
  object.getFloatParam(value, "p", false);
  std::string text;
  object.getStringParam(text, "f", false);
  std::ostringstream dump;
  dump.imbue(std::locale());
  // German digit grouping would print this as 1.234.567, which the search at the end would not
  // find.
  object.setIntParam("big", 1234567);
  object.dumpParameters(dump);
  // The locale is global to the process, so it is restored before the checks and before other
  // tests run.
  std::locale::global(old);
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(text, "1234.5");
  EXPECT_EQ(value, 2.5f);
  EXPECT_NE(dump.str().find("1234567"), std::string::npos);
}

TEST(FeatureObject, AppendNeedsCompatibleSettings) {
  CFeatureObject<float> a = Edg();
  CFeatureObject<float> b = Edg();
  EXPECT_EQ(a.append(b), 2u);
  CFeatureObject<uint8_t> bytes(1, "B");
  EXPECT_THROW(
      {
        try {
          a.append(bytes);
        } catch (const FeatureObjException& e) {
          EXPECT_STREQ(e.what(), "CFeatureObject: different settings, cannot append feature object");
          // Rethrown so that EXPECT_THROW sees the exception after its message has been compared.
          throw;
        }
      },
      FeatureObjException);
  // Same id, name and columns, but 20 ms per row against 30: the rows would no longer share one
  // time scale.
  b.setMsPerRow(20);
  EXPECT_THROW(a.append(b), FeatureObjException);
}

TEST(FeatureObject, RandomObjectsRoundTrip) {
  std::mt19937 rng(2027);
  auto fill = [&](auto& object, auto element) {
    // 0 to 4 rows and 1 to 7 columns, so matrices without any row are covered too.
    uint32_t rows = rng() % 5, columns = 1 + rng() % 7;
    object.getMatrix().resize(rows, columns);
    for (uint64_t i = 0; i < object.getMatrix().getElementCount(); ++i) object.getMatrix().getData()[i] = element();
    if (rng() % 2) object.setIntParam("k" + std::to_string(rng() % 100), int32_t(rng()));
    if (rng() % 2) object.setStringParam("s" + std::to_string(rng() % 100), std::string(rng() % 40, 'v'));
    object.setMsPerRow(float(1 + rng() % 100));
    object.storeSettings();
  };
  auto check = [&](auto& object, auto& back) {
    Bytes bytes = Write(object);
    ASSERT_EQ(back.readBuffer(bytes.data(), bytes.size()), bytes.size());
    // Reading moved msPerRow out of the map; without this call the second write and the map
    // comparison would lack it.
    back.storeSettings();
    EXPECT_EQ(Write(back), bytes);
    EXPECT_EQ(back.getName(), object.getName());
    EXPECT_EQ(back.getStringParams().entries, object.getStringParams().entries);
    EXPECT_EQ(back.getIntParams().entries, object.getIntParams().entries);
    const auto& m = object.getMatrix();
    ASSERT_EQ(back.getMatrix().getRows(), m.getRows());
    for (uint64_t i = 0; i < m.getElementCount(); ++i) EXPECT_EQ(back.getMatrix().getData()[i], m.getData()[i]);
  };
  for (int i = 0; i < 60; ++i) {
    // Ids from 1000 to 1099 stay clear of 2 and 3, whose default quantizers would make float
    // values inexact.
    uint16_t id = uint16_t(1000 + rng() % 100);
    std::string name = "F" + std::to_string(i);
    CFeatureObject<float> f(id, name), fb;
    // Built from an integer, the value is never NaN, which would compare unequal to itself.
    fill(f, [&] { return float(int32_t(rng())) / 1024.0f; });
    check(f, fb);
    CFeatureObject<uint8_t> u(id, name), ub;
    fill(u, [&] { return uint8_t(rng()); });
    check(u, ub);
    CFeatureObject<uint32_t> w(id, name), wb;
    fill(w, [&] { return uint32_t(rng()); });
    check(w, wb);
  }
}
