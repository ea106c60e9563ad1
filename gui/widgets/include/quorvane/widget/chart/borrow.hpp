// A single-threaded shared value with a borrow flag: any number of shared borrows or one
// exclusive borrow at a time. A conflicting borrow is a broken invariant and stops the process.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

namespace quorvane::widget::chart {

// It must not return: `borrow` and `borrow_mut` go straight on to build the guard after calling
// it.
[[noreturn]] void borrow_conflict(std::string_view part, bool exclusive);

// Guards hold a pointer to the cell, so the cell has to outlive them and stay in place while
// borrowed. The counters are plain integers, which limits a cell to one thread.
template <typename T>
class BorrowCell {
  public:
    class Ref {
      public:
        // The guard can be neither copied nor moved, so each count is matched by one release.
        // Returning it from `borrow` works because the object is built directly in the caller.
        explicit Ref(const BorrowCell& cell) : cell_(&cell) { ++cell_->shared_; }
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        ~Ref() { --cell_->shared_; }
        const T& operator*() const { return cell_->value_; }
        const T* operator->() const { return &cell_->value_; }

      private:
        const BorrowCell* cell_;
    };

    class RefMut {
      public:
        explicit RefMut(BorrowCell& cell) : cell_(&cell) { cell_->exclusive_ = true; }
        RefMut(const RefMut&) = delete;
        RefMut& operator=(const RefMut&) = delete;
        ~RefMut() { cell_->exclusive_ = false; }
        T& operator*() const { return cell_->value_; }
        T* operator->() const { return &cell_->value_; }

      private:
        BorrowCell* cell_;
    };

    BorrowCell(std::string_view name, T value) : name_(name), value_(std::move(value)) {}
    explicit BorrowCell(std::string_view name) : name_(name) {}
    // Only name and value move. The new cell starts unborrowed, as existing guards still point at
    // the old one.
    BorrowCell(BorrowCell&& other) noexcept : name_(other.name_), value_(std::move(other.value_)) {}
    // Keeps this cell's own name and borrow state.
    BorrowCell& operator=(BorrowCell&& other) noexcept {
        value_ = std::move(other.value_);
        return *this;
    }
    BorrowCell(const BorrowCell&) = delete;
    BorrowCell& operator=(const BorrowCell&) = delete;
    ~BorrowCell() = default;

    [[nodiscard]] Ref borrow() const {
        if (exclusive_) {
            borrow_conflict(name_, false);
        }
        return Ref(*this);
    }
    [[nodiscard]] RefMut borrow_mut() {
        if (exclusive_ || shared_ != 0) {
            borrow_conflict(name_, true);
        }
        return RefMut(*this);
    }
    [[nodiscard]] bool is_borrowed() const { return exclusive_ || shared_ != 0; }

  private:
    std::string_view name_;
    T value_{};
    // Mutable so that `borrow` can count on a const cell.
    mutable std::uint32_t shared_ = 0;
    bool exclusive_ = false;
};

}  // namespace quorvane::widget::chart
