// The search of the control build: the script command SearchDialog and the walks over the page
// directory behind its dialog (4000, control/win/search_dialog_win.h).
//
// The page directory's entries (descriptor 0x104) give each page a name (1), per language slot a
// comma-separated keyword list (2) and a search title (3), both descriptors 0x102, and flags (4):
// layer pages (flag 0x01 or 0x02) are left out of every list. The language is the view's current
// language slot.
//
// A keyword is the text up to the next comma (blanks after a comma belong to it). It matches when
// the search term is a prefix of it, ASCII and Latin-1 letters compared without case (the two cases
// of a letter differ in bit 5); other bytes compare exactly. The dialog's lists hold each keyword and
// each page title once, compared as list boxes compare (letters without case).
//
// Safety: each directory entry is checked against its own length (every value and nested descriptor)
// before anything is read from it; damaged entries are skipped, and texts are read only within their
// stored length.
//
// Memory: callbacks receive texts that live only for the call; the hit lists are the caller's.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "script/value.h"

namespace engine {
struct PresentationContext;
}

namespace control {

extern const script::CommandEntry kSearchDialogCommand;  // eight texts

// The length of the dialog's search term (the edit field holds 259 characters and the zero).
inline constexpr uint32_t kSearchTermSize = 260;
// Directory flags of the pages that no list shows (foreground and background layer pages).
inline constexpr uint32_t kSearchHiddenPageFlags = 0x03;

// The eight texts of SearchDialog, in argument order; null keeps the dialog's own text.
enum SearchDialogText : uint32_t {
  kSearchCaption,
  kSearchOkText,
  kSearchCancelText,
  kSearchTopicsButton,
  kSearchKeywordsButton,
  kSearchPrompt,
  kSearchListCaption,
  kSearchKeywordListCaption,
  kSearchTextCount,
};

// Runs the search dialog owned by `window` over the presentation: true with the chosen page's name
// in *page, false when nothing was chosen. control/win/search_dialog_win.h installs the dialog; the
// default runner chooses nothing.
using SearchDialogRunner = bool (*)(engine::PresentationContext* context, void* window,
                                    const char* const texts[kSearchTextCount], std::string* page);
void SetSearchDialogRunner(SearchDialogRunner runner);  // null: the default

// --- Walks over the page directory (language: a slot 0-30) ---
using SearchTextCallback = void (*)(const char* text, void* user);
// For every keyword of a listed page that the term is a prefix of: the page's title to
// `pageCallback` and the keyword to `keywordCallback` (either may be null). An empty term matches
// nothing. The number of matches.
int32_t SearchPageKeywords(engine::PresentationContext* context, SearchTextCallback pageCallback,
                           SearchTextCallback keywordCallback, const char* term, void* user, uint32_t language);
// The title of every listed page that has one in the language. The number of titles.
int32_t ListPageTitles(engine::PresentationContext* context, SearchTextCallback callback, void* user,
                       uint32_t language);
// The name of the first listed page whose title in the language equals `title` exactly.
bool FindPageByTitle(engine::PresentationContext* context, const char* title, std::string* pageName, uint32_t language);

// True when `term` is a prefix of `keyword` (keyword bytes up to keywordLength), letters without case.
bool KeywordMatches(const char* term, const char* keyword, uint32_t keywordLength);
// Equality as a list box finds an exact string: letters without case.
bool SameListText(const std::string& a, const std::string& b);

// The dialog's keyword mode: the matching keywords and the titles of their pages, each once, in the
// order found.
struct SearchHits {
  std::vector<std::string> keywords;
  std::vector<std::string> titles;
};
SearchHits CollectSearchHits(engine::PresentationContext* context, const char* term, uint32_t language);

// SearchDialog: the dialog, then the chosen page shown with the page command ShowPage. 0 or its error.
int32_t RunSearch(script::ScriptContext* script, void* window, const char* const texts[kSearchTextCount]);

}  // namespace control
