// The packager's document model, the serialiser (checked by reading its output back with the
// engine's presentation reader over memory) and the container-library services.
#include "packager/document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/md5.h"
#include "base/memblock.h"
#include "packager/container_services.h"
#include "packager/serializer.h"
#include "tests/support/owned_block.h"

using namespace base;
using namespace qdk;
using namespace packager;
using namespace tests;

namespace {

// Builds a chunk of the given tag as a block the caller owns. A null name leaves the name property
// out altogether, which the tests of generated names and of unnamed pages depend on; an empty
// string would store a property instead. The chunk goes in by address, because an insert may hand
// back a different block.
void* Named(uint32_t tag, const char* name) {
  void* chunk = nullptr;
  CreateQdkObject(tag, &chunk);
  if (name != nullptr) {
    void* text = MakeQdkText(name);
    // The cast picks the pointer form of QdkValue; a plain number such as 1u would be stored as a
    // dword. The text block is freed right after the insert, so the chunk has to hold its own
    // bytes by then.
    InsertTagParam(&chunk, kPropName, QdkValue(static_cast<const void*>(text)));
    OwnFreeMem(text);
  }
  return chunk;
}

// An entry without a name gives an empty string, since building a std::string from a null pointer
// is undefined.
std::string NameOf(const void* entry) {
  const char* name = GetObjectName(entry);
  return name != nullptr ? name : "";
}

// Holds one document for the length of a test and destroys it at the end of the scope. Pass it by
// reference if it ever leaves a test body: a copy would destroy the same document twice.
struct Doc {
  PresentationDocument* d = CreateDocument();
  ~Doc() { DestroyDocument(d); }
  // Frees the chunk whether or not the document took it, so calls can be written as
  // Add(Named(...)) and the chunk must not be used afterwards. This works because the document
  // stores a copy. The result is the kind of entry made, or 0 when the chunk was refused; -1 as
  // page or element means the end.
  int32_t Add(void* chunk, int32_t page = -1, int32_t element = -1) {
    void* entry = nullptr;
    int32_t kind = AddDocumentObject(d, chunk, page, element, 0, &entry);
    OwnFreeMem(chunk);
    return kind;
  }
};

TEST(DocumentTest, AddingKeepsOrderAndCopies) {
  Doc doc;
  void* appl = Named(kTagAPPL, "show");
  void* dir = OwnAllocMem(4);
  // A list block starts with a four-byte length word, so 0 here makes a valid but empty directory.
  // It is inserted just to see that adding the root drops it.
  StoreLe32(dir, 0);
  InsertTagParam(&appl, kApplPageDirectory, QdkValue(static_cast<const void*>(dir)));
  OwnFreeMem(dir);
  EXPECT_EQ(doc.Add(appl), kDocRoot);
  EXPECT_EQ(QueryTagParamExists(doc.d->root.chunk, kApplPageDirectory), nullptr);  // rebuilt later
  EXPECT_EQ(doc.Add(Named(kTagUNIV, "e")), 0);                                     // no page yet
  EXPECT_EQ(doc.Add(Named(kTagSIDE, "P1")), kDocPage);
  EXPECT_EQ(doc.Add(Named(kTagSIDE, "P2")), kDocPage);
  EXPECT_EQ(doc.Add(Named(kTagSIDE, "P0"), 0), kDocPage);
  // Three pages exist at this point, so the positions 0 to 3 are valid. Position 4 would leave a
  // gap and is refused with 0.
  EXPECT_EQ(doc.Add(Named(kTagSIDE, "bad"), 4), 0);
  EXPECT_EQ(doc.Add(Named(kTagSIDE, "P3"), 3), kDocPage);  // index equal to the count appends
  ASSERT_EQ(GetPageCount(doc.d), 4);
  void* entry = nullptr;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(GetDocumentObject(doc.d, kDocPage, i, 0, &entry), kSuccess);
    EXPECT_EQ(NameOf(entry), "P" + std::to_string(i));
  }
  EXPECT_EQ(FindPageByName(doc.d, "P2"), 2);
  // Page names are matched by exact case. The miss is -1 and not 0, because 0 is the index of a
  // real page.
  EXPECT_EQ(FindPageByName(doc.d, "p2"), -1);
  EXPECT_EQ(doc.Add(Named(kTagIMAG, "E1")), kDocElement);  // on the last page
  EXPECT_EQ(doc.Add(Named(kTagVECT, "E0"), 3, 0), kDocElement);
  EXPECT_EQ(GetPageElementCount(doc.d, 3), 2);
  ASSERT_EQ(GetDocumentObject(doc.d, kDocElement, 3, 0, &entry), kSuccess);
  EXPECT_EQ(static_cast<ElementEntry*>(entry)->elementClass, FallbackElementClass());  // VECT has no class
  // Page -1 stands for the last page, here page 3. E0 went in at position 0 in front of E1, so
  // position 1 now holds the IMAG element.
  ASSERT_EQ(GetDocumentObject(doc.d, kDocElement, -1, 1, &entry), kSuccess);
  EXPECT_EQ(static_cast<ElementEntry*>(entry)->elementClass->tag, kTagIMAG);
  EXPECT_EQ(GetDocumentObject(doc.d, kDocElement, 3, 2, &entry), kFail);
  EXPECT_EQ(GetDocumentObject(doc.d, 9, 0, 0, &entry), kFail);
  EXPECT_EQ(GetDocumentObject(nullptr, kDocRoot, 0, 0, &entry), kInvalidArg);
  // Removing hands out the chunk.
  QdkObject* removed = RemoveDocumentObject(doc.d, kDocPage, 0, 1);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(GetPageCount(doc.d), 3);
  OwnFreeMem(removed);
  // Removal takes the element before the page, the reverse of GetDocumentObject. Page 1 is gone by
  // now, so the page that held both elements has moved from index 3 to index 2, and one element
  // stays on it.
  removed = RemoveDocumentObject(doc.d, kDocElement, 0, 2);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(GetPageElementCount(doc.d, 2), 1);
  OwnFreeMem(removed);
}

