// The five window classes of ferrow.dll on real windows under Wine: the colour control's entries and
// messages, the font-size field's sizes and typed text, the range field's limits, arrows and warning,
// the icon list's grid, values, drag image and drag notification, and the paragraph ruler's marks
// (drawn through WM_PRINTCLIENT), indents and marker drags.
#include <windows.h>

#include <gtest/gtest.h>

#include <commctrl.h>
#include <string>
#include <vector>

#include "authorlib/win/ferrow.h"
#include "host_support.h"

using namespace authorlib;
using namespace ferrowtest;

namespace {

std::string EntryText(HWND combo, LRESULT index) {
  char text[64] = "";
  SendMessageA(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
  return text;
}

int Commands(const TestWindow& window, int code) {
  int count = 0;
  for (const auto& c : window.commands) count += c.code == code ? 1 : 0;
  return count;
}

TEST(ColourControl, EntriesAndMessages) {
  TestWindow window;
  HWND control = window.Child("xColorControl", 100, WS_TABSTOP, 10, 10, 150, 200);
  ASSERT_NE(control, nullptr);
  auto combo = reinterpret_cast<HWND>(SendMessageA(control, WM_USER + 4, 0, 0));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(GetDlgCtrlID(combo), 9800);
  EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 35);
  EXPECT_EQ(EntryText(combo, 0), "keine Farbe");
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 0);
  RECT outer, inner;
  GetWindowRect(control, &outer);
  GetWindowRect(combo, &inner);
  EXPECT_EQ(outer.right - outer.left, inner.right - inner.left + 4);  // the combo plus 4 each way
  EXPECT_EQ(outer.bottom - outer.top, inner.bottom - inner.top + 4);

  EXPECT_EQ(SendMessageA(control, WM_USER + 1, 0x00FF0000, 0), 3);
  EXPECT_EQ(EntryText(combo, 3), "rot");
  uint32_t colour = 0;
  EXPECT_EQ(SendMessageA(control, WM_USER + 2, 0, reinterpret_cast<LPARAM>(&colour)), 3);
  EXPECT_EQ(colour, 0xFF0000u);
  EXPECT_EQ(SendMessageA(control, WM_USER + 1, 0x40123456, 0), 1);  // in no entry: "andere Farbe ..."
  EXPECT_EQ(SendMessageA(control, WM_USER + 2, 0, reinterpret_cast<LPARAM>(&colour)), 2);
  EXPECT_EQ(colour, 0x40123456u);
  SendMessageA(control, WM_USER + 3, 0, 0);
  EXPECT_EQ(SendMessageA(control, WM_USER + 2, 0, reinterpret_cast<LPARAM>(&colour)), 1);
  SendMessageA(control, WM_USER + 5, 0, 0);
  EXPECT_EQ(SendMessageA(control, WM_USER + 2, 0, reinterpret_cast<LPARAM>(&colour)), 0);
  SendMessageA(combo, CB_SETCURSEL, 18, 0);
  EXPECT_EQ(SendMessageA(control, WM_USER + 2, 0, reinterpret_cast<LPARAM>(&colour)), 18);

  // User colours read as black until the program hands over its own.
  SendMessageA(combo, CB_SETCURSEL, 21, 0);
  colour = 0x777777;
  EXPECT_EQ(SendMessageA(control, WM_USER + 2, 0, reinterpret_cast<LPARAM>(&colour)), 4);
  EXPECT_EQ(colour, 0u);
  static COLORREF user[16] = {};
  user[2] = RGB(0x12, 0x34, 0x56);
  InitUserColors(user);
  EXPECT_EQ(SendMessageA(control, WM_USER + 2, 0, reinterpret_cast<LPARAM>(&colour)), 4);
  EXPECT_EQ(colour, 0x123456u);

  // Enabling or disabling selects the first entry.
  SendMessageA(combo, CB_SETCURSEL, 5, 0);
  EnableWindow(control, FALSE);
  EXPECT_FALSE(IsWindowEnabled(combo));
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 0);
  EnableWindow(control, TRUE);
  InitUserColors(nullptr);
}

