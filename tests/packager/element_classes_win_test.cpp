// The element classes on Windows (under Wine): the authoring library's icons added to a real image
// list per class, its strings as the classes' names, its open-file request as the class's request
// (answered from a timer), and a new picture element read from a file on a Windows path.
#include "packager/win/element_classes_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <commctrl.h>
#include <cstring>
#include <string>

#include "authorlib/win/ferrow.h"
#include "base/memblock.h"
#include "host_support.h"
#include "packager/element_classes.h"
#include "qdk/qdk.h"
#include "tests/support/owned_block.h"

using namespace packager;
using namespace ferrowtest;

namespace {

// The file-dialog controls of the system's explorer-style dialog: the file name and the filter list.
constexpr int kFileNameEdit = 0x47C;  // cmb13
constexpr int kFilterCombo = 0x470;   // cmb1

ClassSelf SelfOfTag(uint32_t tag) { return SelfOf(ClassRecordOf(FindElementClass(tag))); }

class ElementClassesWinTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallWindowsElementClasses(); }
  void TearDown() override {
    SetElementClassPlatform(nullptr);
    SetAuthoringStringLookup(nullptr);
  }
};

TEST_F(ElementClassesWinTest, IconsIntoAnImageList) {
  InitCommonControls();
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 8);
  ASSERT_NE(list, nullptr);
  struct Case {
    uint32_t tag;
    int added;
  } cases[] = {{qdk::kTagIMAG, 2}, {qdk::kTagSIDE, 6}, {qdk::kTagVECT, 1}, {qdk::kTagAPPL, 2}, {qdk::kTagBTTN, 2}};
  int count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    ClassSelf self = SelfOfTag(c.tag);
    EXPECT_EQ((*self)->registerClassIcons(self, list), base::kSuccess);
    EXPECT_EQ(ImageList_GetImageCount(list), count + c.added);
    count += c.added;
  }
  // The page's icons by kind and state: a foreground page (flags bit 0) selected (state bit 1) shows
  // its fourth icon, added as the fourth image behind the picture's two.
  void* page = nullptr;
  qdk::CreateQdkObject(qdk::kTagSIDE, &page);
  qdk::InsertTagParam(&page, qdk::kSideFlags, 1u);
  PageEntry entry{FindElementClass(qdk::kTagSIDE), page, 0, nullptr};
  int32_t image = -1;
  EXPECT_EQ(ClassRecordOfEntry(&entry)->objectOperations->getElementIcon(&entry, 2, &image), base::kSuccess);
  EXPECT_EQ(image, 2 + 3);
  base::OwnFreeMem(page);
  // An image list that takes no icons fails the registration.
  ClassSelf self = SelfOfTag(qdk::kTagTEXT);
  EXPECT_EQ((*self)->registerClassIcons(self, nullptr), base::kFail);
  ImageList_Destroy(list);
}

TEST_F(ElementClassesWinTest, NamesFromTheLibrarysStrings) {
  struct Case {
    uint32_t tag;
    const char* name;  // Windows-1252, as the library's string table gives it
  } cases[] = {
      {qdk::kTagVECT, "unbekanntes Element"}, {qdk::kTagAPPL, "Meine Pr\xE4sentation"}, {qdk::kTagIMAG, "unbenannt"}};
  for (const Case& c : cases) {
    void* chunk = nullptr;
    qdk::CreateQdkObject(c.tag, &chunk);
    ElementEntry entry{FindElementClass(c.tag), chunk, 0};
    char buffer[kElementTextSize];
    EXPECT_EQ(ClassRecordOfEntry(&entry)->objectOperations->getElementName(&entry, buffer, 0), base::kSuccess);
    EXPECT_STREQ(buffer, c.name);
    base::OwnFreeMem(chunk);
  }
  ClassSelf self = SelfOfTag(qdk::kTagCLIP);
  char* list = nullptr;
  ASSERT_EQ((*self)->getFileExtensions(self, &list), base::kSuccess);
  EXPECT_EQ(std::string(list, 9), std::string("wmf\0emf\0\0", 9));
  base::OwnFreeMem(list);
}

TEST_F(ElementClassesWinTest, PictureRequestChosenAndCancelled) {
  std::string folder = ScratchFolder("elements");
  std::string file = folder + "\\strand.jpg";
  const std::string jpeg("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);
  ASSERT_TRUE(ferrowtest::WriteFile(file, jpeg));
  ClassSelf self = SelfOfTag(qdk::kTagIMAG);
  char path[kElementTextSize] = "alt";
  std::string title;
  int filter = -1;
  int answered = WithDialog(
      [&](HWND dialog) {
        title = WindowText(dialog);
        filter = static_cast<int>(SendDlgItemMessageA(dialog, kFilterCombo, CB_GETCURSEL, 0, 0));
        SetDlgItemTextA(dialog, kFileNameEdit, file.c_str());
        Press(dialog, IDOK);
      },
      [&] { EXPECT_EQ((*self)->requestElementFile(self, nullptr, nullptr, path), base::kSuccess); });
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(title, "Lade Bild");
  EXPECT_EQ(filter, 6);  // "Alle Bilddateien", the descriptor's default 7, when no index is stored
  EXPECT_STREQ(path, file.c_str());

  // The chosen file becomes a new picture element.
  void* made = nullptr;
  ASSERT_EQ((*self)->createElementFromFile(self, 0, path, &made), base::kSuccess);
  tests::OwnedBlock chunk(made);
  const uint8_t* picture = qdk::QueryTagParamExists(chunk, qdk::ids::kImagPicture);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(picture + 4), base::LoadLe32(picture)), jpeg);
  EXPECT_EQ(qdk::QueryTagParamDefault(chunk, qdk::ids::kImagMediaType, 0), 1u);

  answered = WithDialog([](HWND dialog) { Press(dialog, IDCANCEL); },
                        [&] { EXPECT_EQ((*self)->requestElementFile(self, nullptr, nullptr, path), base::kFail); });
  EXPECT_EQ(answered, 1);
  EXPECT_STREQ(path, "");
  RemoveTree(folder);
}

}  // namespace