TEST(DocumentTest, WalkVisitsElementsThenPageThenRoot) {
  Doc doc;
  doc.Add(Named(kTagAPPL, "root"));
  doc.Add(Named(kTagSIDE, "P0"));
  doc.Add(Named(kTagUNIV, "E0"));
  doc.Add(Named(kTagUNIV, "E1"));
  doc.Add(Named(kTagSIDE, "P1"));
  std::vector<std::string> visits;
  ForEachDocumentObject(
      doc.d,
      [](int32_t, void* entry, int32_t, int32_t, void* user) {
        // The callback captures nothing, so the list of visits travels through the user pointer.
        // Returning 1 lets the walk go on to the next entry.
        static_cast<std::vector<std::string>*>(user)->push_back(NameOf(entry));
        return 1;
      },
      &visits);
  EXPECT_EQ(visits, (std::vector<std::string>{"E0", "E1", "P0", "P1", "root"}));
  visits.clear();
  ForEachDocumentObject(
      doc.d,
      [](int32_t kind, void* entry, int32_t, int32_t, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(NameOf(entry));
        return kind == kDocElement ? 0 : 0;
      },
      &visits);
  // A 0 from the callback skips the remaining siblings but not the levels above. E0 returns 0, so
  // E1 is left out; P0 is still visited and returns 0, so P1 is left out; the root still comes
  // last.
  EXPECT_EQ(visits, (std::vector<std::string>{"E0", "P0", "root"}));
}

