/*
 * Adapts the authoring library's icons, file request and strings to the signatures the element
 * classes call; InstallWindowsElementClasses registers the function table and the string lookup
 * together, while WindowsElementClassPlatform only hands out the table's address.
 */
#include "packager/win/element_classes_win.h"

#include <windows.h>

#include <commctrl.h>

#include "authorlib/win/ferrow.h"

namespace packager {

namespace {

// Returns the new image's zero-based index; -1 stands alike for no list, no icon and a failed add.
int32_t AddLibraryIcon(void* imageList, uint32_t number) {
  if (imageList == nullptr) return -1;
  HICON icon = authorlib::GetIconRes(number);
  if (icon == nullptr) return -1;
  return ImageList_AddIcon(static_cast<HIMAGELIST>(imageList), icon);
}

base::StatusCode LibraryFileRequest(void* owner, const authorlib::FileRequestDescriptor* descriptor,
                                    const char* defaultName, char* path) {
  HRESULT result = authorlib::OpenFileRequest(static_cast<HWND>(owner), descriptor, defaultName, path);
  // Exactly S_OK counts: S_FALSE, a success code to SUCCEEDED, becomes kFail here.
  return result == S_OK ? base::kSuccess : base::kFail;
}

// Static storage keeps the installed pointer valid until the program ends.
constexpr ElementClassPlatform kWindowsPlatform = {AddLibraryIcon, LibraryFileRequest};

}  // namespace

const ElementClassPlatform* WindowsElementClassPlatform() { return &kWindowsPlatform; }

void InstallWindowsElementClasses() {
  SetElementClassPlatform(&kWindowsPlatform);
  SetAuthoringStringLookup(AuthoringLibraryString);
}

char* AuthoringLibraryString(uint32_t number) { return static_cast<char*>(authorlib::GetStringAlloc(number)); }

}  // namespace packager
