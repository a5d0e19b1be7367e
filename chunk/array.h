// The model's arrays: a vector of fewer than 2^31 elements in 16 bytes (pointer, size and
// capacity), so that a function record stays small next to the 40 bytes an empty function
// takes in the file. An array may live in storage that an arena owns (the loader puts a whole
// chunk's arrays in a few large blocks): it never frees that storage, and growing past it moves
// the elements to a block of the array's own, so an edit never needs the arena rebuilt.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "chunk/large_blocks.h"

namespace veskor::chunk {

template <typename T>
class Array {
 public:
  using value_type = T;
  using size_type = std::uint32_t;
  using iterator = T*;
  using const_iterator = const T*;

  Array() = default;
  Array(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
  template <typename Iterator>
  Array(Iterator first, Iterator last) {
    assign(first, last);
  }
  Array(const std::vector<T>& values) { assign(values.begin(), values.end()); }  // NOLINT: a vector converts
  Array(const Array& other) { assign(other.begin(), other.end()); }
  Array(Array&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  Array& operator=(const Array& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  Array& operator=(Array&& other) noexcept {
    Array(std::move(other)).swap(*this);
    return *this;
  }
  ~Array() {
    clear();
    if (!borrowed()) Deallocate(data_);
  }

  void swap(Array& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  template <typename Iterator>
  void assign(Iterator first, Iterator last) {
    clear();
    const auto count = static_cast<std::size_t>(std::distance(first, last));
    reserve(count);
    for (; first != last; ++first) new (data_ + size_++) T(*first);
  }

  size_type size() const { return size_; }
  size_type capacity() const { return capacity_ & ~kBorrowed; }
  // Whether the storage belongs to an arena rather than to the array.
  bool borrowed() const { return (capacity_ & kBorrowed) != 0; }

  // Moves the elements into `storage`, which an arena owns and which holds `capacity` elements;
  // the array's own block, if it had one, is freed. Only for elements that need no destructor.
  void MoveTo(T* storage, std::size_t capacity) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    if (capacity < size_ || capacity > kMaxSize) throw std::bad_alloc();
    if (size_ > 0 && storage != data_) std::memcpy(static_cast<void*>(storage), data_, size_ * sizeof(T));
    if (!borrowed()) Deallocate(data_);
    data_ = storage;
    capacity_ = static_cast<size_type>(capacity) | kBorrowed;
  }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }
  iterator begin() { return data_; }
  iterator end() { return data_ + size_; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }

  void reserve(std::size_t count) {
    if (count <= capacity()) return;
    if (count > kMaxSize) throw std::bad_alloc();
    T* grown = Allocate(count);
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (size_ > 0) std::memcpy(static_cast<void*>(grown), data_, size_ * sizeof(T));
    } else {
      std::uninitialized_move(data_, data_ + size_, grown);
      std::destroy(data_, data_ + size_);
    }
    if (!borrowed()) Deallocate(data_);
    data_ = grown;
    capacity_ = static_cast<size_type>(count);
  }

  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity()) reserve(Grown());
    T* slot = new (data_ + size_) T(std::forward<Args>(args)...);
    ++size_;
    return *slot;
  }
  void push_back(const T& value) { emplace_back(value); }
  // `count` more elements at the end, value-initialised; returns the first of them.
  T* extend(std::size_t count) {
    const std::size_t at = size_;
    if (at + count > capacity()) reserve(std::max(at + count, Grown()));
    resize(at + count);
    return data_ + at;
  }
  void append(const T* values, std::size_t count) {
    // The values may be this array's own: where they are is found again after growing.
    const bool own = values >= data_ && values < data_ + size_;
    const std::size_t from = own ? static_cast<std::size_t>(values - data_) : 0;
    T* at = extend(count);
    if (own) values = data_ + from;
    std::copy(values, values + count, at);
  }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  void pop_back() { std::destroy_at(data_ + --size_); }

  // New elements are value-initialised (zero for numbers).
  void resize(std::size_t count) { resize(count, T()); }
  void resize(std::size_t count, const T& value) {
    if (count < size_) {
      std::destroy(data_ + count, data_ + size_);
      size_ = static_cast<size_type>(count);
      return;
    }
    reserve(count);
    if constexpr (std::is_trivially_copyable_v<T> && sizeof(T) == 1) {
      std::memset(static_cast<void*>(data_ + size_), static_cast<int>(std::bit_cast<unsigned char>(value)), count - size_);
      size_ = static_cast<size_type>(count);
      return;
    }
    for (; size_ < count; ++size_) new (data_ + size_) T(value);
  }

  iterator insert(const_iterator at, const T& value) {
    const std::size_t index = static_cast<std::size_t>(at - data_);
    T copy(value);
    emplace_back(std::move(copy));
    std::rotate(data_ + index, data_ + size_ - 1, data_ + size_);
    return data_ + index;
  }
  iterator erase(const_iterator first, const_iterator last) {
    const std::size_t from = static_cast<std::size_t>(first - data_);
    const std::size_t to = static_cast<std::size_t>(last - data_);
    std::move(data_ + to, data_ + size_, data_ + from);
    resize(size_ - (to - from));
    return data_ + from;
  }

  void clear() {
    std::destroy(data_, data_ + size_);
    size_ = 0;
  }

  friend bool operator==(const Array& a, const Array& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const Array& a, const std::vector<T>& b) {
    return a.size_ == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  // The capacity's top bit marks storage an arena owns.
  static constexpr size_type kBorrowed = size_type{1} << 31;
  static constexpr std::size_t kMaxSize = kBorrowed - 1;

  std::size_t Grown() const {
    const std::size_t doubled = capacity() == 0 ? 4 : static_cast<std::size_t>(capacity()) * 2;
    return std::min(doubled, kMaxSize);
  }
  static T* Allocate(std::size_t count) {
    void* block = AllocateBlock(count * sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  static void Deallocate(T* block) { std::free(block); }

  T* data_ = nullptr;
  size_type size_ = 0;
  size_type capacity_ = 0;
};

}  // namespace veskor::chunk