TEST(ColourControl, AutomaticAndTheFreeColourDialog) {
  TestWindow window;
  HWND control = window.Child("xColorControl", 101, WS_TABSTOP | 1, 10, 10, 150, 200);
  auto combo = reinterpret_cast<HWND>(SendMessageA(control, WM_USER + 4, 0, 0));
  EXPECT_EQ(EntryText(combo, 0), "automatisch");
  uint32_t colour = 0;
  EXPECT_EQ(SendMessageA(control, WM_USER + 2, 0, reinterpret_cast<LPARAM>(&colour)), 5);

  // "andere Farbe ..." cancelled: no notification; confirmed: the free colour and notification 1.
  window.commands.clear();
  int answered =
      WithDialog([](HWND dialog) { Press(dialog, IDCANCEL); },
                 [&] {
                   SendMessageA(combo, CB_SETCURSEL, 1, 0);
                   SendMessageA(control, WM_COMMAND, MAKEWPARAM(9800, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
                 });
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(Commands(window, 1), 0);
  answered = WithDialog(
      [](HWND dialog) {
        SetDlgItemTextA(dialog, 706, "10");
        SetDlgItemTextA(dialog, 707, "20");
        SetDlgItemTextA(dialog, 708, "30");
        for (int id : {706, 707, 708}) {
          SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, EN_UPDATE), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
        }
        Press(dialog, IDOK);
      },
      [&] { SendMessageA(control, WM_COMMAND, MAKEWPARAM(9800, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo)); });
  EXPECT_EQ(answered, 1);
  ASSERT_EQ(Commands(window, 1), 1);
  EXPECT_EQ(window.commands.back().id, 101);
  EXPECT_EQ(window.commands.back().from, control);
  EXPECT_EQ(SendMessageA(control, WM_USER + 2, 0, reinterpret_cast<LPARAM>(&colour)), 2);
  EXPECT_EQ(colour, 0x0A141Eu);
  // Another entry notifies at once; focus changes notify 2 and 3.
  SendMessageA(combo, CB_SETCURSEL, 4, 0);
  SendMessageA(control, WM_COMMAND, MAKEWPARAM(9800, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  EXPECT_EQ(Commands(window, 1), 2);
  SendMessageA(control, WM_COMMAND, MAKEWPARAM(9800, CBN_SETFOCUS), reinterpret_cast<LPARAM>(combo));
  SendMessageA(control, WM_COMMAND, MAKEWPARAM(9800, CBN_KILLFOCUS), reinterpret_cast<LPARAM>(combo));
  EXPECT_EQ(Commands(window, 2), 1);
  EXPECT_EQ(Commands(window, 3), 1);
  SendMessageA(control, WM_USER + 6, 0, 0x00FF00);  // the automatic colour: no result of meaning
  DestroyWindow(control);
  EXPECT_FALSE(IsWindow(combo));
}

// Types characters into an edit field as the keyboard would.
void Type(HWND edit, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(*p), 1);
}

TEST(FontSizeControl, SizesAndTypedText) {
  TestWindow window;
  HWND control = window.Child("xFontSize", 110, WS_TABSTOP, 10, 10, 80, 200);
  ASSERT_NE(control, nullptr);
  HWND combo = GetDlgItem(control, 9900);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 16);
  EXPECT_EQ(EntryText(combo, 15), "72");
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 4);
  int32_t size = 0;
  EXPECT_EQ(SendMessageA(control, WM_USER + 2, 0, reinterpret_cast<LPARAM>(&size)), 2);
  EXPECT_EQ(size, 12);
  EXPECT_EQ(SendMessageA(control, WM_USER + 2, 0, 0), 1);

  EXPECT_EQ(SendMessageA(control, WM_USER + 1, 0, 13), 0);  // not an entry: shown in the field
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(WindowText(combo), "13");
  EXPECT_EQ(SendMessageA(control, WM_USER + 2, 0, reinterpret_cast<LPARAM>(&size)), 3);
  EXPECT_EQ(size, 13);
  SendMessageA(control, WM_USER + 1, 0, 24);
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 10);

  HWND edit = ChildWindowFromPoint(combo, POINT{3, 3});
  ASSERT_NE(edit, combo);
  struct Case {
    const char* typed;
    const char* shown;
    int32_t size;
  };
  const Case cases[] = {
      {"10,5", "10,5", 10},                       // ties go to the even number
      {"11,5", "11,5", 12}, {"9,,5", "9,5", 10},  // a second comma is refused
      {",7", "7", 7},                             // a comma into the empty field is refused
      {"1a2", "12", 12},                          // letters are dropped
      {"14.4", "14.4", 14},
  };
  for (const Case& c : cases) {
    SendMessageA(control, WM_USER + 3, 0, 0);
    SetWindowTextA(edit, "");
    Type(edit, c.typed);
    EXPECT_EQ(WindowText(edit), c.shown) << c.typed;
    EXPECT_EQ(SendMessageA(control, WM_USER + 2, 0, reinterpret_cast<LPARAM>(&size)), 3) << c.typed;
    EXPECT_EQ(size, c.size) << c.typed;
  }
  // Pasted text passes no key filter: a number beyond 32 bits reports 12 as every non-number does.
  SendMessageA(control, WM_USER + 3, 0, 0);
  SetWindowTextA(edit, "99999999999");
  EXPECT_EQ(SendMessageA(control, WM_USER + 2, 0, reinterpret_cast<LPARAM>(&size)), 3);
  EXPECT_EQ(size, 12);
  SetWindowTextA(edit, "");
  EXPECT_EQ(SendMessageA(control, WM_USER + 2, 0, reinterpret_cast<LPARAM>(&size)), 1);

  // Enter in the field notifies 1 and is consumed.
  window.commands.clear();
  SendMessageA(edit, WM_KEYDOWN, VK_RETURN, 1);
  SendMessageA(edit, WM_KEYUP, VK_RETURN, 1);
  EXPECT_EQ(Commands(window, 1), 1);
  EnableWindow(control, FALSE);
  EXPECT_FALSE(IsWindowEnabled(combo));
}

