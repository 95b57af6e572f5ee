// The exported fingerprint interface: thin fronts over the feature extractor, the fingerprint object
// and the classifier database that turn every error into an LMK_Exception (see lensmark.h).
#include "fingerprint/lensmark.h"

#include <algorithm>

#include "fingerprint/classifier.h"
#include "fingerprint/image_pipeline.h"
#include "fingerprint/sign_data.h"

namespace {

// Working size of the extractor.
constexpr int kWorkingSize = 256;
// The reserve of a new database is a hint; larger values are capped so that a mistaken one does not
// reserve gigabytes.
constexpr int kMaxReserve = 1 << 20;

const char* const kUnknownError = "Unknown Error";

// Type 0 has a text of its own. Being noreturn, the function lets constructors call it as a plain
// guard.
[[noreturn]] void ThrowTypeError(int type) {
  if (type == 0) throw LMK_Exception("database type not yet supported");
  throw LMK_Exception("database type not supported");
}

bool HasData(const fingerprint::CAudioSignMulti* signature) { return signature && signature->isValid(); }

// The error translations of the exports. Each runs `call` and rethrows what it raises as LMK_Exception:
// `signText` for an AudioSignException (null: its own text), the text of a std::string, and
// `otherText` for anything else. LMK_Exceptions raised by the fronts themselves pass unchanged.
template <class Call>
auto Translate(Call&& call, const char* signText, const char* otherText) -> decltype(call()) {
  try {
    // The decltype return type keeps references, so a lambda that returns a stream or a member
    // hands back that very object and not a copy.
    return call();
  } catch (const LMK_Exception&) {
    // This handler comes first so that the catch-all below cannot replace the text of an exception
    // that is already in its final form.
    throw;
  } catch (const fingerprint::AudioSignException& e) {
    throw LMK_Exception(signText ? signText : e.what());
  } catch (const std::string& text) {
    throw LMK_Exception(text);
  } catch (...) {
    // Character texts such as "Out of Memory" also end here, as they are neither std::string nor
    // AudioSignException.
    throw LMK_Exception(otherText);
  }
}

// One text for every error.
template <class Call>
auto TranslateAll(Call&& call, const char* text) -> decltype(call()) {
  try {
    return call();
  } catch (...) {
    throw LMK_Exception(text);
  }
}

}  // namespace

// --- LMK_Container ---

LMK_Container::LMK_Container(const LMK_Container& source) : signature(nullptr) {
  // A source without a signature gives an empty one, so a copied container always holds an object.
  signature =
      source.signature ? new fingerprint::CAudioSignMulti(*source.signature) : new fingerprint::CAudioSignMulti();
}

LMK_Container::LMK_Container() : signature(new fingerprint::CAudioSignMulti()) {}

LMK_Container::~LMK_Container() { delete signature; }

LMK_Container& LMK_Container::operator=(const LMK_Container& source) {
  if (this == &source) return *this;
  // The copy is made before the old signature is deleted. If copying throws, this container keeps
  // what it had.
  fingerprint::CAudioSignMulti* fresh =
      source.signature ? new fingerprint::CAudioSignMulti(*source.signature) : new fingerprint::CAudioSignMulti();
  delete signature;
  signature = fresh;
  return *this;
}

const std::string& LMK_Container::getFeatureVersion() {
  // Checked outside TranslateAll, which would replace this text with the general one.
  if (!HasData(signature)) throw LMK_Exception("LMK Container is empty");
  return TranslateAll(
      [&]() -> const std::string& {
        char version[256];
        signature->getSignData()->getMetaValue("VER", version, sizeof version);
        // The text is kept in a member because a reference to it is returned. The next call
        // overwrites it.
        featureVersion = version;
        return featureVersion;
      },
      kUnknownError);
}

std::istream& LMK_Container::load(std::istream& in) {
  return Translate(
      [&]() -> std::istream& {
        // Loading reuses the existing signature and resets it only if it already holds data. The
        // null text passed below lets an AudioSignException keep its own message.
        if (!signature) signature = new fingerprint::CAudioSignMulti();
        if (signature->isValid()) signature->reset();
        return signature->read(in, nullptr);
      },
      nullptr, kUnknownError);
}

