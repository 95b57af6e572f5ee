// The addresses of the control: the presentation's address from FileName and the page's address,
// linked files relative to it, the folder they may not leave, and which addresses are local.
#include "control/address.h"

#include <gtest/gtest.h>

#include <string>

using namespace base;
using namespace control;

namespace {

TEST(AddressTest, PresentationAddress) {
  struct Case {
    const char* fileName;
    const char* document;
    StatusCode status;
    const char* address;
  };
  const Case cases[] = {
      {"show.qdk", "http://example.org/dir/page.html", kSuccess, "http://example.org/dir/show.qdk"},
      {"show.qdk", "file:///C:/site/dir/page.html", kSuccess, "file:///C:/site/dir/show.qdk"},
      {"show.qdk", "C:\\site\\dir\\page.html", kSuccess, "C:\\site\\dir\\show.qdk"},
      {"show.qdk", "http://example.org/dir\\page.html", kSuccess, "http://example.org/dir\\show.qdk"},
      {"sub/show.qdk", "https://example.org/a/b/", kSuccess, "https://example.org/a/b/sub/show.qdk"},
      // Absolute only with one of the three schemes, compared without case.
      {"HTTP://other.org/x.qdk", "http://example.org/dir/page.html", kSuccess, "HTTP://other.org/x.qdk"},
      {"https://other.org/x.qdk", "http://example.org/dir/page.html", kSuccess, "https://other.org/x.qdk"},
      {"File:///D:/x.qdk", "http://example.org/dir/page.html", kSuccess, "File:///D:/x.qdk"},
      {"httpshow.qdk", "http://example.org/dir/page.html", kSuccess, "http://example.org/dir/httpshow.qdk"},
      {"filme.qdk", "http://example.org/dir/page.html", kSuccess, "http://example.org/dir/filme.qdk"},
      // Without a document address, or one without a separator, FileName stays as it is.
      {"show.qdk", nullptr, kSuccess, "show.qdk"},
      {"show.qdk", "about:blank", kSuccess, "show.qdk"},
      {"", "http://example.org/", kInvalidArg, ""},
      {nullptr, "http://example.org/", kInvalidArg, ""},
  };
  for (const Case& c : cases) {
    std::string result = "unchanged";
    StatusCode status = ResolvePresentationAddress(c.fileName, c.document, &result);
    EXPECT_EQ(status, c.status) << (c.fileName ? c.fileName : "(null)");
    if (c.status == kSuccess) {
      EXPECT_EQ(result, c.address) << c.fileName;
    }
  }
}

// Addresses are kept whole: longer than any path buffer (a page address of 319 characters was once
// cut off and read as no address at all), up to the bound.
TEST(AddressTest, LongAddressesStayWhole) {
  std::string document = "http://example.org/" + std::string(300, 'd') + "/page.html";
  std::string result;
  ASSERT_EQ(ResolvePresentationAddress("show.qdk", document.c_str(), &result), kSuccess);
  EXPECT_EQ(result, "http://example.org/" + std::string(300, 'd') + "/show.qdk");
  std::string linked;
  ASSERT_EQ(LinkedFileAddress(result.c_str(), "pic.jpg", &linked), kSuccess);
  EXPECT_EQ(linked, "http://example.org/" + std::string(300, 'd') + "/pic.jpg");
  std::string fits(kMaxAddressLength - (document.size() - 9), 'a');
  EXPECT_EQ(ResolvePresentationAddress(fits.c_str(), document.c_str(), &result), kSuccess);
  EXPECT_EQ(result.size(), kMaxAddressLength);
  std::string tooLong = fits + "a";
  EXPECT_EQ(ResolvePresentationAddress(tooLong.c_str(), document.c_str(), &result), kFail);
  std::string absolute = "http://example.org/" + std::string(kMaxAddressLength, 'x');
  EXPECT_EQ(ResolvePresentationAddress(absolute.c_str(), nullptr, &result), kFail);
}

TEST(AddressTest, LinkedFiles) {
  struct Case {
    const char* presentation;
    const char* name;
    StatusCode status;
    const char* address;
  };
  const Case cases[] = {
      {"http://example.org/dir/show.qdk", "pic.jpg", kSuccess, "http://example.org/dir/pic.jpg"},
      {"http://example.org/dir/show.qdk", "bilder\\pic.jpg", kSuccess, "http://example.org/dir/bilder/pic.jpg"},
      {"http://example.org/dir/show.qdk", "a/../pic.jpg", kSuccess, "http://example.org/dir/a/../pic.jpg"},
      {"http://example.org/dir/show.qdk", "./pic.jpg", kSuccess, "http://example.org/dir/./pic.jpg"},
      {"file:///C:/shows/show.qdk", "bilder\\pic.jpg", kSuccess, "file:///C:/shows/bilder\\pic.jpg"},
      {"C:\\shows\\show.qdk", "pic.jpg", kSuccess, "C:\\shows\\pic.jpg"},
      {"http://example.org/dir\\show.qdk", "pic.jpg", kSuccess, "http://example.org/dir\\pic.jpg"},
      // Names that would leave the presentation's folder.
      {"http://example.org/dir/show.qdk", "../secret.txt", kAccessDenied, ""},
      {"http://example.org/dir/show.qdk", "a/../../secret.txt", kAccessDenied, ""},
      {"http://example.org/dir/show.qdk", "a\\..\\..\\secret.txt", kAccessDenied, ""},
      {"http://example.org/dir/show.qdk", "/etc/passwd", kAccessDenied, ""},
      {"http://example.org/dir/show.qdk", "\\\\server\\share\\x", kAccessDenied, ""},
      {"http://example.org/dir/show.qdk", "C:\\Windows\\win.ini", kAccessDenied, ""},
      {"http://example.org/dir/show.qdk", "file:///C:/Windows/win.ini", kAccessDenied, ""},
      {"http://example.org/dir/show.qdk", "http://evil.org/x.jpg", kAccessDenied, ""},
      {"http://example.org/dir/show.qdk", "//evil.org/x.jpg", kAccessDenied, ""},
      {"file:///C:/shows/show.qdk", "\\\\127.0.0.1\\share\\x.avi", kAccessDenied, ""},
      {"file:///C:/shows/show.qdk", "\\\\?\\C:\\x.avi", kAccessDenied, ""},
      // Escapes are decoded before the check, as the server or the file system decodes them.
      {"file:///C:/shows/show.qdk", "%2e%2e/%2e%2e/secret.txt", kAccessDenied, ""},
      {"file:///C:/shows/show.qdk", "%2E%2E%5Csecret.txt", kAccessDenied, ""},
      {"file:///C:/shows/show.qdk", "..%2fsecret.txt", kAccessDenied, ""},
      {"file:///C:/shows/show.qdk", "a/%2e%2e/..%5c..%5csecret.txt", kAccessDenied, ""},
      {"http://example.org/dir/show.qdk", "%2e%2e/secret.txt", kAccessDenied, ""},
      {"http://example.org/dir/show.qdk", "%2fetc/passwd", kAccessDenied, ""},
      {"http://example.org/dir/show.qdk", "%5c%5cserver%5cshare%5cx", kAccessDenied, ""},
      {"file:///C:/shows/show.qdk", "C%3a%5cWindows%5cwin.ini", kAccessDenied, ""},
      {"file:///C:/shows/show.qdk", "file%3a///C:/x", kAccessDenied, ""},
      {"file:///C:/shows/show.qdk", "%5c%5c127.0.0.1%5cshare%5cx.avi", kAccessDenied, ""},
      {"file:///C:/shows/show.qdk", "%2f%2f127.0.0.1/share/x.avi", kAccessDenied, ""},
      {"file:///C:/shows/show.qdk", "/\\127.0.0.1\\share\\x.avi", kAccessDenied, ""},
      // Components of dots and spaces, which the system may read as "." or "..".
      {"file:///C:/shows/show.qdk", ".. /secret.txt", kAccessDenied, ""},
      {"file:///C:/shows/show.qdk", "%2e%2e%20/secret.txt", kAccessDenied, ""},
      {"file:///C:/shows/show.qdk", "a/.../secret.txt", kAccessDenied, ""},
      {"file:///C:/shows/show.qdk", "a/.. ./x.jpg", kAccessDenied, ""},
      {"file:///C:/shows/show.qdk", "a/ /x.jpg", kAccessDenied, ""},
      {"file:///C:/shows/show.qdk", "./pic.jpg", kSuccess, "file:///C:/shows/./pic.jpg"},
      {"file:///C:/shows/show.qdk", "a b/.pic.jpg", kSuccess, "file:///C:/shows/a b/.pic.jpg"},
      // Escaped twice, a bad escape and an escaped zero.
      {"file:///C:/shows/show.qdk", "%252e%252e/secret.txt", kAccessDenied, ""},
      {"file:///C:/shows/show.qdk", "%zz.jpg", kAccessDenied, ""},
      {"file:///C:/shows/show.qdk", "pic%00.jpg", kAccessDenied, ""},
      {"file:///C:/shows/show.qdk", "pic%.jpg", kAccessDenied, ""},
      // Escapes that stay inside are kept as written (the consumer decodes them once).
      {"file:///C:/shows/show.qdk", "a%20b.jpg", kSuccess, "file:///C:/shows/a%20b.jpg"},
      {"http://example.org/dir/show.qdk", "a/%2e%2e/pic.jpg", kSuccess, "http://example.org/dir/a/%2e%2e/pic.jpg"},
      // No separator in the presentation's address, and no name.
      {"show.qdk", "pic.jpg", kFail, ""},
      {"http://example.org/dir/show.qdk", "", kInvalidArg, ""},
  };
  for (const Case& c : cases) {
    std::string result;
    EXPECT_EQ(LinkedFileAddress(c.presentation, c.name, &result), c.status) << c.name;
    if (c.status == kSuccess) {
      EXPECT_EQ(result, c.address) << c.name;
    }
  }
  std::string result;
  std::string longName(kMaxAddressLength, 'n');
  EXPECT_EQ(LinkedFileAddress("http://example.org/dir/show.qdk", longName.c_str(), &result), kFail);
}

// A presentation on another machine's file share only for a document on that machine.
TEST(AddressTest, PresentationsOnFileShares) {
  struct Case {
    const char* address;
    const char* document;
    bool fetched;
  };
  const Case cases[] = {
      {"http://example.org/show.qdk", "http://example.org/page.html", true},
      {"file:///C:/shows/show.qdk", "http://example.org/page.html", true},
      {"C:\\shows\\show.qdk", nullptr, true},
      {"file://server/share/show.qdk", "http://example.org/page.html", false},
      {"file://server/share/show.qdk", nullptr, false},
      {"file:\\\\server\\share\\show.qdk", "http://example.org/page.html", false},
      {"\\\\127.0.0.1\\share\\show.qdk", "file:///C:/site/page.html", false},
      {"file://server/share/show.qdk", "file://other/share/page.html", false},
      {"file://server/share/show.qdk", "file://SERVER/share/page.html", true},
      {"\\\\server\\share\\show.qdk", "\\\\server\\share\\page.html", true},
      {"file://localhost/C:/shows/show.qdk", "http://example.org/page.html", true},
      // The system's long forms, escapes and a local authority in front of a share.
      {"\\\\?\\UNC\\127.0.0.1\\share\\show.qdk", "http://example.org/page.html", false},
      {"\\\\.\\UNC\\server\\share\\show.qdk", "file:///C:/site/page.html", false},
      {"\\\\\\server\\share\\show.qdk", "http://example.org/page.html", false},
      {"file://localhost//server/share/show.qdk", "http://example.org/page.html", false},
      {"file:////server/share/show.qdk", "file:///C:/site/page.html", false},
      {"file:///%5c%5cserver%5cshare%5cshow.qdk", "http://example.org/page.html", false},
      {"file://127.0.0.1%2fshare/show.qdk", "http://example.org/page.html", false},
      {"file://localhost/", "http://example.org/page.html", false},
      {"\\\\?\\UNC\\server\\share\\show.qdk", "\\\\server\\share\\page.html", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MayFetchPresentation(c.address, c.document), c.fetched)
        << c.address << " on " << (c.document ? c.document : "(none)");
  }
}

// The origin whose branch of stored values an untrusted presentation gets.
TEST(AddressTest, Origins) {
  struct Case {
    const char* address;
    const char* origin;
  };
  const Case cases[] = {
      {"http://Example.ORG:8080/dir/show.qdk", "example.org:8080"},
      {"https://user:secret@example.org/show.qdk", "example.org"},
      {"http://127.0.0.1:41234/show/page.qdk", "127.0.0.1:41234"},
      {"http://example.org\\show.qdk", "example.org"},
      {"http://example.org?x=/y", "example.org"},
      {"file:///C:/shows/show.qdk", "localhost"},
      {"C:\\shows\\show.qdk", "localhost"},
      {"file://Server/share/show.qdk", "server"},
      {"\\\\server\\share\\show.qdk", "server"},
      {"\\\\?\\UNC\\Server\\share\\show.qdk", "server"},
      {"file://localhost//server/share/show.qdk", "server"},
      {"show.qdk", "unknown"},
      {"http:///show.qdk", "unknown"},
      {nullptr, "unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(AddressOrigin(c.address), c.origin) << (c.address ? c.address : "(null)");
}

TEST(AddressTest, LocalAddresses) {
  struct Case {
    const char* address;
    bool local;
  };
  const Case cases[] = {
      {"file:///C:/shows/show.qdk", true},
      {"FILE:///z:/shows/show.qdk", true},
      {"file:/C:/shows/show.qdk", true},
      {"file:C:\\shows\\show.qdk", true},
      {"file://localhost/C:/shows/show.qdk", true},
      {"file:///C|/shows/show.qdk", true},
      {"C:\\shows\\show.qdk", true},
      {"file://server/share/show.qdk", false},
      {"file:\\\\server\\share\\show.qdk", false},
      {"file://localhostevil/C:/show.qdk", false},
      {"\\\\server\\share\\show.qdk", false},
      {"http://127.0.0.1/show.qdk", false},
      {"https://example.org/show.qdk", false},
      {"show.qdk", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLocalAddress(c.address), c.local) << (c.address ? c.address : "(null)");
}

// A local address read where it lies: the file system's path, or nothing.
TEST(AddressTest, LocalFilePaths) {
  struct Case {
    const char* address;
    const char* path;  // null: refused
    size_t size;
  };
  const Case cases[] = {
      {"file:///C:/shows/show.qdk", "C:\\shows\\show.qdk", kMaxAddressLength},
      {"file://localhost/Z:/tmp/a%20b/show.qdk", "Z:\\tmp\\a b\\show.qdk", kMaxAddressLength},
      {"file:C:\\shows\\show.qdk", "C:\\shows\\show.qdk", kMaxAddressLength},
      {"file:///C|/shows/show.qdk", "C:\\shows\\show.qdk", kMaxAddressLength},
      {"C:\\shows\\50%.qdk", "C:\\shows\\50%.qdk", kMaxAddressLength},
      {"file:///C:/shows/%41%62.qdk", "C:\\shows\\Ab.qdk", kMaxAddressLength},
      {"file:///C:/shows/%4", nullptr, kMaxAddressLength},
      {"file:///C:/shows/%zz.qdk", nullptr, kMaxAddressLength},
      {"file:///C:/shows/a%00b.qdk", nullptr, kMaxAddressLength},
      {"file://server/share/show.qdk", nullptr, kMaxAddressLength},
      {"http://127.0.0.1/show.qdk", nullptr, kMaxAddressLength},
      {"file:///C:/abc", "C:\\abc", 7},
      {"file:///C:/abcd", nullptr, 7},
  };
  for (const Case& c : cases) {
    char path[kMaxAddressLength] = "x";
    EXPECT_EQ(LocalFilePath(c.address, path, c.size), c.path != nullptr) << c.address;
    EXPECT_STREQ(path, c.path != nullptr ? c.path : "") << c.address;
  }
}

}  // namespace
