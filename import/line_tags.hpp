// The tag of every row of the line table, noted while the table is loaded.
//
// Most rows of a download are the continuation lines of the cited
// references, which only pass 4 reads. With the tags in memory (one byte per
// row), passes 1 to 4 go from one row whose tag they handle to the next
// without reading the rows between. The passes do the same with or without
// the tags: they skip every row whose tag they do not handle; the tags only
// let them skip many at once.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/table.hpp"

namespace vx::import {

class LineTags {
 public:
  // The tags of the line table as the last load left it.
  static LineTags& loaded();

  // A load begins: what was noted before is forgotten.
  void start();
  // The tag of the next row, as stored in the row.
  void add(std::string_view tag);
  // The load has ended: the tags hold for the table file at `path` as it
  // is now, and for no other (a table changed or replaced since is walked
  // row by row). The tag of a row lies `tag_offset` bytes into it.
  void finish(const std::string& path, std::size_t tag_offset, std::size_t tag_width);
  void forget();

  // The codes of the rows when they hold for the table `data` has open
  // (`path` names its file); nullptr otherwise.
  const std::vector<std::uint8_t>* codes_for(const Table& data, const std::string& path) const;
  // The code of a tag; kUnnoted when it was never seen (then no row has
  // it, unless some rows were noted as kUnnoted).
  std::uint8_t code_of(std::string_view tag) const;

  // Rows whose tag came after the 254 distinct ones noted: every pass
  // reads them.
  static constexpr std::uint8_t kUnnoted = 255;

 private:
  std::uint8_t code_new(std::string_view tag);
  bool rows_agree(int fd) const;

  std::vector<std::uint8_t> codes_;  // by record number - 1
  std::unordered_map<std::string, std::uint8_t> dictionary_;
  // Three-byte tags (all of a download's) looked up without a string: the
  // last one, and a small open-addressed table of the others.
  static constexpr std::size_t kSlots = 1024;
  std::uint32_t last_key_ = 0;
  std::uint8_t last_code_ = 0;
  std::array<std::uint32_t, kSlots> slot_key_{};  // 0: empty
  std::array<std::uint8_t, kSlots> slot_code_{};
  std::size_t slots_used_ = 0;
  bool valid_ = false;
  std::uint32_t count_ = 0;
  // Identity of the table file when the tags were noted.
  std::uint64_t dev_ = 0, ino_ = 0, size_ = 0;
  std::int64_t mtime_ns_ = 0;
  unsigned char header_[32] = {};
  std::uint64_t header_length_ = 0, record_length_ = 0, tag_offset_ = 0;
  std::size_t tag_width_ = 0;
};

// Moves a walk of the line table past the rows whose tag a pass does not
// handle: `next` goes to the next row carrying one of the pass's tags (or
// to the end), without reading the rows between when the tags are known,
// and one row on when they are not.
class TagJump {
 public:
  TagJump(const Table& data, std::initializer_list<std::string_view> tags);
  TagJump(const Table& data, const std::vector<std::string_view>& tags) { init(data, tags); }
  // The tags of a table of entries (their member `tag`) and some more.
  template <class Entries>
  TagJump(const Table& data, const Entries& entries, std::initializer_list<std::string_view> more) {
    std::vector<std::string_view> all(more);
    for (const auto& e : entries) all.push_back(e.tag);
    init(data, all);
  }
  void next(Table& data) const;
  bool jumps() const { return codes_ != nullptr; }

 private:
  void init(const Table& data, const std::vector<std::string_view>& tags);
  const std::vector<std::uint8_t>* codes_ = nullptr;
  std::array<bool, 256> wanted_{};
};

}  // namespace vx::import
