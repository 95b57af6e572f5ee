// The search dialog 4000 under Wine, read from the built sandrel.ocx and run by the SearchDialog
// command of a presentation through the real engine. A helper thread plays the user: it finds the
// dialog, reads its texts and lists, types into the search field, clicks the mode buttons and OK,
// and the chosen page becomes the presentation's current page.
#include "control/win/search_dialog_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "control/search.h"
#include "engine/page_history.h"
#include "tests/control/printing_search_fixture.h"
#include "tests/control/win/printing_search_win_support.h"
#include "tests/engine/script_host_test_os.h"

using namespace control;

namespace {

// A missing control reads as an empty string, because the buffer starts zeroed and the call fails
// on a null handle; longer texts are cut at 299 characters.
std::wstring TextOf(HWND window) {
  wchar_t text[300] = {};
  GetWindowTextW(window, text, 300);
  return text;
}
std::wstring ItemText(HWND dialog, int id) { return TextOf(GetDlgItem(dialog, id)); }
// IsWindowVisible also looks at the ancestors, so this must be asked while the dialog itself is
// shown; a missing control counts as hidden.
bool Visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }

std::vector<std::string> ListEntries(HWND dialog, int id) {
  std::vector<std::string> entries;
  HWND list = GetDlgItem(dialog, id);
  const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char text[300] = {};
    // LB_GETTEXT takes no buffer size, so the length is asked first: 299 characters plus the
    // terminator just fit. A longer entry is added as an empty string, which keeps the positions
    // of the list.
    if (SendMessageA(list, LB_GETTEXTLEN, i, 0) < 300)
      SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
    entries.emplace_back(text);
  }
  return entries;
}

std::string SelectedEntry(HWND dialog, int id) {
  HWND list = GetDlgItem(dialog, id);
  const LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (selected == LB_ERR) return "";
  char text[300] = {};
  SendMessageA(list, LB_GETTEXT, selected, reinterpret_cast<LPARAM>(text));
  return text;
}

// Types the text into the search field as key presses would arrive.
void Type(HWND dialog, const char* text) {
  HWND edit = GetDlgItem(dialog, kSearchTermId);
  // The cast keeps characters above 0x7F from being sign-extended into the WPARAM. SendMessageA
  // returns once the edit control has handled the character, so the tests can read the lists
  // straight afterwards.
  for (const char* c = text; *c != 0; ++c) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(*c), 1);
}

