// The Windows side of the element classes: icons of the authoring library (ferrow.dll, GetIconRes)
// added to an image list of the common controls, the library's open-file request (OpenFileRequest),
// and its string table as the document's strings (GetStringAlloc).
//
// Memory: the icons belong to the library (loaded from its resources); the image list keeps copies.
#pragma once
#include <cstdint>

#include "packager/element_classes.h"

namespace packager {

// The platform that the element classes use under Windows.
const ElementClassPlatform* WindowsElementClassPlatform();
// Installs it, and the authoring library's strings as the document's string lookup.
void InstallWindowsElementClasses();
// A string of the authoring library as a new OwnMemBlock text, or null.
char* AuthoringLibraryString(uint32_t number);

}  // namespace packager