TEST(RangeFieldControl, LimitsArrowsAndWarning) {
  TestWindow window;
  HWND control = window.Child("xRangeField", 120, WS_TABSTOP | WS_BORDER, 10, 10, 80, 24);
  ASSERT_NE(control, nullptr);
  HWND edit = FindWindowExA(control, nullptr, "Edit", nullptr);
  HWND scroll = FindWindowExA(control, nullptr, "Scrollbar", nullptr);
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(SendMessageA(edit, WM_GETDLGCODE, 0, 0), 0x90);

  EXPECT_EQ(SendMessageA(control, WM_USER + 2, 65535, 0), 0);  // returns the previous value
  EXPECT_EQ(WindowText(edit), "65535");
  window.commands.clear();
  SendMessageA(control, WM_VSCROLL, SB_LINEUP, reinterpret_cast<LPARAM>(scroll));  // at the maximum: nothing
  EXPECT_EQ(WindowText(edit), "65535");
  EXPECT_EQ(Commands(window, 0x401), 0);
  SendMessageA(control, WM_VSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(scroll));
  EXPECT_EQ(WindowText(edit), "65534");
  EXPECT_EQ(Commands(window, 0x401), 1);
  SendMessageA(control, WM_USER + 2, 0, 0);
  SendMessageA(control, WM_VSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(scroll));  // at the minimum: nothing
  EXPECT_EQ(WindowText(edit), "0");

  // Keys: digits and '-' pass.
  SetWindowTextA(edit, "");
  Type(edit, "-1a2");
  EXPECT_EQ(WindowText(edit), "-12");
  int32_t value = 0;
  EXPECT_EQ(SendMessageA(control, WM_USER + 3, 0, reinterpret_cast<LPARAM>(&value)), 3);
  EXPECT_EQ(value, -12);

  // Leaving the field with a value inside the limits: the value and 0x401 (only when it changed).
  SendMessageA(control, WM_USER + 2, 5, 0);
  SetWindowTextA(edit, "40");
  window.commands.clear();
  SendMessageA(control, WM_COMMAND, MAKEWPARAM(0, EN_KILLFOCUS), reinterpret_cast<LPARAM>(edit));
  EXPECT_EQ(Commands(window, 0x401), 1);
  SendMessageA(control, WM_COMMAND, MAKEWPARAM(0, EN_KILLFOCUS), reinterpret_cast<LPARAM>(edit));
  EXPECT_EQ(Commands(window, 0x401), 1);
  EXPECT_EQ(SendMessageA(control, WM_USER + 2, 40, 0), 40);

  // 70000 is outside 0..65535: the warning names the limits, the value stays, and leaving the field
  // again while the warning is open opens no second one.
  SetWindowTextA(edit, "70000");
  std::string text, caption;
  int answered = WithDialog(
      [&](HWND box) {
        text = StaticTexts(box);
        caption = WindowText(box);
        SendMessageA(control, WM_COMMAND, MAKEWPARAM(0, EN_KILLFOCUS), reinterpret_cast<LPARAM>(edit));
        Press(box, IDOK);
      },
      [&] { SendMessageA(control, WM_COMMAND, MAKEWPARAM(0, EN_KILLFOCUS), reinterpret_cast<LPARAM>(edit)); });
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(text, "Der eingegebene Wert mu\xDF zwischen 0 und 65535 liegen.");
  EXPECT_EQ(caption, "BRIMWALD - Hinweis ..");
  EXPECT_EQ(SendMessageA(control, WM_USER + 2, 40, 0), 40);  // still the old value
  SendMessageA(control, WM_USER + 1, static_cast<WPARAM>(-10), 10);
  SetWindowTextA(edit, "-10");
  window.commands.clear();
  SendMessageA(control, WM_COMMAND, MAKEWPARAM(0, EN_KILLFOCUS), reinterpret_cast<LPARAM>(edit));
  EXPECT_EQ(Commands(window, 0x401), 1);
  EXPECT_EQ(Commands(window, 0x402), 0);
  SetWindowTextA(edit, "3");  // EN_CHANGE
  EXPECT_GE(Commands(window, 0x402), 1);
  EnableWindow(control, FALSE);
  EXPECT_FALSE(IsWindowEnabled(edit));
  EXPECT_FALSE(IsWindowEnabled(scroll));
}

