/*
 * Walks the page directory of a presentation and reports matching keywords, titles or a page name.
 * ForEachListedPage drives the walks: VisitEntry checks an entry, drops hidden pages, cuts out the
 * three texts and hands them to SearchPage, ListTitle or MatchTitle. What a walk gathers sits in a
 * small struct on the stack of the public function and travels as an untyped pointer, so each
 * visitor must be paired with its own struct. The script command ends in RunSearch, which lets the
 * installed runner pick a page and then issues ShowPage. The runner pointer is the only state that
 * outlives a call.
 */
#include "control/search.h"

#include <cstring>
#include <string_view>

#include "base/byte_order.h"
#include "control/printing.h"
#include "engine/presentation.h"
#include "engine/script_host.h"
#include "engine/view.h"
#include "qdk/qdk.h"
#include "script/call_args.h"

namespace control {

namespace {

bool ChooseNothing(engine::PresentationContext*, void*, const char* const*, std::string*) { return false; }
// Never null, because SetSearchDialogRunner puts ChooseNothing back for a null runner; RunSearch
// relies on that and calls it unchecked.
SearchDialogRunner g_runner = ChooseNothing;

// The texts of one directory entry that the search reads (views into the presentation chunk).
struct PageTexts {
  std::string_view name;
  std::string_view keywords;
  std::string_view title;
};
using PageVisitor = bool (*)(const PageTexts& page, void* user);  // false stops the walk

// The text of a QdkData value (a length word, then the bytes), up to its zero or its length.
std::string_view DataText(const uint8_t* at) {
  if (at == nullptr) return {};
  const char* text = reinterpret_cast<const char*>(at + 4);
  // strnlen stops at the stored length when the text has no zero: length 5 with the bytes "ab",
  // zero, "cd" gives "ab".
  return std::string_view(text, strnlen(text, base::LoadLe32(at)));
}

// The text of a language slot in a descriptor 0x102 value.
std::string_view SlotText(const uint8_t* texts, uint32_t language) {
  // The slot number serves as the parameter number in the nested descriptor, so one beyond the
  // slots is refused before the query. A slot without a text ends up as an empty view.
  if (texts == nullptr || language >= qdk::ids::kLanguageSlotCount) return {};
  return DataText(qdk::QueryDescParamExists(texts, language, qdk::kDescTexts));
}

// Carries the language and the real visitor through the single user pointer that ProcessDescList
// hands to VisitEntry.
struct PageWalk {
  uint32_t language;
  PageVisitor visit;
  void* user;
};

// Non-zero goes on to the next entry and 0 ends the walk. Damaged and hidden entries therefore
// return 1, so that they do not cut off the pages behind them.
int32_t VisitEntry(uint8_t* entry, int32_t, void* user) {
  const auto* walk = static_cast<const PageWalk*>(user);
  // The walk has checked that the entry lies inside the list; its values are checked here.
  if (qdk::ValidateQdkDesc(entry, qdk::kDescPageEntry, uint64_t{base::LoadLe32(entry)} + 4) != base::kSuccess) return 1;
  const uint8_t* flags = qdk::QueryDescParamExists(entry, qdk::ids::kPageEntryFlags, qdk::kDescPageEntry);
  // An entry without a flags value counts as listed. With the mask 0x03, flags 0x04 pass and 0x05
  // is hidden.
  if (flags != nullptr && (base::LoadLe32(flags) & kSearchHiddenPageFlags) != 0) return 1;
  PageTexts page;
  page.name = DataText(qdk::QueryDescParamExists(entry, qdk::ids::kPageEntryName, qdk::kDescPageEntry));
  page.keywords =
      SlotText(qdk::QueryDescParamExists(entry, qdk::ids::kPageEntryKeywords, qdk::kDescPageEntry), walk->language);
  page.title =
      SlotText(qdk::QueryDescParamExists(entry, qdk::ids::kPageEntrySearchTitle, qdk::kDescPageEntry), walk->language);
  return walk->visit(page, walk->user) ? 1 : 0;
}

// Every page of the directory that the lists show.
void ForEachListedPage(engine::PresentationContext* context, uint32_t language, PageVisitor visit, void* user) {
  // Without a directory no visitor runs, so the public functions return the zero count or false
  // they started with.
  if (context == nullptr || context->pageDirectory == nullptr) return;
  PageWalk walk{language, visit, user};
  qdk::ProcessDescList(context->pageDirectory, VisitEntry, &walk);
}

// The two cases of an ASCII or Latin-1 letter differ in bit 5; × and ÷ (0xD7, 0xF7) are no letters,
// and ß and ÿ (0xDF, 0xFF) have no partner in Latin-1.
uint8_t FoldLetter(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 0x20);
  // For example é, 0xE9, becomes É, 0xC9.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<uint8_t>(c - 0x20);
  return c;
}

// Reads exactly `length` bytes of both texts and looks for no zero; callers compare the lengths
// first.
bool SameLetters(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (FoldLetter(static_cast<uint8_t>(a[i])) != FoldLetter(static_cast<uint8_t>(b[i]))) return false;
  }
  return true;
}

struct KeywordSearch {
  const char* term;
  SearchTextCallback pageCallback;
  SearchTextCallback keywordCallback;
  void* user;
  int32_t matches;
};

