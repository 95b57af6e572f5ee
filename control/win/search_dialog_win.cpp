/*
 * Runs the modal search dialog and returns the page the user chose. RunSearchDialog puts a
 * SearchRun on its stack and passes it to the dialog, whose procedure keeps the pointer in the
 * window's user data and hands commands to Command. Typing, switching the mode and clicking a
 * title all lead to ApplyTerm, which brings the visible lists in line with the term.
 * ChooseSelected leaves the result in the SearchRun, and the dialog's end code 1 tells
 * RunSearchDialog to copy it out.
 */
#include "control/win/search_dialog_win.h"

#include <iterator>

#include "base/memblock.h"
#include "engine/view.h"
#include "engine/win/module_resources.h"

namespace control {

namespace {

HINSTANCE g_module = nullptr;

// The dialog's state for one run (its user data).
struct SearchRun {
  engine::PresentationContext* context;
  const char* const* texts;
  uint32_t language;
  bool keywordsMode;
  // Holds the edit field's text with its terminator and stays as it is when the mode changes, so
  // both modes search for the same term.
  char term[kSearchTermSize];
  std::string chosen;
};

// Where each SearchDialog text goes (the list caption goes to both page lists' captions).
struct TextPlace {
  SearchDialogText text;
  int control;  // 0: the caption
};
constexpr TextPlace kTextPlaces[] = {
    {kSearchCaption, 0},
    {kSearchOkText, IDOK},
    {kSearchCancelText, IDCANCEL},
    {kSearchTopicsButton, kSearchTopicsId},
    {kSearchKeywordsButton, kSearchKeywordsId},
    {kSearchPrompt, kSearchPromptId},
    {kSearchListCaption, kSearchTitleCaptionId},
    {kSearchListCaption, kSearchPageCaptionId},
    {kSearchKeywordListCaption, kSearchKeywordCaptionId},
};

// SetMode shows one of these two sets and hides the other; a control that belongs to one mode only
// must be listed here or it stays visible in both.
constexpr int kTopicsControls[] = {kSearchTitleCaptionId, kSearchTitleListId};
constexpr int kKeywordsControls[] = {kSearchKeywordCaptionId, kSearchKeywordListId, kSearchPageCaptionId,
                                     kSearchPageListId};

SearchRun* RunOf(HWND dialog) { return reinterpret_cast<SearchRun*>(GetWindowLongPtrA(dialog, DWLP_USER)); }

void ShowControls(HWND dialog, const int* ids, size_t count, bool show) {
  for (size_t i = 0; i < count; ++i) ShowWindow(GetDlgItem(dialog, ids[i]), show ? SW_SHOW : SW_HIDE);
}

void AddOnce(HWND list, const char* text) {
  // Searching from -1 covers the whole list. The comparison ignores case, so "Index" is not added
  // after "index".
  if (SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)) == LB_ERR) {
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
}

// The term applied to the mode's lists.
void ApplyTerm(HWND dialog, SearchRun* run) {
  if (!run->keywordsMode) {
    HWND titles = GetDlgItem(dialog, kSearchTitleListId);
    if (run->term[0] == 0) {
      SendMessageA(titles, LB_SETCURSEL, 0, 0);
    } else {
      // Selects the first title that begins with the term, whatever the case. When none does, the
      // list keeps its earlier selection.
      SendMessageA(titles, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(run->term));
    }
    return;
  }
  // Both lists are emptied on each change of the term, since entries found for "ca" may not fit
  // "cat". An empty term leaves them empty.
  SendDlgItemMessageA(dialog, kSearchKeywordListId, LB_RESETCONTENT, 0, 0);
  SendDlgItemMessageA(dialog, kSearchPageListId, LB_RESETCONTENT, 0, 0);
  if (run->term[0] == 0) return;
  // The callbacks capture nothing, so the dialog's handle travels as the user pointer and each
  // callback looks up its own list. A page or keyword reported several times is listed once.
  SearchPageKeywords(
      run->context,
      [](const char* title, void* user) { AddOnce(GetDlgItem(static_cast<HWND>(user), kSearchPageListId), title); },
      [](const char* keyword, void* user) {
        AddOnce(GetDlgItem(static_cast<HWND>(user), kSearchKeywordListId), keyword);
      },
      run->term, dialog, run->language);
}

// Switches the mode; the lists of the new mode follow the term already typed.
void SetMode(HWND dialog, SearchRun* run, bool keywords) {
  run->keywordsMode = keywords;
  ShowControls(dialog, kTopicsControls, std::size(kTopicsControls), !keywords);
  ShowControls(dialog, kKeywordsControls, std::size(kKeywordsControls), keywords);
  ApplyTerm(dialog, run);
}

void InitDialog(HWND dialog, SearchRun* run) {
  // Stored before anything else, because the other messages find their state only through this
  // pointer.
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(run));
  for (const TextPlace& place : kTextPlaces) {
    const char* text = run->texts[place.text];
    // A text that was not given leaves the template's own wording in place.
    if (text == nullptr) continue;
    if (place.control == 0) {
      SetWindowTextA(dialog, text);
    } else {
      SetDlgItemTextA(dialog, place.control, text);
    }
  }
  // One less than the buffer, so that the longest term still fits with its terminator.
  SendDlgItemMessageA(dialog, kSearchTermId, EM_LIMITTEXT, kSearchTermSize - 1, 0);
  ListPageTitles(
      run->context,
      [](const char* title, void* user) {
        SendDlgItemMessageA(static_cast<HWND>(user), kSearchTitleListId, LB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(title));
      },
      dialog, run->language);
  ShowControls(dialog, kKeywordsControls, std::size(kKeywordsControls), false);
  // The topics mode is set here without SetMode, so ApplyTerm does not run and no title is
  // selected yet.
  run->keywordsMode = false;
}

