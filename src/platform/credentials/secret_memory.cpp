#include "platform/credentials/secret_memory.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace bk::platform {

void wipe_memory(void* data, std::size_t size) {
  if (data && size) sodium_memzero(data, size);
}

namespace {
std::uint8_t* allocate(std::size_t capacity) {
  return capacity ? static_cast<std::uint8_t*>(::operator new(capacity)) : nullptr;
}
void release(std::uint8_t* data, std::size_t capacity) {
  if (!data) return;
  wipe_memory(data, capacity);
  ::operator delete(data);
}
}  // namespace

SecretBytes::SecretBytes(std::size_t size) : data_(allocate(size)), size_(size), capacity_(size) {
  if (size) std::memset(data_, 0, size);
}

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes)
    : data_(allocate(bytes.size())), size_(bytes.size()), capacity_(bytes.size()) {
  if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
}

SecretBytes::~SecretBytes() { release(data_, capacity_); }

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    release(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void SecretBytes::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  std::uint8_t* grown = allocate(capacity);
  if (size_) std::memcpy(grown, data_, size_);
  release(data_, capacity_);
  data_ = grown;
  capacity_ = capacity;
}

void SecretBytes::append(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (size_ + bytes.size() > capacity_) reserve(std::max(size_ + bytes.size(), capacity_ * 2));
  std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

void SecretBytes::resize(std::size_t size) {
  if (size < size_) {
    wipe_memory(data_ + size, size_ - size);
  } else if (size > size_) {
    reserve(size);
    std::memset(data_ + size_, 0, size - size_);
  }
  size_ = size;
}

void SecretBytes::clear() {
  wipe_memory(data_, size_);
  size_ = 0;
}

bool SecretBytes::operator==(const SecretBytes& other) const {
  if (size_ != other.size_) return false;
  if (size_ == 0) return true;
  return sodium_memcmp(data_, other.data_, size_) == 0;
}

}  // namespace bk::platform
