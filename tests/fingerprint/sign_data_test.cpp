// Feature map, signature data, fingerprint handle and the audio signature feature types.
#include "fingerprint/sign_data.h"

#include <gtest/gtest.h>

#include "base/byte_order.h"
#include "fingerprint/audio_sign_types.h"
#include "fingerprint/byte_io.h"
#include "fingerprint/signed_meta_stream.h"
#include "tests/fingerprint/fp_test_util.h"

using namespace fingerprint;

using namespace fptest;

namespace {

// Runs f and returns the text of what it threw, or an empty string when it returned normally, so
// one comparison checks both that a call failed and why. A std::string is not derived from
// std::exception and needs its own handler; an exception of another type passes through to gtest.
template <class F>
std::string Thrown(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& e) {
    return e;
  }
  return "";
}

// Builds a float feature of three columns at 30 ms per row. Row r is {0.25 * r, 0.5, 1.0}, so
// column 2 is 1.0 in each row and column 0 tells the rows apart; 100 rows make 3000 ms.
std::unique_ptr<CFeatureObject<float>> Feature(const std::string& name, uint16_t id, uint32_t rows = 1) {
  auto object = std::make_unique<CFeatureObject<float>>(id, name);
  object->setMsPerRow(30);
  for (uint32_t r = 0; r < rows; ++r) {
    float row[3] = {0.25f * float(r), 0.5f, 1.0f};
    object->appendFrame(BaseVector<float>(row, 3));
  }
  return object;
}

// Sets the three integer parameters first, because configure() reads them and throws when one is
// missing or out of range. The exception passes through here, which lets the refusal tests wrap
// this helper in Thrown.
std::unique_ptr<CSignDataSFM> Sfm(int lf, int uf, int sr) {
  auto object = std::make_unique<CSignDataSFM>();
  object->setIntParam("lf", lf);
  object->setIntParam("uf", uf);
  object->setIntParam("sr", sr);
  object->configure();
  return object;
}

// Content as the image builder makes it: Cuid, VER and four float features.
CSignDataMulti* ImageContent() {
  // The caller gets a raw pointer: the tests pass it to attach() or put it in a unique_ptr.
  auto* content = new CSignDataMulti();
  // The four features share the id 2027, so only their names keep them apart in the map.
  for (const char* name : {"EDG", "HUE", "SAT", "VAL"}) content->addFeature(Feature(name, 2027));
  content->setCuid(21);
  // add() returns room for exactly two value bytes; they are copied without a terminator, so the
  // stored length is 2.
  std::memcpy(content->getMetaFrames().add("VER", 2), "V6", 2);
  return content;
}

}  // namespace

// 250 to 4000 Hz is four octaves, and bands 0 to 15 split it into quarter octaves. Band 1
// therefore starts at 250 * 2^(1/4) = 297.3, which is why 297 is accepted as its lower edge and
// comes back as 297. Each getIntParam reads what storeSettings wrote back, not what the test set.
TEST(SignDataSFM, SettingsRoundTrip) {
  auto sfm = Sfm(250, 4000, 1);
  EXPECT_EQ(sfm->getLowerBand(), 0);
  EXPECT_EQ(sfm->getUpperBand(), 15);
  EXPECT_EQ(sfm->getMsPerRow(), 30.0f);
  sfm->storeSettings();
  int32_t value = 0;
  EXPECT_TRUE(sfm->getIntParam(value, "lf", false));
  EXPECT_EQ(value, 250);
  EXPECT_TRUE(sfm->getIntParam(value, "uf", false));
  EXPECT_EQ(value, 4000);
  EXPECT_TRUE(sfm->getIntParam(value, "sr", false));
  EXPECT_EQ(value, 1);
  auto odd = Sfm(297, 4000, 1);
  EXPECT_EQ(odd->getLowerBand(), 1);
  odd->storeSettings();
  odd->getIntParam(value, "lf", false);
  EXPECT_EQ(value, 297);
}

