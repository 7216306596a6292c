// The record import: turns "data.txt" into the import tables, "abstract.txt"
// and, through the category profile, "wc10.vec" and "batch.txt".
//
// Steps run in this order; each starts from what the one before left on
// disk: opening dialogue, line normalisation, empty tables, line table,
// pass 1 (papers), pass 2 (multi-line fields and author lists), pass 3
// (addresses and author-address links), pass 4 (cited references), pass 5
// (keyword and category lists), abstract export, category profile.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/background.hpp"
#include "platform/table.hpp"

namespace vx::import {

// The whole import (`isi`). Returns early, having written nothing, when
// "data.txt" is missing and the user does not retry.
//
// `then`, when given, is a step that needs only `cr`: it runs on the thread
// that runs pass 4 ahead of its turn, right after it, while the import
// ends. Its turn is the handle's finish() (nullptr: it was not started).
std::unique_ptr<Background> isi(std::function<void()> then = {});

// Explanation, key wait and the retry dialogue; false when the user gave up.
// Switches console echo off when it returns true.
bool opening_dialogue();
// "data.txt" -> "data2.txt": 0xFF/0xFE removed, CR LF line ends, lines cut at
// every 100-byte block of the file that holds no line end.
void normalise_lines();
// Creates the eight empty import tables (`generate`).
void generate();
// Loads "data2.txt" into the line table `data` (tag and value per line).
void load_lines();
void papers();            // pass 1: one `core` row per record
void multiline_fields();  // pass 2: joined fields of `core`; `au`, `af`, `em`
void addresses();         // pass 3: `cs` and `csau`
void references();        // pass 4: `cr`

// Pass 4 in two halves, so that it can run on another thread while passes 2
// and 3 do: `prepare_references` (once pass 1 has written `core`) takes the
// paper keys of `core` and empties `cr`; `run_references` walks the line
// table, which it only reads, and fills `cr`. Neither draws on the screen.
struct ReferenceInput {
  std::vector<std::string> keys;  // `core`'s keys in record order
  std::string blank_key;          // the key read past the last row
  std::unique_ptr<Table> cr;      // `cr`, emptied
};
ReferenceInput prepare_references();
void run_references(ReferenceInput& in);
void lists();             // pass 5: `de`, `id`, `wc`
void export_abstracts();  // "abstract.txt"

// Opens a table in the area and empties it: every row marked deleted, then
// the table packed.
void open_emptied(Table& t, std::string_view name);

// "Clear all" between steps: closes the line-output files and switches the
// alternate output off. (Tables belong to the steps and close with them.)
void clear_all();

}  // namespace vx::import