TEST(DocumentTest, UniqueNamesAndMovedProperties) {
  Doc doc;
  doc.Add(Named(kTagAPPL, nullptr));
  OwnedBlock page(Named(kTagSIDE, nullptr));
  ASSERT_EQ(MakeUniqueElementName(doc.d, page.Address()), kSuccess);
  // A stored text begins with a four-byte length word, so its characters start at offset 4.
  std::string first = reinterpret_cast<const char*>(QueryTagParamExists(page, kPropName) + 4);
  EXPECT_EQ(first.rfind("Seite #", 0), 0u);
  // The named page goes into the document before the next one is named, so that the second name
  // has something to differ from. Release gives up the block because Add frees it.
  doc.Add(page.Release());
  OwnedBlock next(Named(kTagSIDE, nullptr));
  ASSERT_EQ(MakeUniqueElementName(doc.d, next.Address()), kSuccess);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(QueryTagParamExists(next, kPropName) + 4)), first);
  // A foreground page needs string 20228, which only the authoring library has.
  void* fore = Named(kTagSIDE, nullptr);
  InsertTagParam(&fore, kSideFlags, QdkValue(1u));
  EXPECT_EQ(MakeUniqueElementName(doc.d, &fore), kFail);
  // The lookup returns a fresh OwnAllocMem block, or null for a number it does not know. The block
  // passes to whoever asked for the string.
  SetAuthoringStringLookup([](uint32_t number) -> char* {
    const char* text = number == 20228 ? "Vordergrund %u" : nullptr;
    if (text == nullptr) return nullptr;
    char* block = static_cast<char*>(OwnAllocMem(static_cast<uint32_t>(std::strlen(text) + 1)));
    std::strcpy(block, text);
    return block;
  });
  EXPECT_EQ(MakeUniqueElementName(doc.d, &fore), kSuccess);
  // The lookup is shared by the whole process, so it is taken out again before later tests run.
  SetAuthoringStringLookup(nullptr);
  OwnFreeMem(fore);

  OwnedBlock chunk(Named(kTagUNIV, "old"));
  InsertTagParam(chunk.Address(), kPropLeft, QdkValue(5u));
  OwnedBlock source(Named(kTagUNIV, "new"));
  InsertTagParam(source.Address(), kPropBackColor, QdkValue(7u));
  // The mask has one bit per property id, 32 ids to a word. Here it names kPropLeft alone as the
  // property to move out of the chunk.
  const uint32_t mask[4] = {1u << kPropLeft, 0, 0, 0};
  uint32_t added[4];
  OwnedBlock out(MoveTagParams(chunk.Address(), source, mask, added));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(QueryTagParamExists(chunk, kPropLeft), nullptr);
  EXPECT_EQ(QueryTagParamDefault(chunk, kPropBackColor, 0), 7u);
  EXPECT_EQ(QueryTagParamDefault(out, kPropLeft, 0), 5u);
  EXPECT_STREQ(reinterpret_cast<const char*>(QueryTagParamExists(out, kPropName) + 4), "old");
  // Just the back colour counts as added. The name was in the chunk already, so it was replaced
  // and its old value went to the output block; comparing the whole word shows that no other bit
  // is set.
  EXPECT_EQ(added[0], 1u << kPropBackColor);
}

// The serialised container read back the way the engine reads it.
struct Container {
  std::vector<uint8_t> bytes;
  explicit Container(QdkObject* chunk)
      : bytes(static_cast<uint8_t*>(chunk), static_cast<uint8_t*>(chunk) + OwnMemSize(chunk)) {
    // The constructor takes over the chunk: the bytes are copied first, then the block is freed.
    // It needs a real block, so the test that expects a null result calls Serialize directly.
    OwnFreeMem(chunk);
  }
};

QdkObject* Serialize(PresentationDocument* d, StatusCode* status = nullptr) {
  void* root = nullptr;
  GetDocumentObject(d, kDocRoot, 0, 0, &root);
  QdkObject* appl = static_cast<RootEntry*>(root)->chunk;
  // The serialiser gets a copy of the root chunk, which leaves the document's own root untouched
  // and usable for another run.
  return SerializeDocument(d, 2, CopyDataMem(appl, 0, OwnMemSize(appl)), 0, 0, nullptr, nullptr, status);
}

