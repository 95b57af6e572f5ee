// The form controls over Win32 (under Wine): the built control's string of message 21240 beside its
// other texts, the system colours and the Shift key through the form platform, and the drop-down
// list window of a combo box: its class, styles, place on the screen right below the element (its
// client area the list's size), and its destruction.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "control/form_control.h"
#include "control/form_list.h"
#include "engine/presentation.h"

using namespace control;

namespace {

std::string LoadText(HMODULE module, UINT number) {
  char text[512] = {};
  const int n = LoadStringA(module, number, text, sizeof text);
  return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

TEST(FormWin, ControlCarriesTheMissingAttributeMessage) {
  const char* path = std::getenv("SANDREL_OCX");
  ASSERT_NE(path, nullptr) << "SANDREL_OCX names the built control";
  HMODULE module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(LoadText(module, kMsgNoSuchAttribute),
            "Das Attribut steht bei diesem Bedienelement nicht zur Verf\xfcgung.");
  EXPECT_EQ(LoadText(module, 21020), "Die eMail wurde erfolgreich versendet.") << "the control's other texts stay";
  FreeLibrary(module);
}

TEST(FormWin, SystemColoursAndKeysComeFromTheSystem) {
  const FormPlatform& platform = SystemFormPlatform();
  ASSERT_NE(platform.systemColour, nullptr);
  for (int index : {kColorWindow, kColorBtnFace, kColorScrollbar, kColor3dDkShadow}) {
    const COLORREF c = GetSysColor(index);
    EXPECT_EQ(FormSystemColour(index), (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c));
  }
  EXPECT_FALSE(platform.keyHeld(kKeyShift));
}

TEST(FormWin, DropDownListIsATopMostToolWindowBelowTheElement) {
  const FormPlatform& platform = SystemFormPlatform();
  ASSERT_TRUE(platform.registerListClass());
  HWND owner = CreateWindowExA(0, "STATIC", "Seite", WS_POPUP | WS_VISIBLE, 100, 50, 400, 300, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(owner, nullptr);
  engine::PresentationContext context;
  context.window = owner;
  engine::ElementInstance element;
  element.sequence = 7;
  const engine::PixelRect rect{20, 60, 150, 120};
  HWND list = static_cast<HWND>(platform.openDropDown(&context, &element, rect));
  ASSERT_NE(list, nullptr);
  char name[64] = {};
  GetClassNameA(list, name, sizeof name);
  EXPECT_STREQ(name, "Sandrel combo listbox class");
  const LONG_PTR style = GetWindowLongPtrA(list, GWL_STYLE), exStyle = GetWindowLongPtrA(list, GWL_EXSTYLE);
  EXPECT_EQ(style & (WS_POPUP | WS_VISIBLE | WS_BORDER), WS_POPUP | WS_VISIBLE | WS_BORDER);
  EXPECT_EQ(exStyle & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST), WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  EXPECT_EQ(GetWindow(list, GW_OWNER), nullptr);
  RECT client;
  GetClientRect(list, &client);
  EXPECT_EQ(client.right, 150);
  EXPECT_EQ(client.bottom, 120);
  POINT origin{0, 0};
  ClientToScreen(list, &origin);
  POINT expected{20, 60};
  ClientToScreen(owner, &expected);
  EXPECT_EQ(origin.x, expected.x);
  EXPECT_EQ(origin.y, expected.y);
  // Messages for an element that is not found do nothing.
  SendMessageA(list, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(IsWindow(list));
  platform.closeDropDown(list);
  EXPECT_FALSE(IsWindow(list));
  DestroyWindow(owner);
}

}  // namespace