// The list's selected text; false without a selection.
bool SelectedText(HWND list, std::string* text) {
  const LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  // The length is asked for only with a selection; LB_ERR then stands for both failures in the
  // test below.
  const LRESULT length = selected == LB_ERR ? LB_ERR : SendMessageA(list, LB_GETTEXTLEN, selected, 0);
  if (length == LB_ERR || length < 0) return false;
  // LB_GETTEXT also writes a terminator, so the string is one character longer for the call and is
  // cut back afterwards.
  text->assign(static_cast<size_t>(length) + 1, '\0');
  SendMessageA(list, LB_GETTEXT, selected, reinterpret_cast<LPARAM>(text->data()));
  text->resize(static_cast<size_t>(length));
  return true;
}

// The selected entry of the mode's page list chosen: 1 with its page, 0 without a selection.
INT_PTR ChooseSelected(HWND dialog, SearchRun* run) {
  std::string title;
  if (!SelectedText(GetDlgItem(dialog, run->keywordsMode ? kSearchPageListId : kSearchTitleListId), &title)) return 0;
  // A title no page has stays the result; showing it fails as any unknown page does.
  if (!FindPageByTitle(run->context, title.c_str(), &run->chosen, run->language)) run->chosen = title;
  return 1;
}

// A title selected in topics mode becomes the term; no selection ends the dialog.
void TitleSelected(HWND dialog) {
  std::string title;
  if (!SelectedText(GetDlgItem(dialog, kSearchTitleListId), &title)) {
    EndDialog(dialog, 0);
    return;
  }
  // Setting the text raises EN_CHANGE, so Command copies the title into the term and ApplyTerm
  // selects the title again. Selecting by message sends no LBN_SELCHANGE, which keeps this from
  // going round in a loop.
  SetDlgItemTextA(dialog, kSearchTermId, title.c_str());
}

BOOL Command(HWND dialog, SearchRun* run, int id, int code) {
  switch (id) {
    case kSearchTopicsId:
      if (code == BN_CLICKED) SetMode(dialog, run, false);
      return TRUE;
    case kSearchKeywordsId:
      if (code == BN_CLICKED) SetMode(dialog, run, true);
      return TRUE;
    case kSearchTermId:
      if (code != EN_CHANGE) return FALSE;
      // The term is copied before ApplyTerm, which reads it from the run and not from the edit
      // field.
      GetDlgItemTextA(dialog, kSearchTermId, run->term, sizeof run->term);
      ApplyTerm(dialog, run);
      return TRUE;
    case kSearchTitleListId:
      if (code == LBN_SELCHANGE) TitleSelected(dialog);
      if (code == LBN_DBLCLK) EndDialog(dialog, ChooseSelected(dialog, run));
      return TRUE;
    case kSearchPageListId:
      if (code == LBN_DBLCLK) EndDialog(dialog, ChooseSelected(dialog, run));
      return TRUE;
    case IDOK: EndDialog(dialog, ChooseSelected(dialog, run)); return TRUE;
    case IDCANCEL: EndDialog(dialog, 0); return TRUE;
    default: return FALSE;
  }
}

bool RunWithModule(engine::PresentationContext* context, void* window, const char* const texts[kSearchTextCount],
                   std::string* page) {
  // Fits RunSearchDialog to the runner's signature, which has no module parameter; the module
  // comes from InstallSearchDialog.
  return RunSearchDialog(g_module, context, static_cast<HWND>(window), texts, page);
}

}  // namespace

bool RunSearchDialog(HINSTANCE module, engine::PresentationContext* context, HWND window,
                     const char* const texts[kSearchTextCount], std::string* page) {
  if (context == nullptr || page == nullptr) return false;
  void* dialogTemplate = engine::LoadDialogTemplateFromFile(module, kSearchDialog);
  if (dialogTemplate == nullptr) return false;
  // Living on the stack is enough: the modal call below returns only after the dialog has ended.
  SearchRun run{context, texts, engine::CurrentLanguage(context), false, {}, {}};
  HWND owner = window != nullptr && IsWindow(window) ? window : nullptr;
  const INT_PTR ended = DialogBoxIndirectParamA(module, static_cast<LPCDLGTEMPLATEA>(dialogTemplate), owner,
                                                SearchDlgProc, reinterpret_cast<LPARAM>(&run));
  base::OwnFreeMem(dialogTemplate);
  // Cancelling ends with 0 and a dialog that could not be created gives 0 or -1, so only 1 counts
  // as a choice. *page is left untouched otherwise.
  if (ended != 1 || run.chosen.empty()) return false;
  *page = run.chosen;
  return true;
}

INT_PTR CALLBACK SearchDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    InitDialog(dialog, reinterpret_cast<SearchRun*>(lParam));
    return TRUE;
  }
  SearchRun* run = RunOf(dialog);
  // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG, when no run is stored yet.
  if (run == nullptr) return FALSE;
  switch (message) {
    case WM_COMMAND: return Command(dialog, run, LOWORD(wParam), HIWORD(wParam));
    case WM_CLOSE: EndDialog(dialog, 0); return TRUE;
    default: return FALSE;
  }
}

void InstallSearchDialog(HINSTANCE module) {
  g_module = module;
  SetSearchDialogRunner(RunWithModule);
}

}  // namespace control
