// The dialog, list, path and text tools of ferrow.dll on real windows and files under Wine: tool bar
// and control enabling, list and combo filling (string lists, combo records from the library's own
// RCDATA, TrueType font names), entries by item data, centring, button types, control texts, the
// colour depth, bitmap drawing and bitmap files, whole-file reads (2 GB refused), folders (links not
// followed), the path and text calls, the os calls and wrappers, and message boxes by string number.
#include <windows.h>

#include <gtest/gtest.h>

#include <commctrl.h>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "authorlib/win/ferrow.h"
#include "base/byte_order.h"
#include "base/memblock.h"
#include "host_support.h"
#include "tests/support/owned_block.h"

using namespace authorlib;
using namespace ferrowtest;

namespace {

// A QdkData of the given bytes.
std::string Qdk(const std::string& bytes) {
  // The prefix is a 32-bit little-endian count of the bytes that follow and leaves out its own 4.
  // Callers with embedded zeros must build the argument with an explicit length: "sieben\0neun\0"
  // is 7 + 5 = 12 bytes, and a plain literal would stop after "sieben".
  std::string block(4, '\0');
  base::StoreLe32(block.data(), static_cast<uint32_t>(bytes.size()));
  return block + bytes;
}

TEST(FerrowTools, EnableToolsAndControls) {
  TestWindow window;
  InitCommonControls();
  // The tool bar class exists only once the common controls are registered, so InitCommonControls
  // has to come first.
  HWND bar = window.Child(TOOLBARCLASSNAMEA, 50, 0, 0, 0, 300, 30);
  // A tool bar must be told the size of TBBUTTON before it is given any buttons, as it uses that
  // size to tell structure versions apart.
  SendMessageA(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  TBBUTTON buttons[3] = {};
  for (int i = 0; i < 3; ++i) {
    buttons[i].idCommand = 2101 + i;
    buttons[i].fsState = TBSTATE_ENABLED;
    buttons[i].iBitmap = I_IMAGENONE;
  }
  SendMessageA(bar, TB_ADDBUTTONSA, 3, reinterpret_cast<LPARAM>(buttons));
  // The id list ends at 0. 2102 is left out on purpose: its staying enabled shows that only the
  // listed buttons are touched.
  const uint16_t tools[] = {2101, 2103, 0};
  EnableTools(bar, FALSE, tools);
  EXPECT_FALSE(SendMessageA(bar, TB_ISBUTTONENABLED, 2101, 0));
  EXPECT_TRUE(SendMessageA(bar, TB_ISBUTTONENABLED, 2102, 0));
  EXPECT_FALSE(SendMessageA(bar, TB_ISBUTTONENABLED, 2103, 0));
  EnableTools(nullptr, FALSE, tools);  // a null tool bar does nothing

  HWND first = window.Child("BUTTON", 11, BS_PUSHBUTTON, 0, 40, 80, 20, "a");
  HWND second = window.Child("BUTTON", 12, BS_PUSHBUTTON, 0, 60, 80, 20, "b");
  // Control ids are 32 bits wide here, while the tool ids above are 16, but the list ends with 0
  // in the same way.
  const uint32_t controls[] = {11, 12, 0};
  EnableControls(window.Handle(), FALSE, controls);
  EXPECT_FALSE(IsWindowEnabled(first));
  EXPECT_FALSE(IsWindowEnabled(second));
  EnableControls(window.Handle(), TRUE, controls);
  EXPECT_TRUE(IsWindowEnabled(first));
}

TEST(FerrowTools, ListsAndCombos) {
  TestWindow window;
  // Without LBS_SORT the entries keep the order of the strings, so the indexes checked below are
  // fixed.
  HWND list = window.Child("LISTBOX", 20, WS_VSCROLL, 0, 0, 150, 100);
  std::string strings = Qdk(std::string("sieben\0neun\0", 12));
  const uint32_t values[] = {7, 9};
  // Values pair with strings by position: 7 goes to "sieben" and 9 to "neun". The result is the
  // number of entries added by this call.
  EXPECT_EQ(InitListBox(list, 0, strings.data(), values), 2);  // addressed through the list itself
  EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 0, 0), 7);
  EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 1, 0), 9);
  // Here the list is found through its parent and id 20, and the values may be null. Filling
  // appends without clearing, so the count becomes 2 + 2 = 4.
  EXPECT_EQ(InitListBox(window.Handle(), 20, strings.data(), nullptr), 2);
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 4);

  HWND combo = window.Child("COMBOBOX", 21, CBS_DROPDOWNLIST | WS_VSCROLL, 160, 0, 150, 200);
  EXPECT_EQ(InitComboBox(window.Handle(), 21, strings.data()), 2);
  // Filling does not empty the combo, so it is reset to make index 1 below belong to the new
  // records.
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  // Each record is a zero-terminated text followed by a 16-bit little-endian value, here "a" with
  // 5 and "b" with 0xFFFF, 4 bytes apiece. The literal is split because a "b" right after \x00
  // would be read as another hex digit.
  std::string two =
      Qdk(std::string("a\0\x05\x00"
                      "b\0\xFF\xFF",
                      8));
  EXPECT_EQ(InitComboBoxEx(window.Handle(), 21, two.data()), 2);  // one-character texts
  EXPECT_EQ(SendMessageA(combo, CB_GETITEMDATA, 1, 0), -1);       // the value widened with its sign
  EXPECT_EQ(InitComboBoxEx(window.Handle(), 21, nullptr), 0);
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  tests::OwnedBlock effects(GetQdkBinaryRes(MAKEINTRESOURCEA(20273)));
  EXPECT_EQ(InitComboBoxEx(window.Handle(), 21, effects), 14);
  // The first record carries 0x7FFF and the other 13 count up from 0, so entry i holds i - 1. The
  // selection checks below rely on this shift by one.
  EXPECT_EQ(SendMessageA(combo, CB_GETITEMDATA, 0, 0), 0x7FFF);
  for (int i = 1; i < 14; ++i) EXPECT_EQ(SendMessageA(combo, CB_GETITEMDATA, i, 0), i - 1);

  // Commands from the filling are dropped so that the single one counted below can only come from
  // SelectComboData. CB_SETCURSEL by itself sends no CBN_SELCHANGE, so the call has to notify the
  // parent on its own.
  window.commands.clear();
  EXPECT_EQ(SelectComboData(window.Handle(), 21, 5), S_OK);
  // Value 5 sits at index 6, after the 0x7FFF entry and the values 0 to 4.
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 6);
  ASSERT_EQ(window.commands.size(), 1u);
  EXPECT_EQ(window.commands[0].id, 21);
  EXPECT_EQ(window.commands[0].code, CBN_SELCHANGE);
  EXPECT_EQ(window.commands[0].from, nullptr);
  EXPECT_EQ(SelectComboData(window.Handle(), 21, 99), S_OK);  // no match: nothing changes
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 6);
  EXPECT_EQ(SelectComboData(window.Handle(), 99, 5), E_FAIL);  // no combo: its count cannot be read
  int32_t index = -1;
  EXPECT_EQ(GetComboData(combo, 12, &index), S_OK);
  EXPECT_EQ(index, 13);
  // A value that no entry holds also gives S_OK, with index 0. The result alone therefore does not
  // tell a miss from a match on the first entry.
  EXPECT_EQ(GetComboData(combo, 1234, &index), S_OK);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(GetComboData(nullptr, 1, &index), E_FAIL);
}

