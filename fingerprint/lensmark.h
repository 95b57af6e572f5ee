// lensmark.dll: the photo fingerprint library's interface for host programs.
//
// LMK_Extractor turns 8-bit blue-green-red pixels into a fingerprint (LMK_Container) that can be
// copied, saved to and loaded from standard streams; LMK_Database stores fingerprints under non-zero
// 32-bit identifiers, is saved and loaded as one stream, and returns the stored fingerprints nearest to
// a query (LMK_ResultList, smaller distance = more similar). The library exports its 29 members by
// ordinal only (no names); the ordinals are listed in fingerprint/win/lensmark.def.
//
// Host and library pass std::string, std::vector and standard streams by reference and throw
// LMK_Exception across the boundary, so they must share one C++ runtime: build the host with the same
// MinGW-w64 toolchain and link it against the shared runtime DLLs (libstdc++-6.dll, the libgcc DLL,
// libwinpthread-1.dll) that lie beside lensmark.dll; every error of the library reaches the host as an
// LMK_Exception. The library starts no threads and takes no locks; use each object from one thread.
//
// Ownership: every object owns what it points to. The container returned by extract stays owned by
// the extractor and is overwritten by the next extract (copy it to keep it); the list returned by
// search stays owned by the database and is rewritten by the next search.
#pragma once
#include <cstdint>
#include <exception>
#include <istream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace fingerprint {
class CAudioSignMulti;
}
namespace fingerprint {
class CFeatureExtractor;
}
namespace fingerprint {
class CClassifierDatabase;
}

class LMK_Exception : public std::exception {
 public:
  LMK_Exception() = default;
  explicit LMK_Exception(std::string text) : message(std::move(text)) {}
  LMK_Exception(const LMK_Exception&) = default;
  LMK_Exception& operator=(const LMK_Exception&) = default;
  ~LMK_Exception() noexcept override = default;
  const char* what() const noexcept override { return message.c_str(); }

  std::string message;
};

// One search hit: the fingerprint's identifier, a word that search does not write, and the distance.
struct LMK_Result {
  uint32_t id = 0;
  uint32_t reserved = 0;
  float distance = 0.0f;
};
static_assert(sizeof(LMK_Result) == 12, "LMK_Result is 12 bytes");

using LMK_ResultList = std::vector<LMK_Result>;

// Database types: images are the only type supported.
enum { LMK_TYPE_IMAGE = 1 };

class LMK_Container {
 public:
  LMK_Container(const LMK_Container& source);             // ordinal 1
  LMK_Container();                                        // ordinal 2
  ~LMK_Container();                                       // ordinal 7
  LMK_Container& operator=(const LMK_Container& source);  // ordinal 10

  const std::string& getFeatureVersion();  // ordinal 20
  std::istream& load(std::istream& in);    // ordinal 23
  int save(std::ostream& out) const;       // ordinal 26

 private:
  friend class LMK_Database;
  friend class LMK_Extractor;

  std::string featureVersion;
  fingerprint::CAudioSignMulti* signature;
};

class LMK_Extractor {
 public:
  LMK_Extractor(const LMK_Extractor& source);             // ordinal 5
  explicit LMK_Extractor(int databaseType);               // ordinal 6
  ~LMK_Extractor();                                       // ordinal 9
  LMK_Extractor& operator=(const LMK_Extractor& source);  // ordinal 12

  // pixels: height rows of width pixels (blue, green, red), rows stride bytes apart, top row first.
  LMK_Container& extract(unsigned char* pixels, int width, int height, int stride, int, int);        // ordinal 15
  LMK_Container& extract(const unsigned char* pixels, int width, int height, int stride, int, int);  // ordinal 16
  LMK_Container& extractEx(const char* fileName, int flags);  // ordinal 17: always "Not yet implemented"

 private:
  int databaseType;
  LMK_Container* container;
  uint32_t unused;
  fingerprint::CFeatureExtractor* extractor;
};

class LMK_Database {
 public:
  LMK_Database(const LMK_Database& source);             // ordinal 3
  LMK_Database(int databaseType, int reserve);          // ordinal 4
  ~LMK_Database();                                      // ordinal 8
  LMK_Database& operator=(const LMK_Database& source);  // ordinal 11

  void addSignature(const LMK_Container& fingerprint, unsigned int id, int flag);         // ordinal 13
  void clear();                                                                           // ordinal 14
  unsigned int getCount() const;                                                          // ordinal 18
  bool getGroupWeight(int which, float* value) const;                                     // ordinal 21
  const std::vector<std::string>& getVersions() const;                                    // ordinal 22
  int load(std::istream& in);                                                             // ordinal 24
  void remove(unsigned int id);                                                           // ordinal 25
  int save(std::ostream& out);                                                            // ordinal 27
  LMK_ResultList& search(const LMK_Container& query, unsigned int maxResults, int mode);  // ordinal 28
  void setGroupWeight(int which, float percent);                                          // ordinal 29

 private:
  std::vector<std::string> versions;
  int databaseType;
  LMK_ResultList* resultList;
  fingerprint::CClassifierDatabase* database;
};

const std::string& getDllVersion();  // ordinal 19
