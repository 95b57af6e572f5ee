// The search dialog 4000 of the control ("Suche"), read from the control's module file and run
// modally: a topics mode (every page title in the sorted list 4050, the first title that begins with
// the typed term selected) and a keywords mode (the keywords that the term is a prefix of in 4070,
// the titles of their pages in 4090, each once). OK or a double click chooses the selected title's
// page; Cancel and closing choose nothing.
//
// The dialog's own texts (German) stand in the template; each text SearchDialog gives replaces one.
// The search term is at most 259 characters (the edit field's limit).
//
// Memory: the template and the dialog's state live for the run; the chosen page's name is copied
// out.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "control/search.h"

namespace control {

inline constexpr uint32_t kSearchDialog = 4000;
inline constexpr int kSearchTopicsId = 4010;
inline constexpr int kSearchKeywordsId = 4020;
inline constexpr int kSearchTermId = 4030;
inline constexpr int kSearchTitleCaptionId = 4040;
inline constexpr int kSearchPromptId = 4045;
inline constexpr int kSearchTitleListId = 4050;
inline constexpr int kSearchKeywordCaptionId = 4060;
inline constexpr int kSearchKeywordListId = 4070;
inline constexpr int kSearchPageCaptionId = 4080;
inline constexpr int kSearchPageListId = 4090;

// Runs dialog 4000 of `module` owned by `window` (ignored when it is no window): true with the chosen
// page's name in *page (the title itself when no page has it), false when nothing was chosen or the
// dialog could not be shown.
bool RunSearchDialog(HINSTANCE module, engine::PresentationContext* context, HWND window,
                     const char* const texts[kSearchTextCount], std::string* page);
INT_PTR CALLBACK SearchDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Makes SearchDialog run dialog 4000 of `module`.
void InstallSearchDialog(HINSTANCE module);

}  // namespace control