// BM_CLICK makes the button notify the dialog as a mouse click would; the send returns after that,
// so the next step of a play sees the new state.
void Press(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

class SearchDialogWinTest : public ControlEngineTest {
 protected:
  void SetUp() override {
    ControlEngineTest::SetUp();
    const char* path = std::getenv("SANDREL_OCX");
    ASSERT_NE(path, nullptr) << "SANDREL_OCX names the built control";
    module_ = LoadLibraryA(path);
    ASSERT_NE(module_, nullptr) << path;
    InstallSearchDialog(module_);
  }
  // GoogleTest calls this even when an assertion in SetUp failed, hence the null check. The base
  // class is torn down while the module is still loaded, since InstallSearchDialog was given its
  // handle.
  void TearDown() override {
    ControlEngineTest::TearDown();
    if (module_ != nullptr) FreeLibrary(module_);
  }
  // Clicks the button whose script opens the dialog while `play` answers it.
  void RunDialog(std::function<void(HWND)> play) {
    // The player has to exist before the click, because the click returns only after the dialog
    // has closed. The play runs on the helper thread and stores into the test's locals; Finish
    // joins that thread, so the checks after RunDialog read finished values.
    DialogPlayer player(std::move(play));
    ControlEngineTest::Click(5, 5);
    player.Finish();
    EXPECT_TRUE(player.Found()) << "the dialog was not shown";
  }
  HMODULE module_ = nullptr;
};

TEST_F(SearchDialogWinTest, TopicsWithTheDialogsOwnTexts) {
  ASSERT_NE(Open(SearchPages("SearchDialog")), nullptr);
  std::wstring caption, topics, keywords, ok, cancel, prompt, listCaption, keywordCaption, pageCaption;
  std::vector<std::string> titles;
  bool keywordsHidden = false, titlesShown = false;
  std::string selectedEmpty, selectedTyped;
  RunDialog([&](HWND dialog) {
    caption = TextOf(dialog);
    topics = ItemText(dialog, kSearchTopicsId);
    keywords = ItemText(dialog, kSearchKeywordsId);
    ok = ItemText(dialog, IDOK);
    cancel = ItemText(dialog, IDCANCEL);
    prompt = ItemText(dialog, kSearchPromptId);
    listCaption = ItemText(dialog, kSearchTitleCaptionId);
    keywordCaption = ItemText(dialog, kSearchKeywordCaptionId);
    pageCaption = ItemText(dialog, kSearchPageCaptionId);
    keywordsHidden = !Visible(dialog, kSearchKeywordCaptionId) && !Visible(dialog, kSearchKeywordListId) &&
                     !Visible(dialog, kSearchPageCaptionId) && !Visible(dialog, kSearchPageListId);
    titlesShown = Visible(dialog, kSearchTitleCaptionId) && Visible(dialog, kSearchTitleListId);
    titles = ListEntries(dialog, kSearchTitleListId);
    Type(dialog, "i");
    SendMessageA(GetDlgItem(dialog, kSearchTermId), WM_CHAR, VK_BACK, 1);  // empty again: the first title
    selectedEmpty = SelectedEntry(dialog, kSearchTitleListId);
    // After "im " both "Im Garten" and "Im Keller" still match, whatever the case of the letters;
    // the final k decides for the second.
    Type(dialog, "im k");
    selectedTyped = SelectedEntry(dialog, kSearchTitleListId);
    Press(dialog, IDOK);
  });
  engine::ExpectNoScriptErrors();
  EXPECT_EQ(caption, L"Suche");
  EXPECT_EQ(topics, L"Themen");
  EXPECT_EQ(keywords, L"Stichw\u00f6rter");
  EXPECT_EQ(ok, L"OK");
  EXPECT_EQ(cancel, L"Abbruch");
  EXPECT_EQ(prompt, L"Geben Sie einen Suchbegriff ein:");
  EXPECT_EQ(listCaption, L"Klicken Sie hier die gew\u00fcnschte Seite an:");
  EXPECT_EQ(pageCaption, L"Klicken Sie hier die gew\u00fcnschte Seite an:");
  EXPECT_EQ(keywordCaption, L"Diese Begriffe enthalten Ihr Suchkriterium:");
  EXPECT_TRUE(keywordsHidden);
  EXPECT_TRUE(titlesShown);
  EXPECT_EQ(titles, (std::vector<std::string>{"Anfang", "Im Garten", "Im Keller"})) << "sorted, no foreground page";
  EXPECT_EQ(selectedEmpty, "Anfang");
  EXPECT_EQ(selectedTyped, "Im Keller");
  // The list holds titles while Current gives page names: the title "Im Keller" belongs to the
  // page Keller.
  EXPECT_EQ(Current(), "Keller");
  EXPECT_EQ(engine::PageHistoryLength(context_), 1);
}

TEST_F(SearchDialogWinTest, KeywordsFindEachKeywordOnceAndEveryPage) {
  ASSERT_NE(Open(SearchPages("SearchDialog")), nullptr);
  bool modeSwitched = false, backToTopics = false;
  std::vector<std::string> keywordHits, pageHits, afterMore;
  RunDialog([&](HWND dialog) {
    Press(dialog, kSearchKeywordsId);
    modeSwitched = !Visible(dialog, kSearchTitleListId) && Visible(dialog, kSearchKeywordListId) &&
                   Visible(dialog, kSearchPageListId) && Visible(dialog, kSearchKeywordCaptionId);
    // Lower-case "hau" has to find the keyword "Haus", and the page list has to show both pages
    // that share it.
    Type(dialog, "hau");
    keywordHits = ListEntries(dialog, kSearchKeywordListId);
    pageHits = ListEntries(dialog, kSearchPageListId);
    Type(dialog, "sr");  // "hausr": only the foreground page's keyword, which is not searched
    afterMore = ListEntries(dialog, kSearchKeywordListId);
    SendMessageA(GetDlgItem(dialog, kSearchTermId), WM_CHAR, VK_BACK, 1);
    SendMessageA(GetDlgItem(dialog, kSearchTermId), WM_CHAR, VK_BACK, 1);
    Press(dialog, kSearchTopicsId);
    backToTopics = Visible(dialog, kSearchTitleListId) && !Visible(dialog, kSearchPageListId);
    Press(dialog, kSearchKeywordsId);
    HWND pages = GetDlgItem(dialog, kSearchPageListId);
    // A selection set by message sends no LBN_SELCHANGE, so OK alone has to carry the choice. If
    // the title were absent, the search would give -1 and LB_SETCURSEL would clear the selection
    // instead of taking another page.
    SendMessageA(pages, LB_SETCURSEL,
                 SendMessageA(pages, LB_FINDSTRINGEXACT, -1, reinterpret_cast<LPARAM>("Im Keller")), 0);
    Press(dialog, IDOK);
  });
  engine::ExpectNoScriptErrors();
  EXPECT_TRUE(modeSwitched);
  EXPECT_TRUE(backToTopics);
  EXPECT_EQ(keywordHits, std::vector<std::string>{"Haus"}) << "the keyword of two pages once";
  EXPECT_EQ(pageHits, (std::vector<std::string>{"Im Garten", "Im Keller"}));
  EXPECT_TRUE(afterMore.empty());
  EXPECT_EQ(Current(), "Keller");
}

TEST_F(SearchDialogWinTest, GivenTextsReplaceTheDefaultsAndCancelKeepsThePage) {
  ASSERT_NE(
      Open(SearchPages("SearchDialog \\\"Finden\\\", \\\"Los\\\", \\\"Zurueck\\\", \\\"Titel\\\", \\\"Woerter\\\", "
                       "\\\"Wonach?\\\", \\\"Seiten:\\\", \\\"Treffer:\\\"")),
      nullptr);
  // Eight arguments give nine texts: the seventh, "Seiten:", labels both the title list and the
  // page list, so it is expected twice.
  std::vector<std::wstring> texts;
  RunDialog([&](HWND dialog) {
    texts = {TextOf(dialog),
             ItemText(dialog, IDOK),
             ItemText(dialog, IDCANCEL),
             ItemText(dialog, kSearchTopicsId),
             ItemText(dialog, kSearchKeywordsId),
             ItemText(dialog, kSearchPromptId),
             ItemText(dialog, kSearchTitleCaptionId),
             ItemText(dialog, kSearchPageCaptionId),
             ItemText(dialog, kSearchKeywordCaptionId)};
    // Typing first moves the selection to "Im Garten", so the test shows that Cancel drops a
    // choice already made.
    Type(dialog, "im g");
    Press(dialog, IDCANCEL);
  });
  EXPECT_EQ(texts, (std::vector<std::wstring>{L"Finden", L"Los", L"Zurueck", L"Titel", L"Woerter", L"Wonach?",
                                              L"Seiten:", L"Seiten:", L"Treffer:"}));
  EXPECT_EQ(Current(), "Start");
  // Closing the window chooses nothing either; a double click on a title chooses it.
  RunDialog([](HWND dialog) { SendMessageA(dialog, WM_CLOSE, 0, 0); });
  EXPECT_EQ(Current(), "Start");
  RunDialog([](HWND dialog) {
    Type(dialog, "im g");
    // This is the notification a list box gives its parent on a double click: the control
    // identifier in the low word, LBN_DBLCLK in the high word. The title comes from the selection
    // the typing made, so no mouse position is needed.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kSearchTitleListId, LBN_DBLCLK),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, kSearchTitleListId)));
  });
  engine::ExpectNoScriptErrors();
  EXPECT_EQ(Current(), "Garten");
}

}  // namespace
