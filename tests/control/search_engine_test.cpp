// The SearchDialog command through the real engine: a presentation written by mkqdk whose pages carry
// keywords and search titles (copied into the page directory), a button whose script opens the
// search, and a dialog stand-in that searches as the user would and chooses a page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/printing.h"
#include "control/search.h"
#include "engine/page_history.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "tests/control/printing_search_fixture.h"
#include "tests/engine/script_host_test_os.h"

using namespace control;

namespace {

// What the dialog stand-in saw, and the term it types (its first hit's page is chosen).
struct DialogRun {
  int runs = 0;
  void* owner = nullptr;
  std::vector<std::string> texts;  // "-" for a text not given
  std::vector<std::string> titles;
  std::string term;
  bool choose = true;
};
DialogRun* g_run = nullptr;

bool StandInDialog(engine::PresentationContext* context, void* window, const char* const texts[kSearchTextCount],
                   std::string* page) {
  ++g_run->runs;
  g_run->owner = window;
  for (uint32_t i = 0; i < kSearchTextCount; ++i) g_run->texts.push_back(texts[i] != nullptr ? texts[i] : "-");
  ListPageTitles(
      context, [](const char* t, void*) { g_run->titles.push_back(t); }, nullptr, engine::CurrentLanguage(context));
  SearchHits hits = CollectSearchHits(context, g_run->term.c_str(), engine::CurrentLanguage(context));
  if (!g_run->choose || hits.titles.empty()) return false;
  return FindPageByTitle(context, hits.titles[0].c_str(), page, engine::CurrentLanguage(context));
}

class SearchEngineTest : public ControlEngineTest {
 protected:
  void SetUp() override {
    ControlEngineTest::SetUp();
    g_run = &run_;
    SetSearchDialogRunner(StandInDialog);
  }
  void TearDown() override {
    ControlEngineTest::TearDown();
    g_run = nullptr;
  }
  DialogRun run_;
};

TEST_F(SearchEngineTest, ChosenPageIsShown) {
  ASSERT_NE(Open(SearchPages("SearchDialog \\\"Finden\\\", , , , , \\\"Wonach?\\\"")), nullptr);
  run_.term = "wei";
  Click(5, 5);
  engine::ExpectNoScriptErrors();
  EXPECT_EQ(run_.runs, 1);
  EXPECT_EQ(run_.owner, Window());
  EXPECT_EQ(run_.texts, (std::vector<std::string>{"Finden", "-", "-", "-", "-", "Wonach?", "-", "-"}));
  EXPECT_EQ(run_.titles, (std::vector<std::string>{"Anfang", "Im Garten", "Im Keller"}));
  EXPECT_EQ(Current(), "Keller");
  EXPECT_EQ(engine::PageHistoryLength(context_), 1) << "a page switch like ShowPage";
}

TEST_F(SearchEngineTest, NothingChosenKeepsThePage) {
  ASSERT_NE(Open(SearchPages("SearchDialog")), nullptr);
  run_.term = "haus";
  run_.choose = false;
  Click(5, 5);
  engine::ExpectNoScriptErrors();
  EXPECT_EQ(run_.texts, std::vector<std::string>(kSearchTextCount, "-"));
  EXPECT_EQ(Current(), "Start");
  run_.choose = true;
  run_.term = "hausr";  // the foreground page is not searched
  Click(5, 5);
  EXPECT_EQ(Current(), "Start");
  run_.term = "haus";  // the first page with the keyword
  Click(5, 5);
  EXPECT_EQ(Current(), "Garten");
}

TEST_F(SearchEngineTest, WithoutADialogNothingHappens) {
  SetSearchDialogRunner(nullptr);
  ASSERT_NE(Open(SearchPages("SearchDialog")), nullptr);
  Click(5, 5);
  engine::ExpectNoScriptErrors();
  EXPECT_EQ(run_.runs, 0);
  EXPECT_EQ(Current(), "Start");
}

}  // namespace
