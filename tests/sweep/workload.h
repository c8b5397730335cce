// The workload of the power-loss sweep: a store nearly full and with its log nearly full, and a
// list of file operations on it (creates, appends, overwrites inside and to the end, truncations,
// removes) with the files the store must hold after each one.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sweep {

using Files = std::map<std::string, std::vector<uint8_t>>;

struct Op {
  enum Kind { Create, Write, Truncate, Remove } kind;
  std::string name;
  uint32_t position = 0;  // where a write starts; a truncation's new size
  std::vector<uint8_t> data;
  bool odd_source = false;  // the data is passed from an odd address
  std::string text() const;
};

struct Workload {
  std::vector<Op> ops;
  std::vector<Files> states;  // states[i]: the files after the first i operations
  std::vector<uint8_t> filler;  // the large file that no operation touches
  std::vector<uint16_t> filler_blocks;  // its chain, as the flash was marked unchanged
};

// Prepares the mounted store of the current board (most blocks taken by a file no operation
// touches, garbage to recycle, the log just short of its save threshold) and returns the
// operations to run on it.
Workload prepare_store();

// Runs one operation through the file interface: "" or what went wrong.
std::string run_op(const Op& op);
// Runs operations from..to-1: "" or the first thing that went wrong.
std::string run_ops(const Workload& w, size_t from, size_t to);

// Compares the mounted store with the expected files: "" when they are the same, including the
// large file, and the invariant check passes.
std::string compare_store(const Workload& w, const Files& expected);
// Its two halves: the store's invariant and the large file; the other files against expected.
std::string store_broken(const Workload& w);
std::string files_differ(const Files& files, const Files& expected);
// The files of the mounted store, without the large file.
Files store_files();

}  // namespace sweep