HBITMAP Picture(COLORREF colour) {
  Canvas canvas(64, 64);
  RECT all = {0, 0, 64, 64};
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(canvas.dc, &all, brush);
  DeleteObject(brush);
  SelectObject(canvas.dc, canvas.old);
  HBITMAP bitmap = canvas.bitmap;
  canvas.bitmap = static_cast<HBITMAP>(CreateBitmap(1, 1, 1, 1, nullptr));  // the canvas deletes this one
  canvas.old = SelectObject(canvas.dc, canvas.bitmap);
  return bitmap;
}

LRESULT Insert(HWND list, int index, COLORREF colour, LPARAM value, const char* label) {
  LVITEMA item = {};
  item.mask = LVIF_IMAGE | LVIF_PARAM | LVIF_TEXT;
  item.iItem = index;
  item.iImage = static_cast<int>(reinterpret_cast<intptr_t>(Picture(colour)));
  item.lParam = value;
  item.pszText = const_cast<char*>(label);
  return SendMessageA(list, 0x0FFC, 0, reinterpret_cast<LPARAM>(&item));
}

TEST(IconListControl, GridValuesAndDrags) {
  TestWindow window(400, 500);
  HWND list = window.Child("xListControl", 130, WS_BORDER, 0, 0, 250 + 2, 400);
  ASSERT_NE(list, nullptr);
  RECT client;
  GetClientRect(list, &client);
  ASSERT_EQ(client.right, 250);
  EXPECT_EQ(SendMessageA(list, LVM_DELETEALLITEMS, 0, 0), 1);  // an empty list
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(Insert(list, i, RGB(0, 0, 40 * i), 1000 + i, "Bild"), i);
  }
  EXPECT_EQ(Insert(list, 99, RGB(255, 0, 0), 2000, "Ende"), 7);  // beyond the end: appended
  EXPECT_EQ(SendMessageA(list, 0x0FFF, 7, 0), 2000);
  EXPECT_EQ(SendMessageA(list, 0x0FFF, 3, 0), 1003);
  EXPECT_EQ(SendMessageA(list, 0x0FFF, 50, 0), 0);  // indexes are checked

  // Three columns: item 3 starts the second row, item 4 stands in its second column.
  POINT at = {};
  auto image = reinterpret_cast<HIMAGELIST>(SendMessageA(list, 0x0FFE, 4, reinterpret_cast<LPARAM>(&at)));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(image), 1);
  int w = 0, h = 0;
  ImageList_GetIconSize(image, &w, &h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 64);
  ImageList_Destroy(image);
  EXPECT_EQ(at.x, 8 + 80 + 8);
  POINT first = {};
  ImageList_Destroy(reinterpret_cast<HIMAGELIST>(SendMessageA(list, 0x0FFE, 0, reinterpret_cast<LPARAM>(&first))));
  EXPECT_EQ(first.x, 16);
  EXPECT_EQ(first.y, 8);
  int cell = at.y - first.y;
  EXPECT_GT(cell, 80);
  EXPECT_EQ(SendMessageA(list, 0x0FFE, 8, reinterpret_cast<LPARAM>(&at)), 0);
  EXPECT_EQ(SendMessageA(list, 0x0FFD, 2, reinterpret_cast<LPARAM>("Ein Bild")), 0);
  EXPECT_EQ(SendMessageA(list, 0x0FFD, 20, reinterpret_cast<LPARAM>("kein Bild")), 0);

  // Click item 1 (pointer over it, button down), then move with the button held over an empty place.
  POINT screen = {8 + 80 + 30, 8 + 20};
  ClientToScreen(list, &screen);
  SetCursorPos(screen.x, screen.y);
  SendMessageA(list, WM_SETCURSOR, reinterpret_cast<WPARAM>(list), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(118, 28));
  SendMessageA(list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(245, 390));
  ASSERT_EQ(window.drags.size(), 1u);
  EXPECT_EQ(window.drags[0].iItem, 1);
  EXPECT_EQ(window.drags[0].hdr.idFrom, 130u);
  EXPECT_EQ(window.drags[0].hdr.hwndFrom, list);
  EXPECT_EQ(window.drags[0].ptAction.x, 245);
  EXPECT_EQ(window.drags[0].ptAction.y, 390);
  SendMessageA(list, WM_MOUSEMOVE, 0, MAKELPARAM(245, 390));  // no button: no notification
  EXPECT_EQ(window.drags.size(), 1u);

  // VK_UP from item 1 selects item 0 (one row up, held at 0); from item 0 nothing happens.
  SendMessageA(list, WM_KEYDOWN, VK_UP, 0);
  SendMessageA(list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(245, 390));
  EXPECT_EQ(window.drags.back().iItem, 0);
  SendMessageA(list, WM_KEYDOWN, VK_UP, 0);
  SendMessageA(list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(245, 390));
  EXPECT_EQ(window.drags.back().iItem, 0);
  UpdateWindow(list);

  // Scrolling: three rows of eight items in 400 pixels need no scroll bar; a short list does.
  // The window keeps a client width of 250 (3 columns) beside its scroll bar.
  SetWindowPos(list, nullptr, 0, 0, 250 + 2 + GetSystemMetrics(SM_CXVSCROLL), 150, SWP_NOMOVE | SWP_NOZORDER);
  SCROLLINFO info = {sizeof(info), SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
  EXPECT_TRUE(GetScrollInfo(list, SB_VERT, &info));
  EXPECT_EQ(info.nMax, 3 * cell + 8);
  SendMessageA(list, WM_VSCROLL, SB_LINEDOWN, 0);
  ImageList_Destroy(reinterpret_cast<HIMAGELIST>(SendMessageA(list, 0x0FFE, 0, reinterpret_cast<LPARAM>(&first))));
  EXPECT_EQ(first.y, 8 - cell);
  EXPECT_EQ(SendMessageA(list, LVM_DELETEALLITEMS, 0, 0), 1);
  EXPECT_EQ(SendMessageA(list, 0x0FFF, 0, 0), 0);
}

