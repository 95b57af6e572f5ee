// The page history of a presentation and the following of element links: the current page's name,
// the names shown before it (oldest first), and a click's link that names a page (shown at once) or
// holds script statements (run through the script host).
//
// Memory: the page history is a DataMem of zero-ended names in the context; SetCurrentPageName hands
// back the context's own name block.
#pragma once
#include <cstdint>

#include "base/status.h"

namespace engine {

struct PresentationContext;

char* SetCurrentPageName(PresentationContext* context, const char* name);
base::StatusCode PopPageHistory(PresentationContext* context);
int32_t PageHistoryLength(PresentationContext* context);
int32_t FollowElementLink(PresentationContext* context, const void* chunk);

}  // namespace engine
