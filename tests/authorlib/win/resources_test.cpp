// The resource content of ferrow.dll through its calls: the string table (every numbered run exactly,
// the quoted texts as written), the QdkData string forms, icons, cursors, bitmaps (the RLE8 pictures
// against ImageMagick's decoding), accelerator tables and menus as specified, the RCDATA tables, image
// lists, property pages, all 50 dialogs, the version resource and the language of every resource.
#include <windows.h>

#include <gtest/gtest.h>

#include <commctrl.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "authorlib/win/ferrow.h"
#include "base/byte_order.h"
#include "host_support.h"
#include "tests/support/owned_block.h"

using namespace authorlib;
using namespace ferrowtest;

namespace {

// Takes the module already loaded in the process, so the direct resource calls in these tests read
// the same file that the library's functions use.
HMODULE Library() { return GetModuleHandleA("ferrow.dll"); }

// The numbers present in the string table, as runs.
const std::pair<int, int> kStringRuns[] = {
    {12101, 12111}, {12130, 12135}, {12201, 12216}, {12301, 12304}, {12307, 12316}, {12321, 12326}, {12401, 12405},
    {12502, 12515}, {12601, 12611}, {12701, 12711}, {12713, 12713}, {12801, 12802}, {12804, 12807}, {12970, 12976},
    {14100, 14100}, {14200, 14200}, {14300, 14300}, {14400, 14400}, {14600, 14600}, {14700, 14700}, {14800, 14800},
    {14900, 14900}, {15200, 15200}, {15300, 15300}, {15400, 15400}, {15600, 15600}, {15700, 15700}, {15800, 15800},
    {16100, 16100}, {16200, 16200}, {16300, 16300}, {16400, 16400}, {16500, 16500}, {16600, 16600}, {16700, 16700},
    {16800, 16800}, {16900, 16900}, {17700, 17700}, {17800, 17800}, {17900, 17900}, {20000, 20003}, {20007, 20008},
    {20010, 20014}, {20016, 20025}, {20028, 20028}, {20030, 20058}, {20062, 20074}, {20084, 20094}, {20097, 20101},
    {20110, 20117}, {20120, 20132}, {20140, 20142}, {20150, 20215}, {20220, 20231}, {20240, 20243}, {20246, 20246},
    {20250, 20263}, {20267, 20270}, {20300, 20304}, {20306, 20320}, {20350, 20366}, {20400, 20409}, {20420, 20432},
    {20480, 20482}, {20500, 20504}, {20507, 20523}, {20600, 20636}, {20650, 20664},
};

// Texts that the library's own code, the packager and the authoring program rely on, as quoted.
const std::pair<int, const char*> kQuoted[] = {
    {12101, "erstellt eine neue Präsentation"},
    {14100, "bearbeitet den Umriss der markierten Objekte"},
    {20000, "BRIMWALD - Hinweis .."},
    {20001, "BRIMWALD - Bestätigung der Aktion .."},
    {20002, "BRIMWALD - Fehler .. "},
    {20017, "Lade Clipart"},
    {20031, "Die Datei <sandrel.exe> konnte nicht geöffnet werden."},
    {20062, "neuer Klang"},
    {20068, "256 kByte"},
    {20074, "8 Mbyte"},
    {20097, "Der eingegebene Wert muß zwischen %d und %d liegen."},
    {20100, "Rückgängig: %s \t Strg+Z"},
    {20101, "Wiederholen: %s \t Strg+Y"},
    {20110, "Mausposition (%u, %u)"},
    {20150, "*.jpg;*.jpe;*.jpeg"},
    {20151, "JPEG Bilder (*.jpg *.jpe *.jpeg)"},
    {20158, "*.qdk"},
    {20159, "qDK Präsentationen (*.qdk)"},
    {20166, "*.*"},
    {20167, "Alle Dateien (*.*)"},
    {20178, "*.jpg;*.jpe;*.jpeg;*.png;*.ping;*.bmp;*.dib;*.tga;*.vda;*.vst;*.icb;*.tif;*.tiff;*.gif"},
    {20179, "Alle Bilddateien"},
    {20182, "*.wmf;*.emf"},
    {20189, "Alle Textdateien"},
    {20188, "*.txt;*.rtf"},
    {20195, "Alle Filme"},
    {20199, "Alle Panorama Bilder"},
    {20220, "unbekanntes Element"},
    {20221, "Meine Präsentation"},
    {20222, "Seite #%u"},
    {20223, "unbenannt"},
    {20224, "Kopie von %hs (%i)"},
    {20225, "unbekanntes Ereignis"},
    {20226, "keine Seiten verfügbar"},
    {20227, "Startseite"},
    {20228, "Vordergrundseite #%u"},
    {20229, "Hintergrundseite #%u"},
    {20230, "Fensterbreite"},
    {20231, "Fenstergröße"},
    {20240, "Software\\KRN\\Brimwald.pro\\Version 2.0"},
    {20241, "Beispiele"},
    {20242, "Vorlagen"},
    {20243, "Standard"},
    {20261, "Die Datei ist schreibgeschützt. Soll sie trotzdem überschrieben werden?"},
    {20267, "Filmelement"},
    {20268, "Laufschrift"},
    {20269, "Panorama"},
    {20270, "Schaltfläche"},
    {20300, "Es wurden keine Einträge mit dem Inhalt <%hs> gefunden."},
    {20350, "Unbekanntes Element"},
    {20356, "Bildelement"},
    {20366, "Vorlagenelement"},
    {20400, "Mitteleuropäisch"},
    {20409, "Western"},
    {20480, "linker Einzug: %u"},
    {20481, "Einzug erste Zeile: %u"},
    {20482, "rechter Einzug: %u"},
    {20500, "Einstellungen Präsentation"},
};

// Position i is string 20420 + i. "Texte" stands twice on purpose of the numbering: 20425 and
// 20426 both carry it, so dropping one would shift every later category.
const char* const kMediaCategories[] = {"Bilder",    "Cliparts", "Flash",   "Panorama", "Filme",       "Texte", "Texte",
                                        "Dokumente", "PDF",      "Blender", "Klänge",   "MediaPlayer", "URLs"};
// Position i is string 20600 + i, so the order is part of the check: "LoadPath" at position 22 is
// string 20622.
const char* const kValueNames[] = {
    "NoToolbar",     "NoDragTool",  "NoStatusbar", "NoStartlogo",       "NoTagTool",        "NoTextTool", "NoTemplate",
    "NoStartmenu",   "NoLetter",    "UseGrid",     "FancyInsLayAlways", "FancyInsLayNever", "ChildInfo",  "NewSizing",
    "NewLoading",    "NewTitle",    "EmbedText",   "EmbedImag",         "EmbedClip",        "EmbedPano",  "EmbedMovi",
    "EmbedFlsh",     "LoadPath",    "SavePath",    "ImagePath",         "MoviePath",        "FlashPath",  "BlenderPath",
    "IExplorerPath", "AcrobatPath", "AudioPath",   "TextPath",          "ClipartPath",      "DocuPath",   "PanoPath",
    "ImportPath",    "MPlayerPath"};
// Position i is string 20650 + i, in the same order of kinds as the names from "LoadPath" on in
// the list above.
const char* const kTypeNames[] = {"LoadType",    "SaveType",      "ImageType",   "MovieType",  "FlashType",
                                  "BlenderType", "IExplorerType", "AcrobatType", "AudioType",  "TextType",
                                  "ClipartType", "DocuType",      "PanoType",    "ImportType", "MPlayerType"};

// Converts in two passes, the first only to measure. The length is passed explicitly, so the input
// needs no closing zero and the result contains none.
std::string Utf8(const wchar_t* text, int length) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

// The string as the system loads it (UTF-8 here), and whether it is present.
bool LoadWide(int number, std::string* text) {
  // With a buffer size of 0, LoadStringW stores a pointer to the text inside the resource instead
  // of copying it. That text has no closing zero, so the returned length is the only sign of where
  // it ends.
  const wchar_t* resource = nullptr;
  int length = LoadStringW(Library(), number, reinterpret_cast<wchar_t*>(&resource), 0);
  // An absent number and an empty entry both give length 0, so both count as not present.
  if (length <= 0) return false;
  *text = Utf8(resource, length);
  return true;
}

// The Windows-1252 text as UTF-8 (the ANSI calls of the library return the system's code page).
std::string AnsiToUtf8(const char* text) {
  // A length of -1 makes the call include the closing zero in its count. The last line therefore
  // passes size - 1, or the result would end in a zero character and compare unequal to the
  // expected text.
  int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring wide(size, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
  return Utf8(wide.c_str(), size - 1);
}

// Checks presence in both directions: numbers in the runs must load, and numbers in the gaps must
// not. A string added to the library therefore needs its number added to kStringRuns and to the
// total below.
TEST(FerrowStrings, EveryRunLoadsExactly) {
  std::set<int> present;
  for (const auto& [first, last] : kStringRuns) {
    for (int n = first; n <= last; ++n) present.insert(n);
  }
  // The set swallows duplicates, so this total catches runs that overlap or were mistyped before
  // the long loop reports each number.
  EXPECT_EQ(present.size(), 476u);
  // String numbers are 16-bit, so this covers the whole possible range.
  for (int n = 0; n < 65536; ++n) {
    std::string text;
    bool loaded = LoadWide(n, &text);
    EXPECT_EQ(loaded, present.count(n) == 1) << "string " << n;
  }
  // The help of command n is string n + 10000, of dialog n likewise.
  std::string text;
  EXPECT_TRUE(LoadWide(2101 + 10000, &text));
  EXPECT_TRUE(LoadWide(4100 + 10000, &text));
}

// Reads each text twice: as UTF-16 straight from the resource and through GetString in the
// system's code page. Both are brought to UTF-8 so they can be compared with the literals above.
TEST(FerrowStrings, QuotedTextsAsWritten) {
  for (const auto& [number, expected] : kQuoted) {
    std::string text;
    ASSERT_TRUE(LoadWide(number, &text)) << number;
    EXPECT_EQ(text, expected) << number;
    char ansi[1024];
    ASSERT_EQ(GetString(ansi, number, sizeof(ansi)), S_OK);
    EXPECT_EQ(AnsiToUtf8(ansi), expected) << number << " through GetString";
  }
  for (int i = 0; i < 13; ++i) {
    std::string text;
    ASSERT_TRUE(LoadWide(20420 + i, &text));
    EXPECT_EQ(text, kMediaCategories[i]);
  }
  for (int i = 0; i < 37; ++i) {
    std::string text;
    ASSERT_TRUE(LoadWide(20600 + i, &text));
    EXPECT_EQ(text, kValueNames[i]);
  }
  for (int i = 0; i < 15; ++i) {
    std::string text;
    ASSERT_TRUE(LoadWide(20650 + i, &text));
    EXPECT_EQ(text, kTypeNames[i]);
    // A kind's folder value and filter value lie 28 numbers apart.
    std::string folder;
    // For i = 0 this loads 20622, "LoadPath", to go with 20650, "LoadType".
    LoadWide(20650 + i - 28, &folder);
    // Cutting four characters removes "Path" from one name and "Type" from the other, so "Load"
    // must equal "Load". A pair out of step in either list fails here.
    EXPECT_EQ(folder.substr(0, folder.size() - 4), text.substr(0, text.size() - 4));
  }
}

// Covers the edges of the string calls: no buffer, a short buffer, a missing number, and the
// counted form, which is a 32-bit little-endian byte count followed by the text and its zero.
TEST(FerrowStrings, Forms) {
  EXPECT_EQ(GetString(nullptr, 20000, 10), E_INVALIDARG);
  char small[6];
  EXPECT_EQ(GetString(small, 20000, sizeof(small)), S_OK);
  // Six bytes hold five characters and the zero.
  EXPECT_STREQ(small, "BRIMW");  // cut to the buffer
  char missing[8] = "x";
  EXPECT_EQ(GetString(missing, 19999, sizeof(missing)), S_OK);  // a missing number: an empty text
  EXPECT_STREQ(missing, "");

  uint8_t qdk[256];
  GetQdkString(20223, qdk);
  // The count includes the zero: nine characters and one more make 10. The text itself starts at
  // byte 4.
  EXPECT_EQ(base::LoadLe32(qdk), 10u);  // "unbenannt" and its zero
  EXPECT_STREQ(reinterpret_cast<char*>(qdk + 4), "unbenannt");
  GetQdkString(19999, qdk);
  // A missing string is still a valid counted text, holding nothing but its zero.
  EXPECT_EQ(base::LoadLe32(qdk), 1u);
  GetQdkString(20223, nullptr);  // does nothing

  tests::OwnedBlock text(GetStringAlloc(20240));
  ASSERT_NE(text.Get(), nullptr);
  // The block has a fixed size of 256 bytes, whatever the length of the text.
  EXPECT_EQ(base::OwnMemSize(text), 256);
  EXPECT_STREQ(text.As<char>(), "Software\\KRN\\Brimwald.pro\\Version 2.0");
  tests::OwnedBlock qdkText(GetQdkStringAlloc(20178));
  ASSERT_NE(qdkText.Get(), nullptr);
  EXPECT_EQ(base::OwnMemSize(qdkText), 256);
  EXPECT_EQ(base::LoadLe32(qdkText.As<uint8_t>()), 87u);  // 86 characters and the zero
  EXPECT_EQ(std::string(qdkText.As<char>() + 4),
            "*.jpg;*.jpe;*.jpeg;*.png;*.ping;*.bmp;*.dib;*.tga;*.vda;*.vst;*.icb;*.tif;*.tiff;*.gif");
}

// The resources of one type and their languages.
struct Census {
  std::map<std::string, int> count;
  std::set<WORD> languages;
};

// The innermost of three nested enumerations. CountType walks the names of a type, CountName the
// languages of a name, and all of them pass the same Census pointer along as their last argument.
BOOL CALLBACK CountLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR census) {
  reinterpret_cast<Census*>(census)->languages.insert(language);
  return TRUE;
}

BOOL CALLBACK CountName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR census) {
  auto* c = reinterpret_cast<Census*>(census);
  // A type is either a small number packed into the pointer or a real string. Numbers become
  // decimal text, so dialogs are counted under "5"; reading such a pointer as a string would
  // crash.
  std::string key = IS_INTRESOURCE(type) ? std::to_string(reinterpret_cast<uintptr_t>(type)) : type;
  ++c->count[key];
  EnumResourceLanguagesA(module, type, name, CountLanguage, census);
  return TRUE;
}

