// The keyword and title search over page directories built here entry by entry: prefixes without case
// (ASCII and Latin-1 letters, nothing else), keywords split at commas, each keyword and title listed
// once, layer pages left out, the language slot, exact title lookup, and damaged or cut directories
// read safely.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_order.h"
#include "control/search.h"
#include "engine/presentation.h"
#include "qdk/qdk.h"
#include "tests/support/owned_block.h"

using namespace control;
using namespace qdk::ids;
using tests::OwnedBlock;

namespace {

using SlotTexts = std::vector<std::pair<uint32_t, std::string>>;

// One page to be encoded. The number in each keyword or title pair is the language slot; the text
// for keywords is one comma-separated string.
struct PageSpec {
  std::string name;
  uint32_t flags = 0;
  SlotTexts keywords;
  SlotTexts titles;
};

// A descriptor 0x102 with the given language slots.
OwnedBlock SlotDesc(const SlotTexts& texts) {
  OwnedBlock desc(qdk::CreateEmptyDesc());
  for (const auto& [slot, text] : texts) {
    OwnedBlock data(qdk::MakeQdkText(text.c_str()));
    EXPECT_EQ(qdk::InsertDescParam(desc.Address(), slot, qdk::QdkValue(data.Get()), qdk::kDescTexts), base::kSuccess);
  }
  return desc;
}

// The page directory (APPL 16): its length word, then one descriptor 0x104 per page.
std::vector<uint8_t> Directory(const std::vector<PageSpec>& pages) {
  // Reserves the four bytes of the length word, which can be filled in only once all entries have
  // been appended.
  std::vector<uint8_t> list(4);
  for (const PageSpec& page : pages) {
    OwnedBlock entry(qdk::CreateEmptyDesc());
    OwnedBlock name(qdk::MakeQdkText(page.name.c_str()));
    EXPECT_EQ(qdk::InsertDescParam(entry.Address(), kPageEntryName, qdk::QdkValue(name.Get()), qdk::kDescPageEntry),
              base::kSuccess);
    // Empty lists and zero flags add no parameter, so the search meets entries where these are
    // absent, not merely empty.
    if (!page.keywords.empty()) {
      OwnedBlock k = SlotDesc(page.keywords);
      qdk::InsertDescParam(entry.Address(), kPageEntryKeywords, qdk::QdkValue(k.Get()), qdk::kDescPageEntry);
    }
    if (!page.titles.empty()) {
      OwnedBlock t = SlotDesc(page.titles);
      qdk::InsertDescParam(entry.Address(), kPageEntrySearchTitle, qdk::QdkValue(t.Get()), qdk::kDescPageEntry);
    }
    if (page.flags != 0) {
      qdk::InsertDescParam(entry.Address(), kPageEntryFlags, qdk::QdkValue(page.flags), qdk::kDescPageEntry);
    }
    const auto* bytes = entry.As<uint8_t>();
    // An entry's leading word does not count its own four bytes, hence the + 4 to copy the entry
    // whole.
    list.insert(list.end(), bytes, bytes + base::LoadLe32(bytes) + 4);
  }
  // The directory's word follows the same rule: a list of 104 bytes stores 100.
  base::StoreLe32(list.data(), static_cast<uint32_t>(list.size() - 4));
  return list;
}

// Latin-1 texts: Äpfel, äpfel, Übersicht, Straße.
const std::string kApfelUpper = "\xC4pfel", kApfelLower = "\xE4pfel",
                  kUebersicht =
                      "\xDC"
                      "bersicht";
// The literal is split because a hex escape takes in every hex digit that follows: joined, the e
// would become part of the escape. The same holds for the b in kUebersicht, while the p in
// kApfelUpper is no hex digit and needs no split.
const std::string kStrasse =
    "Stra\xDF"
    "e";

// Pages chosen to collide: Eins and Zwei share words that differ in case or a leading blank, Vorn
// and Hinten carry layer flags, Drei alone fills slot 2, and Vier has a keyword but no title. The
// expected lists below depend on this order and spelling.
std::vector<PageSpec> Garden() {
  return {
      {"Eins", 0, {{0, "Haus,Garten"}}, {{0, "Erste Seite"}}},
      {"Zwei", 0, {{0, "haus, Garten," + kApfelLower}}, {{0, "Zweite Seite"}}},
      {"Vorn", 1, {{0, "Haus,Vordergrund"}}, {{0, "Vordergrund"}}},
      {"Hinten", 2, {{0, "Hausboot"}}, {{0, "Hintergrund"}}},
      {"Drei", 0, {{0, kUebersicht + ",[Klammer]"}, {2, "Maison,Jardin"}}, {{0, "Dritte Seite"}, {2, "Page trois"}}},
      {"Vier", 0, {{0, "Hausflur"}}, {}},
  };
}

// One search and its expected lists, in directory order; `what` is printed when the case fails.
struct HitCase {
  const char* what;
  std::string term;
  uint32_t language;
  std::vector<std::string> keywords;
  std::vector<std::string> titles;
};

// For "hau", Eins gives "Haus", Zwei's "haus" counts as the same word and only adds its title,
// Hinten's "Hausboot" is skipped as a layer page, and Vier adds "Hausflur" without a title. The
// context only points into `directory`, so the vector must outlive the searches.
TEST(SearchHitsTest, HitsTable) {
  const std::vector<uint8_t> directory = Directory(Garden());
  engine::PresentationContext context;
  context.pageDirectory = directory.data();
  const HitCase cases[] = {
      {"the term hau finds Haus on both pages, listed once, and Hausflur (a page without title)",
       "hau",
       0,
       {"Haus", "Hausflur"},
       {"Erste Seite", "Zweite Seite"}},
      {"upper case term", "HAUSF", 0, {"Hausflur"}, {}},
      {"a term longer than the keyword", "Hausflure", 0, {}, {}},
      {"layer pages (flags 1 and 2) are left out", "vorder", 0, {}, {}},
      {"blanks after a comma belong to the keyword", "gar", 0, {"Garten"}, {"Erste Seite"}},
      {"the blank typed too", " gar", 0, {" Garten"}, {"Zweite Seite"}},
      {"Latin-1 letters without case", "\xC4P", 0, {kApfelLower}, {"Zweite Seite"}},
      {"\xDC and \xFC",
       "\xFC"
       "ber",
       0,
       {kUebersicht},
       {"Dritte Seite"}},
      {"brackets are no letters", "{", 0, {}, {}},
      {"the bracket itself", "[k", 0, {"[Klammer]"}, {"Dritte Seite"}},
      {"not a prefix", "arten", 0, {}, {}},
      {"the language slot", "jar", 2, {"Jardin"}, {"Page trois"}},
      {"slot 0 words are not in slot 2", "hau", 2, {}, {}},
      {"a slot past the last", "hau", 31, {}, {}},
      {"an empty term finds nothing", "", 0, {}, {}},
  };
  for (const HitCase& c : cases) {
    SCOPED_TRACE(c.what);
    SearchHits hits = CollectSearchHits(&context, c.term.c_str(), c.language);
    EXPECT_EQ(hits.keywords, c.keywords);
    EXPECT_EQ(hits.titles, c.titles);
  }
}

// The callback search does not merge duplicates as CollectSearchHits does: "Haus" and "haus" both
// arrive. Each page's title comes before its word, and Vier has no title, so three matches make
// five calls.
TEST(SearchHitsTest, EveryMatchReachesBothCallbacks) {
  const std::vector<uint8_t> directory = Directory(Garden());
  engine::PresentationContext context;
  context.pageDirectory = directory.data();
  std::vector<std::string> calls;
  int32_t matches = SearchPageKeywords(
      &context,
      [](const char* t, void* u) { static_cast<std::vector<std::string>*>(u)->push_back("page " + std::string(t)); },
      [](const char* k, void* u) { static_cast<std::vector<std::string>*>(u)->push_back("word " + std::string(k)); },
      "haus", &calls, 0);
  EXPECT_EQ(matches, 3);
  const std::vector<std::string> want = {"page Erste Seite", "word Haus", "page Zweite Seite", "word haus",
                                         "word Hausflur"};
  EXPECT_EQ(calls, want);
}

TEST(SearchHitsTest, KeywordsAndListTextsCompareLettersOnly) {
  EXPECT_TRUE(KeywordMatches("ha", "Haus", 4));
  // The third argument bounds the keyword, which need not end there: in the directory a comma may
  // follow. With one byte allowed, the two-letter term cannot match.
  EXPECT_FALSE(KeywordMatches("ha", "Haus", 1)) << "only the keyword's own bytes";
  EXPECT_FALSE(KeywordMatches("hau ", "hau", 3));
  // These two characters differ only in bit 0x20, just as upper and lower case letters do. Folding
  // that bit without checking for a letter would make them equal; the next two pairs test the same
  // trap in Latin-1.
  EXPECT_FALSE(KeywordMatches("@", "`", 1));
  EXPECT_FALSE(KeywordMatches("\xDF", "\xFF", 1)) << "sharp s and y with diaeresis";
  EXPECT_FALSE(KeywordMatches("\xD7", "\xF7", 1)) << "times and division";
  EXPECT_TRUE(KeywordMatches(kStrasse.c_str(),
                             "STRA\xDF"
                             "E",
                             6));
  EXPECT_TRUE(SameListText("Garten", "gARTEN"));
  EXPECT_FALSE(SameListText("Garten", "Garten "));
  EXPECT_TRUE(SameListText(kApfelUpper, kApfelLower));
}

TEST(SearchHitsTest, TitlesAndLookup) {
  std::vector<PageSpec> pages = Garden();
  // Placed first so that a lookup which ignored the flags would return "Schicht" instead of
  // "Zwei".
  pages.insert(pages.begin(), PageSpec{"Schicht", 2, {}, {{0, "Zweite Seite"}}});  // a layer page, same title
  const std::vector<uint8_t> directory = Directory(pages);
  engine::PresentationContext context;
  context.pageDirectory = directory.data();
  std::vector<std::string> titles;
  // Six of the seven pages have a title in slot 0, but three of those are layer pages, which
  // leaves three to list.
  EXPECT_EQ(ListPageTitles(
                &context, [](const char* t, void* u) { static_cast<std::vector<std::string>*>(u)->push_back(t); },
                &titles, 0),
            3);
  EXPECT_EQ(titles, (std::vector<std::string>{"Erste Seite", "Zweite Seite", "Dritte Seite"}));
  std::string name;
  EXPECT_TRUE(FindPageByTitle(&context, "Zweite Seite", &name, 0));
  EXPECT_EQ(name, "Zwei") << "not the layer page before it";
  EXPECT_TRUE(FindPageByTitle(&context, "Page trois", &name, 2));
  EXPECT_EQ(name, "Drei");
  // Unlike the keyword search, the lookup respects case, and the next line shows that it does not
  // fall back to another language slot.
  EXPECT_FALSE(FindPageByTitle(&context, "zweite seite", &name, 0)) << "exact";
  EXPECT_FALSE(FindPageByTitle(&context, "Page trois", &name, 0));
  EXPECT_FALSE(FindPageByTitle(&context, "", &name, 0));
  EXPECT_FALSE(FindPageByTitle(&context, "Zweite Seite", nullptr, 0));
  engine::PresentationContext empty;
  // A context without a directory lists nothing, and the callback may be null.
  EXPECT_EQ(ListPageTitles(&empty, nullptr, nullptr, 0), 0);
  EXPECT_FALSE(FindPageByTitle(nullptr, "Zweite Seite", &name, 0));
}

TEST(SearchHitsTest, DamagedEntriesAreSkipped) {
  std::vector<uint8_t> directory = Directory(Garden());
  // The first entry's keyword text claims more bytes than its entry holds.
  const std::string keywords = "Haus,Garten";
  auto at = std::search(directory.begin(), directory.end(), keywords.begin(), keywords.end());
  ASSERT_NE(at, directory.end());
  // The text's length word sits in the four bytes just before its first character. std::search
  // stops at the first occurrence, which belongs to Eins.
  base::StoreLe32(&*(at - 4), 0x7FFFFFF0u);
  engine::PresentationContext context;
  context.pageDirectory = directory.data();
  SearchHits hits = CollectSearchHits(&context, "hau", 0);
  // With Eins's keywords unreadable, the first spelling met is Zwei's lower-case "haus", and
  // "Erste Seite" drops out of the titles. The later pages are still found, so one bad text does
  // not end the walk.
  EXPECT_EQ(hits.keywords, (std::vector<std::string>{"haus", "Hausflur"}));
  EXPECT_EQ(hits.titles, std::vector<std::string>{"Zweite Seite"});
}

TEST(SearchHitsTest, EveryCutDirectoryIsReadSafely) {
  // Every prefix of the directory with its length word saying so (as the presentation's reader keeps
  // it): entries cut short end the walk; the sanitizers watch every read.
  const std::vector<uint8_t> whole = Directory(Garden());
  // Starts at 4 because the length word itself must be present; that first size is an empty
  // directory.
  for (size_t size = 4; size <= whole.size(); ++size) {
    // Each prefix gets its own allocation, so a read past the cut leaves the buffer instead of
    // landing in the rest of the directory.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    base::StoreLe32(cut.data(), static_cast<uint32_t>(size - 4));
    engine::PresentationContext context;
    context.pageDirectory = cut.data();
    SearchHits hits = CollectSearchHits(&context, "h", 0);
    ListPageTitles(&context, nullptr, nullptr, 0);
    std::string name;
    FindPageByTitle(&context, "Dritte Seite", &name, 0);
    // Only the full directory has a fixed result, "Haus" and "Hausflur"; for shorter cuts the hits
    // depend on where the cut falls.
    if (size == whole.size()) {
      EXPECT_EQ(hits.keywords.size(), 2u);
    }
  }
}

}  // namespace
