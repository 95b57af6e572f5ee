// The start password: the scrambled form typed right and wrong, the keyed form, cancelling, a dialog
// that cannot be made, damaged stored counts, and presentations without a password.
#include "control/password.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/md5.h"
#include "base/memblock.h"
#include "qdk/qdk.h"
#include "tests/engine/engine_test_harness.h"
#include "tests/support/hex.h"

using namespace base;
using namespace engine;
using namespace control;

namespace {

// The stored form of `password` with `count` bytes kept (the text's length + 1 unless given).
std::string StoredLine(const char* password, uint32_t count = 0) {
  // Sized for the longest form: ScramblePassword reports how many bytes count, the text plus its
  // zero, so "abc" gives 4.
  uint8_t stored[kPasswordBufferSize];
  uint32_t n = ScramblePassword(password, stored);
  // A count of 0 means "use the full length", so this helper cannot write a stored count of 0;
  // PasswordRecordTest builds that case by hand.
  return " passwordbytes " + tests::HexBytes(stored, count != 0 ? count : n) + "\n";
}

struct Typed {
  const char* text = "";
  StatusCode answer = kSuccess;
  int asked = 0;
};

// Stands in for the password dialog. AskPresentationPassword calls it with `user` pointing to a
// Typed; its return value plays the part of the user's confirming, cancelling or a dialog failure.
StatusCode TypeIt(void* user, char* buffer) {
  auto* typed = static_cast<Typed*>(user);
  ++typed->asked;
  // Bytes after the typed text take part in the comparison and in the keyed digest, so leftovers
  // here would change the result.
  for (uint32_t i = 0; i < kPasswordBufferSize; ++i) EXPECT_EQ(buffer[i], 0) << "the buffer is zeroed first";
  // At most 31 characters are copied, which leaves the last byte as the terminating zero.
  std::strncpy(buffer, typed->text, kPasswordBufferSize - 1);
  return typed->answer;
}

class PasswordTest : public ::testing::Test {
 protected:
  void TearDown() override { Close(); }
  PresentationContext* Open(const std::string& passwordLines) {
    // The previous context is closed before file_ is filled again, so a test may call Open more
    // than once.
    Close();
    context_ = BuildAndOpen("presentation\n width 64\n height 48\n" + passwordLines + "page One\n", &file_,
                            kSourceControlFile);
    return context_;
  }
  void Close() {
    if (context_ != nullptr) ClosePresentation(context_);
    context_ = nullptr;
  }
  // Runs one question with a fresh Typed. The result starts at -1, which comes back if the call
  // leaves it unset; the status is dropped unless the caller asks for it.
  int32_t Ask(const char* text, StatusCode answer = kSuccess, StatusCode* status = nullptr) {
    Typed typed{text, answer};
    int32_t result = -1;
    StatusCode s = AskPresentationPassword(context_, TypeIt, &typed, &result);
    if (status != nullptr) *status = s;
    asked_ = typed.asked;
    return result;
  }