BOOL CALLBACK CountType(HMODULE module, LPSTR type, LONG_PTR census) {
  EnumResourceNamesA(module, type, CountName, census);
  return TRUE;
}

TEST(FerrowResources, CountsAndLanguage) {
  Census census;
  EnumResourceTypesA(Library(), CountType, reinterpret_cast<LONG_PTR>(&census));
  EXPECT_EQ(census.count["5"], 50);   // dialogs
  EXPECT_EQ(census.count["4"], 4);    // menus
  EXPECT_EQ(census.count["9"], 2);    // accelerator tables
  EXPECT_EQ(census.count["10"], 9);   // RCDATA
  EXPECT_EQ(census.count["14"], 59);  // icon groups
  EXPECT_EQ(census.count["12"], 13);  // cursor groups
  EXPECT_EQ(census.count["2"], 18);   // bitmaps
  EXPECT_EQ(census.count["16"], 1);   // version
  // The set must hold the neutral language 0 and nothing else, so a single resource stored under
  // another language fails the test.
  EXPECT_EQ(census.languages, (std::set<WORD>{0}));
}

// Loads the graphics by number. The lists cover the totals of the census test: 12 single icons and
// the 47 from 1250 to 1296 make its 59 icon groups, 1100 to 1112 its 13 cursor groups, and the
// size table its 18 bitmaps.
TEST(FerrowResources, IconsCursorsAndBitmaps) {
  std::vector<int> icons = {1201, 1202, 1203, 1204, 1205, 1206, 1207, 1208, 1209, 1213, 1214, 1220};
  for (int n = 1250; n <= 1296; ++n) icons.push_back(n);
  for (int n : icons) {
    HICON icon = GetIconRes(n);
    EXPECT_NE(icon, nullptr) << n;
    HICON viaOs = nullptr;
    EXPECT_EQ(osGetIconRes(n, &viaOs), S_OK) << n;
    EXPECT_NE(viaOs, nullptr);
    // Takes the address of the handle because it also clears it, which the next check relies on.
    EXPECT_EQ(osFreeIconRes(&viaOs), S_OK);
    EXPECT_EQ(viaOs, nullptr);
  }
  HICON none = reinterpret_cast<HICON>(1);
  EXPECT_NE(osGetIconRes(1299, &none), S_OK);  // a missing icon is an error, not success
  // A null pointer is accepted and reported as success, unlike the missing icon above.
  EXPECT_EQ(osGetIconRes(1201, nullptr), S_OK);
  EXPECT_EQ(osFreeIconRes(nullptr), S_OK);
  for (int n = 1100; n <= 1112; ++n) EXPECT_NE(GetCursorRes(n), nullptr) << n;
  EXPECT_EQ(GetCursorRes(1113), nullptr);

  struct Size {
    int number, width, height, bits;
  };
  const Size sizes[] = {{1212, 16, 16, 4},   {1510, 16, 16, 4},  {1511, 16, 16, 4},  {1512, 16, 16, 4},
                        {1513, 16, 16, 4},   {1503, 288, 16, 4}, {1504, 320, 16, 4}, {1506, 112, 16, 4},
                        {1514, 96, 16, 8},   {1515, 112, 16, 8}, {1507, 54, 36, 8},  {1520, 480, 78, 8},
                        {1521, 480, 78, 8},  {1522, 480, 78, 8}, {1523, 480, 78, 8}, {1524, 480, 78, 8},
                        {1501, 500, 375, 8}, {1508, 540, 340, 8}};
  for (const Size& s : sizes) {
    HBITMAP bitmap = GetBitmapRes(s.number);
    BITMAP info = {};
    ASSERT_NE(GetObjectA(bitmap, sizeof(info), &info), 0) << s.number;
    EXPECT_EQ(info.bmWidth, s.width) << s.number;
    EXPECT_EQ(info.bmHeight, s.height) << s.number;
    DeleteObject(bitmap);
    // The depth and compression are read from the stored resource, since a loaded bitmap need not
    // keep either of them. A bitmap resource begins directly with its BITMAPINFOHEADER, without
    // the header a .bmp file has.
    HRSRC found = FindResourceA(Library(), MAKEINTRESOURCEA(s.number), MAKEINTRESOURCEA(2));
    const auto* header = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(Library(), found)));
    EXPECT_EQ(header->biBitCount, s.bits) << s.number;
    bool rle = s.number == 1501 || s.number == 1508;
    EXPECT_EQ(header->biCompression, rle ? DWORD{BI_RLE8} : DWORD{BI_RGB}) << s.number;
    HBITMAP mapped = GetMappedRes(s.number);
    EXPECT_NE(mapped, nullptr) << s.number;
    DeleteObject(mapped);
  }
  HIMAGELIST list = GetImageListRes(IMAGE_BITMAP, MAKEINTRESOURCEA(1503), 16);
  ASSERT_NE(list, nullptr);
  // The strip is cut into images 16 pixels wide: 288 / 16 = 18.
  EXPECT_EQ(ImageList_GetImageCount(list), 18);
  ImageList_Destroy(list);
}