TEST(FerrowTools, FontNames) {
  TestWindow window;
  HWND combo = window.Child("ComboBox", 30, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL, 0, 0, 250, 300);
  int32_t added = InitFontNamesEx(window.Handle(), 30);
  // This has to be an ASSERT, since everything after it reads entry 0 of the filled combo.
  ASSERT_GT(added, 0) << "no TrueType font in the Wine prefix";
  EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), added);
  char entry[256] = "";
  SendMessageA(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(entry));
  // The item data of a font entry is its character set, which FindFontEntry takes together with
  // the face name.
  auto charset = static_cast<uint32_t>(SendMessageA(combo, CB_GETITEMDATA, 0, 0));
  std::string text = entry;
  // An entry reads as the face name, then " (" and further text. Cutting at " (" recovers the bare
  // face, which the lookups below pass in.
  size_t open = text.find(" (");
  ASSERT_NE(open, std::string::npos) << text;
  std::string face = text.substr(0, open);
  int32_t found = FindFontEntry(combo, face.c_str(), charset);
  ASSERT_GE(found, 0);
  SendMessageA(combo, CB_GETLBTEXT, found, reinterpret_cast<LPARAM>(entry));
  // The comparison runs through the " (" so that a longer face with the same beginning cannot
  // pass: "Arial (" differs from "Arial Black (". The index itself is not compared with 0.
  EXPECT_EQ(std::string(entry).substr(0, open + 2), face + " (");
  for (char& c : face) {  // the face name in capitals is found all the same
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  EXPECT_GE(FindFontEntry(combo, face.c_str(), charset), 0);
  EXPECT_EQ(FindFontEntry(combo, "NoSuchFace", charset), -1);
  // The face exists but no entry has this character set, so both parts must match for an entry to
  // be found.
  EXPECT_EQ(FindFontEntry(combo, face.c_str(), 0xEEEE), -1);
  HWND button = window.Child("BUTTON", 31, 0, 0, 40, 50, 20);
  EXPECT_EQ(InitFontNamesEx(window.Handle(), 31), 0);  // neither a list nor a combo
  EXPECT_EQ(FindFontEntry(button, face.c_str(), charset), -1);
  HWND list = window.Child("LISTBOX", 32, WS_VSCROLL, 260, 0, 250, 300);
  // The list is passed as the window itself with id 0, and it must receive as many fonts as the
  // combo did.
  EXPECT_EQ(InitFontNamesEx(list, 0), added);
}