TEST(SerializerTest, DirectoryPointsAtEveryPageChunk) {
  Doc doc;
  doc.Add(Named(kTagAPPL, "show"));
  // The template page carries its elements inside its own chunk.
  void* templ = Named(kTagSIDE, "template");
  void* list = OwnAllocMem(4);
  StoreLe32(list, 0);
  void* inner = Named(kTagUNIV, "inner");
  // Position -1 appends the element behind the length word. The word must then be set by hand to
  // the number of bytes that follow it, not counting its own four.
  IDMIndirect(&list, -1, inner, OwnMemSize(inner));
  StoreLe32(list, static_cast<uint32_t>(OwnMemSize(inner)));
  OwnFreeMem(inner);
  InsertTagParam(&templ, kSideObjects, QdkValue(static_cast<const void*>(list)));
  OwnFreeMem(list);
  // The bytes are saved now because Add frees the chunk in the next step.
  std::vector<uint8_t> templateBytes(static_cast<uint8_t*>(templ), static_cast<uint8_t*>(templ) + OwnMemSize(templ));
  doc.Add(templ);
  for (int i = 0; i < 3; ++i) {
    doc.Add(Named(kTagSIDE, ("picture " + std::to_string(i)).c_str()));
    doc.Add(Named(kTagIMAG, "image"));
  }
  doc.Add(Named(kTagSIDE, nullptr));  // a page without a name
  // Starts at a value other than success, so the check below holds only if the serialiser writes
  // the status.
  StatusCode status = 1;
  Container c(Serialize(doc.d, &status));
  EXPECT_EQ(status, kSuccess);
  const uint8_t* appl = c.bytes.data();
  ASSERT_EQ(ValidateQdkObject(appl, c.bytes.size()), kSuccess);
  EXPECT_EQ(QdkSizeOf(appl), c.bytes.size());
  EXPECT_EQ(QueryTagParamDefault(appl, 24, 0), 2u);
  const uint8_t* pages = QueryTagParamExists(appl, kApplPages);
  const uint8_t* dir = QueryTagParamExists(appl, kApplPageDirectory);
  ASSERT_NE(pages, nullptr);
  ASSERT_NE(dir, nullptr);
  ASSERT_EQ(CountDescList(dir), 5);
  uint32_t total = 0;
  for (uint32_t i = 0; i < 5; ++i) {
    const uint8_t* entry = dir + QueryDescListOffset(dir, i);
    // Slot 0 of a directory entry is the offset of the page chunk from the start of the container,
    // slot 5 its size and slot 6 the number of its elements. The checks follow the offset and
    // compare with what lies there.
    uint32_t offset = LoadLe32(QueryDescParamExists(entry, 0, kDescPageEntry));
    uint32_t size = LoadLe32(QueryDescParamExists(entry, 5, kDescPageEntry));
    uint32_t count = LoadLe32(QueryDescParamExists(entry, 6, kDescPageEntry));
    EXPECT_EQ(QdkTagOf(appl + offset), kTagSIDE);
    EXPECT_EQ(QdkSizeOf(appl + offset), size);
    // The template page counts 0 although it has an element, because that one sits inside its
    // chunk and was not added to the document. The last page has none, and the three picture pages
    // have one each.
    EXPECT_EQ(count, i == 0 || i == 4 ? 0u : 1u);
    if (i == 0) {
      EXPECT_EQ(std::vector<uint8_t>(appl + offset, appl + offset + size), templateBytes);  // unchanged
    }
    if (i == 4) {
      EXPECT_EQ(QueryDescParamExists(entry, 1, kDescPageEntry), nullptr);
      EXPECT_EQ(LoadLe32(entry), 20u - 4u);  // the 20-byte base entry, length word included
    }
    total += size;
  }
  // The page sizes add up to the length word of the page list, so nothing lies between or behind
  // the chunks.
  EXPECT_EQ(total, LoadLe32(pages));
  EXPECT_EQ(QueryTagParamExists(appl, kApplEmbeddedFiles) != nullptr, true);
}

// The transform sees a copy of every chunk: it may change the copy in place, keep it (null) or
// hand back a replacement. The whole container is pinned by its MD5 digest, so a change to what the
// serialiser writes shows here.
QdkObject* RenameSecondElements(PresentationDocument*, QdkObject* chunk, int32_t kind, int32_t element, int32_t page,
                                void* user) {
  ++*static_cast<int*>(user);
  // Null keeps the root as it is, while the calls below change pages in place and replace some
  // elements. Note that the element index comes before the page index in the parameters.
  if (kind == kDocRoot) return nullptr;
  if (kind == kDocPage) {
    uint8_t* flags = QueryTagParamExists(chunk, kSideFlags);
    if (flags != nullptr) StoreLe32(flags, LoadLe32(flags) | 0x10);
    return chunk;
  }
  // Element index 1 does not exist on page 0, so with one, two and three elements per page two
  // chunks are swapped, on pages 1 and 2.
  return element == 1 ? static_cast<QdkObject*>(Named(kTagTEXT, ("swapped " + std::to_string(page)).c_str())) : chunk;
}