// A binary PPM (P6) written by ImageMagick: width, height and RGB bytes.
bool ReadPpm(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgb) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maximum = 0;
  in >> magic >> *width >> *height >> maximum;
  // Exactly one whitespace byte separates the maximum value from the pixels. Left unread, it would
  // shift every colour by one byte.
  in.get();
  if (magic != "P6" || maximum != 255) return false;
  rgb->resize(static_cast<size_t>(*width) * *height * 3);
  in.read(reinterpret_cast<char*>(rgb->data()), static_cast<std::streamsize>(rgb->size()));
  // A file with too few pixel bytes puts the stream into a failed state, so it is reported as
  // unreadable.
  return static_cast<bool>(in);
}

// Compares decoded pixels with reference pictures. FERROW_REFERENCE_DIR must name the folder
// holding bitmap1501.ppm and the others; without it the test fails and is not skipped.
TEST(FerrowResources, DibBitmapsEqualImageMagicksDecoding) {
  const char* folder = std::getenv("FERROW_REFERENCE_DIR");
  ASSERT_NE(folder, nullptr);
  // Two RLE8 pictures, one of 4 bits and one plain picture of 8 bits, so each storage form in the
  // size table above is decoded at least once.
  for (int number : {1501, 1508, 1503, 1520}) {
    int width = 0, height = 0;
    std::vector<uint8_t> reference;
    ASSERT_TRUE(ReadPpm(std::string(folder) + "/bitmap" + std::to_string(number) + ".ppm", &width, &height, &reference))
        << number;
    HPALETTE palette = nullptr;
    HBITMAP bitmap = GetDIBRes(MAKEINTRESOURCEA(number), &palette);
    ASSERT_NE(bitmap, nullptr) << number;
    EXPECT_NE(palette, nullptr) << number;  // 8 and 4 bits: a palette of the colour table
    int w = 0, h = 0;
    std::vector<uint8_t> pixels = BitmapPixels(bitmap, &w, &h);
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    // Differences are counted and checked once. An expectation per pixel could print 187500
    // failures for the 500 x 375 picture alone.
    size_t differing = 0;
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
      // The bitmap gives blue, green, red and a fourth byte, the reference red, green and blue.
      // Red is therefore byte 4i + 2 on one side and 3i on the other, and the fourth byte is not
      // compared.
      if (pixels[4 * i + 2] != reference[3 * i] || pixels[4 * i + 1] != reference[3 * i + 1] ||
          pixels[4 * i] != reference[3 * i + 2]) {
        ++differing;
      }
    }
    EXPECT_EQ(differing, 0u) << number;
    // One palette entry per colour-table entry: the used-colours field, or 2^bits when that is 0.
    const auto* header = static_cast<const BITMAPINFOHEADER*>(
        LockResource(LoadResource(Library(), FindResourceA(Library(), MAKEINTRESOURCEA(number), RT_BITMAP))));
    ASSERT_NE(header, nullptr);
    // A 4-bit picture whose field is 0 has 1 << 4 = 16 entries, an 8-bit one 256.
    UINT table = header->biClrUsed != 0 ? header->biClrUsed : 1u << header->biBitCount;
    PALETTEENTRY entries[256];
    // Asks for 256 entries, but the call returns only as many as the palette has, and that is the
    // number checked.
    EXPECT_EQ(GetPaletteEntries(palette, 0, 256, entries), table) << number;
    DeleteObject(palette);
    DeleteObject(bitmap);
  }
  HPALETTE untouched = reinterpret_cast<HPALETTE>(7);
  EXPECT_EQ(GetDIBRes(MAKEINTRESOURCEA(1599), &untouched), nullptr);
  // When the bitmap is missing, the caller's palette variable must not be written. The made-up
  // value 7 would show it.
  EXPECT_EQ(untouched, reinterpret_cast<HPALETTE>(7));
  HBITMAP withoutPalette = GetDIBRes(MAKEINTRESOURCEA(1507), nullptr);
  EXPECT_NE(withoutPalette, nullptr);
  DeleteObject(withoutPalette);
}