  tests::OwnedBlock file_;
  PresentationContext* context_ = nullptr;
  int asked_ = 0;
};

TEST_F(PasswordTest, ScrambledFormDemandsTheExactPassword) {
  ASSERT_NE(Open(StoredLine("abc")), nullptr);  // four bytes: the text and its zero
  EXPECT_EQ(Ask("abc"), kPasswordAccepted);
  EXPECT_EQ(Ask("abcd"), kPasswordRefused);
  EXPECT_EQ(Ask("ab"), kPasswordRefused);
  EXPECT_EQ(Ask("ABC"), kPasswordRefused);
  EXPECT_EQ(Ask(""), kPasswordRefused);
  // The text is right, so only the kAbort answer can cause the refusal.
  EXPECT_EQ(Ask("abc", kAbort), kPasswordRefused) << "cancel";
}

TEST_F(PasswordTest, StoredCountWithoutTheZeroAcceptsLongerTexts) {
  // With the zero left out, "abcdef" matches in its first three bytes and the rest is not looked
  // at, while "abd" differs in the third.
  ASSERT_NE(Open(StoredLine("abc", 3)), nullptr);  // only the three letters are compared
  EXPECT_EQ(Ask("abc"), kPasswordAccepted);
  EXPECT_EQ(Ask("abcdef"), kPasswordAccepted);
  EXPECT_EQ(Ask("abd"), kPasswordRefused);
}

TEST_F(PasswordTest, LongestPassword) {
  // 31 letters and the zero fill all 32 bytes.
  std::string longest(kPasswordBufferSize - 1, 'k');
  ASSERT_NE(Open(StoredLine(longest.c_str())), nullptr);
  EXPECT_EQ(Ask(longest.c_str()), kPasswordAccepted);
  // One letter short: byte 30 is the typed text's zero where the stored form has a 'k'.
  EXPECT_EQ(Ask(std::string(kPasswordBufferSize - 2, 'k').c_str()), kPasswordRefused);
}

TEST_F(PasswordTest, WithoutPasswordNothingIsAsked) {
  ASSERT_NE(Open(""), nullptr);
  EXPECT_EQ(Ask("abc"), kPasswordNone);
  EXPECT_EQ(asked_, 0);
}

TEST_F(PasswordTest, Failures) {
  ASSERT_NE(Open(StoredLine("abc")), nullptr);
  StatusCode status = kSuccess;
  // Unlike a cancel, which is a successful call with a refused result, kFail from the dialog
  // becomes the status of the call.
  Ask("abc", kFail, &status);
  EXPECT_EQ(status, kFail) << "the dialog could not be made";
  int32_t result = 0;
  Typed typed;
  EXPECT_EQ(AskPresentationPassword(nullptr, TypeIt, &typed, &result), kFail);
  EXPECT_EQ(AskPresentationPassword(context_, TypeIt, &typed, nullptr), kFail);
  context_->source = kSourceOffscreen;
  EXPECT_EQ(AskPresentationPassword(context_, TypeIt, &typed, &result), kFail);
  context_->source = kSourceHosted;
  EXPECT_EQ(AskPresentationPassword(context_, TypeIt, &typed, &result), kFail);
  // Put back so that TearDown closes the context with the source it was opened with.
  context_->source = kSourceControlFile;
}

// A presentation record with a password descriptor made here (the writer refuses the keyed form,
// and a damaged count cannot be written): the context holds only that record.
class PasswordRecordTest : public ::testing::Test {
 protected:
  // Tests also call this between two records; clearing the pointer keeps a freed record from being
  // released twice.
  void TearDown() override {
    OwnFreeMem(context_.presentationChunk);
    context_.presentationChunk = nullptr;
  }
  // Builds the record and hands it to context_, which TearDown frees. With `keyed` set, `stored`
  // and `storedLength` are ignored.
  void Make(bool keyed, const void* stored, uint32_t storedLength) {
    void* appl = nullptr;
    ASSERT_EQ(qdk::CreateQdkObject(qdk::kTagAPPL, &appl), kSuccess);
    tests::OwnedBlock desc(qdk::CreateEmptyDesc());
    if (keyed) {
      ASSERT_EQ(qdk::InsertDescParam(desc.Address(), qdk::ids::kPasswordKeyed, qdk::QdkValue(0u), qdk::kDescPassword),
                kSuccess);
    } else {
      tests::OwnedBlock data(qdk::MakeQdkData(stored, storedLength));
      ASSERT_EQ(qdk::InsertDescParam(desc.Address(), qdk::ids::kPasswordProp0,
                                     qdk::QdkValue(static_cast<const void*>(data.Get())), qdk::kDescPassword),
                kSuccess);
    }
    ASSERT_EQ(qdk::InsertTagParam(&appl, qdk::ids::kApplPassword, qdk::QdkValue(static_cast<const void*>(desc.Get()))),
              kSuccess);
    context_.source = kSourceControlFile;
    context_.presentationChunk = static_cast<qdk::QdkObject*>(appl);
  }
  int32_t Ask(const char* text, StatusCode answer = kSuccess) {
    Typed typed{text, answer};
    int32_t result = -1;
    // Expects kSuccess even for kAbort, since a cancel is reported through the result alone.
    EXPECT_EQ(AskPresentationPassword(&context_, TypeIt, &typed, &result), kSuccess);
    return result;
  }
  PresentationContext context_;
};

TEST_F(PasswordRecordTest, StoredCountsOutsideTheBufferRefuse) {
  Make(false, nullptr, 0);
  EXPECT_EQ(Ask(""), kPasswordRefused) << "a count of 0";
  TearDown();
  // One byte more than the buffer, so the 33-byte record below is built from valid memory.
  uint8_t stored[kPasswordBufferSize + 1] = {};
  ScramblePassword("", stored);  // the empty password, its zero and padding
  Make(false, stored, kPasswordBufferSize);
  EXPECT_EQ(Ask(""), kPasswordAccepted) << "all 32 bytes";
  TearDown();
  // The first 32 bytes are those just accepted, so the count alone brings the refusal.
  Make(false, stored, kPasswordBufferSize + 1);
  EXPECT_EQ(Ask(""), kPasswordRefused) << "33 bytes";
}

TEST_F(PasswordRecordTest, KeyedFormTakesAnyTextAndKeepsItsDigest) {
  Make(true, nullptr, 0);
  for (const char* text : {"", "geheim", "x"}) {
    EXPECT_EQ(Ask(text), kPasswordAccepted) << text;
    // The digest covers the whole 32-byte buffer with its zero padding, not just the typed
    // letters.
    uint8_t buffer[kPasswordBufferSize] = {};
    std::memcpy(buffer, text, std::strlen(text));
    uint8_t digest[16];
    ComputeMd5(buffer, sizeof buffer, digest);
    EXPECT_EQ(std::memcmp(context_.presentationKey, digest, 16), 0) << text;
  }
  EXPECT_EQ(Ask("geheim", kAbort), kPasswordRefused);
}

TEST(PasswordScrambleTest, TheScrambleTextHas49Characters) {
  EXPECT_EQ(std::strlen(kPasswordScramble), kPasswordScrambleLength);
  uint8_t stored[kPasswordBufferSize];
  // 32 letters leave no room for the zero, which is reported as a length of 0.
  EXPECT_EQ(ScramblePassword(std::string(kPasswordBufferSize, 'a').c_str(), stored), 0u);
  EXPECT_EQ(ScramblePassword("abc", stored), 4u);
  // Byte 3 is the zero after "abc", and scrambling a zero yields the scramble character itself.
  EXPECT_EQ(stored[3], static_cast<uint8_t>(kPasswordScramble[3]));
}

}  // namespace
