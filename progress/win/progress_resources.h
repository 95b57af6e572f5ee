// Resource numbers of tessaly.dll (tessaly.rc uses the same numbers) and the texts the frames read from
// the ini file, with their defaults.
#pragma once

namespace progress {

// Dialog templates.
inline constexpr int kFlashFrameTemplate = 103;
inline constexpr int kMainDialogTemplate = 104;
inline constexpr int kBitmapFrameTemplate = 110;
inline constexpr int kDrawnFrameTemplate = 1538;
// Bitmaps of the bitmap bar: empty and full.
inline constexpr int kEmptyBarBitmap = 108;
inline constexpr int kFullBarBitmap = 109;
// Items of the frames.
inline constexpr int kCancelItem = 2;               // IDCANCEL: Cancel, the Flash frame's finish button
inline constexpr int kBarItem = 1003;               // hidden static marking the bar
inline constexpr int kPercentItem = 1004;           // the bitmap bar's percent line
inline constexpr int kTextItem = 3829;              // the progress text
inline constexpr int kFlashPlaceholderItem = 3831;  // hidden static: the Flash control's rectangle
inline constexpr int kFlashControlId = 101;
inline constexpr char kFlashWindowName[] = "Flash Player";

// The main dialog's window class (the template names it).
inline constexpr char kMainDialogClass[] = "tessaly.dfsjk4rt48ler1tn4myis394tksf";

// Private messages of the main dialog.
inline constexpr unsigned kSetFrameTypeMessage = 0x8001;   // WM_APP + 1
inline constexpr unsigned kFreezeMessage = 0x8002;         // WM_APP + 2
inline constexpr unsigned kFinishMessage = 0x8003;         // WM_APP + 3
inline constexpr unsigned kCancelRequestMessage = 0x8004;  // WM_APP + 4

// Frame types of WM_APP + 1.
inline constexpr int kDrawnFrame = 0;
inline constexpr int kBitmapFrame = 1;
inline constexpr int kFlashFrame = 2;

// The colour of the sub-progress ramp (0x00RRGGBB) and the drawn bar's filled part (COLORREF).
inline constexpr unsigned kSubProgressColour = 0x003BA6;
inline constexpr unsigned kDrawnBarColour = 0x7F0000;

// Texts of the ini file: section, key, default.
struct IniText {
  const char* section;
  const char* key;
  const char* defaultText;
};
inline constexpr IniText kCaptionText = {"PathBrowser", "msg16", "Installation"};
inline constexpr IniText kCancelText = {"PathBrowser", "msg3", "Cancel"};
inline constexpr IniText kPercentText = {"Progress", "msg1", "Installationsfortschritt: %PERCENT% %"};
inline constexpr IniText kFinalLineText = {"Progress", "msg2", "%APPTITLE% wurde erfolgreich installiert."};
inline constexpr IniText kFinalPercentText = {"Progress", "msg3",
                                              "Zum Beenden dieser Installation Fertigstellen anklicken."};
inline constexpr IniText kFinalButtonText = {"Progress", "msg4", "Fertigstellen"};

}  // namespace progress