struct Accelerator {
  BYTE modifiers;  // FSHIFT, FCONTROL, FALT
  WORD key;
  WORD command;
};

// Reads an accelerator table back into plain entries, keeping their order.
std::vector<Accelerator> Table(int number) {
  HACCEL table = GetAccelRes(number);
  // Without a buffer the call only returns the number of entries, which sizes the vector for the
  // second call.
  std::vector<ACCEL> entries(CopyAcceleratorTableA(table, nullptr, 0));
  CopyAcceleratorTableA(table, entries.data(), static_cast<int>(entries.size()));
  std::vector<Accelerator> out;
  for (const ACCEL& a : entries) {
    // The key is a virtual-key code only when this flag is set. Otherwise it is a character code,
    // and comparing it with VK_ values would mean nothing.
    EXPECT_NE(a.fVirt & FVIRTKEY, 0) << a.cmd << " is not a virtual-key entry";
    // The mask drops the remaining flag bits, so an entry compares by its modifiers alone.
    out.push_back({static_cast<BYTE>(a.fVirt & (FSHIFT | FCONTROL | FALT)), a.key, a.cmd});
  }
  return out;
}

TEST(FerrowResources, AcceleratorsAsSpecified) {
  constexpr BYTE S = FSHIFT, C = FCONTROL, A = FALT;
  // Compared entry by entry, so the order counts as well as the contents. Letters are written as
  // characters because their virtual-key codes equal the capital letters.
  const Accelerator main[] = {
      {0, VK_TAB, 2990},    {S, VK_TAB, 2991},      {0, VK_ESCAPE, 2993}, {C | A, 'D', 2123},   {C, 'N', 2101},
      {C, 'O', 2102},       {C, 'S', 2104},         {C, 'I', 2106},       {C, 'P', 2109},       {C, 'Q', 2111},
      {C, 'Z', 2201},       {C, 'Y', 2202},         {C, 'X', 2203},       {C, 'C', 2204},       {C, 'V', 2205},
      {C | A, 'E', 2216},   {C, 'A', 2206},         {C, 'D', 2207},       {C, 'F', 2211},       {C, 'B', 2208},
      {0, VK_DELETE, 2209}, {0, VK_F2, 2212},       {0, VK_F4, 2301},     {0, VK_F5, 2302},     {0, VK_F6, 2303},
      {0, VK_F7, 2304},     {0, VK_F8, 2307},       {0, VK_F9, 2308},     {0, VK_F11, 2309},    {0, VK_F12, 2312},
      {S, VK_F5, 2325},     {S, VK_F6, 2326},       {S, VK_F7, 2322},     {S, VK_F8, 2323},     {S, VK_F9, 2324},
      {S, VK_F11, 2321},    {S, VK_F12, 2330},      {C | S, 'R', 2135},   {C | S, 'P', 2130},   {C | S, 'F', 2131},
      {C | S, 'C', 2133},   {C | S, 'O', 2134},     {C | S, 'E', 4600},   {C | S, 'N', 6300},   {C | S, 'W', 6500},
      {C | S, 'U', 4100},   {C | S, 'H', 4200},     {C | S, 'G', 4300},   {C | S, 'S', 4400},   {C | S, 'K', 5600},
      {C | S, 'X', 4900},   {C | S, 'T', 5200},     {C | S, 'Z', 4800},   {C | S, 'B', 4700},   {C | S, 'M', 5300},
      {C | S, 'I', 6100},   {C | S, 'L', 6200},     {C | S, 'A', 6400},   {C | S, 'V', 5400},   {C | S, VK_F5, 6800},
      {C | S, VK_F6, 6700}, {C | S, VK_F7, 6600},   {C | S, VK_F8, 6900}, {C | S, VK_F9, 5700}, {C | S, VK_F11, 5800},
      {C, 'R', 2508},       {0, VK_HOME, 2401},     {0, VK_END, 2402},    {0, VK_PRIOR, 2403},  {0, VK_NEXT, 2404},
      {C, VK_ADD, 2601},    {C, VK_SUBTRACT, 2602}, {C, 'T', 2609},       {S, VK_F1, 2804},
  };
  std::vector<Accelerator> table = Table(1301);
  // Must hold before the loop, which indexes the expected list with the table's own size.
  ASSERT_EQ(table.size(), 74u);
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].modifiers, main[i].modifiers) << "entry " << i;
    EXPECT_EQ(table[i].key, main[i].key) << "entry " << i;
    EXPECT_EQ(table[i].command, main[i].command) << "entry " << i;
  }
  std::vector<Accelerator> edit = Table(1302);
  // The edit table repeats five entries of the main one, with the same keys and command numbers,
  // all with Ctrl alone.
  const WORD commands[] = {2203, 2204, 2205, 2206, 2207};
  const WORD keys[] = {'X', 'C', 'V', 'A', 'D'};
  ASSERT_EQ(edit.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(edit[i].command, commands[i]);
    EXPECT_EQ(edit[i].key, keys[i]);
    EXPECT_EQ(edit[i].modifiers, C);
  }
}