TEST(SerializerTest, TransformedChunksAndTheirDigest) {
  Doc doc;
  doc.Add(Named(kTagAPPL, "show"));
  for (int p = 0; p < 3; ++p) {
    void* page = Named(kTagSIDE, ("page " + std::to_string(p)).c_str());
    InsertTagParam(&page, kSideFlags, QdkValue(static_cast<uint32_t>(p)));
    doc.Add(page);
    // Page p gets p + 1 elements, with names of 1, 4 and 7 characters, so that the chunks differ
    // in length.
    for (int e = 0; e < p + 1; ++e) doc.Add(Named(kTagIMAG, std::string(static_cast<size_t>(e * 3 + 1), 'x').c_str()));
  }
  int calls = 0;
  void* root = nullptr;
  GetDocumentObject(doc.d, kDocRoot, 0, 0, &root);
  QdkObject* appl = static_cast<RootEntry*>(root)->chunk;
  StatusCode status = 1;
  Container c(
      SerializeDocument(doc.d, 2, CopyDataMem(appl, 0, OwnMemSize(appl)), 0, 0, RenameSecondElements, &calls, &status));
  EXPECT_EQ(status, kSuccess);
  // One root, three pages and 1 + 2 + 3 elements: the transform is called once per chunk.
  EXPECT_EQ(calls, 1 + 3 + 6);
  ASSERT_EQ(ValidateQdkObject(c.bytes.data(), c.bytes.size()), kSuccess);
  uint8_t digest[16];
  ComputeMd5(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), digest);
  std::string hex;
  for (uint8_t d : digest) hex += {"0123456789abcdef"[d >> 4], "0123456789abcdef"[d & 15]};
  // The expected text is the digest followed by the byte count. A deliberate change to the output
  // format needs a new value here.
  EXPECT_EQ(hex + " " + std::to_string(c.bytes.size()), "273d62df65ef095495f458c79367b3f8 365");
}

TEST(SerializerTest, DocumentsAskingForPageKeysAreRefused) {
  Doc doc;
  void* appl = Named(kTagAPPL, "locked");
  void* password = CreateEmptyDesc();
  InsertDescParam(&password, 2, QdkValue(0u), kDescPassword);
  InsertTagParam(&appl, 28, QdkValue(static_cast<const void*>(password)));
  OwnFreeMem(password);
  doc.Add(appl);
  doc.Add(Named(kTagSIDE, "P"));
  StatusCode status = 0;
  EXPECT_EQ(Serialize(doc.d, &status), nullptr);
  EXPECT_EQ(status, kNotImpl);
  uint8_t key[16] = {};
  void* block = OwnAllocMem(8);
  EXPECT_EQ(CryptDataMem(block, key, 0), kNotImpl);
  // Without a key there is nothing to encrypt, so the call succeeds; passing a key is what gets
  // refused.
  EXPECT_EQ(CryptDataMem(block, nullptr, 0), kSuccess);
  OwnFreeMem(block);
}

TEST(SerializerTest, NotApplComesBackUnchanged) {
  Doc doc;
  void* side = Named(kTagSIDE, "x");
  // The very same block comes back, so neither call consumes it and it is freed once at the end.
  EXPECT_EQ(SerializeDocument(doc.d, 2, side, 0, 0, nullptr, nullptr), side);
  EXPECT_EQ(SerializeDocument(nullptr, 2, side, 0, 0, nullptr, nullptr), side);
  OwnFreeMem(side);
}

TEST(ContainerServicesTest, FileTypesDigestsAndListOffsets) {
  EXPECT_EQ(GetQdkFileType("C:\\pics\\holiday.JPEG"), 0x001u);
  EXPECT_EQ(GetQdkFileType("song.mp3"), 0x102u);
  EXPECT_EQ(GetQdkFileType("notes.xyz"), 0u);
  uint8_t digest[16];
  char password[32] = "abc";
  ASSERT_EQ(GetMD5Digest(password, 3, digest), kSuccess);
  // The first and last bytes of the well-known MD5 digest of "abc".
  EXPECT_EQ(digest[0], 0x90);
  EXPECT_EQ(digest[15], 0x72);
  EXPECT_EQ(GetMD5Digest(nullptr, 3, digest), kInvalidArg);
  // The list's length word is 20: an entry of 4 + 4 bytes and one of 4 + 8. They start at 4 and 4
  // + 8 = 12. Index 2 would start at 24, the end of the list, and gives 0, which cannot be an
  // entry since the length word lies there.
  uint8_t list[4 + 8 + 12] = {20, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0};
  EXPECT_EQ(QueryDescListAt(list, 0), 4u);
  EXPECT_EQ(QueryDescListAt(list, 1), 12u);
  EXPECT_EQ(QueryDescListAt(list, 2), 0u);
}

}  // namespace
