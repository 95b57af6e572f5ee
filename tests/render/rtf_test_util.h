// Helpers of the rich-text tests: parse into an owned document, read runs back as text.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "render/rtf.h"

namespace render {

namespace rtftest {

struct Document {
  RichTextDocument doc{};
  uint32_t status = 0;
  CharFormat final{};
  Document() = default;
  Document(const Document&) = delete;
  ~Document() { FreeRichText(&doc); }
};

inline std::unique_ptr<Document> Parse(const std::string& text, const RtfContext* context = nullptr) {
  static const RtfContext kPlain{nullptr, 0x000000};
  auto d = std::make_unique<Document>();
  d->status =
      ParseRtf(context ? context : &kPlain, text.data(), static_cast<uint32_t>(text.size()), &d->doc, &d->final);
  return d;
}

struct RunView {
  std::string text;
  uint32_t effects;
  const TextRun* run;
};

// Runs other than the end of text; paragraph ends as "\n" (\par) or "\v" (\line), tabs as "\t".
inline std::vector<RunView> Runs(const RichTextDocument& doc) {
  std::vector<RunView> out;
  for (uint32_t i = 0; i < RichTextRunCount(&doc); ++i) {
    const TextRun* run = RichTextRunAt(&doc, i);
    const uint32_t e = run->format.effects;
    if (e & kRunEndOfText) continue;
    std::string text;
    if (e & kRunParagraphEnd) {
      text = (e & kRunEndFromPar) ? "\n" : "\v";
    } else if (const char* bytes = RichTextRunText(&doc, run)) {
      text.assign(bytes, run->textLength);
    }
    out.push_back({text, e, run});
  }
  return out;
}

inline std::string PlainText(const RichTextDocument& doc) {
  std::string text;
  for (const RunView& r : Runs(doc)) {
    if (!(r.effects & kRunNumbering)) text += r.text == "\v" ? "\n" : r.text;
  }
  return text;
}

inline std::string Write(const RichTextDocument& doc) {
  void* block = nullptr;
  if (WriteRtf(&doc, &block) != base::kSuccess) return "<failed>";
  std::string text(static_cast<const char*>(block));
  base::OwnFreeMem(block);
  return text;
}

}  // namespace rtftest

}  // namespace render
