// The class table: one row of traits per class, the file requests, the records and the operations
// that need no chunk content beyond the name (names, icons, the page calls, the class operations).
#include "packager/element_classes.h"

#include <cstddef>
#include <cstring>

#include "base/memblock.h"
#include "packager/element_class_traits.h"
#include "qdk/qdk.h"

namespace packager {

namespace {

using authorlib::FileRequestDescriptor;
using authorlib::FilterPair;

// --- Strings of the authoring library ---
constexpr uint32_t kNameUnknown = 20220;       // "unbekanntes Element"
constexpr uint32_t kNamePresentation = 20221;  // "Meine Präsentation"
constexpr uint32_t kNamePage = 20222;          // "Seite #%u"
constexpr uint32_t kNameUnnamed = 20223;       // "unbenannt"
constexpr uint32_t kMessageText = 20302;       // "Text des Elements <%hs>"
constexpr uint32_t kMessageTextFile = 20303;   // "Dateiname des Textes von <%hs>"
constexpr uint32_t kMessageMovie = 20307;
constexpr uint32_t kMessagePicture = 20308;
constexpr uint32_t kMessageClipart = 20315;
constexpr uint32_t kMessagePanorama = 20316;
constexpr uint32_t kMessageBlender = 20319;

// A file request: the descriptor followed by its filter pairs, as OpenFileRequest reads it.
template <size_t N>
struct Request {
  // Only the address of this descriptor goes into the class records, so the pairs must follow it
  // in memory and the last number of the descriptor must equal N.
  FileRequestDescriptor descriptor;
  FilterPair pairs[N];
};
// Checks that no padding comes between descriptor and pairs. A reader that steps past the
// descriptor to reach the pairs would otherwise start at the wrong address.
static_assert(offsetof(Request<2>, pairs) == sizeof(FileRequestDescriptor));

// Titles, default filter, the settings values of the last folder and filter, open, strip, pairs.
constexpr Request<8> kPictureRequest = {{20012, 7, 20624, 20652, 1, 1, 8},
                                        {{20155, 20154},    // bitmaps
                                         {20193, 20192},    // GIF
                                         {20151, 20150},    // JPEG
                                         {20153, 20152},    // PNG
                                         {20175, 20174},    // Targa
                                         {20191, 20190},    // TIFF
                                         {20179, 20178},    // all pictures
                                         {20167, 20166}}};  // all files
// The default filter counts from 1: 4 picks the fourth pair, all movies. Its second number, 20194,
// is also the extensions value in MoviTraits, and the other four requests pair up with their
// classes the same way. When pairs are added or reordered, the default filter, the pair count and
// N have to be adjusted together.
constexpr Request<5> kMovieRequest = {{20013, 4, 20625, 20653, 1, 1, 5},
                                      {{20157, 20156},    // MPEG
                                       {20169, 20168},    // Video for Windows
                                       {20171, 20170},    // QuickTime
                                       {20195, 20194},    // all movies
                                       {20167, 20166}}};  // all files
constexpr Request<2> kClipartRequest = {{20017, 1, 20632, 20660, 1, 1, 2}, {{20183, 20182}, {20167, 20166}}};
constexpr Request<7> kPanoramaRequest = {{20019, 6, 20634, 20662, 1, 1, 7},
                                         {{20155, 20154},    // bitmaps
                                          {20151, 20150},    // JPEG
                                          {20153, 20152},    // PNG
                                          {20175, 20174},    // Targa
                                          {20191, 20190},    // TIFF
                                          {20199, 20198},    // all panoramas
                                          {20167, 20166}}};  // all files
constexpr Request<2> kBlenderRequest = {{20025, 1, 20627, 20655, 1, 1, 2}, {{20211, 20210}, {20167, 20166}}};

// An element class without a file: its name, icons, type name and data.
constexpr ClassTraits PlainTraits(uint32_t tag, uint16_t icon, uint32_t typeName, DataKind data = DataKind::kNothing) {
  // Fields not set here keep the defaults of ClassTraits. The builders below start from this
  // result and overwrite what differs.
  ClassTraits t;
  t.tag = tag;
  t.defaultName = kNameUnnamed;
  t.iconCount = 2;
  t.icons[0] = icon;
  // The two icons of a class must have consecutive numbers, since only the first is passed in:
  // 1275 for BTTN gives 1275 and 1276.
  t.icons[1] = static_cast<uint16_t>(icon + 1);
  t.typeName = typeName;
  t.data = data;
  return t;
}

// The controls: fonts in their font sub-record, the caption or item texts per language.
constexpr ClassTraits ControlTraits(uint32_t tag, uint16_t icon, uint32_t typeName) {
  ClassTraits t = PlainTraits(tag, icon, typeName, DataKind::kText);
  // The zeros stand where TextTraits names a types property, a file name message and a media
  // category; controls have none of these.
  t.texts = {qdk::ids::kControlTexts, 0, kMessageText, 0, 0};
  t.fontProperty = qdk::ids::kControlFont;
  t.colourProperty = qdk::ids::kControlProp13;
  // Only list and combo boxes hand their item texts to the host under kLanguageLists. The other
  // controls leave the language rows at their defaults.
  if (tag == qdk::kTagLBOX || tag == qdk::kTagCMBO)
    t.language[0] = {qdk::ids::kControlTexts, qdk::kDescTexts, kLanguageLists};
  if (tag == qdk::kTagRADI) {
    // CreateElement writes this dword into each new RADI chunk, because the value is not 0.
    t.defaultId = qdk::ids::kRadiProp15;  // group 1
    t.defaultValue = 1;
  }
  return t;
}

constexpr ClassTraits ApplTraits() {
  ClassTraits t;
  t.tag = qdk::kTagAPPL;
  t.defaultName = kNamePresentation;
  // The reverse of what one might expect: bit 0 of the state selects slot 0 (1251), and a clear
  // bit selects slot 1 (1252).
  t.iconRule = IconRule::kFirstOnBit0;
  t.iconCount = 2;
  t.icons[0] = 1251;
  t.icons[1] = 1252;
  t.typeName = 20352;
  // With this kind both RequestElementFile and GetFileExtensions answer kNotImpl. CreateElement
  // still works for this class, since createsNothing is not set.
  t.request = RequestKind::kNotImpl;
  t.fromFile = FromFileKind::kNotImpl;
  t.data = DataKind::kNotImpl;
  return t;
}

constexpr ClassTraits SideTraits() {
  ClassTraits t;
  t.tag = qdk::kTagSIDE;
  t.defaultName = kNamePage;
  t.iconRule = IconRule::kPageKinds;
  t.iconCount = 6;
  // Two icons per page kind, in the order IconSlot computes: 1253 and 1254 for a plain page, 1255
  // and 1256 for foreground, 1257 and 1258 for background. Changing the order here means changing
  // the formula there.
  for (uint32_t i = 0; i < 6; ++i) t.icons[i] = static_cast<uint16_t>(1253 + i);  // page, foreground, background
  t.typeName = 20353;
  t.request = RequestKind::kNotImpl;
  t.fromFile = FromFileKind::kNotImpl;
  return t;
}

constexpr ClassTraits TextTraits() {
  ClassTraits t = PlainTraits(qdk::kTagTEXT, 1261, 20354, DataKind::kText);
  t.texts = {qdk::ids::kTextTexts, qdk::ids::kTextTypes, kMessageText, kMessageTextFile, kMediaTexts};
  t.language[0] = {qdk::ids::kTextTexts, qdk::kDescTexts, kLanguageContent};
  // Carries the same flag as the row above, so that the texts and their type codes are selected
  // together.
  t.language[1] = {qdk::ids::kTextTypes, qdk::kDescTextTypes, kLanguageContent};
  t.fontProperty = qdk::ids::kTextFont;
  t.colourProperty = qdk::ids::kTextColor;
  // Unlike the classes built by FileTraits, a file becomes one of the element's texts; there is no
  // file request, and the record of TEXT holds null for it.
  t.fromFile = FromFileKind::kTextSlot;
  return t;
}

// A class that keeps a file: the request, its patterns, where the file goes and a default dword.
constexpr ClassTraits FileTraits(uint32_t tag, uint16_t icon, uint32_t typeName, FileProperties file,
                                 uint32_t extensions, uint32_t defaultId = 0, uint32_t defaultValue = 0) {
  // A defaultValue of 0 means that no default is written, because CreateElement tests the value
  // and not the id. CLIP relies on this; a class that needs an explicit 0 cannot be described this
  // way.
  ClassTraits t = PlainTraits(tag, icon, typeName);
  t.file = file;
  t.request = RequestKind::kDescriptor;
  t.extensions = extensions;
  t.fromFile = FromFileKind::kFileProperty;
  t.data = DataKind::kFile;
  t.defaultId = defaultId;
  t.defaultValue = defaultValue;
  return t;
}

constexpr FileProperties kPictureFile = {qdk::ids::kImagPicture, qdk::ids::kImagMediaType, false, kMessagePicture,
                                         kMediaPictures};
constexpr FileProperties kMovieFile = {qdk::ids::kMoviProp11, qdk::ids::kMoviProp23, true, kMessageMovie, kMediaMovies};
constexpr FileProperties kPanoramaFile = {qdk::ids::kPanoProp17, qdk::ids::kPanoProp16, false, kMessagePanorama,
                                          kMediaPanoramas};
constexpr FileProperties kClipartFile = {qdk::ids::kClipProp13, qdk::ids::kClipProp12, false, kMessageClipart,
                                         kMediaCliparts};

// Movies keep the file's name (relative to the presentation), and start by themselves (22 = 1).
constexpr ClassTraits MoviTraits() {
  ClassTraits t = FileTraits(qdk::kTagMOVI, 1267, 20362, kMovieFile, 20194, qdk::ids::kMoviProp22, 1);
  // Replaces the kFileProperty that FileTraits has just set, so this line must stay after that
  // call.
  t.fromFile = FromFileKind::kRelativeName;
  return t;
}

constexpr ClassTraits ScroTraits() {
  ClassTraits t = PlainTraits(qdk::kTagSCRO, 1269, 20363, DataKind::kText);
  t.texts = {qdk::ids::kScroTexts, qdk::ids::kScroTextTypes, kMessageText, 0, 0};
  t.fontProperty = qdk::ids::kScroFont;
  t.colourProperty = qdk::ids::kScroProp11;
  t.defaultId = qdk::ids::kScroProp14;  // auto start and loop
  t.defaultValue = 3;
  return t;
}

// The container library has no schema for the Blender element: its chunk is built by hand and its
// file has no known place, so it is neither stored nor searched.
constexpr ClassTraits BlndTraits() {
  ClassTraits t = PlainTraits(base::MakeTag("BLND"), 1293, 20365);
  t.file.message = kMessageBlender;
  t.request = RequestKind::kDescriptor;
  t.extensions = 20210;
  // Only creation from a file is refused. RequestElementFile still shows the class's request, and
  // CreateElement still makes a chunk.
  t.fromFile = FromFileKind::kNotImpl;
  t.defaultId = 11;
  t.defaultValue = kLinkedFile;
  // Sends CreateElement to HandMadeChunk, which uses defaultId and defaultValue directly, so both
  // must be set for a class without a schema.
  t.hasSchema = false;
  return t;
}

// The tag is not set, because this row serves whatever tag has no row of its own. createsNothing
// makes CreateElement return before it would use the tag.
constexpr ClassTraits FallbackTraits() {
  ClassTraits t;
  t.defaultName = kNameUnknown;
  // IconSlot then returns 0 for every state, which is needed because only one icon is registered.
  t.iconRule = IconRule::kSingle;
  t.iconCount = 1;
  t.icons[0] = 1250;
  t.typeName = 20350;
  t.request = RequestKind::kNotImpl;
  t.fromFile = FromFileKind::kNotImpl;
  t.data = DataKind::kNotImpl;
  t.createsNothing = true;
  return t;
}

// Rows in the order of ElementClassIndex.
constexpr ClassTraits kTraits[kElementClassCount] = {
    ApplTraits(),
    SideTraits(),
    PlainTraits(qdk::kTagUNIV, 1259, 20355, DataKind::kNotImpl),
    ControlTraits(qdk::kTagBTTN, 1275, 20357),
    ControlTraits(qdk::kTagCHCK, 1279, 20358),
    ControlTraits(qdk::kTagRADI, 1277, 20359),
    ControlTraits(qdk::kTagLBOX, 1283, 20361),
    ControlTraits(qdk::kTagEFLD, 1285, 20360),  // no name of its own: the combo box's, whose face it is
    ControlTraits(qdk::kTagCMBO, 1281, 20360),
    TextTraits(),
    FileTraits(qdk::kTagIMAG, 1263, 20356, kPictureFile, 20178, qdk::ids::kImagFlags, 0x401),
    MoviTraits(),
    ScroTraits(),
    FileTraits(qdk::kTagPANO, 1271, 20364, kPanoramaFile, 20198, qdk::ids::kPanoProp11, 20),
    BlndTraits(),
    FileTraits(qdk::kTagCLIP, 1265, 20351, kClipartFile, 20182),
    PlainTraits(qdk::kTagDSEA, 1287, 0, DataKind::kNotImpl),
    FallbackTraits(),
};

// The icon indexes of each class (RegisterClassIcons), -1 until registered.
struct IconIndexes {
  // One -1 per slot must be listed. If kMaxClassIcons grew, the slots without an initializer would
  // become 0, which looks like a registered index.
  int32_t slots[kMaxClassIcons] = {-1, -1, -1, -1, -1, -1};
};
// Kept apart from the records because those are const while RegisterClassIcons has to write here;
// each record holds a pointer to its row. The indexes are shared by the whole process, so
// registering with a second image list replaces those of the first.
IconIndexes g_iconIndexes[kElementClassCount];

// --- Host and platform ---

int32_t PackagerHook(uint32_t, void*, void*, void*) { return 0; }
// Holds a function at all times: SetElementHostHook turns null into PackagerHook, and so HostHook
// calls it without a test.
HostHookFunction g_hook = PackagerHook;

// The -1 makes RegisterClassIcons fail at its first icon, so the icon indexes stay at -1 under the
// portable platform.
int32_t NoIcon(void*, uint32_t) { return -1; }
base::StatusCode NoRequest(void*, const FileRequestDescriptor*, const char*, char*) { return base::kFail; }
constexpr ElementClassPlatform kPortablePlatform = {NoIcon, NoRequest};
const ElementClassPlatform* g_platform = &kPortablePlatform;

// --- Object operations that read no more than the name ---

base::StatusCode GetElementName(const void* entry, char* buffer, uint32_t) {
  // The buffer must hold kElementTextSize bytes. The last parameter is ignored, so a caller cannot
  // use it to announce a smaller one.
  if (buffer == nullptr) return base::kInvalidArg;
  // Emptied before the entry is looked at, so the caller finds an empty string after any later
  // failure.
  buffer[0] = 0;
  const ClassTraits* traits = TraitsOfEntry(entry);
  if (traits == nullptr) return base::kInvalidArg;
  ChunkText name;
  if (PropertyText(ChunkOfEntry(entry), qdk::kPropName, &name)) {
    // The name is taken by its length and cut to leave room for the zero: a name of 300 bytes
    // gives 259 bytes and the terminator.
    uint32_t n = name.length < kElementTextSize - 1 ? name.length : static_cast<uint32_t>(kElementTextSize - 1);
    std::memcpy(buffer, name.bytes, n);
    buffer[n] = 0;
    return base::kSuccess;
  }
  // Reached when the chunk yields no name property. The string is a block of its own and has to be
  // freed after copying.
  char* fallback = GetAuthoringString(traits->defaultName);
  if (fallback == nullptr) return base::kFail;
  size_t n = std::strlen(fallback);
  if (n > kElementTextSize - 1) n = kElementTextSize - 1;
  std::memcpy(buffer, fallback, n);
  buffer[n] = 0;
  base::OwnFreeMem(fallback);
  return base::kSuccess;
}

// Which of the class's icons a state shows.
uint32_t IconSlot(const ClassTraits& traits, const void* entry, uint32_t state) {
  // The result indexes both the icon numbers in the traits and the registered indexes, so it must
  // stay below the iconCount of the class.
  switch (traits.iconRule) {
    case IconRule::kSingle: return 0;
    case IconRule::kStateBit1: return (state & 2) != 0 ? 1 : 0;
    case IconRule::kFirstOnBit0: return (state & 1) != 0 ? 0 : 1;
    case IconRule::kPageKinds: {
      // A missing flags property or an unreadable chunk counts as 0, which shows the plain page.
      uint32_t pageFlags = qdk::QueryTagParamDefault(SoundChunk(ChunkOfEntry(entry)), qdk::kSideFlags, 0);
      // Bit 0 is tested first, so a page with both bits set shows the foreground pair.
      uint32_t pair = (pageFlags & 1) != 0 ? 1 : (pageFlags & 2) != 0 ? 2 : 0;
      // With page flags 2 and state 2, pair is 2 and the slot is 2 * 2 + 1 = 5, which is icon
      // 1258.
      return pair * 2 + ((state & 2) != 0 ? 1 : 0);
    }
  }
  // Reached only by a value outside the cases above; the first slot exists in every row of the
  // table.
  return 0;
}

base::StatusCode GetElementIcon(const void* entry, uint32_t state, int32_t* image) {
  const ElementClassRecord* record = ClassRecordOfEntry(entry);
  if (image == nullptr || record == nullptr) return base::kInvalidArg;
  *image = record->iconIndexes[IconSlot(*record->traits, entry, state)];
  // Success does not mean that an icon exists: before RegisterClassIcons has run, the index handed
  // out is -1.
  return base::kSuccess;
}

// Elements other than pages have nothing to do here, but the slots are filled so that a call
// through the table needs no test for null.
base::StatusCode NothingOnPage(PageEntry*, PresentationDocument*, uint32_t) { return base::kSuccess; }
base::StatusCode NothingOnRemove(PageEntry*, PresentationDocument*) { return base::kSuccess; }

bool IsLayerPage(const PageEntry* page) {
  // Tests the same two bits that IconSlot uses for foreground and background, so a page counts as
  // a layer exactly when it shows one of those icons.
  return (qdk::QueryTagParamDefault(SoundChunk(page->chunk), qdk::kSideFlags, 0) & 3) != 0;
}

// --- Class operations ---

const ElementClassRecord* RecordOfSelf(ClassSelf self) {
  // Only null is caught. Any other value must come from SelfOf or point at a record's first field,
  // and classOperations must stay first in ElementClassRecord for the cast below to hold.
  if (self == nullptr) return nullptr;
  // `self` is the address of the record's first field.
  return reinterpret_cast<const ElementClassRecord*>(self);
}

base::StatusCode RegisterClassIcons(ClassSelf self, void* imageList) {
  const ElementClassRecord* record = RecordOfSelf(self);
  if (record == nullptr) return base::kInvalidArg;
  for (uint32_t i = 0; i < record->traits->iconCount; ++i) {
    int32_t index = g_platform->addIcon(imageList, record->traits->icons[i]);
    // Stops at the first failure without undoing anything: icons added before stay in the image
    // list and their indexes stay stored.
    if (index < 0) return base::kFail;
    record->iconIndexes[i] = index;
  }
  return base::kSuccess;
}

base::StatusCode RequestElementFile(ClassSelf self, void* owner, const char* defaultName, char* path) {
  const ElementClassRecord* record = RecordOfSelf(self);
  if (record == nullptr || path == nullptr) return base::kInvalidArg;
  // Tested before the path is emptied, so with kNotImpl the caller's buffer is left as it was.
  if (record->traits->request == RequestKind::kNotImpl) return base::kNotImpl;
  path[0] = 0;
  // An empty path with success tells the caller that the class has no file to choose. This differs
  // from a cancelled request, which returns a failure.
  if (record->traits->request == RequestKind::kEmptyPath || record->fileRequest == nullptr) return base::kSuccess;
  return g_platform->openFileRequest(owner, record->fileRequest, defaultName, path);
}

base::StatusCode GetFileExtensions(ClassSelf self, char** list) {
  const ElementClassRecord* record = RecordOfSelf(self);
  if (record == nullptr || list == nullptr) return base::kInvalidArg;
  *list = nullptr;
  if (record->traits->request == RequestKind::kNotImpl) return base::kNotImpl;
  // A class may allow requests and still have no patterns. ExtensionList then receives null and
  // decides what list to make.
  char* patterns = record->traits->extensions != 0 ? GetAuthoringString(record->traits->extensions) : nullptr;
  // Separates a string that could not be loaded from a class that names none; only the first is an
  // error.
  if (record->traits->extensions != 0 && patterns == nullptr) return base::kFail;
  *list = ExtensionList(patterns);
  base::OwnFreeMem(patterns);
  return *list != nullptr ? base::kSuccess : base::kErrorOutOfMemory;
}

// A chunk of a tag without a schema, holding one dword property: built by the format's rules.
void* HandMadeChunk(uint32_t tag, uint32_t id, uint32_t value) {
  void* chunk = base::OwnAllocMem(qdk::kQdkHeaderSize + 4);
  if (chunk == nullptr) return nullptr;
  auto* p = static_cast<uint8_t*>(chunk);
  base::StoreLe32(p, tag);
  base::StoreLe32(p + 4, qdk::kQdkHeaderSize + 4);
  // The third header word is a bit mask of the properties present, so id must be below 32. For
  // BLND, id 11 gives 0x800, and the value 0x1000 follows at offset 12.
  base::StoreLe32(p + 8, 1u << id);
  base::StoreLe32(p + 12, value);
  return chunk;
}

base::StatusCode CreateElement(ClassSelf self, void** chunk) {
  const ElementClassRecord* record = RecordOfSelf(self);
  if (record == nullptr || chunk == nullptr) return base::kInvalidArg;
  *chunk = nullptr;
  const ClassTraits& traits = *record->traits;
  // Must come before the schema test and CreateQdkObject, because the fallback row has no tag to
  // create a chunk from.
  if (traits.createsNothing) return base::kNotImpl;
  if (!traits.hasSchema) {
    *chunk = HandMadeChunk(traits.tag, traits.defaultId, traits.defaultValue);
    return *chunk != nullptr ? base::kSuccess : base::kErrorOutOfMemory;
  }
  void* made = nullptr;
  if (qdk::CreateQdkObject(traits.tag, &made) != base::kSuccess) return base::kErrorOutOfMemory;
  // The chunk is passed by address because inserting may move it, so only the value of made after
  // the call may be used. IMAG gets 0x401 in its flags here; CLIP, with the value 0, skips the
  // step.
  if (traits.defaultValue != 0 && qdk::InsertTagParam(&made, traits.defaultId, traits.defaultValue) != base::kSuccess) {
    base::OwnFreeMem(made);
    return base::kErrorOutOfMemory;
  }
  *chunk = made;
  return base::kSuccess;
}

base::StatusCode CreateElementFromFile(ClassSelf self, uint32_t, const char* fileName, void** chunk) {
  const ElementClassRecord* record = RecordOfSelf(self);
  if (record == nullptr || chunk == nullptr) return base::kInvalidArg;
  *chunk = nullptr;
  if (record->traits->fromFile == FromFileKind::kNotImpl) return base::kNotImpl;
  // The new element through the class's own CreateElement slot.
  base::StatusCode made = (*self)->createElement(self, chunk);
  // Without a file name the plain new element is the result, with its defaults in place.
  if (made != base::kSuccess || fileName == nullptr || fileName[0] == 0) return made;
  // Takes the chunk by address, since filling in properties may replace the block. After a failure
  // the block is freed and the caller's pointer cleared, so the caller has nothing to free.
  base::StatusCode filled = FillFromFile(*record->traits, fileName, chunk);
  if (filled != base::kSuccess) {
    base::OwnFreeMem(*chunk);
    *chunk = nullptr;
  }
  return filled;
}

// Differs from kElementOperations only in the two page calls. The order must match the slots of
// ObjectOperations, as several entries could not be told apart by their position alone.
constexpr ObjectOperations kPageOperations = {
    {},
    GetElementName,
    GetElementIcon,
    SideOnPageInserted,
    SideOnPageRemoved,
    SearchElement,
    ProcessLanguageTexts,
    EnumElementFonts,
    GetElementData,
    EnumElementMedia,
    SetElementMedia,
    GetTextFormat,
};
constexpr ObjectOperations kElementOperations = {
    {},
    GetElementName,
    GetElementIcon,
    NothingOnPage,
    NothingOnRemove,
    SearchElement,
    ProcessLanguageTexts,
    EnumElementFonts,
    GetElementData,
    EnumElementMedia,
    SetElementMedia,
    GetTextFormat,
};
// One table serves all records: the functions find their class through self and take the
// differences from its traits. CreateElementFromFile comes before CreateElement, as in the struct.
constexpr ClassOperations kClassOperations = {
    {}, RegisterClassIcons, RequestElementFile, GetFileExtensions, CreateElementFromFile, CreateElement,
};

}  // namespace

// The rows must stand in the order of ElementClassIndex. The macro uses the index for the traits
// and the icon row but not for the position, so a misplaced row would compile and give the wrong
// class to anyone indexing this table.
const ElementClassRecord kElementClassRecords[kElementClassCount] = {
#define SANDREL_CLASS(index, operations, request) \
  { &kClassOperations, &operations, &kTraits[index], g_iconIndexes[index].slots, request }
    SANDREL_CLASS(kClassAPPL, kElementOperations, nullptr),
    SANDREL_CLASS(kClassSIDE, kPageOperations, nullptr),
    SANDREL_CLASS(kClassUNIV, kElementOperations, nullptr),
    SANDREL_CLASS(kClassBTTN, kElementOperations, nullptr),
    SANDREL_CLASS(kClassCHCK, kElementOperations, nullptr),
    SANDREL_CLASS(kClassRADI, kElementOperations, nullptr),
    SANDREL_CLASS(kClassLBOX, kElementOperations, nullptr),
    SANDREL_CLASS(kClassEFLD, kElementOperations, nullptr),
    SANDREL_CLASS(kClassCMBO, kElementOperations, nullptr),
    SANDREL_CLASS(kClassTEXT, kElementOperations, nullptr),
    SANDREL_CLASS(kClassIMAG, kElementOperations, &kPictureRequest.descriptor),
    SANDREL_CLASS(kClassMOVI, kElementOperations, &kMovieRequest.descriptor),
    SANDREL_CLASS(kClassSCRO, kElementOperations, nullptr),
    SANDREL_CLASS(kClassPANO, kElementOperations, &kPanoramaRequest.descriptor),
    SANDREL_CLASS(kClassBLND, kElementOperations, &kBlenderRequest.descriptor),
    SANDREL_CLASS(kClassCLIP, kElementOperations, &kClipartRequest.descriptor),
    SANDREL_CLASS(kClassDSEA, kElementOperations, nullptr),
    SANDREL_CLASS(kClassFallback, kElementOperations, nullptr),
#undef SANDREL_CLASS
};

base::StatusCode SideOnPageInserted(PageEntry* page, PresentationDocument* document, uint32_t flags) {
  if (page == nullptr) return base::kInvalidArg;
  // Both conditions are needed: flags 8 on a page with side flags 1 reaches the host, while the
  // same call for a plain page does nothing and still succeeds. The hook's result is ignored.
  if ((flags & kPageInsertNotify) != 0 && IsLayerPage(page)) {
    HostHook(kHostLayerPageInserted, page, document, reinterpret_cast<void*>(static_cast<uintptr_t>(flags)));
  }
  return base::kSuccess;
}

base::StatusCode SideOnPageRemoved(PageEntry* page, PresentationDocument* document) {
  if (page == nullptr) return base::kInvalidArg;
  // No notify flag is asked for here, so the host hears of every removed layer page, even one
  // whose insertion was not announced. The chunk must still be readable at this point, since the
  // test reads its flags.
  if (IsLayerPage(page)) HostHook(kHostLayerPageRemoved, page, document, nullptr);
  return base::kSuccess;
}

const ElementClassRecord* ClassRecordOf(const ElementClass* elementClass) {
  if (elementClass == nullptr) return nullptr;
  // Compares addresses and does not read through the pointer first, so a class whose operations
  // point elsewhere gives null instead of being taken for a record.
  for (const ElementClassRecord& record : kElementClassRecords) {
    if (&record == elementClass->operations) return &record;
  }
  return nullptr;
}

const ElementClassRecord* ClassRecordOfEntry(const void* entry) {
  if (entry == nullptr) return nullptr;
  // The entry must begin with the fields of ElementEntry; this is what lets pages, elements and
  // the root share the same functions.
  return ClassRecordOf(static_cast<const ElementEntry*>(entry)->elementClass);
}

const ClassTraits* TraitsOfEntry(const void* entry) {
  const ElementClassRecord* record = ClassRecordOfEntry(entry);
  return record != nullptr ? record->traits : nullptr;
}

const void* ChunkOfEntry(const void* entry) {
  // Returned as stored, without a check of its bytes. Code that reads properties passes it through
  // SoundChunk first, as IconSlot does.
  return entry != nullptr ? static_cast<const ElementEntry*>(entry)->chunk : nullptr;
}

void SetElementHostHook(HostHookFunction hook) { g_hook = hook != nullptr ? hook : PackagerHook; }
int32_t HostHook(uint32_t event, void* entry, void* argument, void* data) {
  return g_hook(event, entry, argument, data);
}
void SetElementClassPlatform(const ElementClassPlatform* platform) {
  // Only the address is kept, so the platform must live as long as it is installed. Install it
  // before RegisterClassIcons, which otherwise fails with the portable one.
  g_platform = platform != nullptr ? platform : &kPortablePlatform;
}

}  // namespace packager
