// The container of the Flash control in the Flash progress frame: a child window (the control's host
// window, with its control id and window name) in which the control, made from its own module
// (base/win/flash_host.h), is activated in place. The container is the control's client site,
// in-place site and in-place frame: the control's window becomes a child of the host window at the
// host's client rectangle; a control without a window of its own is drawn into the host window
// through IViewObject.
//
// Memory: Create hands out a container the caller deletes after Close (deleting also closes); the
// container holds the control and its module and releases both when closed (the module is freed only
// when it says it can be unloaded).
#pragma once
#include <windows.h>

#include <memory>
#include <ole2.h>

#include "base/win/flash_host.h"
#include "progress/win/window_layer.h"

namespace progress {

class FlashSite;

class FlashContainer {
 public:
  // The host window at `rect` of `parent` and the control activated in it; null when the module is
  // missing or the control cannot be made or activated.
  static std::unique_ptr<FlashContainer> Create(HWND parent, const RECT& rect, UINT id, const char* windowName);
  ~FlashContainer();

  // The control's IShockwaveFlash (AddRef'd), or null.
  base::IShockwaveFlash* QueryFlash() const;
  HWND HostWindow() const;
  // Deactivates and closes the control, releases it and the module.
  void Close();

 private:
  FlashContainer() = default;
  bool Activate(HWND parent, const RECT& rect, UINT id, const char* windowName);

  HMODULE module_ = nullptr;
  IUnknown* control_ = nullptr;
  FlashSite* site_ = nullptr;  // the site holds the host window
};

}  // namespace progress