// The command numbers of a menu's items in order, submenus walked in place (a submenu counts as 0).
std::vector<int> Commands(HMENU menu) {
  // If the menu handle is bad, the item count is -1, the loop does not run and the result is
  // empty.
  std::vector<int> ids;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    MENUITEMINFOA info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE;
    GetMenuItemInfoA(menu, i, TRUE, &info);
    // Separators are left out, so moving or adding one does not change the result.
    if ((info.fType & MFT_SEPARATOR) != 0) continue;
    if (info.hSubMenu != nullptr) {
      // The 0 marks where a submenu opens, but nothing marks where it closes. In the first menu,
      // "2106, 0, 2130" says that a submenu follows 2106; that 2110 stands outside it again can't
      // be seen from the list.
      ids.push_back(0);
      for (int id : Commands(info.hSubMenu)) ids.push_back(id);
    } else {
      ids.push_back(static_cast<int>(info.wID));
    }
  }
  return ids;
}

// The text includes the & of the shortcut letter and, after a tab, the key combination.
std::string Label(HMENU menu, int position) {
  char text[128] = "";
  GetMenuStringA(menu, position, text, sizeof(text), MF_BYPOSITION);
  return AnsiToUtf8(text);
}

TEST(FerrowResources, MenusAsSpecified) {
  HMENU main = GetMenuRes(1400);
  ASSERT_NE(main, nullptr);
  const char* titles[] = {"&Datei",      "&Bearbeiten", "&Objekte", "&Eigenschaften", "&Anordnen",
                          "&Navigation", "An&sicht",    "&Fenster", "&Hilfe"};
  ASSERT_EQ(GetMenuItemCount(main), 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Label(main, i), titles[i]);
  using V = std::vector<int>;
  EXPECT_EQ(Commands(GetSubMenu(main, 0)),
            (V{2101, 2102, 2103, 2104, 2105, 2107, 2108, 2106, 0, 2130, 2131, 2133, 2134, 2135, 2110, 2109, 2111}));
  EXPECT_EQ(Commands(GetSubMenu(main, 1)),
            (V{2201, 2202, 2203, 2204, 2205, 2215, 2216, 2206, 2207, 2211, 2208, 2209, 2212, 2213, 2214, 2210}));
  EXPECT_EQ(Commands(GetSubMenu(main, 2)), (V{2301, 2310, 2311, 2302, 2303, 2304, 2307, 2308, 2309, 2312, 2313,
                                              2314, 2315, 2316, 2132, 2325, 2326, 2322, 2323, 2324, 2321}));
  EXPECT_EQ(Commands(GetSubMenu(main, 3)),
            (V{4600, 6300, 6500, 4100, 4200, 4300, 4400, 5600, 4900, 5200, 4800, 4700, 5300,
               6100, 6200, 6400, 5400, 7700, 7800, 7900, 6800, 6700, 6600, 6900, 5700, 5800}));
  EXPECT_EQ(Commands(GetSubMenu(main, 4)),
            (V{2509, 2510, 2511, 2512, 2502, 2503, 2504, 2505, 2513, 2506, 2507, 2514, 2515, 2508}));
  EXPECT_EQ(Commands(GetSubMenu(main, 5)), (V{2401, 2402, 2403, 2404, 2405}));
  EXPECT_EQ(Commands(GetSubMenu(main, 6)),
            (V{2601, 2602, 2604, 2605, 2606, 2610, 2611, 2612, 2609, 2608, 2607, 0, 2630}));
  EXPECT_EQ(Commands(GetSubMenu(main, 7)),
            (V{2701, 2702, 2703, 2711, 2713, 2714, 2704, 2705, 2706, 2707, 2708, 2709, 2710}));
  EXPECT_EQ(Commands(GetSubMenu(main, 8)), (V{2801, 2802, 2807, 2804, 2805, 2806}));
  // The second item of the first menu, checked in full to cover an umlaut, the & in the middle of
  // a word and the key after the tab.
  EXPECT_EQ(Label(GetSubMenu(main, 0), 1), "Ö&ffnen ...\tStrg+O");
  // Destroying the menu bar destroys its submenus too, so the handles from GetSubMenu need no call
  // of their own.
  DestroyMenu(main);

  HMENU page = GetMenuRes(1401);
  // A context menu is stored as a bar with one entry, and its commands sit in that entry's
  // submenu.
  EXPECT_EQ(Commands(GetSubMenu(page, 0)), (V{2203, 2204, 2205, 2208, 2209, 2212, 2301, 2310, 2311}));
  DestroyMenu(page);
  HMENU pages = GetMenuRes(1402);
  EXPECT_EQ(Commands(GetSubMenu(pages, 0)),
            (V{2203, 2204, 2205, 2216, 2208, 2209, 2212, 2301, 2310, 2311, 0,    2302, 2303, 2304,
               2307, 2308, 2309, 2312, 2313, 2314, 2315, 2316, 2325, 2326, 2322, 2323, 2324, 2321}));
  DestroyMenu(pages);
  HMENU element = GetMenuRes(1403);
  EXPECT_EQ(Commands(GetSubMenu(element, 0)),
            (V{2203, 2204, 2205, 2215, 2216, 2208, 2209, 2212, 2213, 2214, 2513, 0, 2509, 2510, 2511, 2512}));
  DestroyMenu(element);
  EXPECT_EQ(GetMenuRes(1404), nullptr);
}

