// Icon list items and grid: columns and rows, cell rectangles, hits, keys, scrolling limits, insertion
// at an index and its failure, clearing.
#include "authorlib/icon_list_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/memblock.h"

using namespace authorlib;

namespace {

constexpr int32_t kLabel = 26;  // two lines of an 8-point font at 96 dpi (13 x 2)

std::unique_ptr<IconListModel> Filled(int32_t count, int32_t width = 250, int32_t height = 200) {
  auto list = std::make_unique<IconListModel>(kLabel);
  list->SetClientSize(width, height);
  for (int32_t i = 0; i < count; ++i) EXPECT_EQ(list->Insert(i, 100 + i, 1000 + i, "Bild"), i);
  return list;
}

TEST(IconListModel, LabelAndCellHeight) {
  EXPECT_EQ(ListLabelHeight(-13, 96), 34);  // 13 x 96 / 72 = 17, twice
  EXPECT_EQ(ListLabelHeight(13, 72), 26);
  IconListModel list(kLabel);
  EXPECT_EQ(list.CellHeight(), kLabel + 80);
}

TEST(IconListModel, GridOf250PixelsHasThreeColumns) {
  auto list = Filled(7);
  EXPECT_EQ(list->Columns(), 3);
  EXPECT_EQ(list->Rows(), 3);
  ListRect r = list->ItemRect(4);  // column 1, row 1
  EXPECT_EQ(r.left, 8 + 80);
  EXPECT_EQ(r.top, 8 + list->CellHeight());
  EXPECT_EQ(r.right - r.left, 80);
  ListRect picture = list->PictureRect(4);
  EXPECT_EQ(picture.left, r.left + 8);
  EXPECT_EQ(picture.top, r.top);
  ListRect label = list->LabelRect(4);
  EXPECT_EQ(label.top, r.top + 68);
  EXPECT_EQ(label.bottom, r.bottom);
  EXPECT_EQ(list->HitTest(r.left + 1, r.top + 1), 4);
  EXPECT_EQ(list->HitTest(3, 3), -1);  // the margin
  EXPECT_EQ(list->HitTest(8 + 3 * 80 + 1, 10), -1);
  auto narrow = Filled(2, 50);
  EXPECT_EQ(narrow->Columns(), 1);  // at least one column
}

TEST(IconListModel, ScrollBarAndLimits) {
  auto list = Filled(7, 250, 200);  // content 3 x 106 = 318 > 200
  EXPECT_TRUE(list->NeedsScrollBar());
  EXPECT_EQ(list->MaxScroll(), 318 - 200 + 8);
  EXPECT_EQ(list->ScrollTarget(ListScroll::kLineUp, 0), 0);  // at the limit: nothing
  EXPECT_EQ(list->ScrollTarget(ListScroll::kLineDown, 0), 106);
  EXPECT_EQ(list->ScrollTarget(ListScroll::kPageDown, 0), 126);  // held at the maximum
  EXPECT_EQ(list->ScrollTarget(ListScroll::kThumb, 500), 126);
  list->SetScrollPosition(126);
  EXPECT_EQ(list->ScrollTarget(ListScroll::kLineDown, 0), 126);
  EXPECT_EQ(list->ScrollTarget(ListScroll::kPageUp, 0), 0);
  EXPECT_EQ(list->ItemRect(0).top, 8 - 126);
  list->SetClientSize(250, 400);  // a resize scrolls back to the top
  EXPECT_EQ(list->ScrollPosition(), 0);
  EXPECT_FALSE(list->NeedsScrollBar());
  EXPECT_EQ(list->MaxScroll(), 0);
}

TEST(IconListModel, Keys) {
  auto list = Filled(7);
  constexpr uint32_t kUp = 0x26, kHome = 0x24, kDown = 0x28;
  EXPECT_EQ(list->KeyTarget(kUp), -1);  // nothing selected
  list->Select(1);
  EXPECT_EQ(list->KeyTarget(kUp), 0);
  list->Select(5);
  EXPECT_EQ(list->KeyTarget(kUp), 2);
  EXPECT_EQ(list->KeyTarget(kHome), 0);
  EXPECT_EQ(list->KeyTarget(kDown), -1);
  list->Select(0);
  EXPECT_EQ(list->KeyTarget(kUp), -1);
  EXPECT_EQ(Filled(0)->KeyTarget(kHome), -1);
}

TEST(IconListModel, SelectionKeepsToOneItem) {
  auto list = Filled(3);
  list->Select(2);
  EXPECT_EQ(list->Item(2).flags, kListItemSelected);
  list->Select(0);
  EXPECT_EQ(list->Item(2).flags, 0u);
  EXPECT_EQ(list->Selected(), 0);
  list->Select(17);  // a bad index selects nothing
  EXPECT_EQ(list->Selected(), -1);
  EXPECT_EQ(list->Item(0).flags, 0u);
}

TEST(IconListModel, InsertAtAnIndex) {
  IconListModel list(kLabel);
  list.SetClientSize(250, 200);
  EXPECT_EQ(list.Insert(0, 1, 10, "eins"), 0);
  EXPECT_EQ(list.Insert(9, 2, 20, "zwei"), 1);  // beyond the end: appended
  EXPECT_EQ(list.Insert(0, 3, 30, "null"), 0);
  EXPECT_EQ(list.Insert(-1, 4, 40, nullptr), 3);  // no label: empty
  EXPECT_EQ(list.Count(), 4);
  EXPECT_STREQ(list.Label(0), "null");
  EXPECT_STREQ(list.Label(1), "eins");
  EXPECT_STREQ(list.Label(2), "zwei");
  EXPECT_STREQ(list.Label(3), "");
  EXPECT_EQ(list.Item(1).value, 10);
  EXPECT_EQ(list.Item(0).picture, 3u);
  EXPECT_STREQ(list.Label(4), "");
  EXPECT_EQ(list.Item(-1).value, 0);
}

TEST(IconListModel, InsertThatCannotStoreChangesNothing) {
  auto list = Filled(2);
  list->Select(1);
  for (int32_t fail = 0; fail < 2; ++fail) {
    base::SetOwnMemFailAfter(fail);
    // The texts block grows past its first 4 KB with a long label; the record array may then fail.
    std::vector<char> label(5000, 'x');
    label.back() = '\0';
    int32_t result = list->Insert(0, 9, 9, label.data());
    base::SetOwnMemFailAfter(-1);
    if (result < 0) {
      EXPECT_EQ(list->Count(), 2);
      EXPECT_EQ(list->Selected(), 1);
      EXPECT_STREQ(list->Label(1), "Bild");
    }
  }
}

TEST(IconListModel, ClearReleasesEveryPicture) {
  auto list = Filled(3);
  list->Select(2);
  std::vector<uintptr_t> released;
  list->Clear([&](uintptr_t p) { released.push_back(p); });
  EXPECT_EQ(released, (std::vector<uintptr_t>{100, 101, 102}));
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Selected(), -1);
  list->Clear([&](uintptr_t) { ADD_FAILURE(); });  // an empty list
  EXPECT_EQ(list->Insert(0, 5, 5, "neu"), 0);
}

}  // namespace
