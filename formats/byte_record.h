// The byte form the bounded children send their results back in: numbers as 8 little-endian
// bytes, texts and lists with their length first. The reader checks every length and count
// against what is left, so damaged bytes end in the caller's error, never in a large allocation.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace ostrel::formats {

class ByteRecordWriter {
  public:
    void number(std::uint64_t value) {
        for (int i = 0; i < 8; ++i)
            out_.push_back(static_cast<char>(value >> (8 * i)));
    }
    void text(const std::string& value) {
        number(value.size());
        out_ += value;
    }
    std::string take() { return std::move(out_); }

  private:
    std::string out_;
};

// `OnDamage` is called, and must throw, when the bytes are not what a ByteRecordWriter wrote.
template <typename OnDamage>
class ByteRecordReader {
  public:
    explicit ByteRecordReader(std::string_view in, OnDamage onDamage = OnDamage())
        : in_(in), onDamage_(std::move(onDamage)) {}

    std::uint64_t number() {
        if (in_.size() - pos_ < 8)
            damaged();
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value |= std::uint64_t{static_cast<unsigned char>(in_[pos_ + i])} << (8 * i);
        pos_ += 8;
        return value;
    }
    std::string text() {
        const std::uint64_t length = number();
        if (length > in_.size() - pos_)
            damaged();
        std::string value(in_.substr(pos_, length));
        pos_ += length;
        return value;
    }
    // A count of items that take at least 8 bytes each.
    std::size_t count() {
        const std::uint64_t n = number();
        if (n > (in_.size() - pos_) / 8)
            damaged();
        return n;
    }
    template <typename Enum>
    Enum choice(Enum last) {
        const std::uint64_t value = number();
        if (value > static_cast<std::uint64_t>(last))
            damaged();
        return static_cast<Enum>(value);
    }
    bool done() const { return pos_ == in_.size(); }

  private:
    [[noreturn]] void damaged() const {
        onDamage_();
        std::abort();  // OnDamage throws; never reached
    }

    std::string_view in_;
    OnDamage onDamage_;
    std::size_t pos_ = 0;
};

}  // namespace ostrel::formats