bool SearchPage(const PageTexts& page, void* user) {
  auto* search = static_cast<KeywordSearch*>(user);
  // The views need not end with a zero, so title and keyword are copied into strings before the
  // callbacks get them as C strings.
  const std::string title(page.title);
  std::string_view rest = page.keywords;
  while (!rest.empty()) {
    // "red,green" gives comma 3, the keyword "red" and the rest "green"; then no comma is found,
    // substr takes the whole rest and the loop ends. An empty keyword between two commas is cut
    // out too, but never matches.
    const size_t comma = rest.find(',');
    const std::string keyword(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (!KeywordMatches(search->term, keyword.data(), static_cast<uint32_t>(keyword.size()))) continue;
    // Counts each matching keyword, even on a page without a title. A page with two matches
    // reports its title twice; CollectSearchHits removes such repeats.
    ++search->matches;
    if (search->pageCallback != nullptr && !title.empty()) search->pageCallback(title.c_str(), search->user);
    if (search->keywordCallback != nullptr) search->keywordCallback(keyword.c_str(), search->user);
  }
  return true;
}

struct TitleList {
  SearchTextCallback callback;
  void* user;
  int32_t count;
};

bool ListTitle(const PageTexts& page, void* user) {
  auto* list = static_cast<TitleList*>(user);
  if (page.title.empty()) return true;
  const std::string title(page.title);
  if (list->callback != nullptr) list->callback(title.c_str(), list->user);
  ++list->count;
  return true;
}

struct TitleLookup {
  std::string_view title;
  std::string* pageName;
  bool found;
};

bool MatchTitle(const PageTexts& page, void* user) {
  auto* lookup = static_cast<TitleLookup*>(user);
  // Byte for byte, unlike the case-blind list comparison. A page with the right title but no name
  // is passed over, so a later page can still be found.
  if (page.title != lookup->title || page.name.empty()) return true;
  lookup->pageName->assign(page.name);
  lookup->found = true;
  return false;
}

// The first spelling stays: "Red" followed by "RED" leaves only "Red".
void AddOnce(std::vector<std::string>* list, const char* text) {
  for (const std::string& held : *list) {
    if (SameListText(held, text)) return;
  }
  list->emplace_back(text);
}

int32_t SCRIPT_CALL CmdSearchDialog(script::ScriptContext* script, void* window, script::ArgSlot* caption,
                                    script::ArgSlot* ok, script::ArgSlot* cancel, script::ArgSlot* topics,
                                    script::ArgSlot* keywords, script::ArgSlot* prompt, script::ArgSlot* listCaption,
                                    script::ArgSlot* keywordListCaption) {
  // The order must follow the SearchDialogText values, which index this array.
  const char* const texts[kSearchTextCount] = {
      script::TextArg(caption),     script::TextArg(ok),
      script::TextArg(cancel),      script::TextArg(topics),
      script::TextArg(keywords),    script::TextArg(prompt),
      script::TextArg(listCaption), script::TextArg(keywordListCaption),
  };
  return RunSearch(script, window, texts);
}

constexpr uint32_t T = script::kValueText;

}  // namespace

// The count and the types stand for the slots of CmdSearchDialog after script and window; change
// them together.
const script::CommandEntry kSearchDialogCommand = {
    0, script::HandlerAddress(&CmdSearchDialog), 8, {T, T, T, T, T, T, T, T}};

void SetSearchDialogRunner(SearchDialogRunner runner) { g_runner = runner != nullptr ? runner : ChooseNothing; }

bool KeywordMatches(const char* term, const char* keyword, uint32_t keywordLength) {
  if (term == nullptr || keyword == nullptr) return false;
  const size_t length = std::strlen(term);
  // The length test comes first and keeps the comparison inside the keyword: "gr" matches "Green",
  // while "gre" fails against "Gr" with length 2 before a byte is read.
  return length > 0 && length <= keywordLength && SameLetters(term, keyword, length);
}

bool SameListText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && SameLetters(a.data(), b.data(), a.size());
}

int32_t SearchPageKeywords(engine::PresentationContext* context, SearchTextCallback pageCallback,
                           SearchTextCallback keywordCallback, const char* term, void* user, uint32_t language) {
  if (term == nullptr || term[0] == 0) return 0;
  KeywordSearch search{term, pageCallback, keywordCallback, user, 0};
  ForEachListedPage(context, language, SearchPage, &search);
  return search.matches;
}

int32_t ListPageTitles(engine::PresentationContext* context, SearchTextCallback callback, void* user,
                       uint32_t language) {
  TitleList list{callback, user, 0};
  ForEachListedPage(context, language, ListTitle, &list);
  return list.count;
}

// *pageName is written only when a page is found; otherwise it keeps its old content.
bool FindPageByTitle(engine::PresentationContext* context, const char* title, std::string* pageName,
                     uint32_t language) {
  if (title == nullptr || title[0] == 0 || pageName == nullptr) return false;
  TitleLookup lookup{title, pageName, false};
  ForEachListedPage(context, language, MatchTitle, &lookup);
  return lookup.found;
}

SearchHits CollectSearchHits(engine::PresentationContext* context, const char* term, uint32_t language) {
  SearchHits hits;
  // The lambdas capture nothing, so they convert to plain function pointers, and the lists reach
  // them through `user`.
  SearchPageKeywords(
      context, [](const char* title, void* user) { AddOnce(&static_cast<SearchHits*>(user)->titles, title); },
      [](const char* keyword, void* user) { AddOnce(&static_cast<SearchHits*>(user)->keywords, keyword); }, term, &hits,
      language);
  return hits;
}

int32_t RunSearch(script::ScriptContext* script, void* window, const char* const texts[kSearchTextCount]) {
  engine::PresentationContext* context = engine::PresentationOfScript(script);
  // While printing is in progress the command returns 0 without opening the dialog.
  if (context == nullptr || PrintingInProgress()) return 0;
  std::string page;
  if (!g_runner(context, CommandOwnerWindow(context, window), texts, &page) || page.empty()) return 0;
  return RunPageCommand(script, window, "ShowPage", page.c_str());
}

}  // namespace control
