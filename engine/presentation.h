// Presentation file access: the context one open presentation lives in, opening a presentation
// from a plain qdk file or from the RCDATA resource "PRESENTATION" of a program file, the page
// directory and the reading of pages and their objects on demand, the embedded-file directory, the
// presentation information, linked files and their names, and the context's lock.
//
// Layout read: the presentation data starts with the APPL chunk (a plain file at byte 0, a program
// file at the file offset of its resource); every stored offset counts from that data start. APPL
// property 15 holds the SIDE chunks, 16 the page directory (descriptor 0x104 entries: 0 offset, 1
// name, 4 flags, 5 size), 30 the embedded-file directory (descriptor 0x103 entries: 1 name, 7 bytes).
// A page's SIDE chunk holds its objects in property 12 (a chunk list).
//
// Checks: the data must start with an APPL chunk; a page chunk found through the directory must be a
// SIDE chunk of exactly the directory's size; every count, length and offset is checked against the
// file before anything is read or allocated, and a chunk smaller than its header ends a walk with
// 20263. Names are resolved without changing the current folder; a name that does not fit the
// 260-character buffers fails.
//
// Memory: OpenPresentation hands out the context, ClosePresentation frees it and everything it owns
// (the file, the APPL chunk, the names, arrays and lock). Blocks handed out by the loaders belong to
// the caller.
#pragma once
#include <cstdint>
#include <string>

#include "base/byte_source.h"
#include "base/os.h"
#include "base/status.h"
#include "engine/platform.h"
#include "qdk/property_ids.h"
#include "qdk/qdk.h"

