// Icon list items and grid (see icon_list_model.h).
#include "authorlib/icon_list_model.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/memblock.h"

namespace authorlib {

namespace {

// Virtual keys the list answers (the system's VK_UP and VK_HOME).
constexpr uint32_t kKeyUp = 0x26;
constexpr uint32_t kKeyHome = 0x24;

}  // namespace

// The division by 72 comes before the doubling, so each of the two lines gets whole pixels and the
// result is even: a font height of -10 at 96 per inch gives 960 / 72 = 13, then 26.
int32_t ListLabelHeight(int32_t fontHeight, int32_t logPixelsY) { return std::abs(fontHeight) * logPixelsY / 72 * 2; }

// Frees the two blocks only. The picture handles are lost with the records, so the window has to
// call Clear while it still needs to delete them.
IconListModel::~IconListModel() {
  base::OwnFreeMem(items_);
  base::OwnFreeMem(texts_);
}

int32_t IconListModel::Insert(int32_t index, uintptr_t picture, intptr_t value, const char* label) {
  if (label == nullptr) label = "";
  size_t labelLength = std::strlen(label) + 1;
  // The size before the append is also the new label's offset: behind "ab" and "c" with their
  // zeros the block holds 5 bytes, and the next label starts at 5.
  int32_t textsSize = texts_ == nullptr ? 0 : base::OwnMemSize(texts_);
  // Compares by subtraction because the sum of both lengths could wrap.
  if (labelLength > base::kMemBlockMaxSize - static_cast<uint32_t>(textsSize) || count_ == INT32_MAX) return -1;
  if (index < 0 || index > count_) index = count_;

  // A first block stays in a local until the insertion succeeds, so a failure can free it and
  // leave the members as they were.
  void* texts = texts_ == nullptr ? base::OwnAllocMem(0) : texts_;
  if (texts == nullptr) return -1;
  // Labels go to the end wherever the record goes; this keeps the offsets in the existing records
  // right.
  void* grown = base::InsertDataMem(texts, -1, label, static_cast<int32_t>(labelLength));
  if (grown == nullptr) {
    if (texts_ == nullptr) base::OwnFreeMem(texts);
    return -1;
  }
  texts_ = grown;

  ListItem record{picture, value, 0, static_cast<uint32_t>(textsSize)};
  void* items = items_ == nullptr ? base::OwnAllocMem(0) : items_;
  // The position is in bytes, and the records from `index` on move up by one.
  void* grownItems = items == nullptr ? nullptr
                                      : base::InsertDataMem(items, index * static_cast<int32_t>(sizeof(ListItem)),
                                                            &record, sizeof(ListItem));
  if (grownItems == nullptr) {
    if (items_ == nullptr) base::OwnFreeMem(items);
    // The label stays unused at the end of the texts; drop it again.
    texts_ = base::OwnReallocMem(texts_, static_cast<uint32_t>(textsSize));
    return -1;
  }
  items_ = grownItems;
  ++count_;
  // The flag moved with its record, so the index has to follow: with item 3 selected, an insertion
  // at 1 makes it 4. No selection (-1) is below every index and stays.
  if (selected_ >= index) ++selected_;
  return index;
}

void IconListModel::Clear(const std::function<void(uintptr_t picture)>& release) {
  // The handles are read from the records, so this has to run before the blocks are freed.
  for (int32_t i = 0; i < count_; ++i) release(Records()[i].picture);
  base::OwnFreeMem(items_);
  base::OwnFreeMem(texts_);
  items_ = nullptr;
  texts_ = nullptr;
  count_ = 0;
  selected_ = -1;
}

ListItem IconListModel::Item(int32_t index) const { return Valid(index) ? Records()[index] : ListItem{}; }

const char* IconListModel::Label(int32_t index) const {
  if (!Valid(index)) return "";
  // Points into the texts block: do not keep it across an Insert, which may move the block, or a
  // Clear.
  return static_cast<const char*>(texts_) + Records()[index].labelOffset;
}

void IconListModel::SetClientSize(int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
  scroll_ = 0;
  // At least one column, because Rows and ItemRect divide by it.
  columns_ = std::max(1, width / kListCellWidth);
}

// Rounds up: 7 items in 3 columns take 9 / 3 = 3 rows.
int32_t IconListModel::Rows() const { return (count_ + columns_ - 1) / columns_; }

int32_t IconListModel::ContentHeight() const {
  int64_t height = int64_t{Rows()} * CellHeight();
  // The cap leaves room for the margin that MaxScroll adds.
  return static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX / 2));
}