TEST(RulerControl, MarksDrawnThroughPrintClient) {
  TestWindow window(400, 200);
  HWND ruler = window.Child("Brimwa32 Ruler", 140, 0, 0, 0, 320, 40);
  ASSERT_NE(ruler, nullptr);
  auto height = static_cast<int>(SendMessageA(ruler, WM_USER + 10, 0, 0));
  EXPECT_GT(height, 16);
  Canvas canvas(320, 40);
  SendMessageA(ruler, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc), PRF_CLIENT);
  uint32_t face = canvas.Pixel(0, 0);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 320; ++x) ASSERT_EQ(canvas.Pixel(x, y), face) << "scale 0 draws nothing";
  }
  SendMessageA(ruler, WM_USER + 11, 0x10000, 0);
  SendMessageA(ruler, WM_USER + 1, 0, 300);
  SendMessageA(ruler, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc), PRF_CLIENT);
  // Ink of the marks in their text rows (8 up to the text height), away from the band's edges.
  uint32_t text = GetSysColor(COLOR_BTNTEXT) & 0xFFFFFF;
  text = (text & 0xFF) << 16 | (text & 0xFF00) | text >> 16;
  std::vector<int> inked;
  for (int x = 3; x < 298; ++x) {
    bool ink = false;
    for (int y = 9; y < height - 5; ++y) ink = ink || canvas.Pixel(x, y) == text;
    if (ink) inked.push_back(x);
  }
  // Runs of inked columns and their centres.
  std::vector<double> centres;
  for (size_t i = 0; i < inked.size();) {
    size_t j = i;
    // Glyphs of one number stand a few pixels apart; marks 25 pixels apart.
    while (j + 1 < inked.size() && inked[j + 1] <= inked[j] + 6) ++j;
    centres.push_back((inked[i] + inked[j]) / 2.0);
    i = j + 1;
  }
  const int expected[] = {27, 52, 77, 102, 127, 152, 177, 202, 227, 252};
  std::string found;
  for (double c : centres) found += std::to_string(c) + " ";
  ASSERT_EQ(centres.size(), 10u) << "marks found at " << found;
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(centres[i], expected[i], 2.0) << "mark " << i;
}