namespace engine {

struct ViewSurface;

// How a presentation was opened.
enum PresentationSource : uint32_t {
  kSourceProgramFile = 1,  // a program file holding the RCDATA resource "PRESENTATION"
  kSourcePlainFile = 2,    // a plain qdk file
  kSourceHosted = 4,       // hosted by an editing program: no file, no scripts
  kSourceScreenSaver = 5,  // the screen saver's own file, holding the resource like kind 1
  kSourceNoFile = 6,       // no file and no scripts
  kSourceOffscreen = 7,    // off-screen rendering: no file, no tooltips, no error boxes
  kSourceControlFile = 8,  // a plain qdk file opened by the control; linked files through the host
};

// Style flags of PresentationInfo::style.
inline constexpr uint32_t kStyleMaximised = 0x01;
inline constexpr uint32_t kStyleFramed = 0x04;
inline constexpr uint32_t kStyleEscKeeps = 0x08;
inline constexpr uint32_t kStyleSilentScripts = 0x10;
inline constexpr uint32_t kStyleTopmost = 0x20;
inline constexpr uint32_t kStyleNoClosingDialog = 0x40;
inline constexpr uint32_t kStyleNoErrorBoxes = 0x80;

// APPL properties read here.
using qdk::ids::kApplPageHeight;
using qdk::ids::kApplPageWidth;
using qdk::ids::kApplSoundList;
using qdk::ids::kApplStyle;
using qdk::ids::kApplTitle;
using qdk::ids::kApplWindowColour;
// Page directory entry (descriptor 0x104) properties.
using qdk::ids::kPageEntryFlags;
using qdk::ids::kPageEntryName;
using qdk::ids::kPageEntryOffset;
using qdk::ids::kPageEntrySize;

// Message numbers of page loading and linked files.
inline constexpr base::StatusCode kMsgLinkedFileMissing = 20260;
inline constexpr base::StatusCode kMsgPageReadError = 20263;
inline constexpr base::StatusCode kMsgPageMissing = 20264;

struct PresentationInfo {
  uint32_t width = 640;               // APPL 9
  uint32_t height = 480;              // APPL 10
  uint32_t style = 0;                 // APPL 11
  uint32_t background = 0xFFFFFFFFu;  // APPL 20, -1 = none
};

// The control's object that fetches linked files of a kind-8 presentation.
class HostFileProvider {
 public:
  virtual ~HostFileProvider() = default;
  // Downloads `name` relative to the presentation's address; 0 and its local path, or an error.
  virtual base::StatusCode DownloadLinkedFile(const char* name, char* localPath, uint32_t size) = 0;
  // The control's decision, read once when the presentation opens: true only when both the
  // presentation and the page holding the control are of this machine. An untrusted presentation's
  // scripts run no programs, libraries or extension libraries, write no log files, read no local
  // files, learn neither the user's nor the computer's name and keep their stored values apart.
  virtual bool Trusted() const { return false; }
  // The machine the presentation comes from (control/address.h AddressOrigin), naming the branch of
  // an untrusted presentation's stored values.
  virtual std::string Origin() const { return "unknown"; }
};

// The most bytes of one linked file that an untrusted presentation may bring into memory (our own
// bound: far above any picture, text or script a page needs, far below what would starve the
// browser's process).
inline constexpr uint32_t kMaxUntrustedLinkedFileBytes = 64u << 20;

// The animation clock (engine/animation.h); touched only on the window thread. The counters are the
// tick service's milliseconds.
struct AnimationClockState {
  uintptr_t timer = 0;           // the armed one-shot timer, 0 when none
  uint64_t lastTickCounter = 0;  // when the last tick's timer fired
  uint64_t startCounter = 0;     // the clock's start
  uint32_t previousTickMs = 0;   // the previous tick, ms since the start
  bool running = false;          // started and not stopped (the timer resolution is held)
};

struct PresentationContext {
  uint32_t source = 0;
  char* fileName = nullptr;                     // full path (block), or the current folder
  base::ByteSource* file = nullptr;             // open while the presentation is open (kinds 1, 2, 5, 8)
  qdk::QdkObject* presentationChunk = nullptr;  // the APPL chunk, properties 15 and 30 left in the file
  void* presentationElementArray = nullptr;     // DataMem of ElementInstance
  uint32_t presentationElementSequence = 0;     // sequence number of the presentation's instance
  const uint8_t* pageDirectory = nullptr;       // APPL 16 inside the presentation chunk
  const uint8_t* soundList = nullptr;           // APPL 17 inside the presentation chunk
  char* currentPageName = nullptr;              // block
  uint32_t currentPageSequence = 0;             // sequence number of the current page's instance
  void* pageHistory = nullptr;                  // DataMem of NUL-terminated names, oldest first
  void* pageBackgroundLayers = nullptr;         // DataMem of ElementInstance (SIDE 16)
  void* pageForegroundLayers = nullptr;         // (SIDE 15)
  void* backgroundLayer = nullptr;              // (APPL 27)
  void* foregroundLayer = nullptr;              // (APPL 26)
  uint64_t dataOffset = 0;
  int32_t lastPageIndex = -1;
  int32_t currentPageIndex = 0;
  uint32_t forcedCursor = 0;  // 0 none, 1 no cursor, 2 arrow, 3 hand, 4 wait
  uintptr_t lastKey = 0;
  void* waitingScript = nullptr;
  void* scriptTables[2] = {nullptr, nullptr};
  ViewSurface* view = nullptr;
  void* tooltipWindow = nullptr;
  int32_t runningTransitions = 0;
  uint32_t tooltipCounter = 1;  // next tool identifier; skips 0
  uint32_t stepping = 0;
  AnimationClockState animationClock;
  uint8_t presentationKey[16] = {};
  HostFileProvider* hostFileProvider = nullptr;  // kind 8 only
  // Fixed when the presentation opens and changed by nothing else (the kind above changes while a
  // page is printed or sampled): every kind but 8, and a kind-8 presentation its control trusts.
  bool trusted = false;
  std::string origin;       // untrusted kind 8: AddressOrigin of its address, fixed when it opens
  uint32_t inputFlags = 0;  // bit 0: an element has captured the mouse
  int32_t pointerX = 0;     // the pointer in window coordinates (the last message's)
  int32_t pointerY = 0;
  int32_t previousPointerX = 0;  // the pointer at the previous mouse move
  int32_t previousPointerY = 0;
  void* scriptTokenBuffer = nullptr;
  base::OsLock* lock = nullptr;  // player build only
  void* window = nullptr;        // the presentation window, set by the window code
};

// Why a presentation could not be opened, for the front ends' error messages.
enum class OpenFailure : uint32_t {
  kNone = 0,
  kNotFound,         // no such file or folder
  kCannotRead,       // the file exists but cannot be opened or read (rights, a folder, a long name)
  kEmpty,            // the file (or the program's presentation resource) holds no bytes
  kNotPresentation,  // the data does not start with a presentation chunk
  kTruncated,        // the presentation chunk is longer than the bytes that follow it
  kDamaged,          // the presentation chunk or its directories do not fit together
  kNoResource,       // a program file without the presentation resource
  kOther,            // out of memory, a name that does not fit, an unknown kind
};

// Opens a presentation; null on any failure, with the cause in *why when given. fileName may be
// null (the current folder is kept).
PresentationContext* OpenPresentation(uint32_t source, const char* fileName, OpenFailure* why = nullptr);
// The same over bytes already open (a file of kinds 1, 2, 5 or 8): the context takes `file` and
// deletes it (also on failure). fileName is kept as the presentation's name.
PresentationContext* OpenPresentationFromSource(uint32_t source, base::ByteSource* file, const char* fileName,
                                                OpenFailure* why = nullptr);
// A presentation the control downloaded (kind 8), with its provider (SetHostFileProvider).
PresentationContext* OpenControlPresentation(const char* fileName, HostFileProvider* provider,
                                             OpenFailure* why = nullptr);
// Gives a kind-8 presentation the provider of its linked files and fixes its trust and origin from
// it; called once, right after opening, before any of its scripts can run. A null provider leaves
// it untrusted.
void SetHostFileProvider(PresentationContext* context, HostFileProvider* provider);
void ClosePresentation(PresentationContext* context);

// 1 when filled, 0 for a null argument. Kind 4 asks the host window.
int32_t GetPresentationInfo(PresentationContext* context, PresentationInfo* info);
// Without a buffer: the title's length + 1. With one: the title (cut to size - 1 characters) and 1.
// 0 for kinds 4 and 7 and when there is no title.
uint32_t GetPresentationTitle(PresentationContext* context, char* buffer, uint32_t size);

// 0 with the page's absolute file offset and chunk size; E_FAIL when not found or without a
// directory. Exact (case-sensitive) names. Kind 4: 0 without touching the outputs.
base::StatusCode FindPageEntry(PresentationContext* context, const char* pageName, uint64_t* fileOffset,
                               uint32_t* size);
// Index (0-based, directory order) of a page name, -1 when absent.
int32_t FindPageIndex(PresentationContext* context, const char* pageName);
// 0, 20264 (no such page) or 20263 (read error). The SIDE chunk with property 12 left in the file;
// *objectsOffset the absolute offset of property 12's length word (0 when the page has none).
base::StatusCode LoadPageChunk(PresentationContext* context, const char* pageName, uint64_t* objectsOffset,
                               void** chunk);
// Reads the object list at objectsOffset and creates an element instance for each object in the
// child array (a DataMem of ElementInstance held by the variable). 0 or 20263.
base::StatusCode LoadPageObjects(PresentationContext* context, uint64_t objectsOffset, void** childArray);
// One whole chunk at `offset`: 0 and a new block, or 20263.
base::StatusCode ReadChunkFromFile(base::ByteSource& file, uint64_t offset, uint32_t* size, void** chunk);
// Registers every entry of the embedded-file directory whose length word lies at data offset +
// directoryOffset. 0 or E_FAIL.
base::StatusCode LoadEmbeddedFiles(PresentationContext* context, uint64_t directoryOffset);

// 0 and a new block with the file; 20260 when it cannot be found or read, or when an untrusted
// presentation's file is larger than kMaxUntrustedLinkedFileBytes; E_FAIL without a name.
base::StatusCode LoadLinkedFile(PresentationContext* context, const char* name, void** block, uint32_t* size);
// The local path of a linked file that is opened rather than read whole (movies, sounds): a control
// presentation's file downloaded through its provider (which refuses names that leave the
// presentation's folder), any other presentation's name resolved with ResolvePath. 0 and the path
// in `path` (kMaxPathLength characters), or 20260.
base::StatusCode LinkedFilePath(PresentationContext* context, const char* name, char* path);
// The full path of a linked file's name in `result` (kMaxPathLength characters): names beginning
// with two backslashes or holding a colon unchanged, others against the presentation's folder.
// 1, or 0 when the name is null or the result does not fit.
int32_t ResolvePath(PresentationContext* context, const char* name, char* result);
// The full path of `name` against `folder`, as the system forms full path names: '/' becomes '\\',
// empty and "." components go, ".." steps back (never above the root), a trailing point of a folder
// component and trailing points and blanks of the last one go. A name starting with one separator
// starts at the folder's root. false when the result does not fit `size`.
bool CombinePath(const char* folder, const char* name, char* result, uint32_t size);

// The presentation lock: the control build's process-wide drawing lock (also without a presentation),
// else the presentation's own lock (nothing without a presentation). It may be taken again by the
// thread that holds it.
void LockPresentation(PresentationContext* context);
void UnlockPresentation(PresentationContext* context);

// Holds the presentation lock for a scope.
class PresentationLockScope {
 public:
  explicit PresentationLockScope(PresentationContext* context) : context_(context) { LockPresentation(context_); }
  ~PresentationLockScope() { UnlockPresentation(context_); }
  PresentationLockScope(const PresentationLockScope&) = delete;
  PresentationLockScope& operator=(const PresentationLockScope&) = delete;

 private:
  PresentationContext* context_;
};

}  // namespace engine