// The tables' texts are Windows-1252.
std::string Cp1252ToUtf8(const char* text) {
  // The code page is fixed here, unlike in AnsiToUtf8: these bytes come straight from the resource
  // and do not depend on the system's setting.
  int size = MultiByteToWideChar(1252, 0, text, -1, nullptr, 0);
  std::wstring wide(size, L'\0');
  MultiByteToWideChar(1252, 0, text, -1, wide.data(), size);
  return Utf8(wide.c_str(), size - 1);
}

// Splits a block of zero-terminated texts laid end to end. A lone zero gives an empty text, so
// "a", "b" and a final zero yield three entries. The last text must end with a zero inside the
// block.
std::vector<std::string> Strings(const uint8_t* bytes, size_t size) {
  std::vector<std::string> out;
  for (size_t pos = 0; pos < size;) {
    std::string text(reinterpret_cast<const char*>(bytes + pos));
    out.push_back(Cp1252ToUtf8(text.c_str()));
    pos += text.size() + 1;
  }
  return out;
}

// Splits a block of records, each a zero-terminated text followed by a 16-bit little-endian
// number. "normal" with 5 takes 6 + 1 + 2 = 9 bytes, and the next record starts right behind it
// without alignment. The number is read as signed.
std::vector<std::pair<std::string, int>> Records(const uint8_t* bytes, size_t size) {
  std::vector<std::pair<std::string, int>> out;
  for (size_t pos = 0; pos < size;) {
    std::string text(reinterpret_cast<const char*>(bytes + pos));
    pos += text.size() + 1;
    out.emplace_back(Cp1252ToUtf8(text.c_str()), static_cast<int16_t>(base::LoadLe16(bytes + pos)));
    pos += 2;
  }
  return out;
}

// Checks the data tables through GetQdkBinaryRes, which returns an allocated copy with a 32-bit
// byte count in front. The tables are therefore parsed from byte 4, with that count as their size.
TEST(FerrowResources, TablesAsSpecified) {
  tests::OwnedBlock speeds(GetQdkBinaryRes(MAKEINTRESOURCEA(20271)));
  ASSERT_NE(speeds.Get(), nullptr);
  const auto* bytes = speeds.As<uint8_t>();
  HRSRC found = FindResourceA(Library(), MAKEINTRESOURCEA(20271), MAKEINTRESOURCEA(10));
  EXPECT_EQ(base::LoadLe32(bytes), SizeofResource(Library(), found));  // count = resource size
  // Apart from the count, the copy must equal the raw resource that GetBinaryRes points to.
  EXPECT_EQ(std::memcmp(bytes + 4, GetBinaryRes(MAKEINTRESOURCEA(20271)), base::LoadLe32(bytes)), 0);
  using R = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(Records(bytes + 4, base::LoadLe32(bytes)),
            (R{{"sehr langsam", 1}, {"langsam", 3}, {"normal", 5}, {"schnell", 15}, {"sehr schnell", 25}}));

  const std::vector<std::string> transitions = {
      "<kein Effekt>",      "normal erscheinen",   "horizontale Linien",  "vertikale Linien",     "transparent blenden",
      "Auflösen (Würfel)",  "Jalousie nach unten", "Jalousie nach oben",  "Jalousie nach rechts", "Jalousie nach links",
      "blenden nach unten", "blenden nach oben",   "blenden nach rechts", "blenden nach links"};
  tests::OwnedBlock names(GetQdkBinaryRes(MAKEINTRESOURCEA(20270)));
  EXPECT_EQ(Strings(names.As<uint8_t>() + 4, base::LoadLe32(names.As<uint8_t>())), transitions);
  tests::OwnedBlock effects(GetQdkBinaryRes(MAKEINTRESOURCEA(20273)));
  R effectRecords = Records(effects.As<uint8_t>() + 4, base::LoadLe32(effects.As<uint8_t>()));
  ASSERT_EQ(effectRecords.size(), 14u);
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(effectRecords[i].first, transitions[i]);
    // The first entry, no effect, carries 0x7FFF. The others count from 0, so "normal erscheinen"
    // is 0 and the last of the 14 is 12.
    EXPECT_EQ(effectRecords[i].second, i == 0 ? 0x7FFF : i - 1);
  }
  tests::OwnedBlock forwards(GetQdkBinaryRes(MAKEINTRESOURCEA(20272)));
  EXPECT_EQ(Strings(forwards.As<uint8_t>() + 4, base::LoadLe32(forwards.As<uint8_t>())),
            (std::vector<std::string>{"keine Weiterleitung", "Startseite", "nächste Seite", "vorherige Seite",
                                      "letzte Seite", "bestimmte Seite mit Titel ..", ""}));
  tests::OwnedBlock motions(GetQdkBinaryRes(MAKEINTRESOURCEA(20274)));
  R motionRecords = Records(motions.As<uint8_t>() + 4, base::LoadLe32(motions.As<uint8_t>()));
  ASSERT_EQ(motionRecords.size(), 17u);
  EXPECT_EQ(motionRecords[0], (std::pair<std::string, int>{"<keine Bewegung>", 0x7FFF}));
  EXPECT_EQ(motionRecords[16], (std::pair<std::string, int>{"Aufzoomen von der Bildmitte", 16}));
  // Unlike the effects, these numbers equal their position, so the first real motion is 1 and not
  // 0.
  for (int i = 1; i < 17; ++i) EXPECT_EQ(motionRecords[i].second, i);

  // The two colour tables are checked against the same texts and differ only in the first one.
  for (int number : {20095, 20096}) {
    tests::OwnedBlock colours(GetQdkBinaryRes(MAKEINTRESOURCEA(number)));
    std::vector<std::string> texts = Strings(colours.As<uint8_t>() + 4, base::LoadLe32(colours.As<uint8_t>()));
    ASSERT_EQ(texts.size(), 36u);  // 35 entries and the empty end
    EXPECT_EQ(texts[0], number == 20095 ? "automatisch" : "keine Farbe");
    EXPECT_EQ(texts[1], "andere Farbe ...");
    EXPECT_EQ(texts[4], "grün");
    EXPECT_EQ(texts[10], "weiß");
    EXPECT_EQ(texts[18], "-");
    EXPECT_EQ(texts[34], "Benutzerfarbe 16");
    EXPECT_EQ(texts[35], "");
  }

  tests::OwnedBlock contact(GetQdkBinaryRes(MAKEINTRESOURCEA(1901)));
  ASSERT_EQ(base::LoadLe32(contact.As<uint8_t>()), 80u);
  EXPECT_GE(Strings(contact.As<uint8_t>() + 4, 80).size(), 7u);

  EXPECT_EQ(GetBinaryRes(MAKEINTRESOURCEA(20275)), nullptr);
  EXPECT_EQ(GetQdkBinaryRes(MAKEINTRESOURCEA(20275)), nullptr);
}