TEST(RulerControl, IndentsAndDrags) {
  TestWindow window(400, 200);
  HWND ruler = window.Child("Brimwa32 Ruler", 141, 0, 0, 0, 320, 40);
  SendMessageA(ruler, WM_USER + 11, 0x10000, 0);
  SendMessageA(ruler, WM_USER + 1, 0, 300);
  SendMessageA(ruler, WM_USER + 2, 10, 250);
  RECT column = {};
  SendMessageA(ruler, WM_USER + 3, 0, reinterpret_cast<LPARAM>(&column));
  EXPECT_EQ(column.left, 10);
  EXPECT_EQ(column.right, 250);
  RECT band = {};
  SendMessageA(ruler, WM_USER + 13, 0, reinterpret_cast<LPARAM>(&band));
  EXPECT_EQ(band.right, 300);
  EXPECT_EQ(SendMessageA(ruler, WM_USER + 12, 0, 0), 10);
  SendMessageA(ruler, WM_USER + 4, 10, 0);
  SendMessageA(ruler, WM_USER + 6, 30, 0);
  EXPECT_EQ(SendMessageA(ruler, WM_USER + 7, 0, 0), 20);
  SendMessageA(ruler, WM_USER + 8, 40, 0);
  EXPECT_EQ(SendMessageA(ruler, WM_USER + 9, 0, 0), 40);
  SendMessageA(ruler, WM_USER + 4, 1000, 0);
  EXPECT_EQ(SendMessageA(ruler, WM_USER + 5, 0, 0), 200);  // held at 240 - 40
  SendMessageA(ruler, WM_USER + 4, 10, 0);

  // Drag the left marker (x = 0 + 10 + 10 = 20) to x = 60.
  auto height = static_cast<int>(SendMessageA(ruler, WM_USER + 10, 0, 0));
  int y = height - 4 - 9 + 5;
  window.commands.clear();
  SendMessageA(ruler, WM_MOUSEMOVE, 0, MAKELPARAM(21, y));
  SendMessageA(ruler, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(21, y));
  EXPECT_EQ(GetCapture(), ruler);
  SendMessageA(ruler, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(60, y));
  EXPECT_EQ(SendMessageA(ruler, WM_USER + 5, 0, 0), 52);  // (60 - 10) + 2
  SendMessageA(ruler, WM_LBUTTONUP, 0, MAKELPARAM(60, y));
  EXPECT_EQ(GetCapture(), nullptr);
  ASSERT_EQ(window.commands.size(), 2u);
  EXPECT_EQ(window.commands[0].code, 0x402);
  EXPECT_EQ(window.commands[0].id, 141);
  EXPECT_EQ(window.commands[1].code, 0x406);

  // Equal paragraph ends hide the column and every marker: nothing to hit.
  SendMessageA(ruler, WM_USER + 2, 40, 40);
  window.commands.clear();
  SendMessageA(ruler, WM_MOUSEMOVE, 0, MAKELPARAM(62, y));
  SendMessageA(ruler, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(62, y));
  EXPECT_EQ(GetCapture(), nullptr);
  SendMessageA(ruler, WM_LBUTTONUP, 0, MAKELPARAM(62, y));
  EXPECT_TRUE(window.commands.empty());
}

}  // namespace
