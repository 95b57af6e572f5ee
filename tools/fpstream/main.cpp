// fpstream: prints a fingerprint stream (an AUID version-5 chunk or an older container) as a
// readable tree, or says exactly why it refuses it.
//
//   fpstream <file>      (or - for standard input)
//
// Exit status: 0 printed, 1 refused, 2 usage or unreadable file; --help or -h prints the usage.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "fingerprint/audio_sign_types.h"
#include "fingerprint/auid_container.h"
#include "fingerprint/byte_io.h"
#include "fingerprint/number_text.h"
#include "fingerprint/sign_data.h"
#include "fingerprint/signed_meta_stream.h"
#include "tools/console/console_text.h"

namespace {

// Values longer than this are shown by their first bytes only.
constexpr size_t kShownBytes = 24;
// Matrix elements shown per feature object.
constexpr uint64_t kShownElements = 8;

// Bytes outside 0x20 to 0x7E come out as \xNN, so a line feed is shown as \x0A and cannot break
// the tree's layout. A backslash is passed on as it is, so the result cannot be turned back into
// the bytes without doubt.
std::string Printable(const uint8_t* bytes, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] >= 0x20 && bytes[i] < 0x7F) {
      out += char(bytes[i]);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", bytes[i]);
      out += hex;
    }
  }
  return out;
}

// An empty value counts as text, so PrintFrames shows it as a pair of quotes.
bool IsText(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (bytes[i] < 0x20 || bytes[i] >= 0x7F) return false;
  return true;
}

// At most kShownBytes pairs, separated by spaces; a value of 25 bytes gives 24 pairs and the dots.
std::string Hex(const uint8_t* bytes, size_t n) {
  std::string out;
  for (size_t i = 0; i < n && i < kShownBytes; ++i) {
    // Exactly enough for a space, two digits and the terminating zero.
    char hex[4];
    std::snprintf(hex, sizeof hex, "%s%02X", i ? " " : "", bytes[i]);
    out += hex;
  }
  if (n > kShownBytes) out += " ...";
  return out;
}

// Prints the first elements in the order they are stored, without regard to rows. An empty matrix
// prints no line.
template <class T>
void PrintElements(const fingerprint::CFeatureObject<T>& object, const std::string& indent) {
  const fingerprint::HeapMatrix<T>& m = object.getMatrix();
  std::string line;
  for (uint64_t i = 0; i < m.getElementCount() && i < kShownElements; ++i) {
    if (i) line += ' ';
    // The conversion to double makes uint8_t elements appear as numbers, not as characters.
    line += fingerprint::FormatG(double(m.getData()[i]));
  }
  if (m.getElementCount() > kShownElements) line += " ...";
  if (!line.empty()) std::cout << indent << "values: " << line << "\n";
}

// Prints the feature object held in a FeatObj frame. The head is read first because its id and
// type name are needed to create the object that then reads the whole value. Creation is tried
// with CSignDataMulti and, if that or the reading throws, with CFeatObjMap; the value is refused
// when both fail.
void PrintFeature(const uint8_t* value, uint32_t length, const std::string& indent) {
  fingerprint::FeatureObjectHead head;
  if (!fingerprint::ReadFeatureObjectHead(value, length, &head)) {
    std::cout << indent << "(feature object header cut short)\n";
    return;
  }
  const uint16_t id = head.id;
  const std::string& typeName = head.typeName;
  std::cout << indent << "feature \"" << Printable(reinterpret_cast<const uint8_t*>(head.name.data()), head.name.size())
            << "\" id " << id << ", stored as " << typeName << "\n";
  std::unique_ptr<fingerprint::CFeatureObjectBase> object;
  std::string error;
  try {
    fingerprint::CSignDataMulti byId;
    object = byId.createFeatureObject(id, typeName);
    object->readBuffer(value, length);
  } catch (const std::exception& e) {
    error = e.what();
    // A half-read object is dropped; the null pointer is what starts the second attempt.
    object.reset();
  } catch (...) {
    error = "unreadable";
    object.reset();
  }
  if (!object) {
    try {
      fingerprint::CFeatObjMap byType;
      // Reading starts again from the first byte of the value, into a new object.
      object = byType.createFeatureObject(id, typeName);
      object->readBuffer(value, length);
    } catch (const std::exception& e) {
      std::cout << indent << "refused: " << e.what() << "\n";
      return;
    } catch (...) {
      // What was thrown here carries no text, so the reason kept from the first attempt is
      // printed.
      std::cout << indent << "refused: " << error << "\n";
      return;
    }
  }
  fingerprint::SMatrixInfo info;
  object->getMatrixInfo(info);
  std::cout << indent << "matrix " << info.typeName << " " << info.rows << " x " << info.columns << ", msPerRow "
            << fingerprint::FormatG(object->getMsPerRow()) << "\n";
  // The parameters go into a string first, so that each of their lines can be given the indent.
  std::ostringstream params;
  object->dumpParameters(params);
  std::istringstream lines(params.str());
  for (std::string line; std::getline(lines, line);) std::cout << indent << line << "\n";
  // The element type is known at run time only, so each of the three is tried; an object with
  // other elements prints no values.
  if (auto* f = dynamic_cast<fingerprint::CFeatureObject<float>*>(object.get())) PrintElements(*f, indent);
  if (auto* u = dynamic_cast<fingerprint::CFeatureObject<uint8_t>*>(object.get())) PrintElements(*u, indent);
  if (auto* w = dynamic_cast<fingerprint::CFeatureObject<uint32_t>*>(object.get())) PrintElements(*w, indent);
}

