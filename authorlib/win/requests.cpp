// The three standard requests: a file (open or save, with the last folder and filter kept in the
// settings key), a folder (the shell's folder browser) and a colour (the system's colour dialog).
#include <windows.h>

#include <commdlg.h>
#include <cstring>
#include <objbase.h>
#include <shlobj.h>

#include "authorlib/control_rules.h"
#include "authorlib/file_request.h"
#include "authorlib/paths.h"
#include "authorlib/win/ferrow.h"
#include "authorlib/win/module.h"
#include "base/memblock.h"

namespace authorlib {

namespace {

// The colour dialog's flags: initial colour, fully opened, help button.
constexpr DWORD kColourDialogFlags = CC_RGBINIT | CC_FULLOPEN | CC_SHOWHELP;

// The colour request's one record, reused by every call.
CHOOSECOLORA g_colourRecord = {};

// COM for the calling thread while a shell dialog is open (never in the entry point, which runs under
// the loader lock); a thread that already has another COM mode keeps it.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT result_;
};

void LoadForRequest(uint32_t number, char* buffer, size_t size) { LoadText(number, buffer, size); }

// Stores the chosen filter index (one byte) and the folder of the chosen path (REG_SZ, without the
// backslash in front of the file name, with its zero).
void StoreChoice(const char* folderValue, const char* filterValue, const OPENFILENAMEA& record, char* path) {
  BYTE index = static_cast<BYTE>(record.nFilterIndex);
  SetRegEntry(HKEY_CURRENT_USER, filterValue, REG_BINARY, &index, 1);
  size_t folder = ChosenFolderLength(path);
  if (folder == 0) return;
  char cut = path[folder];
  path[folder] = '\0';
  SetRegEntry(HKEY_CURRENT_USER, folderValue, REG_SZ, path, static_cast<uint32_t>(folder + 1));
  path[folder] = cut;
}

}  // namespace

extern "C" {

HRESULT WINAPI OpenFileRequest(HWND owner, const FileRequestDescriptor* descriptor, const char* defaultName,
                               char* path) {
  if (path == nullptr) return E_FAIL;
  path[0] = '\0';
  if (descriptor == nullptr) return E_FAIL;
  char filters[kFilterListSize];
  if (!BuildFilterList(*descriptor, LoadForRequest, filters, sizeof(filters))) return E_FAIL;
  char title[kRequestTextSize];
  char folderValue[kValueNameSize];
  char filterValue[kValueNameSize];
  char folder[kRequestTextSize] = "";
  LoadText(descriptor->title, title, sizeof(title));
  LoadText(descriptor->folderValue, folderValue, sizeof(folderValue));
  LoadText(descriptor->filterValue, filterValue, sizeof(filterValue));
  QueryRegEntry(HKEY_CURRENT_USER, folderValue, folder, sizeof(folder) - 1);
  BYTE index = 0;
  DWORD filterIndex = QueryRegEntry(HKEY_CURRENT_USER, filterValue, &index, 1) ? index : descriptor->defaultFilter;

  OPENFILENAMEA record = {};
  record.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  record.hwndOwner = owner;
  record.lpstrFilter = filters;
  record.nFilterIndex = filterIndex;
  record.lpstrFile = path;
  record.nMaxFile = kRequestTextSize;
  record.lpstrTitle = title;
  record.lpstrInitialDir = folder[0] != '\0' ? folder : nullptr;
  record.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;

  BOOL chosen;
  char extension[kRequestTextSize];
  {
    ComScope com;
    if (descriptor->open != 0) {
      record.Flags |= OFN_FILEMUSTEXIST;
      chosen = GetOpenFileNameA(&record);
    } else {
      record.Flags |= OFN_OVERWRITEPROMPT;
      const char* firstPattern = filters + std::strlen(filters) + 1;
      record.lpstrDefExt = DialogExtension(firstPattern, extension, sizeof(extension));
      if (defaultName != nullptr) PrepareDefaultName(defaultName, descriptor->strip != 0, path, kRequestTextSize);
      chosen = GetSaveFileNameA(&record);
    }
  }
  if (!chosen) return E_FAIL;
  StoreChoice(folderValue, filterValue, record, path);
  return S_OK;
}

void* WINAPI OpenPathRequest(HWND owner, uint32_t title) {
  auto* path = static_cast<char*>(base::OwnAllocMem(MAX_PATH));
  if (path == nullptr) return nullptr;
  path[0] = '\0';
  void* titleText = title != 0 ? GetStringAlloc(title) : nullptr;
  BROWSEINFOA browse = {};
  browse.hwndOwner = owner;
  browse.pszDisplayName = path;
  browse.lpszTitle = static_cast<const char*>(titleText);
  browse.ulFlags = BIF_RETURNONLYFSDIRS;
  bool chosen = false;
  {
    ComScope com;
    if (LPITEMIDLIST items = SHBrowseForFolderA(&browse)) {
      chosen = SHGetPathFromIDListA(items, path) != FALSE;
      CoTaskMemFree(items);
    }
  }
  base::OwnFreeMem(titleText);
  if (!chosen) {
    base::OwnFreeMem(path);
    return nullptr;
  }
  return path;
}

uint32_t WINAPI OpenColorRequest(HWND owner, uint32_t colour) {
  g_colourRecord.lStructSize = sizeof(CHOOSECOLORA);
  g_colourRecord.hwndOwner = owner;
  g_colourRecord.hInstance = nullptr;
  g_colourRecord.rgbResult = SwapRedBlue(colour);
  g_colourRecord.lpCustColors = CustomColours();
  g_colourRecord.Flags = kColourDialogFlags;
  g_colourRecord.lCustData = 0;
  g_colourRecord.lpfnHook = nullptr;
  g_colourRecord.lpTemplateName = nullptr;
  if (!ChooseColorA(&g_colourRecord)) return colour;
  return SwapRedBlue(g_colourRecord.rgbResult) | (colour & 0xFF000000u);
}

}  // extern "C"

}  // namespace authorlib