// Walks the action table by hand, because group numbers are mixed in with the records: a 16-bit
// group number, then records of label, script and a 16-bit kind, and 0xFFFF at the end.
TEST(FerrowResources, NavigationActions) {
  tests::OwnedBlock table(GetQdkBinaryRes(MAKEINTRESOURCEA(1900)));
  ASSERT_NE(table.Get(), nullptr);
  const uint8_t* p = table.As<uint8_t>() + 4;
  const uint8_t* end = p + base::LoadLe32(table.As<uint8_t>());
  struct Action {
    int group;
    std::string label, script;
    int kind;
  };
  std::vector<Action> actions;
  // The first group number has no record before it, so it is read outside the loop.
  int group = base::LoadLe16(p);
  p += 2;
  while (p < end) {
    int next = base::LoadLe16(p);
    if (next == 0xFFFF) break;
    // Tells a new group number from the start of a label, both of which can come next. A label's
    // first two characters read as a far larger value: "nä" gives 0xE46E. A value from 1 to 4 that
    // differs from the current group is a change of group.
    if (next >= 1 && next <= 4 && next != group && p[1] == 0) {
      group = next;
      p += 2;
      continue;
    }
    std::string label(reinterpret_cast<const char*>(p));
    p += label.size() + 1;
    std::string script(reinterpret_cast<const char*>(p));
    p += script.size() + 1;
    actions.push_back({group, Cp1252ToUtf8(label.c_str()), script, base::LoadLe16(p)});
    p += 2;
  }
  // Stops the test here if the walk lost its place, before fixed positions up to 28 are read.
  ASSERT_EQ(actions.size(), 29u);
  EXPECT_EQ(actions[0].label, "nächste Seite");
  EXPECT_EQ(actions[0].script, "ShowNextPage");
  EXPECT_EQ(actions[5].script, "ShowPage \"%s\"");
  EXPECT_EQ(actions[5].kind, 2);
  // Entries 12 and 13 lie on either side of the change from group 2 to group 3, so a marker taken
  // for a label would show up here.
  EXPECT_EQ(actions[12].group, 2);
  EXPECT_EQ(actions[12].script, "main.language = \"%s\"\r\nmain.repaint");
  EXPECT_EQ(actions[12].kind, 6);
  EXPECT_EQ(actions[13].group, 3);
  EXPECT_EQ(actions[13].script, "Execute \"mailto:%s\"");
  EXPECT_EQ(actions[28].group, 4);
  EXPECT_EQ(actions[28].label, "Laufschrift anhalten ...");
  EXPECT_EQ(actions[28].kind, 11);
}

// Children of a dialog by class name.
int CountChildren(HWND dialog, const char* className) {
  int count = 0;
  // Each search starts behind the child found last, beginning with none. Only direct children are
  // found, not windows inside them.
  for (HWND child = FindWindowExA(dialog, nullptr, className, nullptr); child != nullptr;
       child = FindWindowExA(dialog, child, className, nullptr)) {
    ++count;
  }
  return count;
}

// The smallest dialog procedure that works for both modal and modeless use in these tests. OK and
// Cancel end the dialog with their own number.
INT_PTR CALLBACK PlainDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    // This number becomes the result of the modal call, which is how the password test gets IDOK
    // back.
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

// The authoring program registers xFontNames; this stands in for it.
void RegisterFontNamesStandIn() {
  WNDCLASSA wc = {};
  wc.style = CS_GLOBALCLASS;  // found from the library's dialogs
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "xFontNames";
  RegisterClassA(&wc);
  // Loading this library registers the rich edit window classes. A dialog whose template names an
  // unknown class is not created at all.
  LoadLibraryA("riched20.dll");
}