bool IconListModel::NeedsScrollBar() const { return ContentHeight() > height_; }

// The margin is added because the first row starts that far down; without it the last row would
// end below the client area.
int32_t IconListModel::MaxScroll() const { return std::max(0, ContentHeight() - height_ + kListMargin); }

// Only computes; the caller stores the result with SetScrollPosition. A line is one cell height, a
// page the client height.
int32_t IconListModel::ScrollTarget(ListScroll request, int32_t thumb) const {
  int32_t limit = MaxScroll();
  switch (request) {
    case ListScroll::kLineUp: return scroll_ <= 0 ? scroll_ : std::max(0, scroll_ - CellHeight());
    case ListScroll::kLineDown: return scroll_ >= limit ? scroll_ : std::min(limit, scroll_ + CellHeight());
    case ListScroll::kPageUp: return scroll_ <= 0 ? scroll_ : std::max(0, scroll_ - height_);
    case ListScroll::kPageDown: return scroll_ >= limit ? scroll_ : std::min(limit, scroll_ + height_);
    case ListScroll::kThumb: return std::clamp(thumb, 0, limit);
    case ListScroll::kOther: break;
  }
  return scroll_;
}

// Does not check the index. With 3 columns, item 7 is in column 1, row 2, so its left is 8 + 80 =
// 88.
ListRect IconListModel::ItemRect(int32_t index) const {
  int32_t column = index % columns_;
  int32_t row = index / columns_;
  ListRect r;
  r.left = kListMargin + column * kListCellWidth;
  r.top = static_cast<int32_t>(int64_t{kListMargin} + int64_t{row} * CellHeight() - scroll_);
  r.right = r.left + kListCellWidth;
  r.bottom = r.top + CellHeight();
  return r;
}

ListRect IconListModel::PictureRect(int32_t index) const {
  ListRect cell = ItemRect(index);
  int32_t left = cell.left + kListMargin;
  return {left, cell.top, left + kListPictureSize, cell.top + kListPictureSize};
}

ListRect IconListModel::LabelRect(int32_t index) const {
  ListRect cell = ItemRect(index);
  return {cell.left, cell.top + kListLabelTop, cell.right, cell.bottom};
}

// Rectangles include the scroll position and leave out their right and bottom edges, so
// neighbouring cells never both match.
int32_t IconListModel::HitTest(int32_t x, int32_t y) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (ItemRect(i).Contains(x, y)) return i;
  }
  return -1;
}

void IconListModel::SetItemFlag(int32_t index, bool selected) {
  // ClearSelection relies on this check when it passes -1.
  if (!Valid(index)) return;
  uint32_t& flags = Records()[index].flags;
  flags = selected ? flags | kListItemSelected : flags & ~kListItemSelected;
}

void IconListModel::Select(int32_t index) {
  // Runs before the index check, so a bad index still removes the old selection.
  ClearSelection();
  if (!Valid(index)) return;
  SetItemFlag(index, true);
  selected_ = index;
}

void IconListModel::ClearSelection() {
  SetItemFlag(selected_, false);
  selected_ = -1;
}

int32_t IconListModel::KeyTarget(uint32_t virtualKey) const {
  if (virtualKey == kKeyHome) return count_ > 0 ? 0 : -1;
  // With 3 columns, 5 goes to 2, while 1 would go to -2 and is held at 0.
  if (virtualKey == kKeyUp && selected_ > 0) return std::max(0, selected_ - columns_);
  return -1;
}

}  // namespace authorlib