// The range must begin at a supported edge and not be reversed: 125, 0 and -250 fail as lower
// edges, and 2000 to 1000 fails by its order. A zero or negative sr has a valid range, so it
// reaches the later check with the other message.
TEST(SignDataSFM, RefusedSettings) {
  EXPECT_EQ(Thrown([] { Sfm(125, 4000, 1); }), "CFeatureObject: invalid frequency range for MP7-SFM");
  EXPECT_EQ(Thrown([] { Sfm(2000, 1000, 1); }), "CFeatureObject: invalid frequency range for MP7-SFM");
  EXPECT_EQ(Thrown([] { Sfm(0, 1000, 1); }), "CFeatureObject: invalid frequency range for MP7-SFM");
  EXPECT_EQ(Thrown([] { Sfm(-250, 1000, 1); }), "CFeatureObject: invalid frequency range for MP7-SFM");
  EXPECT_EQ(Thrown([] { Sfm(250, 4000, 0); }), "CFeatureObject: inconsistent setting (m_msPerRow<->m_tempRes)");
  EXPECT_EQ(Thrown([] { Sfm(250, 4000, -3); }), "CFeatureObject: inconsistent setting (m_msPerRow<->m_tempRes)");
  auto sfm = std::make_unique<CSignDataSFM>();
  sfm->setIntParam("lf", 250);
  sfm->setIntParam("uf", 4000);
  EXPECT_EQ(Thrown([&] { sfm->configure(); }), "CFeatureObject: missing parameter: sr");
  int32_t value;
  // configure() removes each parameter as it takes it, so a call that fails on sr has already used
  // up lf. A retry has to set all the parameters again.
  EXPECT_FALSE(sfm->getIntParam(value, "lf", false));  // taken before the failure
  CSignDataSFM missing;
  // With nothing set, the message names lf, the parameter that is looked up first.
  EXPECT_EQ(Thrown([&] { missing.configure(); }), "CFeatureObject: missing parameter: lf");
}

// An sr of 1 stands for 30 ms, so an sr of 2 should go with 60 ms. configure() still accepts the
// explicit 30 ms, and the mismatch only comes out when the settings are stored.
TEST(SignDataSFM, InconsistentRowTimeFailsOnStore) {
  auto sfm = std::make_unique<CSignDataSFM>();
  sfm->setIntParam("lf", 250);
  sfm->setIntParam("uf", 4000);
  sfm->setIntParam("sr", 2);
  sfm->setFloatParam("msPerRow", 30);
  sfm->configure();
  EXPECT_EQ(sfm->getMsPerRow(), 30.0f);
  EXPECT_EQ(Thrown([&] { sfm->storeSettings(); }), "CFeatureObject: inconsistent setting (m_msPerRow<->m_tempRes)");
  auto overlap = Sfm(250, 4000, 1);
  // A window of 2 makes rows overlap, which the stored form refuses; the object itself can hold
  // such a setting.
  overlap->setWindow(2);
  EXPECT_EQ(Thrown([&] { overlap->storeSettings(); }), "CFeatureObject: attempt to write signature with overlap");
}

TEST(SignDataASE, SettingsAndCompatibility) {
  CSignDataASE ase;
  ase.setIntParam("lf", 62);
  ase.setIntParam("uf", 16000);
  ase.setIntParam("re", 1);
  ase.configure();
  EXPECT_EQ(ase.getMsPerRow(), 30.0f);
  ase.storeSettings();
  // The whole map is compared, so an additional integer parameter written by storeSettings would
  // fail here too.
  EXPECT_EQ(ase.getIntParams().entries, (std::map<std::string, int32_t>{{"lf", 62}, {"re", 1}, {"uf", 16000}}));
  auto sfm = Sfm(250, 4000, 1);
  // Appending requires equal settings, and an SFM and an ASE object never qualify for each other.
  EXPECT_EQ(Thrown([&] { sfm->append(ase); }), "CFeatureObject: different settings, cannot append feature object");
  CSignDataASE named;
  // The call goes through a base reference to show that configure() is virtual: the base version
  // would not ask for lf.
  CFeatureObject<float>& base = named;
  EXPECT_EQ(Thrown([&] { base.configure(); }), "CFeatureObject: missing parameter: lf");
}

