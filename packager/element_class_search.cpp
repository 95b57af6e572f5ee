// SearchElement: the texts of an element searched for a pattern with the authoring library's
// substring search, one hit for each text that holds it (at its first occurrence).
//
// Searched always: tooltips and the element's content texts (a text element's texts, captions and
// list items, the presentation's author and comment, a page's search titles and keywords). With
// kSearchNames the name, with kSearchScripts the event scripts, with kSearchFileNames the names of
// linked files (pictures, movies, cliparts, panoramas, text files, the presentation's sounds).
#include <cstring>

#include "authorlib/text_search.h"
#include "base/memblock.h"
#include "packager/container_services.h"
#include "packager/element_class_traits.h"
#include "qdk/qdk.h"

namespace packager {

namespace {

constexpr uint32_t kMessageName = 20301;         // "Name des Elements <%hs>"
constexpr uint32_t kMessageTooltip = 20304;      // "Hinweistext des Elements <%hs>"
constexpr uint32_t kMessageScript = 20306;       // "Skript des Elements <%hs>"
constexpr uint32_t kMessageSounds = 20309;       // "Klänge der Präsentation <%hs>"
constexpr uint32_t kMessageAuthor = 20310;       // "Autor der Präsentation <%hs>"
constexpr uint32_t kMessageComment = 20311;      // "Kommentar der Präsentation <%hs>"
constexpr uint32_t kMessageSearchTitle = 20312;  // "Suchtitel der Seite <%hs>"
constexpr uint32_t kMessageKeywords = 20313;     // "Suchbegriffe der Seite <%hs>"
constexpr uint32_t kSoundFileName = 5;           // descriptor 0x106: the sound's file name
constexpr uint32_t kEventSlots = 18;             // descriptor 0x105: event scripts 0-17

struct Search {
  const void* chunk;
  void** hits;
  SearchHit hit;  // the template with the chunk and the type name set
  const char* pattern;
  size_t patternLength;
  uint32_t flags;
  base::StatusCode status = base::kSuccess;
};

// Appends a hit when the text holds the pattern; false when the hit cannot be stored.
bool Match(Search& s, const ChunkText& text, uint32_t message, uint32_t property, uint32_t slot, uint32_t flag) {
  int64_t position = authorlib::FindString(text.bytes, text.length, s.pattern, s.patternLength, s.flags);
  if (position < 0) return true;
  SearchHit hit = s.hit;
  hit.message = message;
  hit.propertyId = property;
  hit.slot = slot;
  hit.flag = flag;
  hit.position = static_cast<int32_t>(position);
  hit.textOffset = text.offset;
  if (base::IDMIndirect(s.hits, -1, &hit, sizeof hit) != base::kSuccess) {
    s.status = base::kErrorOutOfMemory;
    return false;
  }
  return true;
}

bool MatchProperty(Search& s, uint32_t property, uint32_t message, uint32_t flag) {
  ChunkText text;
  return !PropertyText(s.chunk, property, &text) || Match(s, text, message, property, 0, flag);
}

// Every text of a descriptor property, per slot; `wanted` chooses the slots (null: all).
template <class Wanted>
bool MatchSlots(Search& s, uint32_t property, uint32_t descType, uint32_t slots, uint32_t message, uint32_t flag,
                Wanted&& wanted) {
  const uint8_t* desc = TypedProperty(s.chunk, property, qdk::kQdkTypeDesc, descType);
  for (uint32_t slot = 0; desc != nullptr && slot < slots; ++slot) {
    ChunkText text;
    if (wanted(slot) && DescriptorText(s.chunk, desc, descType, slot, &text) &&
        !Match(s, text, message, property, slot, flag)) {
      return false;
    }
  }
  return true;
}

bool AllSlots(uint32_t) { return true; }

bool MatchCommon(Search& s) {
  return ((s.flags & kSearchNames) == 0 || MatchProperty(s, qdk::kPropName, kMessageName, kSearchNames)) &&
         ((s.flags & kSearchScripts) == 0 ||
          MatchSlots(s, qdk::kPropScripts, qdk::kDescEvents, kEventSlots, kMessageScript, kSearchScripts, AllSlots)) &&
         MatchSlots(s, qdk::kPropTooltips, qdk::kDescTexts, qdk::ids::kLanguageSlotCount, kMessageTooltip, 0, AllSlots);
}

bool MatchSounds(Search& s) {
  if ((s.flags & kSearchFileNames) == 0) return true;
  const uint8_t* list = TypedProperty(s.chunk, qdk::ids::kApplSoundList, qdk::kQdkTypeDescList, qdk::kDescSound);
  for (uint32_t index = 0; list != nullptr; ++index) {
    uint32_t at = QueryDescListAt(list, index);
    if (at == 0) break;
    ChunkText text;
    if (DescriptorText(s.chunk, list + at, qdk::kDescSound, kSoundFileName, &text) &&
        !Match(s, text, kMessageSounds, qdk::ids::kApplSoundList, index, kSearchFileNames)) {
      return false;
    }
  }
  return true;
}

bool MatchPresentation(Search& s) {
  return MatchSounds(s) && MatchProperty(s, qdk::ids::kApplAuthor, kMessageAuthor, 0) &&
         MatchProperty(s, qdk::ids::kApplProp21, kMessageComment, 0);
}

bool MatchPage(Search& s) {
  return MatchSlots(s, qdk::ids::kSideSearchTitle, qdk::kDescTexts, qdk::ids::kLanguageSlotCount, kMessageSearchTitle,
                    0, AllSlots) &&
         MatchSlots(s, qdk::ids::kSideKeywords, qdk::kDescTexts, qdk::ids::kLanguageSlotCount, kMessageKeywords, 0,
                    AllSlots);
}

bool MatchTexts(Search& s, const ClassTraits& traits) {
  const TextProperties& t = traits.texts;
  if (t.texts == 0) return true;
  auto isName = [&](uint32_t slot) { return TextSlotType(traits, s.chunk, slot) == kLinkedFile; };
  if (!MatchSlots(s, t.texts, qdk::kDescTexts, qdk::ids::kLanguageSlotCount, t.message, 0,
                  [&](uint32_t slot) { return !isName(slot); })) {
    return false;
  }
  return t.fileMessage == 0 || (s.flags & kSearchFileNames) == 0 ||
         MatchSlots(s, t.texts, qdk::kDescTexts, qdk::ids::kLanguageSlotCount, t.fileMessage, kSearchFileNames, isName);
}

bool MatchFile(Search& s, const ClassTraits& traits) {
  if (traits.file.data == 0 || (s.flags & kSearchFileNames) == 0 || !FileIsLinked(traits, s.chunk)) return true;
  return MatchProperty(s, traits.file.data, traits.file.message, kSearchFileNames);
}

}  // namespace

base::StatusCode SearchElement(const void* entry, PresentationDocument*, void** hitList, const SearchHit* hitTemplate,
                               const char* pattern, uint32_t flags) {
  const ClassTraits* traits = TraitsOfEntry(entry);
  if (traits == nullptr || hitList == nullptr || hitTemplate == nullptr || pattern == nullptr) {
    return base::kInvalidArg;
  }
  Search s{SoundChunk(ChunkOfEntry(entry)), hitList, *hitTemplate, pattern, std::strlen(pattern), flags};
  s.hit.chunk = ChunkOfEntry(entry);
  if (traits->typeName != 0) s.hit.typeName = traits->typeName;
  if (s.chunk == nullptr || s.patternLength == 0) return base::kSuccess;  // nothing to search, or nothing sought
  if (*hitList == nullptr) {
    *hitList = base::OwnAllocMem(0);
    if (*hitList == nullptr) return base::kErrorOutOfMemory;
  }
  bool done = MatchCommon(s) && (traits->tag != qdk::kTagAPPL || MatchPresentation(s)) &&
              (traits->tag != qdk::kTagSIDE || MatchPage(s)) && MatchTexts(s, *traits) && MatchFile(s, *traits);
  (void)done;  // a hit that could not be stored left its status
  return s.status;
}

}  // namespace packager
