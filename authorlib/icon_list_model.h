// The items and the grid of the icon list control (xListControl): a scrolling grid of 64 x 64 pictures
// in cells 80 pixels wide with labels of two lines under them, items added at an index or all removed,
// one selected item, the scroll position and its limits. The window procedure
// (win/list_control.cpp) draws, routes the mouse and keys and keeps the tooltips from these.
//
// Items are records in an OwnMemBlock array (base/memblock.h) and their labels one after another, with
// their zeros, in a second block; a record keeps its label's offset. Every index that comes from a
// message is checked against the item count (a bad index reads as no item).
//
// Memory: the model owns the two blocks and frees them; the pictures are opaque handles that the
// window owns from insertion on (it deletes them when the items go).
#pragma once
#include <cstdint>
#include <functional>

namespace authorlib {

// Measures of the grid, in pixels.
inline constexpr int32_t kListCellWidth = 80;
inline constexpr int32_t kListPictureSize = 64;
inline constexpr int32_t kListMargin = 8;
inline constexpr int32_t kListLabelTop = kListPictureSize + 4;  // label rectangle from top + 68
inline constexpr int32_t kListCellExtra = 16;                   // cell height = label + 64 + 16

// Item flags.
inline constexpr uint32_t kListItemSelected = 2;

// Label height: |font height| x LOGPIXELSY / 72, twice (room for two lines).
int32_t ListLabelHeight(int32_t fontHeight, int32_t logPixelsY);

struct ListRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct ListItem {
  uintptr_t picture = 0;  // the item's bitmap
  intptr_t value = 0;     // the caller's value
  uint32_t flags = 0;     // kListItemSelected
  uint32_t labelOffset = 0;
};

// Scroll requests (the codes of the scroll bar messages).
enum class ListScroll { kLineUp, kLineDown, kPageUp, kPageDown, kThumb, kOther };

class IconListModel {
 public:
  explicit IconListModel(int32_t labelHeight) : labelHeight_(labelHeight) {}
  ~IconListModel();
  IconListModel(const IconListModel&) = delete;
  IconListModel& operator=(const IconListModel&) = delete;

  int32_t LabelHeight() const { return labelHeight_; }
  int32_t CellHeight() const { return labelHeight_ + kListPictureSize + kListCellExtra; }

  // Inserts an item at `index` (appended when the index is negative or beyond the end); the index where
  // it went, or -1 when the label or the record could not be stored (nothing changes then).
  int32_t Insert(int32_t index, uintptr_t picture, intptr_t value, const char* label);
  // Removes every item, calling `release` with each picture first.
  void Clear(const std::function<void(uintptr_t picture)>& release);
  int32_t Count() const { return count_; }
  bool Valid(int32_t index) const { return index >= 0 && index < count_; }
  // The item (a copy), or an empty item for a bad index.
  ListItem Item(int32_t index) const;
  const char* Label(int32_t index) const;  // "" for a bad index

  // Client size (scroll position back to 0) and the grid that follows from it.
  void SetClientSize(int32_t width, int32_t height);
  int32_t Columns() const { return columns_; }
  int32_t Rows() const;
  int32_t ContentHeight() const;  // rows x cell height
  bool NeedsScrollBar() const;    // content height > client height
  int32_t ScrollPosition() const { return scroll_; }
  int32_t MaxScroll() const;  // content height - client height + 8, at least 0
  // The new scroll position for a request (unchanged when a line or page move is at its limit).
  int32_t ScrollTarget(ListScroll request, int32_t thumb) const;
  void SetScrollPosition(int32_t position) { scroll_ = position; }

  ListRect ItemRect(int32_t index) const;
  ListRect PictureRect(int32_t index) const;  // (left + 8, top) 64 x 64
  ListRect LabelRect(int32_t index) const;    // (left, top + 68) to (right, bottom)
  // The first item whose cell holds the point, or -1.
  int32_t HitTest(int32_t x, int32_t y) const;

  // Selection: one item at most.
  int32_t Selected() const { return selected_; }  // -1 when none
  void Select(int32_t index);                     // a bad index selects nothing
  void ClearSelection();
  // The selection after a key (VK_UP one row up, VK_HOME the first item); -1 when the key changes nothing.
  int32_t KeyTarget(uint32_t virtualKey) const;

 private:
  ListItem* Records() const { return static_cast<ListItem*>(items_); }
  void SetItemFlag(int32_t index, bool selected);

  int32_t labelHeight_;
  void* items_ = nullptr;  // OwnMemBlock of ListItem records
  void* texts_ = nullptr;  // OwnMemBlock of the labels, each with its zero
  int32_t count_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t columns_ = 1;
  int32_t scroll_ = 0;
  int32_t selected_ = -1;
};

}  // namespace authorlib