TEST(FeatObjMap, CreateFindAdd) {
  CFeatObjMap map;
  EXPECT_EQ(Thrown([&] { map.createFeatureObject(1, "dbl"); }), "CFeatureObject: unsupported feature object type");
  EXPECT_STREQ(map.createFeatureObject(1, "uint")->getTypeName(), "uint");
  EXPECT_EQ(Thrown([&] { map.addFeature(nullptr); }), "CFeatureObject: feature object is invalid");
  map.addFeature(Feature("A", 5));
  CFeatureObjectBase* first = map.find("A");
  ASSERT_NE(first, nullptr);
  // A second feature with the same name replaces the first: the id becomes 6 and the count stays
  // 1. Pointers from an earlier find() must not be used after this.
  map.addFeature(Feature("A", 6));
  EXPECT_EQ(map.find("A")->getId(), 6);
  EXPECT_EQ(map.find(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(map.getFeatureCount(), 1u);
  CFeatObjMap none;
  // A named copy reports the missing name even when the source has other features; a copy without
  // a name from an empty map has its own message.
  EXPECT_EQ(Thrown([&] { none.copyFrom(map, 0, 0, "B"); }), "CFeatureObject: feature B not found in map");
  EXPECT_EQ(Thrown([&] { none.copyFrom(none, 0, 0, nullptr); }), "CFeatureObject: feature map is empty");
}

// The start offset is in milliseconds and the time in seconds, rounded to the nearest. From 100,
// an offset of 1500 gives 101.5 and so 102, while 1499 gives 101.499 and so 101.
TEST(SignDataMulti, TimeOfExcerptCopies) {
  CSignDataMulti content;
  auto f = Feature("T", 1000, 100);
  f->setMsPerRow(30);
  content.addFeature(std::move(f));
  content.setTime(100);
  EXPECT_EQ(CSignDataMulti(content, 1500, 0, nullptr).getTime(), 102u);
  EXPECT_EQ(CSignDataMulti(content, 1499, 0, nullptr).getTime(), 101u);
  // Zero means that no time is set, so the offset is not added and the copy stays at zero.
  content.setTime(0);
  EXPECT_EQ(CSignDataMulti(content, 1500, 0, nullptr).getTime(), 0u);
  // Copying by name also makes that feature the active one, which getFeatureObject(nullptr)
  // returns. The source was filled with addFeature alone and has no active feature.
  CSignDataMulti named(content, 0, 0, "T");
  EXPECT_NE(named.getFeatureObject(nullptr), nullptr);
  EXPECT_EQ(content.getFeatureObject(nullptr), nullptr);
}

TEST(SignDataMulti, MetaValuesAndCuid) {
  std::unique_ptr<CSignDataMulti> content(ImageContent());
  char buffer[2];
  // Two bytes hold one character and the terminator, so "V6" is cut to "V". The cut is not
  // reported: the result is still 0.
  EXPECT_EQ(content->getMetaValue("VER", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "V");
  char big[256];
  EXPECT_EQ(content->getMetaValue("VER", big, sizeof big), 0);
  EXPECT_STREQ(big, "V6");
  // An unknown id returns 1 and empties the buffer, so the "V6" of the call before cannot be taken
  // for the answer.
  EXPECT_EQ(content->getMetaValue("NOPE", big, sizeof big), 1);
  EXPECT_STREQ(big, "");
  // The content already has a Cuid of 21. Setting it again must replace that frame, so the loop
  // counts one Cuid frame, whose value is four big-endian bytes.
  content->setCuid(99);
  int32_t count = 0;
  for (int32_t i = 0; i < content->getMetaFrames().count(); ++i)
    count += content->getMetaFrames().getFrame(i).hasId("Cuid", 4);
  EXPECT_EQ(count, 1);
  int32_t index = content->getMetaFrames().findIndex("Cuid");
  EXPECT_EQ(base::LoadBe32(content->getMetaFrames().getFrame(index).getValue()), 99u);
}

TEST(AudioSignMulti, WriteReadAndCopy) {
  CAudioSignMulti empty;
  std::ostringstream nothing;
  EXPECT_EQ(empty.write(nothing), -1);
  EXPECT_TRUE(nothing.str().empty());

  CAudioSignMulti sign;
  sign.attach(ImageContent());
  // Attaching the content that the handle already holds must leave it alive; releasing the old
  // content first would destroy the new one as well.
  sign.attach(sign.getSignData());
  sign.getSignData()->setTime(1234);
  std::ostringstream out;
  EXPECT_EQ(sign.write(out), 0);

  CAudioSignMulti back;
  std::istringstream in(out.str());
  back.read(in, nullptr);
  ASSERT_TRUE(back.isValid());
  CSignDataMulti* content = back.getSignData();
  EXPECT_EQ(content->getTime(), 1234u);
  EXPECT_EQ(content->getFeatureCount(), 4u);
  EXPECT_EQ(content->getMetaFrames().count(), 2);  // Cuid and VER; TIME became the time value
  auto* hue = dynamic_cast<CFeatureObject<float>*>(content->find("HUE"));
  ASSERT_NE(hue, nullptr);
  EXPECT_EQ(hue->getMatrix().at(0, 2), 1.0f);
  EXPECT_EQ(hue->getMsPerRow(), 30.0f);
  std::ostringstream again;
  back.write(again);
  // Writing what was read gives the same bytes, so frame order, time and matrices all survive the
  // round trip.
  EXPECT_EQ(again.str(), out.str());

  CAudioSignMulti copy(back);
  // Resetting one handle must not take the content away from its copy. The assignments below then
  // bring it back and check that self-assignment keeps it.
  back.reset();
  EXPECT_TRUE(copy.isValid());
  EXPECT_FALSE(back.isValid());
  back = copy;
  back = back;
  EXPECT_EQ(back.getSignData()->getFeatureCount(), 4u);
  float result[4];
  // The content was read without a feature name, so no feature is active to compare. An empty
  // handle fails earlier, with its own message.
  EXPECT_EQ(Thrown([&] { back.compare(copy, result); }), "Active feature not set or type mismatch");
  EXPECT_EQ(Thrown([&] { empty.compare(copy, result); }), "Uninitialized CAudioSignMulti object");
  EXPECT_EQ(Thrown([&] {
              std::istringstream at("");
              back.read(at, nullptr);
            }),
            "no audio signature found in istream (EOF)");
  EXPECT_EQ(Thrown([&] {
              std::istringstream bad("x");
              bad.setstate(std::ios::failbit);
              back.read(bad, nullptr);
            }),
            "could not open audio signature istream");
}

TEST(AudioSignMulti, CompareWithActiveFeatures) {
  CSignDataMulti content;
  content.addFeature(Feature("A", 1000));
  CAudioSignMulti a, b;
  a.attach(new CSignDataMulti(content, 0, 0, "A"));
  b.attach(new CSignDataMulti(content, 0, 0, "A"));
  // The results start at 1 so that a zero afterwards proves that compare() wrote it. Identical
  // features score 255 in the first place.
  float result[4] = {1, 1, 1, 1};
  a.compare(b, result);
  EXPECT_EQ(result[0], 255.0f);
  EXPECT_EQ(result[1], 0.0f);
  EXPECT_EQ(result[3], 0.0f);
}

TEST(SignDataMulti, EmptyContentIsNotStreamed) {
  CSignDataMulti content;
  CSignedMetaStream stream;
  EXPECT_EQ(Thrown([&] { content.writeTo(stream, nullptr); }), "CFeatureObject: no feature object to stream");
}

TEST(SignDataMulti, FeatureClassesByIdAndByTypeName) {
  CSignDataMulti content;
  auto sfm = Sfm(250, 4000, 1);
  float row[4] = {0.1f, 0.2f, 0.01f, 0.02f};
  sfm->appendFrame(BaseVector<float>(row, 4));
  content.addFeature(std::move(sfm));
  auto ase = std::make_unique<CSignDataASE>();
  ase->setIntParam("lf", 62);
  ase->setIntParam("uf", 16000);
  ase->setIntParam("re", 1);
  ase->configure();
  float env[2] = {1e-3f, 1e-4f};
  ase->appendFrame(BaseVector<float>(env, 2));
  content.addFeature(std::move(ase));
  content.addFeature(Feature("IMG", 2027));
  CSignedMetaStream stream;
  content.writeTo(stream, nullptr);
  // This constructor picks the class by feature id, whereas readFeatures() on a plain map below
  // picks it by the stored value type. The same stream serves every reader because reading does
  // not use up its frames.
  CSignDataMulti byId(stream, nullptr);
  EXPECT_NE(dynamic_cast<CSignDataSFM*>(byId.find("SFM")), nullptr);
  EXPECT_NE(dynamic_cast<CSignDataASE*>(byId.find("ASE")), nullptr);
  // typeid is needed here: a dynamic_cast to the base would also succeed for the SFM and ASE
  // classes.
  EXPECT_EQ(typeid(*byId.find("IMG")), typeid(CFeatureObject<float>));
  // Values are stored as bytes ("uchr"), so 0.01 comes back only within a step of about 0.0004.
  EXPECT_NEAR(static_cast<CSignDataSFM*>(byId.find("SFM"))->getMatrix().at(0, 2), 0.01f, 0.1f / 256);
  CFeatObjMap byType;
  byType.readFeatures(stream, nullptr);
  EXPECT_STREQ(byType.find("SFM")->getTypeName(), "uchr");
  EXPECT_STREQ(byType.find("ASE")->getTypeName(), "uchr");
  EXPECT_STREQ(byType.find("IMG")->getTypeName(), "flt");
  CFeatObjMap one;
  one.readFeatures(stream, "ASE");
  EXPECT_EQ(one.getFeatureCount(), 1u);
  EXPECT_EQ(Thrown([&] {
              CFeatObjMap none;
              none.readFeatures(stream, "ZZZ");
            }),
            "CFeatureObject: feature ZZZ not found in stream");
}
