// The form controls' platform over Win32: the Shift key's state, the system colours, and the combo
// box's drop-down list as a top-most tool window of the class "Sandrel combo listbox class" whose
// window procedure (ComboListWndProc) hands its messages to the portable list handlers
// (control/form_list.h) and copies the list's off-screen surface to the window.
//
// The window keeps the context and a link to the element in its two extra words; the element is
// found again by its sequence number (or, on layer pages, by its chunk) on every message, so a list
// whose element went away does nothing.
#include <windows.h>

#include <new>

#include "control/form_control.h"
#include "control/form_list.h"
#include "engine/presentation.h"
#include "engine/view.h"

namespace control {

namespace {

// The element of a list window.
struct ListLink {
  uint32_t sequence;
  const void* chunk;
};

constexpr int kWordContext = 0;
constexpr int kWordLink = static_cast<int>(sizeof(LONG_PTR));

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ThisModule), &module);
  return module;
}

engine::PresentationContext* ContextOf(HWND window) {
  return reinterpret_cast<engine::PresentationContext*>(GetWindowLongPtrA(window, kWordContext));
}

engine::ElementInstance* ElementOf(HWND window) {
  engine::PresentationContext* context = ContextOf(window);
  const auto* link = reinterpret_cast<const ListLink*>(GetWindowLongPtrA(window, kWordLink));
  if (context == nullptr || link == nullptr) return nullptr;
  engine::ElementInstance* instance = link->sequence != 0 ? engine::LocateElementBySequence(context, link->sequence)
                                                          : engine::LocateElementByChunk(context, link->chunk);
  // Only a combo box whose list this window is.
  FormControlState* state = FormStateOf(instance);
  if (state == nullptr || FormKindOf(instance) != kFormCombo || state->dropDownWindow != window) return nullptr;
  return instance;
}

void Paint(HWND window, engine::PresentationContext* context, engine::ElementInstance* instance) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  engine::ViewSurface* list = instance != nullptr ? ComboListPaint(context, instance) : nullptr;
  if (list != nullptr && list->memoryDc != nullptr) {
    engine::LockPresentation(context);
    BitBlt(dc, 0, 0, list->rect.width, list->rect.height, static_cast<HDC>(list->memoryDc), 0, 0, SRCCOPY);
    engine::UnlockPresentation(context);
  }
  EndPaint(window, &paint);
}

bool ThumbHeld(engine::ElementInstance* instance) {
  const FormControlState* state = FormStateOf(instance);
  return state != nullptr && (state->bar.flags & kBarThumb) != 0;
}

// The creation data: the link and the context.
struct CreationData {
  ListLink link;
  engine::PresentationContext* context;
};

LRESULT OnCreate(HWND window, LPARAM lParam) {
  const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
  const auto* data = static_cast<const CreationData*>(create->lpCreateParams);
  auto* link = new (std::nothrow) ListLink(data->link);
  if (link == nullptr) return -1;
  SetWindowLongPtrA(window, kWordContext, reinterpret_cast<LONG_PTR>(data->context));
  SetWindowLongPtrA(window, kWordLink, reinterpret_cast<LONG_PTR>(link));
  return 0;
}

LRESULT CALLBACK ComboListWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) return OnCreate(window, lParam);
  engine::PresentationContext* context = ContextOf(window);
  engine::ElementInstance* instance = ElementOf(window);
  const int32_t x = static_cast<int16_t>(LOWORD(lParam)), y = static_cast<int16_t>(HIWORD(lParam));
  switch (message) {
    case WM_MOUSEMOVE:
      if (instance != nullptr) ComboListMouseMove(context, instance, x, y);
      return 0;
    case WM_LBUTTONDOWN:
      if (instance == nullptr) return 0;
      ComboListLeftDown(context, instance, x, y);
      if (ThumbHeld(instance)) SetCapture(window);
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == window) ReleaseCapture();
      if (instance != nullptr) ComboListLeftUp(context, instance, x, y);
      return 0;
    case WM_KILLFOCUS:
      if (instance != nullptr) ComboListKillFocus(context, instance);
      return 0;
    case WM_PAINT: Paint(window, context, instance); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_DESTROY:
      if (instance != nullptr) ComboListDestroyed(instance);
      return 0;
    case WM_NCDESTROY:
      delete reinterpret_cast<ListLink*>(GetWindowLongPtrA(window, kWordLink));
      SetWindowLongPtrA(window, kWordLink, 0);
      return DefWindowProcA(window, message, wParam, lParam);
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

bool RegisterListClass() {
  WNDCLASSA wc{};
  wc.style = 0;
  wc.lpfnWndProc = ComboListWndProc;
  wc.cbWndExtra = 2 * sizeof(LONG_PTR);
  wc.hInstance = ThisModule();
  wc.lpszClassName = kComboListClassName;
  return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void UnregisterListClass() { UnregisterClassA(kComboListClassName, ThisModule()); }

void* OpenDropDown(engine::PresentationContext* context, engine::ElementInstance* instance,
                   const engine::PixelRect& rect) {
  if (context == nullptr || context->window == nullptr) return nullptr;
  RegisterListClass();
  POINT origin{rect.x, rect.y};
  ClientToScreen(static_cast<HWND>(context->window), &origin);
  constexpr DWORD kStyle = WS_POPUP | WS_VISIBLE | WS_BORDER;
  constexpr DWORD kExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  // The client area is the list's surface; the border lies around it.
  RECT frame{origin.x, origin.y, origin.x + rect.width, origin.y + rect.height};
  AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
  CreationData data{{instance->sequence, instance->chunk}, context};
  return CreateWindowExA(kExStyle, kComboListClassName, "", kStyle, frame.left, frame.top, frame.right - frame.left,
                         frame.bottom - frame.top, nullptr, nullptr, ThisModule(), &data);
}

void CloseDropDown(void* window) {
  if (window != nullptr && IsWindow(static_cast<HWND>(window))) DestroyWindow(static_cast<HWND>(window));
}

void RepaintDropDown(void* window) {
  if (window != nullptr) InvalidateRect(static_cast<HWND>(window), nullptr, FALSE);
}

void FocusWindow(void* window) {
  if (window != nullptr) SetFocus(static_cast<HWND>(window));
}

bool KeyHeld(uint32_t key) { return GetKeyState(static_cast<int>(key)) < 0; }

uint32_t SystemColour(int32_t index) {
  const COLORREF c = GetSysColor(index);
  return (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
}

FormPlatform MakePlatform() {
  FormPlatform p;
  p.keyHeld = KeyHeld;
  p.systemColour = SystemColour;
  p.openDropDown = OpenDropDown;
  p.closeDropDown = CloseDropDown;
  p.repaintDropDown = RepaintDropDown;
  p.registerListClass = RegisterListClass;
  p.unregisterListClass = UnregisterListClass;
  p.focusWindow = FocusWindow;
  return p;
}

}  // namespace

const FormPlatform& SystemFormPlatform() {
  static const FormPlatform platform = MakePlatform();
  return platform;
}

}  // namespace control
