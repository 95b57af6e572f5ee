// ferrow.dll as a host meets it: the export table (81 plain names), this program's imports (every
// export, by name), the five window classes registered by the entry point in their order, a second
// copy of the library loaded and unloaded without harm to the first, and the one C runtime heap that
// lets either side free the other's blocks.
#include <windows.h>

#include <gtest/gtest.h>

#include <malloc.h>
#include <set>
#include <string>

#include "authorlib/win/ferrow.h"
#include "base/memblock.h"
#include "host_support.h"

using namespace authorlib;
using namespace ferrowtest;

namespace {

constexpr unsigned kExportCount = 81;

const IMAGE_NT_HEADERS* Headers(HMODULE module) {
  const auto* base = reinterpret_cast<const BYTE*>(module);
  return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
}

// The names a module imports from `dll`.
std::set<std::string> ImportsFrom(HMODULE module, const char* dll) {
  std::set<std::string> names;
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const IMAGE_DATA_DIRECTORY& imports = Headers(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
    if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
    for (const auto* t = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk); t->u1.AddressOfData;
         ++t) {
      if (IMAGE_SNAP_BY_ORDINAL(t->u1.Ordinal)) continue;
      names.insert(reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + t->u1.AddressOfData)->Name);
    }
  }
  return names;
}

std::set<std::string> ExportNames(HMODULE module) {
  std::set<std::string> names;
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const IMAGE_DATA_DIRECTORY& dir = Headers(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const auto* e = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  const auto* nameRvas = reinterpret_cast<const DWORD*>(base + e->AddressOfNames);
  for (DWORD i = 0; i < e->NumberOfNames; ++i) names.insert(reinterpret_cast<const char*>(base + nameRvas[i]));
  EXPECT_EQ(e->NumberOfFunctions, kExportCount);
  return names;
}

HMODULE Library() { return GetModuleHandleA("ferrow.dll"); }

TEST(FerrowExports, EightyOnePlainNames) {
  ASSERT_NE(Library(), nullptr);
  std::set<std::string> names = ExportNames(Library());
  EXPECT_EQ(names.size(), kExportCount);
  for (const std::string& name : names) EXPECT_EQ(name.find('@'), std::string::npos) << name;
  for (const char* name : {"GetString", "OpenFileRequest", "SearchForString", "DisplayMessage", "InitUserColors",
                           "_ZN12osGuiControlC1EP6HWND__", "_ZN11osImageList10InsertIconEP7HICON__iPi"}) {
    EXPECT_EQ(names.count(name), 1u) << name;
  }
  // The entry point and the class registrations are not exported.
  for (const char* name : {"DllEntryPoint", "InitColorControl", "CreateDIBPalette"}) EXPECT_EQ(names.count(name), 0u);
}

TEST(FerrowExports, ThisHostCallsEveryExportByName) {
  std::set<std::string> imported = ImportsFrom(GetModuleHandleA(nullptr), "ferrow.dll");
  std::set<std::string> exported = ExportNames(Library());
  for (const std::string& name : exported) EXPECT_EQ(imported.count(name), 1u) << name << " is never called";
  EXPECT_EQ(imported, exported);
}

// The class atoms come from the prefix's global atom table in the order of registration, as long as no
// other program of the prefix adds or frees atoms meanwhile: CTest runs this case alone.
TEST(FerrowEntry, FiveClassesInTheirOrder) {
  const char* order[] = {"xColorControl", "xRangeField", "xListControl", "Brimwa32 Ruler", "xFontSize"};
  ATOM previous = 0;
  for (const char* name : order) {
    WNDCLASSEXA info = {};
    info.cbSize = sizeof(info);
    ATOM atom = static_cast<ATOM>(GetClassInfoExA(Library(), name, &info));
    ASSERT_NE(atom, 0) << name;
    EXPECT_EQ(info.style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS)) << name;
    EXPECT_EQ(info.hIcon, nullptr) << name;
    EXPECT_EQ(info.hCursor, nullptr) << name;
    EXPECT_GT(atom, previous) << name << " was registered out of order";
    previous = atom;
    // Global classes are found without naming the library's instance.
    EXPECT_NE(GetClassInfoExA(GetModuleHandleA(nullptr), name, &info), 0) << name;
  }
  WNDCLASSEXA list = {};
  list.cbSize = sizeof(list);
  GetClassInfoExA(Library(), "xListControl", &list);
  EXPECT_EQ(list.hbrBackground, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
}

TEST(FerrowEntry, ASecondCopyComesAndGoesWithoutHarmingTheFirst) {
  char path[MAX_PATH] = "";
  GetModuleFileNameA(Library(), path, sizeof(path));
  std::string folder = ScratchFolder("copy");
  std::string copy = folder + "\\ferrow_copy.dll";
  ASSERT_TRUE(CopyFileA(path, copy.c_str(), FALSE));
  HMODULE second = LoadLibraryA(copy.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(FreeLibrary(second));
  for (const char* name : {"xColorControl", "xRangeField", "xListControl", "Brimwa32 Ruler", "xFontSize"}) {
    TestWindow window;
    HWND control = window.Child(name, 100, 0, 10, 10, 120, 60);
    EXPECT_NE(control, nullptr) << name << " no longer creates";
  }
  RemoveTree(folder);
}

TEST(FerrowHeap, BlocksCrossTheBoundaryInBothDirections) {
  // Both sides allocate from msvcrt.dll's heap.
  for (HMODULE module : {Library(), GetModuleHandleA(nullptr)}) {
    std::set<std::string> crt = ImportsFrom(module, "msvcrt.dll");
    EXPECT_EQ(crt.count("malloc"), 1u);
    EXPECT_EQ(crt.count("free"), 1u);
  }
  for (int i = 0; i < 500; ++i) {
    void* fromLibrary = GetStringAlloc(20000);
    ASSERT_NE(fromLibrary, nullptr);
    EXPECT_EQ(base::OwnMemSize(fromLibrary), 256);
    EXPECT_EQ(base::OwnFreeMem(fromLibrary), 1);  // the host frees the library's block
    void* fromHost = base::OwnAllocMem(1000 + i);
    ASSERT_NE(fromHost, nullptr);
    EXPECT_EQ(osFreeMem(&fromHost), S_OK);  // the library frees the host's block
    EXPECT_EQ(fromHost, nullptr);
    void* zeroed = nullptr;
    ASSERT_EQ(osAllocMem(100 + i, &zeroed), S_OK);
    EXPECT_EQ(static_cast<uint8_t*>(zeroed)[99], 0);
    EXPECT_EQ(base::OwnMemSize(zeroed), 100 + i);
    base::OwnFreeMem(zeroed);
  }
  EXPECT_EQ(_heapchk(), _HEAPOK);
}

TEST(FerrowHeap, OsAllocMemChecksItsArguments) {
  void* block = reinterpret_cast<void*>(1);
  EXPECT_EQ(osAllocMem(10, nullptr), E_INVALIDARG);
  EXPECT_EQ(osAllocMem(0xFFFFFFF8u, &block), static_cast<HRESULT>(ERROR_NOT_ENOUGH_MEMORY));  // would overflow
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(osFreeMem(nullptr), E_INVALIDARG);
  void* none = nullptr;
  EXPECT_EQ(osFreeMem(&none), S_OK);
  uint8_t source[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint8_t target[9] = {};
  EXPECT_EQ(osMemCopy(target, source, 9), 1);
  EXPECT_EQ(target[8], 9);
  EXPECT_EQ(osMemCopy(target, nullptr, 9), 0);
  EXPECT_EQ(osMemCopy(target, source, 0), 0);
}

}  // namespace