// Prints the frames of either reader, since both the older container and the signed stream can be
// passed as a CMetaVec. Known ids are decoded; other values are shown as text if fully printable
// and as hex otherwise.
void PrintFrames(const fingerprint::CMetaVec& frames, const std::string& indent) {
  std::cout << indent << "META " << frames.count() << (frames.count() == 1 ? " frame\n" : " frames\n");
  for (int32_t i = 0; i < frames.count(); ++i) {
    const fingerprint::SMetaFrame& frame = frames.getFrame(i);
    std::string id = Printable(frame.getId(), frame.getIdLength());
    const uint8_t* value = frame.getValue();
    uint32_t length = frame.getValueLength();
    std::cout << indent << "  " << id << " (" << length << " bytes)";
    if (id == "FeatObj") {
      std::cout << "\n";
      PrintFeature(value, length, indent + "    ");
      continue;
    }
    // The length test guards the four-byte load. A TIME or Cuid frame of another length falls
    // through to text or hex.
    if ((id == "TIME" || id == "Cuid") && length == 4) {
      std::cout << " = " << base::LoadBe32(value) << "\n";
    } else if (id == "Tuid" && length == 8) {
      // The high word comes first: 00 00 00 01 00 00 00 02 gives 4294967298.
      std::cout << " = " << ((uint64_t(base::LoadBe32(value)) << 32) | base::LoadBe32(value + 4)) << "\n";
    } else if (IsText(value, length)) {
      std::cout << " \"" << Printable(value, length) << "\"\n";
    } else {
      std::cout << " " << Hex(value, length) << "\n";
    }
  }
}

// Names the bits of a status that is not negative: 3 gives "AUID chunk, META block". Bits above
// the fourth are ignored, and a status without the lower four reads "nothing read".
std::string StatusText(int status) {
  std::string out;
  const char* names[] = {"AUID chunk", "META block", "ID3v2 tag skipped", "digest key mismatch"};
  for (int bit = 0; bit < 4; ++bit)
    if (status & (1 << bit)) out += std::string(out.empty() ? "" : ", ") + names[bit];
  return out.empty() ? "nothing read" : out;
}

