// The two container element types: APPL, the presentation element (one per open presentation), which
// holds the current page, builds the presentation's background and foreground layers and carries the
// presentation-wide settings (exit flags, default font, language, start page); and SIDE, the page
// element, which holds the page's objects and adds the page's own background and foreground pages.
// Also the player's tag tables (APPL, SIDE and the base type UNIV).
//
// Layer pages are read whole from the presentation file (objects included) and built as the current
// page is (CreateElementInstance: sequence number, onConstruct); a page that already sits in a layer is not added again
// (compared by its directory index), and pages whose layer lists name each other are followed at most kMaxLayerDepth
// levels deep.
//
// Memory: the APPL instance's type state is a DataMem with the current page's instance, a SIDE
// instance's a DataMem with its children; both are freed by the framework with the instance, after
// their Destruct slot has destroyed the instances inside.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "engine/element.h"

namespace engine {

struct PresentationContext;

// APPL properties.
using qdk::ids::kApplAuthor;
using qdk::ids::kApplBackgroundPages;
using qdk::ids::kApplCreationDate;
using qdk::ids::kApplDefaultFont;
using qdk::ids::kApplForegroundPages;
using qdk::ids::kApplLanguage;
using qdk::ids::kApplLanguages;
using qdk::ids::kApplStartPage;
using qdk::ids::kApplVersion;
// SIDE properties.
using qdk::ids::kSideBackgroundPages;
using qdk::ids::kSideForegroundPages;
// Page flags (SIDE 14, directory entry 4).
inline constexpr uint32_t kPageFlagForeground = 1;
inline constexpr uint32_t kPageFlagBackground = 2;
// Nesting of layer pages that name further layer pages.
inline constexpr int32_t kMaxLayerDepth = 4;
// Message of a language name the list does not hold.
inline constexpr int32_t kMsgBadLanguage = 21304;

const ElementType& ApplElementType();
const ElementType& SideElementType();
const WindowInterface& ApplWindowInterface();
const ChildInterface& SideChildInterface();
// The player's tables: APPL, SIDE and UNIV.
const ElementTables& PlayerElementTables();

// Adds every page named in a list (zero-ended names, ended by an empty name; `list` is the QdkData
// value) to the layer array; pages already in a layer are skipped. The number added.
int32_t AddLayerPages(PresentationContext* context, void** array, const uint8_t* list);
int32_t RemoveLayerPages(PresentationContext* context, void** array, const uint8_t* list);
// One page by name: read whole and appended to the array. The instance or null.
ElementInstance* AddLayerPage(PresentationContext* context, void** array, const char* name);
// Hides and destroys every page of a layer array.
void ClearLayerPages(PresentationContext* context, void** array);
// The start page's name chosen from the presentation chunk (property 14, else the first directory
// entry that is no layer page); empty when there is none.
bool ChooseStartPage(PresentationContext* context, const void* applChunk, char* name, uint32_t size, int32_t* index);
// For a player after AttachPresentation: tells the user about a start page that cannot be shown.
// A start page named by the presentation but missing from it shows 20264 with its name (the show
// goes on with the first page); a presentation without a page to show gives 20264 (shown unless the
// named page was already reported), a start page that cannot be read 20263. 0 when a page is shown.
base::StatusCode ReportStartPage(PresentationContext* context);

}  // namespace engine
