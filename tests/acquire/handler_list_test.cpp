// The handler list: entries in the service's order, the default one, indexes out of range, and its
// ten slots called in the host's order through the table.
#include "acquire/handler_list.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace acquire;

namespace {

// The texts are built from the name, so a getter that returns the wrong field or the wrong entry
// gives a different string. The mark goes into the first member and the last byte of the class id,
// which shows that the id was copied to its end.
HandlerEntry Entry(const char* name, uint8_t mark) {
  HandlerEntry entry{name, std::string(name) + " description", std::string(name) + ".exe,0",
                     std::string(name) + ".exe /import", Guid{}};
  entry.clsid.data1 = mark;
  entry.clsid.data4[7] = mark;
  return entry;
}

// Indexes follow the order of the Add calls, and the flag passed to Add picks the default without
// moving the entry.
TEST(HandlerList, ThreeHandlersTheSecondDefault) {
  HandlerListObject* list = HandlerListObject::Create("camera-id");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->Add(Entry("Import", 1), false));
  ASSERT_TRUE(list->Add(Entry("Album", 2), true));
  ASSERT_TRUE(list->Add(Entry("Print", 3), false));
  EXPECT_STREQ(list->GetDeviceId(), "camera-id");
  EXPECT_EQ(list->GetCount(), 3);
  EXPECT_EQ(list->DefaultIndex(), 1);
  EXPECT_EQ(list->IsDefault(1), 1);
  EXPECT_EQ(list->IsDefault(0), 0);
  EXPECT_EQ(list->IsDefault(2), 0);
  EXPECT_STREQ(list->GetName(2), "Print");
  EXPECT_STREQ(list->GetDescription(1), "Album description");
  EXPECT_STREQ(list->GetIcon(0), "Import.exe,0");
  EXPECT_STREQ(list->GetCommandLine(1), "Album.exe /import");
  ASSERT_NE(list->GetClsid(2), nullptr);
  EXPECT_EQ(list->GetClsid(2)->data1, 3u);
  EXPECT_EQ(list->GetClsid(2)->data4[7], 3);
  list->Delete();
}

TEST(HandlerList, IndexesOutOfRangeGiveNullOrZero) {
  HandlerListObject* list = HandlerListObject::Create("id");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->Add(Entry("Only", 1), true));
  // With one entry, 1 is the first index past the end. The extreme values catch a range check that
  // overflows or looks at one side only.
  for (int32_t index : {-1, 1, 2, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(list->GetName(index), nullptr) << index;
    EXPECT_EQ(list->GetDescription(index), nullptr) << index;
    EXPECT_EQ(list->GetIcon(index), nullptr) << index;
    EXPECT_EQ(list->GetCommandLine(index), nullptr) << index;
    EXPECT_EQ(list->GetClsid(index), nullptr) << index;
    EXPECT_EQ(list->IsDefault(index), 0) << index;
  }
  list->Delete();
}

TEST(HandlerList, EmptyListHasNoDefault) {
  HandlerListObject* list = HandlerListObject::Create("");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(list->DefaultIndex(), -1);
  EXPECT_EQ(list->IsDefault(0), 0);
  // DefaultIndex is -1 here too, so merely comparing the index with the default would wrongly
  // answer 1.
  EXPECT_EQ(list->IsDefault(-1), 0);
  EXPECT_STREQ(list->GetDeviceId(), "");
  list->Delete();
}

TEST(HandlerList, TheLastDefaultWins) {
  HandlerListObject* list = HandlerListObject::Create("id");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->Add(Entry("A", 1), true));
  // A second default replaces the first, so a list has at most one.
  ASSERT_TRUE(list->Add(Entry("B", 2), true));
  EXPECT_EQ(list->IsDefault(0), 0);
  EXPECT_EQ(list->IsDefault(1), 1);
  list->Delete();
}

// The table as a host walks it: slot n is the n-th pointer, called with the object first (the
// convention of member functions on x86-64, Linux and Windows alike).
TEST(HandlerList, SlotsInTheHostsOrder) {
  HandlerListObject* list = HandlerListObject::Create("device");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->Add(Entry("First", 7), false));
  ASSERT_TRUE(list->Add(Entry("Second", 8), true));
  // The conversion to the interface type comes first, because the table is read from the address a
  // host would hold.
  WiaHandlerList* host = list;
  // The object begins with the pointer to its table, so one read through the object's address
  // gives the array of slots.
  void* const* table = *reinterpret_cast<void* const* const*>(host);
  auto slot = [&](int n) { return table[n]; };
  using Text = const char* (*)(WiaHandlerList*);
  using IndexText = const char* (*)(WiaHandlerList*, int32_t);
  using Count = int32_t (*)(WiaHandlerList*);
  using IndexGuid = const Guid* (*)(WiaHandlerList*, int32_t);
  using IndexFlag = int32_t (*)(WiaHandlerList*, int32_t);
  using Destructor = void* (*)(WiaHandlerList*, uint32_t);
  EXPECT_STREQ(reinterpret_cast<Text>(slot(1))(host), "device");
  EXPECT_EQ(reinterpret_cast<Count>(slot(2))(host), 2);
  EXPECT_STREQ(reinterpret_cast<IndexText>(slot(3))(host, 1), "Second");
  EXPECT_STREQ(reinterpret_cast<IndexText>(slot(4))(host, 0), "First description");
  EXPECT_STREQ(reinterpret_cast<IndexText>(slot(5))(host, 0), "First.exe,0");
  EXPECT_STREQ(reinterpret_cast<IndexText>(slot(6))(host, 1), "Second.exe /import");
  EXPECT_EQ(reinterpret_cast<IndexGuid>(slot(7))(host, 1)->data1, 8u);
  EXPECT_EQ(reinterpret_cast<IndexFlag>(slot(8))(host, 1), 1);
  // Bit 0 of the argument asks the destructor to free the memory as well, and the object's address
  // comes back. This call has to be the last one, with no Delete after it; the returned pointer is
  // compared but not followed.
  EXPECT_EQ(reinterpret_cast<Destructor>(slot(9))(host, 1), static_cast<void*>(host));  // frees it
}

}  // namespace
