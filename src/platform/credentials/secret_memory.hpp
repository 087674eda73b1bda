#pragma once
// Memory for secrets (keys, passphrases, recovery texts, saved secrets): every
// buffer is overwritten with zeros before it is released, also when it grows
// or is replaced. The types are move-only, so a secret is never copied by
// accident; `clone()` makes a deliberate copy.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace bk::platform {

// Overwrites the bytes with zeros in a way the compiler cannot drop.
void wipe_memory(void* data, std::size_t size);

class SecretBytes {
 public:
  SecretBytes() = default;
  // `size` zero bytes.
  explicit SecretBytes(std::size_t size);
  // A copy of `bytes`.
  explicit SecretBytes(std::span<const std::uint8_t> bytes);
  ~SecretBytes();
  SecretBytes(SecretBytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  SecretBytes clone() const { return SecretBytes(span()); }

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<std::uint8_t> span() { return {data_, size_}; }
  std::span<const std::uint8_t> span() const { return {data_, size_}; }
  std::uint8_t& operator[](std::size_t i) { return data_[i]; }
  std::uint8_t operator[](std::size_t i) const { return data_[i]; }

  // Appends bytes; a growing buffer moves to a new allocation and the old one
  // is wiped.
  void append(std::span<const std::uint8_t> bytes);
  void push_back(std::uint8_t byte) { append(std::span<const std::uint8_t>(&byte, 1)); }
  void reserve(std::size_t capacity);
  // Shrinks to `size` bytes (the dropped tail is wiped) or grows with zeros.
  void resize(std::size_t size);
  // Wipes and empties the buffer (the allocation is kept).
  void clear();

  bool operator==(const SecretBytes& other) const;

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Secret text (UTF-8 as given; nothing is checked).
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string_view text)
      : bytes_(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {}
  explicit SecretString(SecretBytes bytes) : bytes_(std::move(bytes)) {}

  SecretString clone() const { return SecretString(bytes_.clone()); }

  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  void append(std::string_view text) {
    bytes_.append({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  void push_back(char c) { bytes_.push_back(static_cast<std::uint8_t>(c)); }
  void reserve(std::size_t capacity) { bytes_.reserve(capacity); }
  void clear() { bytes_.clear(); }
  std::span<const std::uint8_t> bytes() const { return bytes_.span(); }

  bool operator==(const SecretString& other) const { return bytes_ == other.bytes_; }

 private:
  SecretBytes bytes_;
};

}  // namespace bk::platform
