// A single-key index over one table: keys of fixed width (a field, or the
// upper-cased field) in ascending unsigned byte order, equal keys in record
// order. Lookups compare over the shorter of the search text and the key.
//
// The whole key set is held in memory (one key per record plus its record
// number), and written to "<name>.idx" beside the table with a header that
// keeps a copy of the table's change counter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

class Index {
 public:
  Index(std::string file, int field, bool upper, unsigned offset, unsigned width, std::string expression);

  const std::string& file() const { return file_; }
  int field() const { return field_; }
  bool upper() const { return upper_; }
  std::size_t size() const { return order_.size(); }
  std::uint32_t recno_at(std::size_t pos) const { return order_[pos]; }
  std::string_view key_for(std::uint32_t recno) const { return key(recno); }

  // Builds the key of a record from its bytes.
  void key_of(const char* record, char* out) const;
  // Rebuilds from every record: `record(recno)` gives the record's bytes.
  template <class GetRecord>
  void build(std::uint32_t count, GetRecord record) {
    keys_.assign(static_cast<std::size_t>(count) * width_, ' ');
    order_.resize(count);
    samples_valid_ = false;
    for (std::uint32_t r = 1; r <= count; ++r) {
      key_of(record(r), &keys_[static_cast<std::size_t>(r - 1) * width_]);
      order_[r - 1] = r;
    }
    sort();
    dirty_ = true;
  }
  // Position in index order of the first key matching `search` over the
  // shorter length, or size() when none matches.
  std::size_t seek(std::string_view search) const;
  // Position in index order of a record.
  std::size_t position_of(std::uint32_t recno) const;
  // Keeps the index up to date with a record written back or appended.
  void update(std::uint32_t recno, const char* record);

  // Writes the index file; the counter is the table's change counter.
  bool write(std::uint8_t counter);
  void write_counter(std::uint8_t counter);
  bool dirty() const { return dirty_; }

 private:
  std::string_view key(std::uint32_t recno) const {
    return {&keys_[static_cast<std::size_t>(recno - 1) * width_], width_};
  }
  bool less(std::uint32_t a, std::uint32_t b) const;
  void sort();
  void build_samples() const;

  std::string file_;
  int field_;
  bool upper_;
  unsigned offset_;
  unsigned width_;
  std::string expression_;
  std::string keys_;                 // key of record r at (r-1)*width
  std::vector<std::uint32_t> order_; // record numbers in index order
  bool dirty_ = false;
  mutable std::string scratch_;      // key of the record being checked
  // Every kSampleStride-th key in index order, side by side: a lookup
  // searches these first (few cache lines), then a short stretch of the
  // index, instead of probing keys all over memory. Made on demand.
  static constexpr std::size_t kSampleStride = 32;
  mutable std::string samples_;
  mutable bool samples_valid_ = false;
};

}  // namespace vx