// Reads the bytes with the older container's parser and prints its fields and frames. Returns 1 if
// it is refused, which also ends Dump, and 0 if printed.
int DumpOlder(const std::string& bytes) {
  std::istringstream in(bytes);
  fingerprint::CAuidContainer container(1, nullptr, nullptr);
  int status = container.parseStream(in);
  std::cout << "older container: status " << status;
  // A negative status is an error code; others are a set of bits and go to StatusText.
  if (status < 0) {
    const char* reason = status == fingerprint::kAuidFormatError       ? "format error"
                         : status == fingerprint::kAuidSignatureFailed ? "signature failed"
                                                                       : "malformed digest";
    std::cout << " (" << reason << ")\nrefused: cannot parse wholestream!\n";
    return 1;
  }
  std::cout << " (" << StatusText(status) << ")\n";
  std::cout << "  stream version " << container.getStreamVersion() << ", chunk length " << container.getChunkLength()
            << "\n";
  std::cout << "  VERS \"" << container.getVers() << "\" (F " << fingerprint::FormatG(container.getVersF()) << ", C "
            << fingerprint::FormatG(container.getVersC()) << ")\n";
  std::cout << "  INFO \"" << container.getInfo() << "\"\n";
  std::cout << "  TUID " << container.getTuid() << "\n";
  if (const fingerprint::FeatPara* fpar = container.getFpar())
    std::cout << "  FPAR " << fingerprint::FormatG(fpar->lowFrequency) << " "
              << fingerprint::FormatG(fpar->highFrequency) << " " << fpar->count << "\n";
  for (int32_t i = 0; i < container.getFeatCount(); ++i) {
    const uint8_t* data = container.getFeatData(i);
    int64_t length = container.getFeatLength(i);
    std::cout << "  FEAT " << container.getFeatId(i) << ": " << length << " bytes";
    // The matrix fields end at byte 20: the type name at 4, the two dimensions at 12 and 16, four
    // bytes each. Copying the name into a string adds a terminator, so strlen stops at the first
    // zero or after four characters.
    if (length >= 20) {
      std::cout << ", MAT "
                << Printable(data + 4, std::strlen(std::string(reinterpret_cast<const char*>(data + 4), 4).c_str()))
                << " " << base::LoadBe32(data + 12) << " x " << base::LoadBe32(data + 16);
    }
    std::cout << "\n";
  }
  if (!container.getId3Tag().empty()) std::cout << "  ID3v2 tag " << container.getId3Tag().size() << " bytes\n";
  PrintFrames(container, "  ");
  return 0;
}

// Chooses the reader and returns the exit status. The version is the big-endian word behind the
// tag, or 0 when there are fewer than 8 bytes.
int Dump(const std::string& bytes) {
  std::cout << "fingerprint stream: " << bytes.size() << " bytes\n";
  int32_t version = bytes.size() >= 8 ? int32_t(base::LoadBe32(reinterpret_cast<const uint8_t*>(bytes.data()) + 4)) : 0;
  bool auid = bytes.size() >= 8 && bytes.compare(0, 4, "AUID") == 0;
  // An AUID chunk with a version outside the two constants goes through DumpOlder first and is
  // then read again as a signed stream. Data without the AUID tag skip that step and are left to
  // the stream reader to accept or refuse.
  if (auid && version != fingerprint::kAuidStreamVersion && version != fingerprint::kAuidStreamVersionAlt &&
      (version < fingerprint::kAuidStreamVersion || version > fingerprint::kAuidStreamVersionAlt)) {
    if (int result = DumpOlder(bytes); result != 0) return result;
    std::cout << "as converted by the reader:\n";
  }
  std::istringstream in(bytes);
  fingerprint::CSignedMetaStream stream;
  // The reader reports errors by throwing strings, exceptions or plain numbers; each of these
  // becomes a refusal with status 1.
  try {
    stream.read(in);
  } catch (const std::string& e) {
    std::cout << "refused: " << e << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cout << "refused: " << e.what() << "\n";
    return 1;
  } catch (int e) {
    std::cout << "refused: error " << e << "\n";
    return 1;
  }
  std::cout << "AUID version " << stream.getVersion();
  // Either a signature or a key is enough to treat the stream as signed. Its frames are then not
  // listed, yet the status is 0 because the stream was not refused.
  if (!stream.getSignature().empty() || !stream.getKey().empty()) {
    uint8_t marker = stream.getSignedMarker();
    std::cout << ", signed (marker '" << Printable(&marker, 1) << "', key " << stream.getKey().size()
              << " bytes, signature " << stream.getSignature().size() << " bytes)\n";
    std::cout << "  META block not read: it needs a signing object\n";
    return 0;
  }
  std::cout << ", unsigned\n";
  PrintFrames(stream, "  ");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Tested before the argument is used, since --help would otherwise be taken for a file name.
  if (tools::AskedForHelp(argc, argv)) {
    std::cout << "usage: fpstream <file>|-\n";
    return 0;
  }
  if (argc != 2) {
    std::cerr << "usage: fpstream <file>|-\n";
    return 2;
  }
  std::string bytes;
  if (std::strcmp(argv[1], "-") == 0) {
    // Stream buffer iterators keep whitespace, which formatted reading would skip.
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    // Binary mode keeps line-end bytes unchanged on Windows, where text mode would alter the
    // stream and its lengths.
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
      std::cerr << "fpstream: cannot read " << argv[1] << "\n";
      return 2;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return Dump(bytes);
}
