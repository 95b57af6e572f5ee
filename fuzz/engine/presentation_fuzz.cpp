// Presentation opening and page loading from hostile bytes, over memory: the input is opened as a
// plain qdk file and as a program file holding the "PRESENTATION" resource, then every page of the
// directory is read with its objects and element instances (UNIV records), which are destroyed again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/memblock.h"
#include "engine/element.h"
#include "engine/presentation.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;

namespace {

int32_t CollectName(uint8_t* entry, int32_t, void* user) {
  uint8_t* name = QueryDescParamExists(entry, kPageEntryName, kDescPageEntry);
  if (name != nullptr && LoadLe32(name) > 0) {
    const char* text = reinterpret_cast<const char*>(name + 4);
    static_cast<std::vector<std::string>*>(user)->emplace_back(text, strnlen(text, LoadLe32(name)));
  }
  return 1;
}

void Exercise(PresentationContext* context) {
  if (context == nullptr) return;
  PresentationInfo info;
  GetPresentationInfo(context, &info);
  char title[64];
  GetPresentationTitle(context, title, sizeof title);
  std::vector<std::string> names;
  if (context->pageDirectory != nullptr) ProcessDescList(context->pageDirectory, CollectName, &names);
  for (size_t i = 0; i < names.size() && i < 64; ++i) {
    uint64_t objects = 0;
    void* page = nullptr;
    if (LoadPageChunk(context, names[i].c_str(), &objects, &page) != kSuccess) continue;
    void* children = OwnAllocMem(0);
    if (objects != 0) LoadPageObjects(context, objects, &children);
    while (ElementCount(children) > 0) DestroyElementInstance(context, ElementAt(children, 0), &children);
    OwnFreeMem(children);
    OwnFreeMem(page);
  }
  ClosePresentation(context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  Exercise(OpenPresentationFromSource(kSourcePlainFile, new MemoryByteSource(bytes.data(), bytes.size()), "fuzz.qdk"));
  Exercise(
      OpenPresentationFromSource(kSourceProgramFile, new MemoryByteSource(bytes.data(), bytes.size()), "fuzz.exe"));
  return 0;
}
