// Property ids of the qdk records: one constant per property of every tag and descriptor type, named
// after what the property holds as the system's readers and writers use it. A property that nothing
// in the system reads or writes by meaning is named by its owner and number (kVectProp11); its type
// is still given by the schema. The schemas themselves (which ids a record may hold, and their value
// types) are the tables in schemas.cpp.
//
// The ids live in qdk::ids, apart from the rest of qdk, so that `using namespace qdk;` does not bring
// them in beside the element code's own names for some of them. The shared element ids and the ids
// of the file layout are in qdk itself as well (see qdk.h).
//
// Units: a "fraction" is a 16.16 fixed-point fraction of the page width (x, widths) or height (y,
// heights); a "text" is QdkData holding zero-terminated bytes; a "name list" is QdkData holding
// zero-terminated names back to back.
#pragma once
#include <cstdint>

namespace qdk::ids {

// --- Shared by the element tags (UNIV, TEXT, IMAG, ...); some tags leave some of them out ---
inline constexpr uint32_t kPropLeft = 0;        // x of the element, fraction
inline constexpr uint32_t kPropTop = 1;         // y of the element, fraction
inline constexpr uint32_t kPropOutline = 2;     // descriptor 0x101: ellipse or polygon instead of the box
inline constexpr uint32_t kPropScripts = 3;     // descriptor 0x105: a script per event
inline constexpr uint32_t kPropBorder = 4;      // descriptor 0x100
inline constexpr uint32_t kPropBackColor = 5;   // background colour 0xTTRRGGBB
inline constexpr uint32_t kPropName = 6;        // text: the element's name (APPL: title, SIDE: page name)
inline constexpr uint32_t kPropLink = 7;        // text: page name or statements run on a click
inline constexpr uint32_t kPropTooltips = 8;    // descriptor 0x102: tooltip per language slot
inline constexpr uint32_t kPropWidth = 9;       // fraction
inline constexpr uint32_t kPropHeight = 10;     // fraction
inline constexpr uint32_t kPropKeyframes = 32;  // list of descriptors 0x109, in time order
inline constexpr uint32_t kProp33 = 33;         // flag

// --- APPL: the presentation (3, 4, 5 and 6 as the shared ids) ---
inline constexpr uint32_t kApplProp0 = 0;
inline constexpr uint32_t kApplProp1 = 1;
inline constexpr uint32_t kApplTitle = kPropName;
inline constexpr uint32_t kApplPageWidth = kPropWidth;    // in pixels
inline constexpr uint32_t kApplPageHeight = kPropHeight;  // in pixels
inline constexpr uint32_t kApplStyle = 11;                // style flags
inline constexpr uint32_t kApplAuthor = 12;               // text
inline constexpr uint32_t kApplCreationDate = 13;         // text
inline constexpr uint32_t kApplStartPage = 14;            // text: name of the first page shown
inline constexpr uint32_t kApplPages = 15;                // chunk list of the SIDE chunks
inline constexpr uint32_t kApplPageDirectory = 16;        // list of descriptors 0x104, one per page
inline constexpr uint32_t kApplSoundList = 17;            // list of descriptors 0x106
inline constexpr uint32_t kApplProp18 = 18;               // descriptor list of an unknown type
inline constexpr uint32_t kApplLanguages = 19;            // name list: the language slots' names
inline constexpr uint32_t kApplWindowColour = 20;         // colour of the window behind the pages
inline constexpr uint32_t kApplProp21 = 21;
inline constexpr uint32_t kApplVersion = 22;
inline constexpr uint32_t kApplProp23 = 23;
inline constexpr uint32_t kApplFormatLevel = 24;      // written by the serialiser
inline constexpr uint32_t kApplDefaultFont = 25;      // descriptor 0x103
inline constexpr uint32_t kApplForegroundPages = 26;  // name list: layer pages over every page
inline constexpr uint32_t kApplBackgroundPages = 27;  // name list: layer pages under every page
inline constexpr uint32_t kApplPassword = 28;         // descriptor 0x108
inline constexpr uint32_t kApplLanguage = 29;         // text: name of the language shown
inline constexpr uint32_t kApplEmbeddedFiles = 30;    // list of descriptors 0x103 (file entries)

// --- SIDE: a page (3 and 6 as the shared ids) ---
inline constexpr uint32_t kSideProp7 = 7;
inline constexpr uint32_t kSideProp8 = 8;  // descriptor 0x102
inline constexpr uint32_t kSideProp11 = 11;
inline constexpr uint32_t kSideObjects = 12;  // chunk list of the element chunks
inline constexpr uint32_t kSideProp13 = 13;
inline constexpr uint32_t kSideFlags = 14;            // 1 foreground, 2 background layer page
inline constexpr uint32_t kSideForegroundPages = 15;  // name list: layer pages over this page
inline constexpr uint32_t kSideBackgroundPages = 16;  // name list: layer pages under this page
inline constexpr uint32_t kSideSearchTitle = 21;      // descriptor 0x102
inline constexpr uint32_t kSideKeywords = 22;         // descriptor 0x102
inline constexpr uint32_t kSideProp23 = 23;           // descriptor of an unknown type

// --- TEXT ---
inline constexpr uint32_t kTextColor = 11;
inline constexpr uint32_t kTextFont = 12;         // descriptor 0x103
inline constexpr uint32_t kTextAlignment = 13;    // alignment and option flags
inline constexpr uint32_t kTextLineSpacing = 14;  // fraction (y)
inline constexpr uint32_t kTextLeftSpace = 15;    // margins: fractions
inline constexpr uint32_t kTextTopSpace = 16;
inline constexpr uint32_t kTextShadowColor = 17;
inline constexpr uint32_t kTextShadowX = 18;  // shadow offset: fractions
inline constexpr uint32_t kTextShadowY = 19;
inline constexpr uint32_t kTextRightSpace = 20;
inline constexpr uint32_t kTextBottomSpace = 21;
inline constexpr uint32_t kTextTexts = 22;    // descriptor 0x102: the text per language slot
inline constexpr uint32_t kTextTypes = 23;    // descriptor 0x107: the texts' types
inline constexpr uint32_t kTextOriginX = 24;  // scroll origin: fractions
inline constexpr uint32_t kTextOriginY = 25;

// --- IMAG ---
inline constexpr uint32_t kImagFlags = 11;    // drawing mode (clip, scale, tile, zoom), smoothing
inline constexpr uint32_t kImagOriginX = 12;  // picture origin in page pixels
inline constexpr uint32_t kImagOriginY = 13;
inline constexpr uint32_t kImagMediaType = 14;  // 0 sniffed, 1 JPEG, 2 BMP, 0x1000 linked file
inline constexpr uint32_t kImagPicture = 22;    // the picture's bytes, or a linked file's name

// --- VECT ---
inline constexpr uint32_t kVectProp11 = 11;
inline constexpr uint32_t kVectProp12 = 12;
inline constexpr uint32_t kVectProp13 = 13;
inline constexpr uint32_t kVectProp22 = 22;

// --- MOVI ---
inline constexpr uint32_t kMoviProp11 = 11;
inline constexpr uint32_t kMoviProp22 = 22;
inline constexpr uint32_t kMoviProp23 = 23;

// --- LINE ---
inline constexpr uint32_t kLineProp22 = 22;

// --- WOBJ ---
inline constexpr uint32_t kWobjProp11 = 11;
inline constexpr uint32_t kWobjProp12 = 12;
inline constexpr uint32_t kWobjProp13 = 13;
inline constexpr uint32_t kWobjProp14 = 14;
inline constexpr uint32_t kWobjProp15 = 15;
inline constexpr uint32_t kWobjTexts = 16;  // descriptor 0x102
inline constexpr uint32_t kWobjProp17 = 17;
inline constexpr uint32_t kWobjFont = 18;  // descriptor 0x103
inline constexpr uint32_t kWobjProp22 = 22;

// --- CLIP ---
inline constexpr uint32_t kClipProp11 = 11;
inline constexpr uint32_t kClipProp12 = 12;
inline constexpr uint32_t kClipProp13 = 13;

// --- SCRO ---
inline constexpr uint32_t kScroProp11 = 11;
inline constexpr uint32_t kScroFont = 12;  // descriptor 0x103
inline constexpr uint32_t kScroProp13 = 13;
inline constexpr uint32_t kScroProp14 = 14;
inline constexpr uint32_t kScroProp15 = 15;
inline constexpr uint32_t kScroProp16 = 16;
inline constexpr uint32_t kScroProp17 = 17;
inline constexpr uint32_t kScroProp18 = 18;
inline constexpr uint32_t kScroTexts = 19;      // descriptor 0x102
inline constexpr uint32_t kScroTextTypes = 20;  // descriptor 0x107

// --- PANO ---
inline constexpr uint32_t kPanoProp11 = 11;
inline constexpr uint32_t kPanoProp12 = 12;
inline constexpr uint32_t kPanoProp13 = 13;
inline constexpr uint32_t kPanoProp14 = 14;
inline constexpr uint32_t kPanoProp15 = 15;  // descriptor of an unknown type
inline constexpr uint32_t kPanoProp16 = 16;
inline constexpr uint32_t kPanoProp17 = 17;
inline constexpr uint32_t kPanoProp18 = 18;

// --- DSEA ---
inline constexpr uint32_t kDseaProp11 = 11;

// --- FLSH ---
inline constexpr uint32_t kFlshProp11 = 11;
inline constexpr uint32_t kFlshProp12 = 12;
inline constexpr uint32_t kFlshProp13 = 13;

// --- Shared by the control tags (BTTN, CHCK, RADI, CMBO, LBOX, EFLD) ---
inline constexpr uint32_t kControlProp11 = 11;
inline constexpr uint32_t kControlTexts = 12;  // descriptor 0x102
inline constexpr uint32_t kControlProp13 = 13;
inline constexpr uint32_t kControlFont = 14;  // descriptor 0x103
// RADI, CMBO and LBOX add:
inline constexpr uint32_t kRadiProp15 = 15;
inline constexpr uint32_t kCmboProp15 = 15;
inline constexpr uint32_t kCmboProp16 = 16;
inline constexpr uint32_t kCmboProp17 = 17;
inline constexpr uint32_t kLboxProp15 = 15;
inline constexpr uint32_t kLboxProp16 = 16;

// --- Descriptor 0x100: border ---
inline constexpr uint32_t kBorderType = 0;  // 0x100-0x900
inline constexpr uint32_t kBorderInnerColor = 1;
inline constexpr uint32_t kBorderOuterColor = 2;
inline constexpr uint32_t kBorderWidth = 3;  // fraction (x)

// --- Descriptor 0x101: outline (an ellipse by 0-3, or a polygon by 4) ---
inline constexpr uint32_t kOutlineCentreX = 0;  // fractions
inline constexpr uint32_t kOutlineCentreY = 1;
inline constexpr uint32_t kOutlineRadiusA = 2;
inline constexpr uint32_t kOutlineRadiusB = 3;
inline constexpr uint32_t kOutlinePoints = 4;  // data: x, y fraction pairs

// --- Descriptors 0x102 (texts) and 0x107 (text types): ids 0-30, one per language slot ---
inline constexpr uint32_t kLanguageSlotCount = 31;

// --- Descriptor 0x103: font, and entry of the embedded-file directory ---
inline constexpr uint32_t kFontSize = 0;  // in points
inline constexpr uint32_t kFontName = 1;  // text: face name; file entry: the file's name
inline constexpr uint32_t kFontProp2 = 2;
inline constexpr uint32_t kFontProp3 = 3;
inline constexpr uint32_t kFontProp4 = 4;
inline constexpr uint32_t kFontProp5 = 5;
inline constexpr uint32_t kFontProp6 = 6;
inline constexpr uint32_t kFontFileBytes = 7;  // file entry: the file's bytes
inline constexpr uint32_t kFontProp8 = 8;

// --- Descriptor 0x104: entry of the page directory (the serialiser copies 1-4 from the page) ---
inline constexpr uint32_t kPageEntryOffset = 0;       // the page chunk's offset from the APPL chunk
inline constexpr uint32_t kPageEntryName = 1;         // SIDE kPropName
inline constexpr uint32_t kPageEntryKeywords = 2;     // SIDE kSideKeywords
inline constexpr uint32_t kPageEntrySearchTitle = 3;  // SIDE kSideSearchTitle
inline constexpr uint32_t kPageEntryFlags = 4;        // SIDE kSideFlags
inline constexpr uint32_t kPageEntrySize = 5;         // the page chunk's size
inline constexpr uint32_t kPageEntryElementCount = 6;
inline constexpr uint32_t kPageEntryProp7 = 7;

// --- Descriptor 0x105: scripts; id = event number (GetEventName), one more id than named events ---
inline constexpr uint32_t kEventSlotCount = 18;

// --- Descriptor 0x106: sound ---
inline constexpr uint32_t kSoundProp0 = 0;
inline constexpr uint32_t kSoundProp1 = 1;
inline constexpr uint32_t kSoundProp2 = 2;
inline constexpr uint32_t kSoundProp3 = 3;
inline constexpr uint32_t kSoundProp4 = 4;
inline constexpr uint32_t kSoundProp5 = 5;

// --- Descriptor 0x108: password ---
inline constexpr uint32_t kPasswordProp0 = 0;
inline constexpr uint32_t kPasswordProp1 = 1;
inline constexpr uint32_t kPasswordKeyed = 2;  // flag: the keyed form

// --- Descriptor 0x109: keyframe ---
inline constexpr uint32_t kKeyTime = 0;    // milliseconds after the element appears
inline constexpr uint32_t kKeyValues = 1;  // data: a chunk of the element's tag with the values
inline constexpr uint32_t kKeyProp2 = 2;
inline constexpr uint32_t kKeyProp3 = 3;
inline constexpr uint32_t kKeyFlags = 4;  // placement flags
inline constexpr uint32_t kKeyProp5 = 5;

}  // namespace qdk::ids
