// The written presentation handed to an output writer piece by piece: the writer calls the producer
// with its sink, and the producer hands every piece to the sink in order (pictures are read from their
// files into one reused buffer while the output is written, so they are never all held at once).
//
// Memory: a piece is valid only during the sink's call.
#pragma once
#include <cstdint>
#include <functional>
#include <span>

namespace packager {

// Takes the next piece; false stops the writing.
using PieceSink = std::function<bool(std::span<const uint8_t> piece)>;
// Hands every piece to the sink in order; false when a piece could not be made or the sink refused one.
using PieceProducer = std::function<bool(const PieceSink& sink)>;

}  // namespace packager
