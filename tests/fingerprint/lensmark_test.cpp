// The exported fingerprint interface, through its host header only: natively against the static
// library, and under Wine as the host program that imports lensmark.dll by ordinal (win/).
#include "fingerprint/lensmark.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace lmktest {

// A BGR picture: smooth colour waves with a pattern chosen by seed.
std::vector<unsigned char> Photo(int w, int h, int seed, int brightness = 0) {
  std::vector<unsigned char> p(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The waves depend on the position as a fraction of the picture, so the same seed gives the
      // same waves at any size.
      double fx = double(x) / w, fy = double(y) / h;
      double v[3] = {128 + 100 * std::sin(6.3 * fx * (1 + seed % 3) + seed),
                     128 + 100 * std::cos(5.1 * fy * (1 + seed % 4) + 0.7 * seed),
                     128 + 100 * std::sin(3.7 * (fx + fy) * (1 + seed % 5) - seed)};
      // The checker pattern is measured in pixels instead: for seed 3 its cells are 20 pixels wide
      // and high at any size. A half-size picture with the same seed is therefore similar to the
      // large one but not an exact reduction of it.
      if (((x * (2 + seed % 3)) / 40 + (y * (1 + seed % 2)) / 40) % 2) v[seed % 3] *= 0.5;
      for (int c = 0; c < 3; ++c) {
        // The waves span 28 to 228, so a brightness shift can leave the byte range. Clamping comes
        // before the cast because converting an out-of-range double to unsigned char is undefined.
        double q = v[c] + brightness;
        p[(size_t(y) * w + x) * 3 + c] = (unsigned char)(q < 0 ? 0 : q > 255 ? 255 : q);
      }
    }
  return p;
}

// Returns the message of an LMK_Exception, or a fixed text if f ends normally, so a missing error
// fails the comparison. Exceptions of other types pass through and fail the test, which shows that
// only LMK_Exception may leave the interface.
std::string LmkError(const std::function<void()>& f) {
  try {
    f();
  } catch (const LMK_Exception& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(Lensmark, TypesAndVersions) {
  // Type 0 is known but not offered yet, while 2 and -1 are simply unknown, and the two cases have
  // different messages. The constructors throw, so no half-made object remains.
  EXPECT_EQ(LmkError([] { LMK_Extractor e(0); }), "database type not yet supported");
  EXPECT_EQ(LmkError([] { LMK_Extractor e(2); }), "database type not supported");
  EXPECT_EQ(LmkError([] { LMK_Database d(0, 10); }), "database type not yet supported");
  EXPECT_EQ(LmkError([] { LMK_Database d(-1, 10); }), "database type not supported");
  EXPECT_EQ(getDllVersion(), "lensmark.dll 0.2 000");
  // Both calls must return a reference to one lasting string, not to a fresh one.
  EXPECT_EQ(&getDllVersion(), &getDllVersion());
  LMK_Database db(LMK_TYPE_IMAGE, 100);
  EXPECT_EQ(db.getVersions(), std::vector<std::string>{"V6"});
  EXPECT_EQ(db.getCount(), 0u);
  LMK_Exception copy(LMK_Exception("text"));
  EXPECT_STREQ(copy.what(), "text");
  EXPECT_STREQ(LMK_Exception().what(), "");
}

TEST(Lensmark, ExtractCopyAndStreams) {
  LMK_Extractor extractor(LMK_TYPE_IMAGE);
  std::vector<unsigned char> a = Photo(320, 240, 1), b = Photo(200, 300, 2);
  LMK_Container& first = extractor.extract(a.data(), 320, 240, 320 * 3, 0, 0);
  EXPECT_EQ(first.getFeatureVersion(), "V6");
  // The copy has to be made before the next extract, because the extractor returns a reference to
  // a container it reuses.
  LMK_Container kept(first);
  std::ostringstream keptBytes;
  EXPECT_EQ(kept.save(keptBytes), 0);
  const unsigned char* constPixels = b.data();
  // The pixels go in through a pointer to const here and through a plain pointer above, so both
  // kinds of argument have to be accepted.
  LMK_Container& second = extractor.extract(constPixels, 200, 300, 600, 1, 2);
  EXPECT_EQ(&first, &second);  // the same container, now holding the second fingerprint
  std::ostringstream secondBytes, keptAgain;
  second.save(secondBytes);
  kept.save(keptAgain);
  EXPECT_NE(secondBytes.str(), keptBytes.str());
  EXPECT_EQ(keptAgain.str(), keptBytes.str());  // the copy is unaffected
  // Assignment and the stream round trip.
  LMK_Container assigned;
  assigned = second;
  // Assigning a container to itself must keep its fingerprint, which would be lost if the old
  // content were released before the copy was taken. The saved bytes below show that it survives.
  assigned = assigned;
  std::ostringstream assignedBytes;
  assigned.save(assignedBytes);
  EXPECT_EQ(assignedBytes.str(), secondBytes.str());
  LMK_Container loaded;
  std::istringstream in(keptBytes.str());
  EXPECT_EQ(&loaded.load(in), &in);
  EXPECT_EQ(loaded.getFeatureVersion(), "V6");
  {
    // The second constructor argument is no upper limit: with 1, both signatures are still stored
    // and found.
    LMK_Database db(LMK_TYPE_IMAGE, 1);
    db.addSignature(kept, 1, 0);
    db.addSignature(second, 2, 0);
    // A maximum of 0 means no limit, so both entries come back, nearest first.
    LMK_ResultList& r = db.search(loaded, 0, 1);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].id, 1u);
    // The distance is exactly 0 although the query went through a stream, so saving and loading
    // must not change any feature value that is compared.
    EXPECT_EQ(r[0].distance, 0.0f);
  }
  // Empty containers.
  LMK_Container empty;
  std::ostringstream sink;
  EXPECT_EQ(LmkError([&] { empty.save(sink); }), "LMK Container not init");
  EXPECT_EQ(LmkError([&] { empty.getFeatureVersion(); }), "LMK Container is empty");
  // Copying an empty container is allowed and gives another empty one. The error comes only when
  // its content is asked for.
  LMK_Container emptyCopy(empty);
  EXPECT_EQ(LmkError([&] { emptyCopy.getFeatureVersion(); }), "LMK Container is empty");
  std::istringstream nothing("");
  EXPECT_EQ(LmkError([&] { loaded.load(nothing); }), "no audio signature found in istream (EOF)");
  std::istringstream garbage("AUIDxxxxxxxxxx");
  // Only the fact of an error is required here, not its text.
  EXPECT_NE(LmkError([&] { loaded.load(garbage); }), "(no error)");
  // Bad pixels and ordinal 17.
  EXPECT_EQ(LmkError([&] { extractor.extract((const unsigned char*)nullptr, 10, 10, 30, 0, 0); }),
            "Invalid image: no pixels");
  // A row of 320 pixels needs 960 bytes, so a stride of 100 is refused.
  EXPECT_EQ(LmkError([&] { extractor.extract(a.data(), 320, 240, 100, 0, 0); }), "Invalid image stride");
  EXPECT_EQ(LmkError([&] { extractor.extract(a.data(), 320, 0, 960, 0, 0); }), "Invalid image size");
  EXPECT_EQ(LmkError([&] { extractor.extractEx("photo.jpg", 0); }), "Not yet implemented");
  // A null name and a negative number give the same error, so the arguments play no part in it.
  EXPECT_EQ(LmkError([&] { extractor.extractEx(nullptr, -1); }), "Not yet implemented");
  // Copies of the extractor and the database hold nothing and say so.
  LMK_Extractor extractorCopy(extractor);
  EXPECT_EQ(LmkError([&] { extractorCopy.extract(a.data(), 320, 240, 960, 0, 0); }), "LMK Extractor not initialized");
  EXPECT_EQ(&(extractorCopy = extractor), &extractorCopy);
}