// Creates the dialogs one after another and compares caption and numbers of special controls. The
// table has 50 rows, matching the dialog count in the census test; a new dialog needs a change in
// both.
TEST(FerrowResources, EveryDialogCreates) {
  RegisterFontNamesStandIn();
  struct Dialog {
    int number;
    const char* title;
    int ranges, colours;
  };
  const Dialog dialogs[] = {
      {4000, "Kennwort eingeben ..", 0, 0},
      {4010, "Informationen", 0, 0},
      {4020, "Sicherheit", 1, 0},
      {4030, "Allgemein", 0, 0},
      {4040, "Fortschritt ..", 0, 0},
      {4050, "Vorlagen - Assistent", 0, 0},
      {4070, "Suchen", 0, 0},
      {4090, "Raster", 4, 1},
      {4100, "Umriss", 6, 0},
      {4200, "Hintergrund", 1, 3},
      {4300, "Steuerung", 0, 0},
      {4400, "Quillet", 0, 0},
      {4500, "Fenster", 2, 1},
      {4600, "Suchbegriffe", 0, 0},
      {4700, "Datei", 2, 0},
      {4800, "Absatz", 4, 0},
      {4900, "Text", 6, 1},
      {5000, "Audio", 0, 0},
      {5100, "Sprachen", 0, 0},
      {5200, "Schrift", 2, 1},
      {5300, "Datei", 0, 0},
      {5400, "Eigenschaften", 0, 0},
      {5600, "Effekte", 2, 0},
      {5700, "Eigenschaften", 0, 2},
      {5800, "Eigenschaften", 0, 0},
      {5900, "Informationen", 2, 0},
      {6000, "Eigenschaften", 0, 0},
      {6050, "Schriften", 0, 0},
      {6100, "Datei", 0, 0},
      {6200, "Eigenschaften", 0, 0},
      {6300, "Ebenen", 0, 0},
      {6400, "Eigenschaften", 4, 0},
      {6500, "Weiterleitung", 1, 0},
      {6600, "Eigenschaften", 0, 0},
      {6700, "Eigenschaften", 0, 0},
      {6800, "Eigenschaften", 1, 0},
      {6900, "Eigenschaften", 1, 2},
      {7000, "", 0, 0},
      {7200, "", 0, 0},
      {7220, "Vorlagen", 0, 0},
      {7230, "Einbetten", 0, 0},
      {7300, "Sonderzeichen einfügen", 0, 0},
      {7500, "1. Festlegen des Zielverzeichnisses", 0, 0},
      {7510, "1. Festlegen des Zielverzeichnisses", 0, 0},
      {7520, "2. Liste der Dateien erstellen ..", 0, 0},
      {7580, "5. Brennen der Präsentation ..", 0, 0},
      {7600, "Neue Ebene einfügen ...", 0, 0},
      {7700, "Properties", 0, 0},
      {7800, "Properties", 0, 0},
      {7900, "Datei", 0, 0},
  };
  TestWindow owner(700, 500);
  for (const Dialog& d : dialogs) {
    HWND dialog = GetDialogRes(owner.Handle(), MAKEINTRESOURCEA(d.number), PlainDialog, 0);
    // Null means that the template is missing or that one of its controls could not be created,
    // for instance because its class isn't registered.
    ASSERT_NE(dialog, nullptr) << "dialog " << d.number;
    EXPECT_EQ(AnsiToUtf8(WindowText(dialog).c_str()), d.title) << d.number;
    EXPECT_EQ(CountChildren(dialog, "xRangeField"), d.ranges) << d.number;
    EXPECT_EQ(CountChildren(dialog, "xColorControl"), d.colours) << d.number;
    // These dialogs are modeless, so they are destroyed directly; EndDialog is only for modal
    // ones.
    DestroyWindow(dialog);
  }
  HWND font = GetDialogRes(owner.Handle(), MAKEINTRESOURCEA(5200), PlainDialog, 0);
  EXPECT_EQ(CountChildren(font, "xFontSize"), 1);
  EXPECT_EQ(CountChildren(font, "xFontNames"), 1);
  EXPECT_EQ(CountChildren(font, "msctls_trackbar32"), 1);
  DestroyWindow(font);
  EXPECT_EQ(GetDialogRes(owner.Handle(), MAKEINTRESOURCEA(4001), PlainDialog, 0), nullptr);
}

TEST(FerrowResources, PasswordDialog) {
  const DLGTEMPLATE* locked = GetLockedDialog(MAKEINTRESOURCEA(4000));
  ASSERT_NE(locked, nullptr);
  // Width and height are in dialog units, not pixels, so they don't depend on the font or the
  // screen. The 6 below is the number of controls.
  EXPECT_EQ(locked->cx, 227);
  EXPECT_EQ(locked->cy, 72);
  EXPECT_EQ(locked->cdit, 6);
  EXPECT_EQ(GetLockedDialog(MAKEINTRESOURCEA(4001)), nullptr);

  TestWindow owner;
  std::string title, text;
  bool password = false;
  INT_PTR result = 0;
  // ExecDialogRes returns only after the dialog closes, so the checks and the typing happen in the
  // callback that WithDialog runs from its timer. They store what they see for the expectations
  // afterwards.
  int answered = WithDialog(
      [&](HWND dialog) {
        title = WindowText(dialog);
        text = StaticTexts(dialog);
        // The input field has the number 4001. The same number was used above for a dialog that
        // doesn't exist; the two have nothing to do with each other.
        password = (GetWindowLongA(GetDlgItem(dialog, 4001), GWL_STYLE) & ES_PASSWORD) != 0;
        SetDlgItemTextA(dialog, 4001, "geheim");
        Press(dialog, IDOK);
      },
      [&] { result = ExecDialogRes(owner.Handle(), MAKEINTRESOURCEA(4000), PlainDialog, 0); });
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(title, "Kennwort eingeben ..");
  // Searched for and not compared whole, since StaticTexts joins the texts of all static controls.
  EXPECT_NE(AnsiToUtf8(text.c_str()).find("Bitte geben Sie das Kennwort zum Bearbeiten der Präsentation an."),
            std::string::npos);
  EXPECT_TRUE(password);
}

TEST(FerrowResources, PropertyPage) {
  PROPSHEETPAGEA page = {};
  page.dwSize = sizeof(page);
  page.pszTemplate = MAKEINTRESOURCEA(4100);
  page.pfnDlgProc = PlainDialog;
  HPROPSHEETPAGE made = GetPropSheetRes(&page);
  ASSERT_NE(made, nullptr);
  // The call fills in the module itself, so the caller's structure is changed; the template number
  // would otherwise be looked up in the wrong module.
  EXPECT_EQ(page.hInstance, Library());
  // The page was never put into a property sheet, which would have freed it, so the test has to.
  DestroyPropertySheetPage(made);
  EXPECT_EQ(GetPropSheetRes(nullptr), nullptr);
}

TEST(FerrowResources, Version) {
  char path[MAX_PATH] = "";
  GetModuleFileNameA(Library(), path, sizeof(path));
  DWORD handle = 0;
  // The size is 0 when the file has no version resource, and the empty vector then stops the test.
  std::vector<char> data(GetFileVersionInfoSizeA(path, &handle));
  ASSERT_FALSE(data.empty());
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, static_cast<DWORD>(data.size()), data.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  // The query returns pointers into data and copies nothing, so data must outlive everything read
  // through them.
  ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &size));
  // The high word is the major and the low word the minor number: 3 and 5 make 3.5.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00030005u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00013A12u);  // 80402 = 1 x 65536 + 14866
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00030005u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  struct Translation {
    WORD language, codePage;
  }* translation = nullptr;
  ASSERT_TRUE(VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &size));
  EXPECT_EQ(translation->language, 0);
  EXPECT_EQ(translation->codePage, 1252);
  const std::pair<const char*, const char*> values[] = {{"FileVersion", "3.5.080402"},
                                                        {"FileDescription", "Brimwald resource library"},
                                                        {"ProductVersion", "3.5"},
                                                        {"OriginalFilename", "ferrow.dll"}};
  for (const auto& [name, expected] : values) {
    char* text = nullptr;
    // The block's name is the language and the code page in hexadecimal, 0000 and 04E4, which is
    // 1252. It has to match the translation checked above, or the texts aren't found.
    std::string key = std::string("\\StringFileInfo\\000004E4\\") + name;
    ASSERT_TRUE(VerQueryValueA(data.data(), key.c_str(), reinterpret_cast<void**>(&text), &size)) << name;
    EXPECT_STREQ(text, expected);
  }
}

}  // namespace
