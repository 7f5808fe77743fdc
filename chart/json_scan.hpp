#pragma once

// One pass over a JSON text that checks it is well formed and finds the
// top-level `contract` member, without building a document or copying any
// string. simdjson's first stage indexes the tokens (and validates UTF-8,
// string termination and control characters); a small grammar walk over that
// index checks everything else. Memory: the index, four bytes per token at
// most, and one bit per open container.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "base/json.hpp"

namespace dorv::chart {

// What the contract check needs from a well-formed body: an array for a body
// that is not an object, else an object holding at most the first top-level
// `contract` member (a number as the JSON reader reads it; null for any other
// kind of value). Empty when the text is not well-formed JSON, or when the
// scan cannot vouch for it alone (a number near the range limit, a failed
// allocation): the JSON reader then decides.
[[nodiscard]] std::optional<Json> scan_contract(std::string_view body);

// The same scan over a body as it arrives, so that little of it is left to
// check once the last byte is in. take() is given the body received so far
// (the same bytes each time, more of them); it checks what it can decide on
// already and leaves the rest. finish() gives scan_contract's verdict on the
// whole body, falling back to scan_contract itself at any doubt on the way.
class ContractScan {
 public:
  // Pieces checked at once: at least `min_piece` bytes, large enough to be
  // worth a call, at most `max_piece`, which bounds the token index (four
  // bytes a byte). Tests give small ones.
  explicit ContractScan(std::size_t min_piece = 64 * 1024, std::size_t max_piece = 1024 * 1024);
  ~ContractScan();
  ContractScan(const ContractScan&) = delete;
  ContractScan& operator=(const ContractScan&) = delete;

  void take(std::string_view received);
  // `body` must be readable for simdjson::SIMDJSON_PADDING bytes past its end.
  [[nodiscard]] std::optional<Json> finish(std::string_view body);

  // How much of the body has been checked already.
  [[nodiscard]] std::size_t checked() const { return walked_any_ && !gave_up_ ? from_ : 0; }

  // A piece is cut after a comma, which may be inside a string: a few
  // earlier commas are tried each time. After this many such misses, plus
  // two for each piece walked, the body is checked whole at the end: the
  // misses never cost much more than the check itself.
  static constexpr int tries_per_take = 4;
  static constexpr int max_commas_in_strings = 16;

 private:
  struct Pieces;
  std::size_t min_piece_;
  std::size_t max_piece_;
  std::unique_ptr<Pieces> pieces_;
  std::size_t from_ = 0;             // where the next piece starts
  std::size_t next_try_ = 0;         // received bytes before another try after a miss
  std::size_t no_comma_before_ = 0;  // where the search for a comma starts, at least
  bool started_ = false;
  bool walked_any_ = false;
  bool gave_up_ = false;
  int commas_in_strings_ = 0;
  int pieces_walked_ = 0;
};

}  // namespace dorv::chart
