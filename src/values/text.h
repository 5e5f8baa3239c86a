// Text values: byte strings of code page 437, at most 32767 bytes, whose bytes live in a bounded
// StringSpace. A constant is a Text made with Text::Constant (it charges nothing); a variable is
// a Text the program keeps; an intermediate value is a Text returned by an operation. Passing an
// intermediate value (an rvalue) to an operation consumes it: it is gone when the full
// expression ends, and its storage goes back to the space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace vek {

class StringSpace;

class Text {
 public:
  Text() = default;  // the empty value
  // A constant: one of the program's fixed texts. It owns no storage of the space.
  static Text Constant(std::string_view bytes);

  Text(Text&& other) noexcept;
  Text& operator=(Text&& other) noexcept;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text();

  std::string_view Bytes() const { return bytes_; }
  bool Empty() const { return bytes_.empty(); }

 private:
  friend class StringSpace;
  std::string bytes_;
  StringSpace* space_ = nullptr;  // the space charged for bytes_, or none for a constant
};

// The one storage area of all variables and intermediate values. A request that does not fit
// fails with 14 "Out of string space". Every Text charged to a space gives its storage back when
// it is destroyed or overwritten, so the space must outlive the texts made in it.
class StringSpace {
 public:
  explicit StringSpace(std::size_t capacityBytes);
  StringSpace(const StringSpace&) = delete;
  StringSpace& operator=(const StringSpace&) = delete;

  std::size_t Capacity() const { return capacity_; }
  std::size_t Used() const { return used_; }

  // A new intermediate value holding `bytes` (a copy charged to this space); 5 when `bytes` is
  // longer than any text value.
  Text Make(std::string_view bytes, std::source_location where = std::source_location::current());

  // The target holds the source's bytes: a constant or variable is copied first (the target keeps
  // its old value when the copy does not fit); an intermediate value is taken over.
  void AssignText(const Text& source, Text& target,
                  std::source_location where = std::source_location::current());
  void AssignText(Text&& source, Text& target,
                  std::source_location where = std::source_location::current());
  // a followed by b; 5 when the lengths add up to more than 32767.
  Text JoinText(const Text& a, const Text& b,
                std::source_location where = std::source_location::current());
  // The first n bytes of s; 5 when n is below 0.
  Text LeftPart(const Text& s, std::int16_t n,
                std::source_location where = std::source_location::current());
  // Up to n bytes of s from position p (1-based); 5 when n < 0 or p < 1; empty past the end.
  Text Substring(const Text& s, std::int16_t p, std::int16_t n,
                 std::source_location where = std::source_location::current());
  // v becomes empty and its storage goes back to the space.
  void ReleaseText(Text& v);

 private:
  friend class Text;
  void Charge(std::size_t n, std::source_location where);
  void Refund(std::size_t n);

  std::size_t capacity_;
  std::size_t used_ = 0;
};

bool TextEquals(const Text& a, const Text& b);
std::int16_t TextLength(const Text& s);

// The largest length of any text value.
inline constexpr std::size_t kMaxTextLength = 32767;

}  // namespace vek
