#include "values/text.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "failures/run_time_error.h"

namespace vek {

Text Text::Constant(std::string_view bytes) {
  // A fixed text of the program longer than any text value is a fault of the program itself.
  if (bytes.size() > kMaxTextLength) throw std::length_error("text constant too long");
  Text constant;
  constant.bytes_.assign(bytes);
  return constant;
}

Text::Text(Text&& other) noexcept
    : bytes_(std::move(other.bytes_)), space_(std::exchange(other.space_, nullptr)) {
  other.bytes_.clear();
}

Text& Text::operator=(Text&& other) noexcept {
  if (this == &other) return *this;
  if (space_ != nullptr) space_->Refund(bytes_.size());
  bytes_ = std::move(other.bytes_);
  space_ = std::exchange(other.space_, nullptr);
  other.bytes_.clear();
  return *this;
}

Text::~Text() {
  if (space_ != nullptr) space_->Refund(bytes_.size());
}

StringSpace::StringSpace(std::size_t capacityBytes) : capacity_(capacityBytes) {}

void StringSpace::Charge(std::size_t n, std::source_location where) {
  // The space is counted as one piece: storage given back is always reusable in full, as if the
  // free storage had been gathered before every request.
  if (n > capacity_ - used_) RaiseRunTimeError(kOutOfStringSpace, where);
  used_ += n;
}

void StringSpace::Refund(std::size_t n) { used_ -= n; }

Text StringSpace::Make(std::string_view bytes, std::source_location where) {
  if (bytes.size() > kMaxTextLength) RaiseRunTimeError(kIllegalFunctionCall, where);
  Text made;
  if (bytes.empty()) return made;  // an empty value occupies no storage
  Charge(bytes.size(), where);
  made.bytes_.assign(bytes);
  made.space_ = this;
  return made;
}

void StringSpace::AssignText(const Text& source, Text& target, std::source_location where) {
  // The copy is made before the old bytes go, so a copy that does not fit leaves the target as it
  // was (and assigning a variable to itself needs room for a second copy, like any other copy).
  Text copy = Make(source.Bytes(), where);
  target = std::move(copy);
}

void StringSpace::AssignText(Text&& source, Text& target, std::source_location where) {
  if (&source == &target) return;
  // Only an intermediate value of this space can be taken over; a constant passed as a
  // temporary is still a constant and is copied like one.
  if (source.space_ != this && !source.Empty()) {
    AssignText(static_cast<const Text&>(source), target, where);
    return;
  }
  target = std::move(source);
}

Text StringSpace::JoinText(const Text& a, const Text& b, std::source_location where) {
  const std::size_t length = a.Bytes().size() + b.Bytes().size();
  if (length > kMaxTextLength) RaiseRunTimeError(kIllegalFunctionCall, where);
  Text joined;
  if (length == 0) return joined;
  Charge(length, where);
  joined.bytes_.reserve(length);
  joined.bytes_.append(a.Bytes());
  joined.bytes_.append(b.Bytes());
  joined.space_ = this;
  return joined;
}

Text StringSpace::LeftPart(const Text& s, std::int16_t n, std::source_location where) {
  if (n < 0) RaiseRunTimeError(kIllegalFunctionCall, where);
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), s.Bytes().size());
  return Make(s.Bytes().substr(0, count), where);
}

Text StringSpace::Substring(const Text& s, std::int16_t p, std::int16_t n,
                            std::source_location where) {
  if (n < 0) RaiseRunTimeError(kIllegalFunctionCall, where);
  if (p < 1) RaiseRunTimeError(kIllegalFunctionCall, where);
  if (p == 1) return LeftPart(s, n, where);
  const std::size_t length = s.Bytes().size();
  const auto start = static_cast<std::size_t>(p);
  if (start > length) return Text();  // a start beyond the end is no error
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), length - start + 1);
  return Make(s.Bytes().substr(start - 1, count), where);
}

void StringSpace::ReleaseText(Text& v) {
  // The variable is given back to the space it is charged to, which is this one for every
  // variable the program keeps.
  v = Text();
}

bool TextEquals(const Text& a, const Text& b) { return a.Bytes() == b.Bytes(); }

std::int16_t TextLength(const Text& s) { return static_cast<std::int16_t>(s.Bytes().size()); }

}  // namespace vek