int LMK_Container::save(std::ostream& out) const {
  if (!HasData(signature)) throw LMK_Exception("LMK Container not init");
  return Translate(
      [&]() -> int {
        signature->write(out);
        return 0;
      },
      nullptr, kUnknownError);
}

// --- LMK_Extractor ---

LMK_Extractor::LMK_Extractor(const LMK_Extractor& source)
    : databaseType(source.databaseType), container(nullptr), unused(0), extractor(nullptr) {}

LMK_Extractor::LMK_Extractor(int type) : databaseType(type), container(nullptr), unused(0), extractor(nullptr) {
  // The type is checked before anything is allocated, so a refused type leaves nothing to free.
  if (type != LMK_TYPE_IMAGE) ThrowTypeError(type);
  Translate(
      [&]() {
        container = new LMK_Container();
        extractor = new fingerprint::CFeatureExtractor(kWorkingSize, kWorkingSize);
      },
      kUnknownError, kUnknownError);
}

LMK_Extractor::~LMK_Extractor() {
  // A copied extractor carries only the type and two null pointers, for which these deletes do
  // nothing.
  delete container;
  if (databaseType == LMK_TYPE_IMAGE) delete extractor;
}

// Assignment changes nothing: the target keeps its own type, container and extractor.
LMK_Extractor& LMK_Extractor::operator=(const LMK_Extractor&) { return *this; }

LMK_Container& LMK_Extractor::extract(unsigned char* pixels, int width, int height, int stride, int a, int b) {
  // The cast selects the const overload; without it this function would call itself without end.
  return extract(static_cast<const unsigned char*>(pixels), width, height, stride, a, b);
}

LMK_Container& LMK_Extractor::extract(const unsigned char* pixels, int width, int height, int stride, int, int) {
  if (databaseType != LMK_TYPE_IMAGE) throw LMK_Exception("Not yet implemented");
  return Translate(
      [&]() -> LMK_Container& {
        // Reached by copied extractors, whose two pointers are null. The std::string text becomes
        // the text of the LMK_Exception.
        if (!extractor || !container) throw std::string("LMK Extractor not initialized");
        // The result belongs to the extractor's builder and is assigned to the container on the
        // next line. The caller gets a reference to that one container, so a result that must
        // outlive the next extract call or this object has to be copied.
        fingerprint::CAudioSignMulti* made = extractor->extract(pixels, width, height, stride);
        *container->signature = *made;
        return *container;
      },
      nullptr, kUnknownError);
}

LMK_Container& LMK_Extractor::extractEx(const char*, int) { throw LMK_Exception("Not yet implemented"); }

// --- LMK_Database ---

LMK_Database::LMK_Database(const LMK_Database& source)
    : databaseType(source.databaseType), resultList(nullptr), database(nullptr) {}

LMK_Database::LMK_Database(int type, int reserve) : databaseType(type), resultList(nullptr), database(nullptr) {
  versions.push_back("V6");
  if (type != LMK_TYPE_IMAGE) ThrowTypeError(type);
  Translate(
      [&]() {
        resultList = new LMK_ResultList();
        database = new fingerprint::CClassifierDatabase(fingerprint::kDatabaseHeader);
        // Clamping comes before the conversion to unsigned, where -1 would otherwise turn into
        // 4294967295. Negative reserves become 0 and large ones stop at 1048576.
        uint32_t room = uint32_t(std::clamp(reserve, 0, kMaxReserve));
        database->init(fingerprint::getDefaultFeatureGroups(), room);
      },
      kUnknownError, kUnknownError);
}

LMK_Database::~LMK_Database() {
  // Both pointers are null in a copied front, and deleting null is harmless.
  delete resultList;
  delete database;
}

// Assignment leaves the target as it was, including its database and versions.
LMK_Database& LMK_Database::operator=(const LMK_Database&) { return *this; }

namespace {
// A database front made by copying holds no database; its calls fail instead of reaching a null one.
const char* const kNoDatabase = "LMK Database not initialized";
}  // namespace

