// A small OLE container for the control, as a web page would host it: creates the control (by its
// module path or through the registry by ProgID), gives it a client site whose moniker names the page,
// loads its properties from a bag, activates it in place (DoVerb -5), places its window at the
// container's top left (SetObjectRects) and runs the messages for a while. Modal dialogs are answered
// by a helper thread; with --answer-boxes every message box is answered too (Yes or No to a question,
// OK to any other) and printed as it is answered ("box CAPTION | TEXT", line ends as \n). Everything
// the control asked of the container and every result is printed, one line each, so that scripts can
// check it.
//
// usage: control_container (--ocx PATH | --progid PROGID) --file NAME --page ADDRESS [--width N]
//                          [--height N] [--password TEXT | --cancel-password] [--run MS]
//                          [--until FILE] [--container WxH] [--save] [--activate-twice]
//                          [--answer-boxes yes|no]
// --until ends the run early once FILE exists: a script that watches the screen creates it when it
// has seen what it waited for, so that it can give a slow machine a long --run without waiting it out.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ocidl.h>
#include <oleidl.h>
#include <string>

#include "tests/control/win/test_host.h"
#include "tests/support/win/pump.h"

using namespace control_test;

namespace {

struct Options {
  std::string ocx, progId, file, page, password, answerBoxes, until;
  bool cancelPassword = false, save = false, activateTwice = false;
  bool pageGiven = false;  // --page "" gives a site whose page has no address
  int width = -1, height = -1, run = 3000, containerW = 1024, containerH = 768;
};

std::wstring Wide(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  wide.resize(n > 0 ? n - 1 : 0);
  return wide;
}

std::string Narrow(const std::wstring& text) {
  char buffer[1024];
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, buffer, sizeof buffer, nullptr, nullptr);
  return buffer;
}

// The messages for `ms` milliseconds, or until the file `until` (when named) exists.
void RunMessages(DWORD ms, const std::string& until) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    tests::PumpFor(20);
    if (!until.empty() && GetFileAttributesA(until.c_str()) != INVALID_FILE_ATTRIBUTES) return;
  }
}

bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&](std::string* value) {
      if (i + 1 >= argc) return false;
      *value = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--ocx" && next(&o->ocx)) continue;
    if (a == "--progid" && next(&o->progId)) continue;
    if (a == "--file" && next(&o->file)) continue;
    if (a == "--page" && next(&o->page)) {
      o->pageGiven = true;
      continue;
    }
    if (a == "--password" && next(&o->password)) continue;
    if (a == "--answer-boxes" && next(&o->answerBoxes) && (o->answerBoxes == "yes" || o->answerBoxes == "no")) continue;
    if (a == "--until" && next(&o->until)) continue;
    if (a == "--cancel-password") {
      o->cancelPassword = true;
      continue;
    }
    if (a == "--save") {
      o->save = true;
      continue;
    }
    if (a == "--activate-twice") {
      o->activateTwice = true;
      continue;
    }
    if (a == "--width" && next(&v)) {
      o->width = std::atoi(v.c_str());
      continue;
    }
    if (a == "--height" && next(&v)) {
      o->height = std::atoi(v.c_str());
      continue;
    }
    if (a == "--run" && next(&v)) {
      o->run = std::atoi(v.c_str());
      continue;
    }
    if (a == "--container" && next(&v) && std::sscanf(v.c_str(), "%dx%d", &o->containerW, &o->containerH) == 2) {
      continue;
    }
    return false;
  }
  return (!o->ocx.empty() || !o->progId.empty()) && !o->file.empty();
}

const DWORD g_started = GetTickCount();

void PrintBox(const BoxAnswerer::Box& box) {
  std::string text;
  for (char c : box.text) {
    if (c == '\n') {
      text += "\\n";
    } else if (c != '\r') {
      text.push_back(c);
    }
  }
  std::printf("box %s | %s\n", box.caption.c_str(), text.c_str());
  std::fflush(stdout);
}

// The result of a step, and the milliseconds since the program started.
void Report(const char* what, HRESULT hr) {
  std::printf("%s 0x%08lX\n", what, static_cast<unsigned long>(hr));
  std::printf("time %s %lu\n", what, static_cast<unsigned long>(GetTickCount() - g_started));
}

HRESULT CreateControl(const Options& o, HMODULE* module, IUnknown** control) {
  *control = nullptr;
  if (!o.progId.empty()) {
    CLSID id;
    HRESULT hr = CLSIDFromProgID(Wide(o.progId).c_str(), &id);
    Report("CLSIDFromProgID", hr);
    if (FAILED(hr)) return hr;
    return CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(control));
  }
  IClassFactory* factory = nullptr;
  HRESULT hr = LoadControlFactory(o.ocx, module, &factory);
  Report("DllGetClassObject", hr);
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(control));
  factory->Release();
  return hr;
}