TEST(FerrowTools, WindowsTextsAndButtons) {
  TestWindow window;
  // A bare WS_POPUP has no frame or caption, so its window rectangle is exactly 200 x 100 and the
  // centring sums hold.
  HWND popup = CreateWindowExA(0, "STATIC", "", WS_POPUP, 5, 5, 200, 100, nullptr, nullptr, nullptr, nullptr);
  CenterWinScreen(popup, GetDesktopWindow());
  RECT r, desktop;
  GetWindowRect(popup, &r);
  GetWindowRect(GetDesktopWindow(), &desktop);
  // On a desktop 1024 wide, for example, this is (1024 - 200) / 2 = 412.
  EXPECT_EQ(r.left, (desktop.right - desktop.left - 200) / 2);
  EXPECT_EQ(r.top, (desktop.bottom - desktop.top - 100) / 2);
  HWND huge = CreateWindowExA(0, "STATIC", "", WS_POPUP, 5, 5, 5000, 100, nullptr, nullptr, nullptr, nullptr);
  CenterWinScreen(huge, GetDesktopWindow());  // wider than the reference: stays
  // Plain centring would put the left edge off the screen, at (1024 - 5000) / 2 = -1988 on a
  // desktop 1024 wide. The 5 from creation shows that the window was not moved sideways.
  GetWindowRect(huge, &r);
  EXPECT_EQ(r.left, 5);
  DestroyWindow(huge);
  DestroyWindow(popup);

  HWND button = window.Child("BUTTON", 40, BS_PUSHBUTTON, 0, 0, 100, 20, "x");
  EXPECT_EQ(SetButtonType(window.Handle(), 40, BS_AUTOCHECKBOX, BST_CHECKED), 1);
  // The low bits of a button's style hold its type: BS_PUSHBUTTON is 0 and BS_AUTOCHECKBOX is 3,
  // so the type has changed on the existing window.
  EXPECT_EQ(GetWindowLongA(button, GWL_STYLE) & 7, BS_AUTOCHECKBOX);
  EXPECT_EQ(SendMessageA(button, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SetButtonType(window.Handle(), 41, BS_AUTOCHECKBOX, 0), 0);  // no such control

  HWND edit = window.Child("EDIT", 42, WS_BORDER, 0, 30, 200, 20, "Hallo Welt");
  tests::OwnedBlock text(GetTextAlloc(window.Handle(), 42));
  ASSERT_NE(text.Get(), nullptr);
  EXPECT_STREQ(text.As<char>(), "Hallo Welt");
  tests::OwnedBlock qdk(GetTextQdkAlloc(edit, 0));
  ASSERT_NE(qdk.Get(), nullptr);
  // The stored length counts the terminating zero: 10 characters + 1 = 11. The text itself starts
  // after the 4-byte prefix.
  EXPECT_EQ(base::LoadLe32(qdk.As<uint8_t>()), 11u);
  EXPECT_STREQ(qdk.As<char>() + 4, "Hallo Welt");
  SetWindowTextA(edit, "");
  // An empty text gives null and not an empty block, so a caller has to expect null from a control
  // that exists.
  EXPECT_EQ(GetTextAlloc(edit, 0), nullptr);
  EXPECT_EQ(GetTextQdkAlloc(edit, 0), nullptr);

  int32_t depth = GetColorDepth();
  EXPECT_TRUE(depth == 24 || depth == 32) << depth;
}

TEST(FerrowTools, DrawBitmapAndBitmapFiles) {
  Canvas source(20, 10);
  RECT all = {0, 0, 20, 10};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(source.dc, &all, red);
  DeleteObject(red);
  // GDI lets a bitmap be selected into only one device context at a time.
  SelectObject(source.dc, source.old);  // the bitmap leaves its context to be drawn
  Canvas target(40, 30);
  RECT white = {0, 0, 40, 30};
  FillRect(target.dc, &white, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // The right and bottom edges are exclusive, so the last red pixel is (14, 10) and (15, 10) stays
  // white. The 20 x 10 source is shrunk to half its size to fit.
  RECT place = {5, 6, 15, 11};  // 10 x 5 at (5, 6)
  EXPECT_EQ(DrawBitmap(target.dc, source.bitmap, nullptr, &place), 0);
  EXPECT_EQ(target.Pixel(5, 6), 0xFF0000u);
  EXPECT_EQ(target.Pixel(14, 10), 0xFF0000u);
  EXPECT_EQ(target.Pixel(15, 10), 0xFFFFFFu);
  EXPECT_EQ(target.Pixel(4, 6), 0xFFFFFFu);
  HPALETTE palette = CreateHalftonePalette(target.dc);
  RECT other = {20, 20, 30, 25};
  EXPECT_EQ(DrawBitmap(target.dc, source.bitmap, palette, &other), 0);
  EXPECT_EQ(target.Pixel(25, 22), 0xFF0000u);
  DeleteObject(palette);
  // This undoes the deselection above: the bitmap is back in its context and old again holds the
  // object it displaced.
  source.old = SelectObject(source.dc, source.bitmap);

  // A packed 3 x 2 bitmap at 1 bit: rows of 4 bytes, 2 colour entries.
  std::vector<uint8_t> packed(40 + 8 + 8, 0);
  // The fields not set here stay zero, which for this header means uncompressed pixels and, at 1
  // bit, the full table of 2 colours.
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(packed.data());
  header->biSize = 40;
  header->biWidth = 3;
  header->biHeight = 2;
  header->biPlanes = 1;
  header->biBitCount = 1;
  tests::OwnedBlock file(CreateQdkBitmap(packed.data()));
  ASSERT_NE(file.Get(), nullptr);
  // The file is 14 bytes of file header + 40 of info header + 8 of colours + 8 of pixels = 70.
  EXPECT_EQ(base::LoadLe32(file.As<uint8_t>()), 70u);
  // Past the 4-byte prefix, offset 10 of the file header holds the distance to the pixels: 14 + 40
  // + 8 = 62.
  EXPECT_EQ(base::LoadLe32(file.As<uint8_t>() + 4 + 10), 62u);
}

TEST(FerrowFiles, WholeFiles) {
  std::string folder = ScratchFolder("files");
  std::string name = folder + "\\daten.bin";
  // The zero in the middle and the 0xFF would expose a read that treats the file as text. The
  // explicit length keeps the bytes after the zero.
  std::string bytes("\x01\x00\x02\xFFxyz", 7);
  ASSERT_TRUE(ferrowtest::WriteFile(name, bytes));
  tests::OwnedBlock plain(GetFileAlloc(name.c_str()));
  ASSERT_NE(plain.Get(), nullptr);
  // The plain form has no length prefix, so the size of the block is the only record of the file's
  // length, and it is exact: no terminator is added.
  EXPECT_EQ(base::OwnMemSize(plain), 7);
  EXPECT_EQ(std::memcmp(plain, bytes.data(), 7), 0);
  tests::OwnedBlock qdk(GetFileQdkAlloc(name.c_str()));
  ASSERT_NE(qdk.Get(), nullptr);
  EXPECT_EQ(base::LoadLe32(qdk.As<uint8_t>()), 7u);
  EXPECT_EQ(std::memcmp(qdk.As<uint8_t>() + 4, bytes.data(), 7), 0);
  ASSERT_TRUE(ferrowtest::WriteFile(folder + "\\leer", ""));
  tests::OwnedBlock empty(GetFileQdkAlloc((folder + "\\leer").c_str()));
  // An empty file is a success with length 0 in the prefix. Null is left for failures such as the
  // missing file and the null name below.
  ASSERT_NE(empty.Get(), nullptr);
  EXPECT_EQ(base::LoadLe32(empty.As<uint8_t>()), 0u);
  EXPECT_EQ(GetFileAlloc((folder + "\\fehlt").c_str()), nullptr);
  EXPECT_EQ(GetFileQdkAlloc(nullptr), nullptr);

  // A file of 2 GB (sparse) is refused rather than read into a block that cannot hold it.
  std::string big = folder + "\\gross.bin";
  HANDLE file = CreateFileA(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD returned = 0;
  constexpr DWORD kSetSparse = 0x000900C4;  // FSCTL_SET_SPARSE (file system device, function 49)
  // The result is not checked because sparseness only saves disk space. The length set below is
  // what the test depends on.
  DeviceIoControl(file, kSetSparse, nullptr, 0, nullptr, 0, &returned, nullptr);
  LARGE_INTEGER size;
  // 0x80000000 is 2147483648, one more than the largest signed 32-bit number, and so the smallest
  // size that such a number cannot hold.
  size.QuadPart = 0x80000000LL;
  SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
  SetEndOfFile(file);
  // The handle was opened without sharing, so it must be closed before the library can open the
  // file for reading.
  CloseHandle(file);
  EXPECT_EQ(GetFileAlloc(big.c_str()), nullptr);
  EXPECT_EQ(GetFileQdkAlloc(big.c_str()), nullptr);
  RemoveTree(folder);
}

TEST(FerrowFiles, Folders) {
  std::string root = ScratchFolder("folders");
  int32_t empty = -1;
  // The return value only tells whether the folder could be read. The answer itself arrives
  // through the pointer, and the -1 set before shows that it was written.
  EXPECT_EQ(IsDirectoryEmpty(root.c_str(), &empty), 0);
  EXPECT_EQ(empty, 1);
  std::string deep = root + "\\a\\b\\c\\datei.txt";
  // The part after the last backslash is taken as a file name, so a, b and c are created but
  // datei.txt is not.
  EXPECT_EQ(CreateFileDrawer(deep.c_str()), 1);
  EXPECT_NE(GetFileAttributesA((root + "\\a\\b\\c").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA(deep.c_str()), INVALID_FILE_ATTRIBUTES);  // the file's name is not created
  EXPECT_EQ(CreateFileDrawer(""), 0);
  // 300 characters exceed MAX_PATH, which is 260.
  EXPECT_EQ(CreateFileDrawer(std::string(300, 'x').c_str()), 0);
  EXPECT_EQ(IsDirectoryEmpty(root.c_str(), &empty), 0);
  // The root now holds only the folder "a", so a subfolder is enough to make a folder count as not
  // empty.
  EXPECT_EQ(empty, 0);
  // The odd value shows that a failed call leaves the output as it was.
  empty = 5;
  EXPECT_EQ(IsDirectoryEmpty((root + "\\fehlt").c_str(), &empty), -1);
  EXPECT_EQ(empty, 5);

  ASSERT_TRUE(ferrowtest::WriteFile(root + "\\a\\b\\nur.txt", "r"));
  // Windows refuses to delete a read-only file until the attribute is cleared, which makes this
  // file the obstacle that separates the FALSE and TRUE calls below.
  SetFileAttributesA((root + "\\a\\b\\nur.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  // A folder outside the tree, reached through a link inside it, keeps its files.
  std::string outside = ScratchFolder("outside");
  ASSERT_TRUE(ferrowtest::WriteFile(outside + "\\bleibt.txt", "x"));
  // Creating a link can fail for lack of rights or support, so the result decides whether the link
  // check further down applies.
  bool linked = CreateSymbolicLinkA((root + "\\a\\link").c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
  EXPECT_EQ(DeleteDirRecurse((root + "\\a").c_str(), FALSE), 0);  // the read-only file stays
  EXPECT_NE(GetFileAttributesA((root + "\\a\\b\\nur.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  // With TRUE the read-only file no longer stops the deletion, and the result 1 goes with the
  // whole tree being gone.
  EXPECT_EQ(DeleteDirRecurse((root + "\\a").c_str(), TRUE), 1);
  EXPECT_EQ(GetFileAttributesA((root + "\\a").c_str()), INVALID_FILE_ATTRIBUTES);
  if (linked) {
    // The check waits until both deletions have run, since either of them may be the one that
    // meets the link.
    EXPECT_NE(GetFileAttributesA((outside + "\\bleibt.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  } else {
    GTEST_LOG_(INFO) << "symbolic links are not available here; the link case was not run";
  }
  EXPECT_EQ(DeleteDirRecurse((root + "\\fehlt").c_str(), TRUE), 0);
  RemoveTree(outside);
  RemoveTree(root);
}

// Callback for ProcessPathString that records each component with its kind. The user value carries
// the address of the caller's vector, which must outlive the walk. Returning 0 lets the walk go on
// to the last component.
int32_t WINAPI CollectComponent(const char* component, int32_t kind, intptr_t user) {
  reinterpret_cast<std::vector<std::pair<std::string, int32_t>>*>(user)->emplace_back(component, kind);
  return 0;
}

TEST(FerrowFiles, PathsAndTexts) {
  // The result is the index where the file name starts: "C:\" is 3 characters, "Bilder\" is 7, so
  // 10. Without a backslash the whole text is the name and the index is 0.
  EXPECT_EQ(GetFileFromPath("C:\\Bilder\\foto.jpg"), 10u);
  EXPECT_EQ(GetFileFromPath("foto.jpg"), 0u);
  char path[MAX_PATH] = "C:\\x\\movie\\a.avi";
  EXPECT_EQ(MakePathRelative("C:\\x\\show.qdk", path), 1);
  EXPECT_STREQ(path, "movie\\a.avi");
  // A bare drive root does not count as absolute; something has to follow the backslash.
  EXPECT_EQ(IsPathAbsolute("C:\\"), 0);
  EXPECT_EQ(IsPathAbsolute("C:\\a"), 1);
  char name[MAX_PATH] = "a b:c.jpg";
  SetFileValidChars(name);
  EXPECT_STREQ(name, "a_b_c.jpg");
  char unique[MAX_PATH] = "photo_9.jpg";
  EXPECT_EQ(EnsureUniqueFile(unique), 1);
  // The trailing digits are counted up as a number, so 9 becomes 10 and the name grows by a
  // character. The buffer therefore needs room beyond the original name.
  EXPECT_STREQ(unique, "photo_10.jpg");
  std::vector<std::pair<std::string, int32_t>> components;
  EXPECT_EQ(ProcessPathString("C:\\a\\", nullptr, CollectComponent, reinterpret_cast<intptr_t>(&components)), 0);
  // The kinds are 1 for the drive, 2 for a folder and 3 for the last part. A path ending in a
  // backslash still reports that last part, as an empty text.
  EXPECT_EQ(components, (std::vector<std::pair<std::string, int32_t>>{{"C:", 1}, {"a", 2}, {"", 3}}));
  EXPECT_EQ(CheckTitleChar('#'), 1);
  EXPECT_EQ(CheckTitleChar(' '), 0);
  // The title is corrected in place, so it must be a writable array. The space, which
  // CheckTitleChar rejects, turns into an underscore.
  char title[] = "Seite 1";
  CheckTitleValidity(title);
  EXPECT_STREQ(title, "Seite_1");
  int32_t position = -1;
  // The match at index 0 fails on its second character, so the search has to start again at index
  // 1.
  EXPECT_EQ(SearchForString("aab", "ab", 0, &position), 1);
  EXPECT_EQ(position, 1);
  // \xE4 and \xC4 are the small and capital a umlaut in Windows-1252, so without flags case is
  // ignored beyond plain ASCII too. The literals are split to keep "b" out of the hex escapes.
  EXPECT_EQ(SearchForString("x\xE4"
                            "b",
                            "\xC4"
                            "b",
                            0, &position),
            1);
  // With this flag the case has to match, so "AB" is not found in "ab".
  EXPECT_EQ(SearchForString("ab", "AB", 0x01000000, &position), 0);
}

TEST(FerrowOs, StringsAndMessages) {
  // osStringCopy is given no size, so the caller must provide the room: "kopie" needs 6 bytes with
  // its terminator.
  char copy[16];
  EXPECT_EQ(osStringCopy(copy, "kopie"), S_OK);
  EXPECT_STREQ(copy, "kopie");
  uint32_t length = 0;
  EXPECT_EQ(osStringLen("kopie", &length), S_OK);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(osStringLen("kopie", nullptr), S_OK);

  std::string caption, text;
  int32_t button = -1;
  HRESULT result = E_UNEXPECTED;
  // A message box blocks its caller until it is answered, so the second lambda opens it and the
  // first one answers it. The texts are read before the press because the box is gone afterwards.
  int answered = WithDialog(
      [&](HWND box) {
        caption = WindowText(box);
        text = StaticTexts(box);
        Press(box, IDNO);
      },
      [&] { result = DisplayMessage(nullptr, MB_YESNO | MB_ICONQUESTION, 20001, 20261, &button); });
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(button, IDNO);
  EXPECT_EQ(caption, "BRIMWALD - Best\xE4tigung der Aktion ..");
  EXPECT_NE(text.find("Die Datei ist schreibgesch\xFCtzt."), std::string::npos) << text;
  // The pointer for the pressed button may be null when the caller does not need the answer.
  answered = WithDialog([](HWND box) { Press(box, IDOK); },
                        [&] { result = osMessageBox(nullptr, "Text", "Titel", MB_OK, nullptr); });
  EXPECT_EQ(result, S_OK);
  button = 99;
  result = osMessageBox(reinterpret_cast<HWND>(0x12345), "Text", "Titel", MB_OK, &button);  // no such owner
  EXPECT_NE(result, S_OK);
  EXPECT_EQ(button, 0);  // cleared first
}

TEST(FerrowOs, Wrappers) {
  TestWindow window;
  HWND check = window.Child("BUTTON", 60, BS_AUTO3STATE, 0, 0, 100, 20, "x");
  osCheckBox box(check);
  int32_t state = -1;
  // The wrapper numbers its states from 1 to 3, unlike the BST_ values 0 to 2. The round ends on
  // 1, which is the state the ignored value 7 must leave in place.
  for (int32_t s : {2, 3, 1}) {
    EXPECT_EQ(box.SetState(s), S_OK);
    EXPECT_EQ(box.GetState(&state), S_OK);
    EXPECT_EQ(state, s);
  }
  EXPECT_EQ(box.SetState(7), S_OK);  // other values do nothing
  EXPECT_EQ(box.GetState(&state), S_OK);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(box.GetState(nullptr), E_INVALIDARG);
  {
    osGuiControl control(check);
    EXPECT_EQ(control.Enable(FALSE), S_OK);
    EXPECT_FALSE(IsWindowEnabled(check));
  }

  osRadioButton radio(window.Child("BUTTON", 61, BS_AUTORADIOBUTTON, 0, 20, 100, 20, "r"));
  EXPECT_EQ(radio.SetState(2), S_OK);
  EXPECT_EQ(radio.GetState(&state), S_OK);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(radio.GetState(nullptr), E_INVALIDARG);

  osEditField edit(window.Child("EDIT", 62, WS_BORDER | ES_AUTOHSCROLL, 0, 40, 200, 20));
  // "Hallo" is exactly 5 characters, so it just fits the limit. The length reported below leaves
  // out the terminating zero.
  EXPECT_EQ(edit.SetLimit(5), S_OK);
  EXPECT_EQ(edit.SetText("Hallo"), S_OK);
  int32_t length = 0;
  EXPECT_EQ(edit.GetTextLength(&length), S_OK);
  EXPECT_EQ(length, 5);
  char text[16] = "";
  EXPECT_EQ(edit.GetText(text, sizeof(text)), S_OK);
  EXPECT_STREQ(text, "Hallo");
  EXPECT_EQ(edit.GetText(nullptr, 5), E_INVALIDARG);
  EXPECT_EQ(edit.SetText(nullptr), E_INVALIDARG);
  EXPECT_EQ(edit.GetTextLength(nullptr), E_INVALIDARG);

  HWND pushHandle = window.Child("BUTTON", 63, BS_PUSHBUTTON | BS_BITMAP, 0, 60, 40, 40);
  osPushButton push(pushHandle);
  HBITMAP bitmap = GetBitmapRes(1212);
  // From here on the bitmap belongs to the button wrapper: RemoveImage deletes it, so the test
  // must not delete it as well.
  EXPECT_EQ(push.SetImage(bitmap), S_OK);
  EXPECT_EQ(reinterpret_cast<HBITMAP>(SendMessageA(pushHandle, BM_GETIMAGE, IMAGE_BITMAP, 0)), bitmap);
  EXPECT_EQ(push.RemoveImage(), S_OK);
  EXPECT_EQ(SendMessageA(pushHandle, BM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  BITMAP gone;
  // GetObjectA returns 0 for a handle that no longer names an object, which is how the deletion is
  // seen.
  EXPECT_EQ(GetObjectA(bitmap, sizeof(gone), &gone), 0);  // the old bitmap was deleted
  EXPECT_EQ(push.RemoveImage(), S_OK);                    // none: nothing to delete

  HIMAGELIST list = ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 2, 2);
  {
    osImageList images(list);
    int32_t position = -1;
    // Index -1 appends, and the position tells where the icon landed. An index of an existing
    // image replaces that image, so the third insertion leaves the count at 2.
    EXPECT_EQ(images.InsertIcon(GetIconRes(1201), -1, &position), S_OK);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(images.InsertIcon(GetIconRes(1202), -1, &position), S_OK);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(images.InsertIcon(GetIconRes(1203), 0, &position), S_OK);  // replaces image 0
    EXPECT_EQ(position, 0);
    // The position pointer is required. The count of 2 checked below also shows that this refused
    // call added nothing.
    EXPECT_EQ(images.InsertIcon(GetIconRes(1203), -1, nullptr), E_INVALIDARG);
  }
  EXPECT_EQ(ImageList_GetImageCount(list), 2);  // the wrapper's end leaves the list alone
  // As the wrapper does not own the list, whoever created it has to destroy it.
  ImageList_Destroy(list);
}

}  // namespace