void LMK_Database::addSignature(const LMK_Container& fingerprint, unsigned int id, int flag) {
  // Another database type is ignored without an error here, while search() throws for it.
  if (databaseType != LMK_TYPE_IMAGE) return;
  if (!HasData(fingerprint.signature)) throw LMK_Exception("LMK Container is empty");
  Translate(
      [&]() {
        // Thrown as std::string so that Translate passes the text on; the exports built on
        // TranslateAll replace it with their own.
        if (!database) throw std::string(kNoDatabase);
        database->addSignature(*fingerprint.signature, id, 0, flag);
      },
      nullptr, kUnknownError);
}

void LMK_Database::clear() {
  TranslateAll(
      [&]() {
        // The caller sees "Error clearing database" for this case too, as TranslateAll uses one
        // text for everything.
        if (!database) throw std::string(kNoDatabase);
        database->clear();
      },
      "Error clearing database");
}

unsigned int LMK_Database::getCount() const {
  return Translate(
      [&]() -> unsigned int {
        // The two general texts given below do not hide this one, because a std::string keeps its
        // own text in Translate.
        if (!database) throw std::string(kNoDatabase);
        return database->getCount();
      },
      kUnknownError, kUnknownError);
}

bool LMK_Database::getGroupWeight(int which, float* value) const {
  // Thrown directly as LMK_Exception, since no translation wrapper surrounds this call.
  if (!database) throw LMK_Exception(kNoDatabase);
  return database->getGroupWeight(which, value);
}

const std::vector<std::string>& LMK_Database::getVersions() const { return versions; }

int LMK_Database::load(std::istream& in) {
  return TranslateAll(
      [&]() -> int {
        if (!database) throw std::string(kNoDatabase);
        return database->load(in);
      },
      "Cant Load Database");
}

void LMK_Database::remove(unsigned int id) {
  if (databaseType != LMK_TYPE_IMAGE) return;
  Translate(
      [&]() {
        // The same rule as in addSignature(): a missing database is an error, while a different
        // type returns silently before this point.
        if (!database) throw std::string(kNoDatabase);
        database->remove(id, 0);
      },
      kUnknownError, kUnknownError);
}

int LMK_Database::save(std::ostream& out) {
  return TranslateAll(
      [&]() -> int {
        if (!database) throw std::string(kNoDatabase);
        return database->save(out);
      },
      "Cant Save Database");
}

LMK_ResultList& LMK_Database::search(const LMK_Container& query, unsigned int maxResults, int mode) {
  if (databaseType != LMK_TYPE_IMAGE) throw LMK_Exception("Not yet implemented");
  if (!HasData(query.signature)) throw LMK_Exception("LMK Container is empty");
  // Modes above 1 are treated as 1; 0 and negative values are passed on unchanged.
  if (mode > 1) mode = 1;
  return Translate(
      [&]() -> LMK_ResultList& {
        if (!database || !resultList) throw std::string(kNoDatabase);
        // Mode 0 answers the results within the match distance, other modes the best maxResults.
        const std::vector<fingerprint::SClassifyResult>& found =
            database->classifyBest(*query.signature, mode, maxResults);
        const size_t n = found.size();
        // The list takes the size of this search, so entries of an earlier, longer one disappear
        // and no matches give an empty list. It belongs to this object and the next search
        // overwrites it, so callers copy what they want to keep.
        resultList->resize(n);
        for (size_t i = 0; i < n; ++i) {
          (*resultList)[i].id = uint32_t(found[i].id);
          (*resultList)[i].distance = found[i].distance;
        }
        return *resultList;
      },
      "classifyFloat Error Unknown Error", kUnknownError);
}

void LMK_Database::setGroupWeight(int which, float percent) {
  // The type is tested before the database, so a front of another type returns quietly even when
  // it has none.
  if (databaseType != LMK_TYPE_IMAGE) return;
  if (!database) throw LMK_Exception(kNoDatabase);
  database->setGroupWeight(which, percent);
}

// --- Free function ---

const std::string& getDllVersion() {
  // Being static, the string outlives the call, so the returned reference stays valid. It is built
  // once, on the first call.
  static const std::string version = "lensmark.dll 0.2 000";
  return version;
}