void DescribeChild(HWND container) {
  HWND child = FindChildById(container, 100);
  if (child == nullptr) {
    std::printf("child none\n");
    return;
  }
  char className[128] = "";
  GetClassNameA(child, className, sizeof className);
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, container, reinterpret_cast<POINT*>(&r), 2);
  std::printf("child class=\"%s\" id=%d rect=%ld,%ld,%ld,%ld visible=%d\n", className, GetDlgCtrlID(child), r.left,
              r.top, r.right - r.left, r.bottom - r.top, IsWindowVisible(child) ? 1 : 0);
}

int Run(const Options& o) {
  HWND container = CreateContainerWindow(o.containerW, o.containerH);
  HMODULE module = nullptr;
  IUnknown* control = nullptr;
  HRESULT hr = CreateControl(o, &module, &control);
  Report("CreateInstance", hr);
  if (FAILED(hr)) return 1;
  IOleObject* ole = nullptr;
  IPersistPropertyBag* persist = nullptr;
  IOleInPlaceObject* inPlace = nullptr;
  control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole));
  control->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist));
  control->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace));
  if (ole == nullptr || persist == nullptr || inPlace == nullptr) return 1;
  auto* site = new TestSite(Wide(o.page), container);
  Report("SetClientSite", ole->SetClientSite(site));
  auto* bag = new TestPropertyBag;
  bag->SetText(L"FileName", Wide(o.file));
  if (o.width >= 0) bag->SetNumber(L"Width", o.width);
  if (o.height >= 0) bag->SetNumber(L"Height", o.height);
  Report("Load", persist->Load(bag, nullptr));
  SIZEL extent{};
  hr = ole->GetExtent(DVASPECT_CONTENT, &extent);
  std::printf("GetExtent 0x%08lX %ld %ld\n", static_cast<unsigned long>(hr), extent.cx, extent.cy);
  std::unique_ptr<BoxAnswerer> boxes;
  if (!o.answerBoxes.empty()) boxes.reset(new BoxAnswerer(o.answerBoxes == "yes", PrintBox));
  std::unique_ptr<DialogAnswerer> answerer;
  if (!o.password.empty()) answerer.reset(new DialogAnswerer("Kennworteingabe:", 3010, o.password, IDOK));
  if (o.cancelPassword) answerer.reset(new DialogAnswerer("Kennworteingabe:", 0, "", IDCANCEL));
  RECT place{0, 0, o.containerW, o.containerH};
  Report("DoVerb", ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, container, &place));
  if (answerer) std::printf("password dialog answered=%d\n", answerer->Answered() ? 1 : 0);
  if (o.activateTwice)
    Report("DoVerb again", ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, container, &place));
  Report("SetObjectRects", inPlace->SetObjectRects(&place, &place));
  HWND window = nullptr;
  inPlace->GetWindow(&window);
  std::printf("GetWindow %s\n", window != nullptr ? "window" : "none");
  DescribeChild(container);
  std::fflush(stdout);
  RunMessages(static_cast<DWORD>(o.run), o.until);
  if (o.save) {
    auto* saved = new TestPropertyBag;
    Report("Save", persist->Save(saved, TRUE, TRUE));
    std::printf("saved FileName=\"%s\" Width=%d Height=%d\n", Narrow(saved->Text(L"FileName")).c_str(),
                saved->Number(L"Width"), saved->Number(L"Height"));
    saved->Release();
  }
  for (const std::string& call : site->Calls()) std::printf("site %s\n", call.c_str());
  Report("InPlaceDeactivate", inPlace->InPlaceDeactivate());
  inPlace->Release();
  persist->Release();
  ole->SetClientSite(nullptr);
  ole->Release();
  ULONG left = control->Release();
  std::printf("released %lu site-count %ld\n", left, site->Count());
  bag->Release();
  site->Release();
  DestroyWindow(container);
  if (module != nullptr) {
    using CanUnload = HRESULT(STDAPICALLTYPE*)();
    auto canUnload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    if (canUnload != nullptr) Report("DllCanUnloadNow", canUnload());
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const bool parsed = Parse(argc, argv, &options);
  // Without the page's address the control has nothing to take the presentation's address from; an
  // empty one (--page "") is given on purpose, for a site that cannot name its page.
  if (parsed && !options.pageGiven) std::fprintf(stderr, "control_container: --page ADDRESS is missing\n");
  if (!parsed || !options.pageGiven) {
    std::fprintf(
        stderr,
        "usage: control_container (--ocx PATH | --progid PROGID) --file NAME --page ADDRESS [--width N]\n"
        "       [--height N] [--password TEXT | --cancel-password] [--run MS] [--until FILE] [--container WxH]\n"
        "       [--save] [--activate-twice] [--answer-boxes yes|no]\n");
    return 2;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (FAILED(OleInitialize(nullptr))) return 1;
  int code = Run(options);
  OleUninitialize();
  return code;
}
