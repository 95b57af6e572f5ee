/*
 * Supplies the script engine's fixed data: named integer constants, keyword spellings and mostly
 * German message texts. CreateSymbolTable walks the constants and registers each as an int
 * variable of the new context, while InitScriptEngine builds the keyword dictionary from the
 * spellings, using their positions as values. The messages stay private and are reached by number
 * through a binary search. Order therefore carries meaning for keywords and messages, whereas a
 * constant has its value beside its name. Constant values may repeat, as with ANIM_SHADES and
 * ANIM_SHADESDOWN, both 5, so a value cannot be turned back into one name.
 */
#include "script/tables.h"

#include <cstddef>

namespace script {

// Named constants in table order (registered as int variables of every presentation).
const ScriptConstantEntry kScriptConstantTable[kScriptConstantCount] = {
    // Page transition effects.
    {"ANIM_NONE", 0},
    {"ANIM_STRIPESHORZ", 1},
    {"ANIM_STRIPESVERT", 2},
    {"ANIM_FADE", 3},
    {"ANIM_CUBES", 4},
    {"ANIM_SHADES", 5},
    {"ANIM_SHADESDOWN", 5},
    {"ANIM_SHADESUP", 6},
    {"ANIM_SHADESLEFT", 7},
    {"ANIM_SHADESRIGHT", 8},
    {"ANIM_BLEND", 9},
    {"ANIM_BLENDDOWN", 9},
    {"ANIM_BLENDUP", 10},
    {"ANIM_BLENDLEFT", 12},
    {"ANIM_BLENDRIGHT", 11},
    {"ANIM_OPENHORZ", 13},
    {"ANIM_OPENVERT", 14},
    {"ANIM_CLOSEHORZ", 15},
    {"ANIM_CLOSEVERT", 16},
    {"ANIM_PIXEL", 17},
    // Transition speeds.
    {"ANIM_SPEED_SLOWER", 1},
    {"ANIM_SPEED_SLOW", 3},
    {"ANIM_SPEED_NORMAL", 5},
    {"ANIM_SPEED_FAST", 15},
    {"ANIM_SPEED_FASTER", 25},
    // Cursor states of SetCursor.
    {"CURSOR_NONE", 1},
    {"CURSOR_ARROW", 2},
    {"CURSOR_HAND", 3},
    {"CURSOR_NORMAL", 0},
    {"CURSOR_WAIT", 4},
    // Selectors of GetSystemInfo.
    {"SCREENWIDTH", 0},
    {"SCREENHEIGHT", 1},
    // Image fitting modes.
    {"IMAGE_CLIP", 0x100},
    {"IMAGE_SCALE", 0x200},
    {"IMAGE_ZOOM", 0x400},
    {"IMAGE_TILE", 0x300},
    // Border styles.
    {"BORDER_COLOR", 0x100},
    {"BORDER_SIMPLE_NO", 0x200},
    {"BORDER_SIMPLE_SO", 0x300},
    {"BORDER_SIMPLE_SW", 0x400},
    {"BORDER_SIMPLE_NW", 0x500},
    {"BORDER_EDGE_NO", 0x600},
    {"BORDER_EDGE_SO", 0x700},
    {"BORDER_EDGE_SW", 0x800},
    {"BORDER_EDGE_NW", 0x900},
    {"TRUE", 1},
    {"FALSE", 0},
    // Colours as 0xRRGGBB.
    {"BLACK", 0x000000},
    {"RED", 0xFF0000},
    {"GREEN", 0x00FF00},
    {"BLUE", 0x0000FF},
    {"LIGHTBLUE", 0x00FFFF},
    {"YELLOW", 0xFFFF00},
    {"MAGENTA", 0xFF00FF},
    {"DARKRED", 0x7F0000},
    {"DARKGREEN", 0x007F00},
    {"DARKBLUE", 0x00007F},
    {"OCHRE", 0x7F7F00},
    {"PURPLE", 0x7F007F},
    {"OCEANBLUE", 0x007F7F},
    {"WHITE", 0xFFFFFF},
    {"GRAY", 0x7F7F7F},
    // Event numbers (event 15 has no constant).
    {"ON_CONSTRUCT", 0},
    {"ON_DESTRUCT", 1},
    {"ON_LDOWN", 2},
    {"ON_LUP", 3},
    {"ON_RUP", 5},
    {"ON_RDOWN", 4},
    {"ON_MUP", 7},
    {"ON_MDOWN", 6},
    {"ON_MOUSEENTER", 9},
    {"ON_MOUSEEXIT", 10},
    {"ON_TIMER", 11},
    {"ON_DBLCLICK", 8},
    {"ON_INPUT", 16},
    {"ON_PLAYEND", 14},
    {"ON_KEYDOWN", 13},
    {"ON_KEYUP", 12},
    // Modes of LogFile.
    {"LOG_APPEND", 0},
    {"LOG_OVERWRITE", 1},
    // Key codes, equal to the virtual-key codes of the same names.
    {"KEY_BACK", 0x08},
    {"KEY_TAB", 0x09},
    {"KEY_CLEAR", 0x0C},
    {"KEY_RETURN", 0x0D},
    {"KEY_ESCAPE", 0x1B},
    {"KEY_SPACE", 0x20},
    {"KEY_PRIOR", 0x21},
    {"KEY_NEXT", 0x22},
    {"KEY_END", 0x23},
    {"KEY_HOME", 0x24},
    {"KEY_LEFT", 0x25},
    {"KEY_UP", 0x26},
    {"KEY_RIGHT", 0x27},
    {"KEY_DOWN", 0x28},
    {"KEY_PRINT", 0x2A},
    {"KEY_INSERT", 0x2D},
    {"KEY_DELETE", 0x2E},
    {"KEY_NUMPAD0", 0x60},
    {"KEY_NUMPAD1", 0x61},
    {"KEY_NUMPAD2", 0x62},
    {"KEY_NUMPAD3", 0x63},
    {"KEY_NUMPAD4", 0x64},
    {"KEY_NUMPAD5", 0x65},
    {"KEY_NUMPAD6", 0x66},
    {"KEY_NUMPAD7", 0x67},
    {"KEY_NUMPAD8", 0x68},
    {"KEY_NUMPAD9", 0x69},
    {"KEY_MULTIPLY", 0x6A},
    {"KEY_ADD", 0x6B},
    {"KEY_SUBTRACT", 0x6D},
    {"KEY_DECIMAL", 0x6E},
    {"KEY_DIVIDE", 0x6F},
    {"KEY_F1", 0x70},
    {"KEY_F2", 0x71},
    {"KEY_F3", 0x72},
    {"KEY_F4", 0x73},
    {"KEY_F5", 0x74},
    {"KEY_F6", 0x75},
    {"KEY_F7", 0x76},
    {"KEY_F8", 0x77},
    {"KEY_F9", 0x78},
    {"KEY_F10", 0x79},
    {"KEY_F11", 0x7A},
    {"KEY_F12", 0x7B},
};

// The position of a spelling is the number that KeywordList stores for it: "int" is 0, "if" is 2,
// "for" is 9 and "include" is 15. Inserting or moving a word renumbers the ones after it, so code
// that relies on these numbers has to change with it. The array must also fill kKeywordCount
// exactly: surplus words do not compile, and missing ones would leave null pointers that
// KeywordList then appends as strings.
const char* const kKeywordNames[kKeywordCount] = {
    "int",     "string", "if", "then", "else", "endif", "switch", "case",
    "endcase", "for",    "to", "step", "next", "rem",   "float",  "include",
};

namespace {

// One message, pairing the number used as search key with its text. Rows are plain constant data,
// so the table needs no construction at run time and its texts live as long as the program.
struct MessageRow {
  // Must be unique and rise from row to row, because the search discards half of the remaining
  // rows on each comparison. A row put in the wrong place could be missed, and could also hide its
  // neighbours. Gaps are fine: 2561 is followed by 2563, and a lookup of 2562 simply finds
  // nothing.
  uint32_t number;
  // Umlauts and sharp s are single bytes written as hex escapes, so the text needs converting
  // before it goes to anything that expects UTF-8. A literal is split after such an escape because
  // a hex escape takes in every hex digit that follows: in "ge\xF6" "ffnet" the two letters f
  // would otherwise become part of the number. Keep the split when editing, above all before the
  // letters a to f.
  const char* text;  // Windows-1252
};

// Sorted by number.
const MessageRow kMessages[] = {
    {2304,
     "unbekanntes Schl\xFC"
     "sselwort"},
    {2305, "unbekanntes Attribut"},
    {2560,
     "unvollst\xE4"
     "ndige Zeichenkette"},
    {2561,
     "ung\xFC"
     "ltiges Zeichen in einer Zahl"},
    {2563, "fehlerhaftes Objektattribut"},
    {2564,
     "ung\xFC"
     "ltiges Zeichen in einer Flie\xDF"
     "kommazahl"},
    {2565,
     "ung\xFC"
     "ltige Zeichen nach dem Ende eines Kommandos"},
    {2566,
     "ung\xFC"
     "ltige Zeichen nach dem Ende einer Methode"},
    {2567, "die Zeichenkette ist zu lang"},
    {20000, "unbenanntes Element"},
    {20002, "Fehler %ld im Quillet:"},
    {20003, "Ausgabefenster"},
    {20010, "onConstruct"},
    {20011, "onDestruct"},
    {20012, "onLeftDown"},
    {20013, "onLeftUp"},
    {20014, "onRightDown"},
    {20015, "onRightUp"},
    {20016, "onMiddleDown"},
    {20017, "onMiddleUp"},
    {20018, "onDoubleClick"},
    {20019, "onMouseEnter"},
    {20020, "onMouseExit"},
    {20021, "onTimer"},
    {21000,
     "Fehlende oder ung\xFC"
     "ltige Zeitangabe im Befehl <Pause>."},
    {21001, "Fehlender Seitenname im Befehl <ShowPage>."},
    {21002, "Fehlender Dokumentenname im Befehl <Execute>."},
    {21003, "Das Dokument im Befehl <Execute> kann nicht gestartet werden."},
    {21004,
     "Fehlender oder ung\xFC"
     "ltiger Parameter im Befehl <SetCursor>."},
    {21006,
     "Es wurde keine g\xFC"
     "ltige Seite gefunden."},
    {21007, "Unbekannter Animationseffekt angegeben."},
    {21010,
     "Die Datei im Befehl <LogFile> kann nicht ge\xF6"
     "ffnet werden."},
    {21011, "Der Befehl <LogFile> kann nicht in die Datei schreiben."},
    {21012, "Fehlender Dateiname im Befehl <LogFile>."},
    {21014,
     "Es ist kein Acrobat auf Ihrem System installiert. Bitte f\xFC"
     "hren Sie das Acrobat Setup Programm von der CD aus."},
    {21015,
     "Fehlende oder ung\xFC"
     "ltige Angabe im Befehl <SendMail>."},
    {21018, "Fehlender Name im Befehl <SetRegData>."},
    {21019, "Der Zugriff auf die Registrierungsdatenbank ist fehlgeschlagen."},
    {21100, "Es wurde ein Argument nach der Funktion <chr> erwartet."},
    {21101,
     "Der Parameter der Funktion <chr> ist zu gro\xDF"
     "."},
    {21102, "Es wurde ein Argument nach der Funktion <cint> erwartet."},
    {21103, "Es wurde ein Argument nach der Funktion <cstr> erwartet."},
    {21104,
     "Die Parameter f\xFC"
     "r die Farbwerte m\xFC"
     "ssen zwischen 0 und 255 liegen."},
    {21105,
     "Fehlender oder ung\xFC"
     "ltiger Parameter in der Funktion <rgb> / <argb>."},
    {21106, "Es wurde ein Parameter in der Funktion <left> erwartet."},
    {21107, "Es wurde ein Parameter in der Funktion <right> erwartet."},
    {21108, "Es wurde ein Argument nach der Funktion <rnd> erwartet."},
    {21109, "Es wurden zwei Parameter in der Funktion <strcmpi> erwartet."},
    {21110, "Es wurden zwei Parameter in der Funktion <strcmp> erwartet."},
    {21111, "Es wurden zwei Parameter in der Funktion <instr> erwartet."},
    {21112, "Es wurde ein Argument nach der Funktion <strlen> erwartet."},
    {21113,
     "Fehlender oder ung\xFC"
     "ltiger Parameter in der Funktion <GetSystemInfo>."},
    {21114, "Fehlender Dateiname in der Funktion <InitLineFile>."},
    {21115,
     "Datei in der Funktion <InitLineFile> kann nicht ge\xF6"
     "ffnet werden."},
    {21116, "Fehler beim Lesen der Datei in der Funktion <InitLineFile>."},
    {21117, "Fehlendes Handle in der Funktion <GetLineFileCount>."},
    {21118, "Fehlendes Handle in der Funktion <GetLineFile>."},
    {21119, "Zu wenige Zeilen in der Datei in der Funktion <GetLineFile>."},
    {21120, "Fehlende Zeilennummer in der Funktion <GetLineFile>."},
    {21121, "Fehlendes Handle in der Funktion <ReleaseLineFile>."},
    {21122,
     "Ung\xFC"
     "ltiges Handle in der Funktion <GetLineFile> bzw. <GetLineFileCount>."},
    {21123, "Es wurde ein Argument nach der Funktion <asc> erwartet."},
    {21124, "Fehlender Name in der Funktion <GetRegData>."},
    {21125, "Der Zugriff auf die Registrierungsdatenbank ist fehlgeschlagen."},
    {21200, "Es wurde eine Anweisung am Beginn der Zeile erwartet."},
    {21201, "Doppelte Verwendung von Pause innerhalb eines Elementes."},
    {21202, "Falsche Verschachtelung von <if>,\t<switch> oder <for> Befehlen."},
    {21203,
     "\xDC"
     "berlauf bei einer mathematischen Berechnung."},
    {21204, "Division durch null."},
    {21206,
     "Der Bezeichner kann nicht f\xFC"
     "r eine Variable verwendet werden."},
    {21207, "Die Variable existiert bereits mit einem anderen Typ."},
    {21208,
     "Falsches oder ung\xFC"
     "ltiges Zeichen im Befehl <int>."},
    {21209,
     "Falsches oder ung\xFC"
     "ltiges Zeichen im Befehl <string>."},
    {21210,
     "Falsches oder ung\xFC"
     "ltiges Zeichen im Befehl <float>."},
    {21211,
     "Das Datenfeld wurde bereits in einer anderen Gr\xF6\xDF"
     "e angelegt."},
    {21215,
     "Der Befehl <step> wurde au\xDF"
     "erhalb einer <for> Schleife verwendet."},
    {21216, "Es wurde eine numerische Variable nach <for> erwartet."},
    {21217, "Es wurde ein ist gleich (=) im <for> Befehl erwartet."},
    {21218, "Der Befehl <to> nach dem Befehl <for> fehlt."},
    {21219, "Der Befehl <next> wurde ohne <for> verwendet."},
    {21220, "Der Befehl <to> wurde ohne <for> verwendet."},
    {21221,
     "Der Befehl <case> wurde au\xDF"
     "erhalb einer <switch> Verzweigung verwendet."},
    {21222, "Der Doppelpunkt nach <case> <Bedingung>: fehlt."},
    {21223, "Der Befehl <endcase> zum Befehl <switch> fehlt."},
    {21224, "Der Befehl <endcase> wurde ohne <switch> verwendet."},
    {21225, "Der Befehl <if> wurde ohne <then>,\t<else> oder <endif> verwendet."},
    {21226, "Der Befehl <then> wurde ohne <if> verwendet."},
    {21227, "Der Befehl <else> wurde ohne <endif> verwendet."},
    {21228, "Der Befehl <else> wurde ohne <if> verwendet."},
    {21229, "Der Befehl <endif> wurde ohne <if> verwendet."},
    {21230, "Ein ist gleich (=) wurde nach dem Objektattribut erwartet."},
    {21231, "Es wurde ein Objektname ohne Methode oder Attribut verwendet."},
    {21232,
     "Eine \xF6"
     "ffnende Klammer fehlt."},
    {21233,
     "Eine schlie\xDF"
     "ende Klammer fehlt."},
    {21234, "Es wurde ein ist gleich (=) nach der Variable erwartet."},
    {21235, "Es wurde ein Punkt nach dem Objektnamen erwartet."},
    {21236, "Es wurde eine Methode oder ein Attribut nach dem Objektnamen erwartet."},
    {21237, "Ein unbekanntes Wort wurde nach dem Objektnamen gefunden."},
    {21238,
     "Ung\xFC"
     "ltiger mathematischer Ausdruck."},
    {21239, "Fehlender mathematischer Ausdruck."},
    {21242,
     "Das Hinzuf\xFC"
     "gen einer Vorder- / Hintergrundseite ist fehlgeschlagen."},
    {21243, "Das Entfernen einer Vorder- / Hintergrundseite ist fehlgeschlagen."},
    {21244,
     "Das Datenfeld wurde zu gro\xDF"
     " dimensioniert (mehr als 2 GByte Speicher)."},
    {21245,
     "Eine Variable wurde mit einem ung\xFC"
     "ltigen Feldindex verwendet."},
    {21246,
     "Der Feldindex ist zu gro\xDF"
     " oder zu klein."},
    {21247, "Es wurde eine eckige Klammer zu \"]\" erwartet."},
    {21248, "Das Datenfeld wurde mit zu vielen Dimensionen angelegt."},
    {21249,
     "Es wurde ein ung\xFC"
     "ltiger Index f\xFC"
     "r ein Datenfeld gefunden."},
    {21250, "Unbekanntes Objekt verwendet."},
    {21251,
     "Das Objekt ist nicht mehr g\xFC"
     "ltig."},
    {21252, "Die Schrittweite der <for> Schleife muss ungleich null sein."},
    {21253, "Die Datentypen sind nicht kompatibel."},
    {21254, "Zu tiefe Verschachtelung von Skriptaufrufen."},
};

}  // namespace

// Finds a text by halving the sorted table, and returns null for a number that has no row, so
// callers must check before using the result. The pointer refers to constant storage and must be
// neither freed nor written to. Text comes back exactly as stored: number 20002 still contains its
// %ld placeholder, which the caller has to fill in with a long, and the numbers from 20010 to
// 20021 give event names rather than sentences.
const char* ScriptMessageText(uint32_t number) {
  // The rows still in question run from lo up to but not including hi. The row count is worked out
  // from the array itself, so a new message needs only its row in the right place and no change
  // here.
  size_t lo = 0, hi = sizeof kMessages / sizeof kMessages[0];
  // When lo meets hi no candidate is left. For 2562 the range narrows to rows 4 to 6; row 5 holds
  // 2564, which cuts it to row 4, and row 4 holds 2563, which leaves it empty.
  while (lo < hi) {
    // Division rounds down, so mid is always below hi and thus a valid row. With one row left, mid
    // equals lo and that row still gets tested.
    size_t mid = (lo + hi) / 2;
    // Testing for equality first lets the search stop as soon as it lands on the row, and means
    // that mid can be left out of both halves below.
    if (kMessages[mid].number == number) return kMessages[mid].text;
    // A smaller number at mid rules out that row and the ones before it, so lo moves one past it.
    // Otherwise hi becomes mid itself, which already excludes the row because hi is not part of
    // the range. Either way the range shrinks by at least one row, so the loop ends; setting lo to
    // mid without the added one could repeat forever on a single row.
    if (kMessages[mid].number < number)
      lo = mid + 1;
    else
      hi = mid;
  }
  // Reached for numbers below the first row, above the last one or in a gap, such as 21005 between
  // 21004 and 21006.
  return nullptr;
}

}  // namespace script