TEST(Lensmark, DatabaseSearchSaveAndLoad) {
  LMK_Extractor extractor(LMK_TYPE_IMAGE);
  LMK_Database db(LMK_TYPE_IMAGE, 8);
  const int kPhotos = 6;
  std::vector<LMK_Container> stored;
  for (int i = 0; i < kPhotos; ++i) {
    std::vector<unsigned char> p = Photo(300, 200, i);
    // push_back stores a copy, which is needed because the next round overwrites the extractor's
    // container.
    stored.push_back(extractor.extract(p.data(), 300, 200, 900, 0, 0));
    db.addSignature(stored.back(), unsigned(100 + i), i);
  }
  EXPECT_EQ(db.getCount(), unsigned(kPhotos));
  // A brighter, smaller copy of photo 3 finds photo 3 first.
  std::vector<unsigned char> variant = Photo(150, 100, 3, 6);
  // The query is a copy too, so it stays usable whatever the extractor does next.
  LMK_Container query = extractor.extract(variant.data(), 150, 100, 450, 0, 0);
  LMK_ResultList& all = db.search(query, 0, 1);
  ASSERT_EQ(all.size(), size_t(kPhotos));
  EXPECT_EQ(all[0].id, 103u);
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i - 1].distance, all[i].distance);
  // search returns a reference to one list that the database refills. After this call, all has 2
  // entries, and anything needed from an earlier search must be copied out first.
  EXPECT_EQ(&db.search(query, 2, 1), &all);
  EXPECT_EQ(all.size(), 2u);
  // A maximum above the number of stored items is no error; the list just ends at 6.
  EXPECT_EQ(db.search(query, 1000, 1).size(), size_t(kPhotos));
  // Mode 5 behaves as mode 1; a negative mode too, without the 0.07 cut.
  std::vector<float> one, five, negative;
  // The distances are copied into separate vectors because each of these searches overwrites the
  // results of the one before.
  for (const LMK_Result& r : db.search(query, 0, 1)) one.push_back(r.distance);
  for (const LMK_Result& r : db.search(query, 0, 5)) five.push_back(r.distance);
  for (const LMK_Result& r : db.search(query, 0, -2)) negative.push_back(r.distance);
  EXPECT_EQ(one, five);
  EXPECT_EQ(one, negative);
  // Mode 0 returns exactly the results within 0.07, whatever maxResults says.
  size_t within = 0;
  // The comparison is made in double. The float nearest to 0.07 is slightly above it, about
  // 0.0700000003, so comparing in float would let in a distance that the double comparison leaves
  // out.
  for (const LMK_Result& r : db.search(stored[2], 0, 1)) within += double(r.distance) <= 0.07 ? 1 : 0;
  LMK_ResultList& exact = db.search(stored[2], 1, 0);
  ASSERT_EQ(exact.size(), within);
  EXPECT_EQ(exact[0].id, 102u);
  EXPECT_EQ(exact[0].distance, 0.0f);
  for (const LMK_Result& r : exact) EXPECT_LE(double(r.distance), 0.07);
  db.addSignature(stored[2], 999, 0);
  // The same fingerprint may be stored under two ids, and the duplicate at distance 0 adds exactly
  // one result. Removing it again brings the count back to 6 for the save below.
  EXPECT_EQ(db.search(stored[2], 1, 0).size(), within + 1);
  db.remove(999);
  EXPECT_EQ(LmkError([&] { db.remove(999); }), "Index not found");
  // Weights.
  float w = 0;
  // A new database starts this group at 50. Setting 250 shows that weights are not capped at 100,
  // and an unknown group is reported by false, not by an exception.
  EXPECT_TRUE(db.getGroupWeight(1, &w));
  EXPECT_EQ(w, 50.0f);
  db.setGroupWeight(1, 250.0f);
  EXPECT_TRUE(db.getGroupWeight(1, &w));
  EXPECT_EQ(w, 250.0f);
  EXPECT_FALSE(db.getGroupWeight(7, &w));
  // Save, load into a new database: same ids, weights back at 0.5.
  std::stringstream bytes;
  // Both calls return 210 + 6 * 5380 = 32490, a fixed part plus the same amount for each item.
  EXPECT_EQ(db.save(bytes), int(210 + kPhotos * 5380));
  LMK_Database other(LMK_TYPE_IMAGE, 0);
  EXPECT_EQ(other.load(bytes), int(210 + kPhotos * 5380));
  EXPECT_EQ(other.getCount(), unsigned(kPhotos));
  EXPECT_TRUE(other.getGroupWeight(0, &w));
  EXPECT_EQ(w, 0.5f);
  EXPECT_EQ(other.search(query, 1, 1)[0].id, 103u);
  // Errors.
  std::istringstream bad(
      std::string("\0\0\0\x05"
                  "QRV2\0",
                  9));
  // The stream text is built with an explicit length of 9, as a plain literal would end at its
  // first zero byte and leave the stream empty.
  EXPECT_EQ(LmkError([&] { other.load(bad); }), "Cant Load Database");
  // A failed load must leave the items that were already there.
  EXPECT_EQ(other.getCount(), unsigned(kPhotos));
  std::ostringstream failing;
  // With badbit set the stream accepts no output, so save meets a write failure at once.
  failing.setstate(std::ios::badbit);
  EXPECT_EQ(LmkError([&] { other.save(failing); }), "Cant Save Database");
  LMK_Container empty;
  EXPECT_EQ(LmkError([&] { other.search(empty, 0, 1); }), "LMK Container is empty");
  EXPECT_EQ(LmkError([&] { other.addSignature(empty, 5, 0); }), "LMK Container is empty");
  // Id 0 counts as no id, so valid ids start at 1.
  EXPECT_EQ(LmkError([&] { other.addSignature(stored[0], 0, 0); }), "addSignature used without correct id specified");
  other.clear();
  EXPECT_EQ(other.getCount(), 0u);
  // Searching an empty database is an error, not an empty result. Removing from it also has its
  // own message, different from the one for an id that is not found.
  EXPECT_EQ(LmkError([&] { other.search(query, 0, 1); }), "classifyFloat with 0 items in databases");
  EXPECT_EQ(LmkError([&] { other.remove(1); }), "Database is emty, item can not be removed");
  // A copy of a database front holds no database.
  LMK_Database copy(db);
  EXPECT_EQ(&(copy = db), &copy);
  // Neither copying nor assigning shares the original's items. Calls on the copy throw, and the
  // original still counts 6 afterwards.
  EXPECT_EQ(LmkError([&] { copy.getCount(); }), "LMK Database not initialized");
  EXPECT_EQ(LmkError([&] { copy.clear(); }), "Error clearing database");
  EXPECT_EQ(LmkError([&] { copy.search(query, 0, 1); }), "LMK Database not initialized");
  EXPECT_EQ(db.getCount(), unsigned(kPhotos));
}

}  // namespace lmktest
