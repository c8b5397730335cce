#include "workload.h"
#include <cerrno>
#include <cstring>
#include "sim/board/board.h"
#include "hw/hw.h"
#include "store/filecore.h"
#include "store_check.h"
#include "store_fixture.h"

namespace sweep {

namespace {

constexpr char kFiller[] = "FILLER";
// The filler takes sectors 1 to 94; the files of the workload share the last data sector with
// garbage, so that blocks run short after a few writes and each recycling copies few blocks.
constexpr uint32_t kFillerBlocks = 94 * SECTOR_BLOCKS;
constexpr int kGarbageBlocks = 38;
// Log bytes left before the save threshold: the save falls in the middle of the workload.
constexpr uint32_t kLogLeft = 1610;

std::string failed(const Op& op, const char* call) {
  return op.text() + ": " + call + " failed, errno " + std::to_string(errno);
}

void apply_op(const Op& op, Files& files) {
  std::vector<uint8_t>& f = files[op.name];
  switch (op.kind) {
    case Op::Create: f.clear(); break;
    case Op::Write:
      if (op.position + op.data.size() > f.size()) f.resize(op.position + op.data.size());
      std::memcpy(f.data() + op.position, op.data.data(), op.data.size());
      break;
    case Op::Truncate: f.resize(op.position); break;
    case Op::Remove: files.erase(op.name); break;
  }
}

// Builds the operations together with the files after each.
struct Builder {
  Workload& w;
  Files files;
  uint8_t seed = 20;

  void add(Op op) {
    apply_op(op, files);
    w.ops.push_back(std::move(op));
    w.states.push_back(files);
  }
  void create(const std::string& name) { add({Op::Create, name}); }
  void write(const std::string& name, uint32_t at, size_t n, bool odd = false) {
    add({Op::Write, name, at, storetest::pattern(n, seed++), odd});
  }
  void append(const std::string& name, size_t n, bool odd = false) {
    write(name, uint32_t(files[name].size()), n, odd);
  }
  void truncate(const std::string& name, uint32_t size) { add({Op::Truncate, name, size}); }
  void remove(const std::string& name) { add({Op::Remove, name}); }
  // A block taken and given back, at little cost in flash steps: one byte appended at a block
  // boundary, and the file cut back there.
  void take_and_give_back(const std::string& name, int count) {
    const uint32_t size = uint32_t(files[name].size());
    for (int i = 0; i < count; ++i) {
      append(name, 1, i % 2 == 1);
      truncate(name, size);
    }
  }
  // The terminal's own pattern: short fields rewritten inside the records of a table.
  void fields(const std::string& name, int count, uint32_t record, uint32_t first) {
    static constexpr uint32_t kLengths[] = {8, 1, 12, 6, 3, 10, 2};
    for (int i = 0; i < count; ++i) {
      const uint32_t length = kLengths[i % 7];
      const uint32_t at = (first + uint32_t(i) * record * 7 + uint32_t(i) % 5) % uint32_t(files[name].size() - length);
      write(name, at, length, i % 3 == 1);
    }
  }
};

int create_with(const char* name, const std::vector<uint8_t>& bytes) {
  const int h = fs_open(name, 2);
  if (h < 0 || fs_write(h, bytes.data(), int32_t(bytes.size())) != int32_t(bytes.size())) return -1;
  return h;
}

std::vector<uint16_t> filler_chain() {
  std::vector<uint16_t> blocks;
  const int h = fs_fexist(kFiller);
  uint16_t block = k_Flist[h].first_block;
  for (uint32_t at = 0; at < k_Flist[h].size && block < BLOCK_COUNT; at += BLOCK_SIZE, block = k_FAT[block])
    blocks.push_back(block);
  return blocks;
}

// The large file compared block by block in place along its chain, which is far cheaper than
// reading its 6 MB through the file interface. A block still where it was when the flash was
// marked, in a sector the chip has not programmed or erased since, holds what it held then.
bool filler_intact(const Workload& w) {
  const int h = fs_fexist(kFiller);
  if (h < 0 || k_Flist[h].size != w.filler.size()) return false;
  const sim::FlashImage& image = sim::board().flash.image();
  uint16_t block = k_Flist[h].first_block;
  for (size_t i = 0, at = 0; at < w.filler.size(); ++i, at += BLOCK_SIZE, block = k_FAT[block]) {
    if (block >= BLOCK_COUNT) return false;
    const uint32_t offset = FLASH_DATA + uint32_t(block) * BLOCK_SIZE;
    if (i < w.filler_blocks.size() && block == w.filler_blocks[i] && !image.changed(offset)) continue;
    if (std::memcmp(hw::flash_ptr(offset), w.filler.data() + at, BLOCK_SIZE) != 0) return false;
  }
  return true;
}

}  // namespace

std::string Op::text() const {
  switch (kind) {
    case Create: return "create " + name;
    case Write:
      return "write " + name + " " + std::to_string(position) + "+" + std::to_string(data.size()) +
             (odd_source ? " (odd source)" : "");
    case Truncate: return "truncate " + name + " to " + std::to_string(position);
    case Remove: return "remove " + name;
  }
  return "?";
}

Workload prepare_store() {
  Workload w;
  w.filler = storetest::pattern(kFillerBlocks * BLOCK_SIZE, 9);
  storetest::put_file(kFiller, w.filler);
  if (filler_intact(w)) {  // compared whole: from here on only what the chip changes
    w.filler_blocks = filler_chain();
    sim::board().flash.image().mark_unchanged();
  }

  Builder b{w};
  b.files["DFK.DBF"] = storetest::pattern(6000, 1);
  b.files["BXK.DBF"] = storetest::pattern(2500, 2);
  b.files["TQK.DBF"] = storetest::pattern(2048, 3);
  for (const auto& [name, bytes] : b.files) create_with(name.c_str(), bytes);
  const int tqk = fs_open("TQK.DBF", 1);
  for (int i = 0; i < kGarbageBlocks; ++i) {
    fs_seek(tqk, 0, 2);
    fs_write(tqk, "+", 1);
    s_truncate(tqk, 2048);
  }
  while (k_LogPtr < LOG_SAVE_LIMIT - kLogLeft) {
    fs_close(fs_open("FILL", 2));
    fs_remove("FILL");
  }
  w.states.push_back(b.files);

  for (int i = 0; i < 4; ++i) b.append("BXK.DBF", 1);  // in place, into the last block
  b.write("DFK.DBF", 100, 10);                         // inside one block
  b.write("DFK.DBF", 1019, 11, true);                  // across a block boundary, odd start
  b.write("DFK.DBF", 500, 2100);                       // inside, over three blocks
  b.write("DFK.DBF", 2048, 1024);                      // inside, ending on a block boundary
  b.write("BXK.DBF", 2400, 300);                       // over the end, within the last block
  b.write("DFK.DBF", 5000, 2000, true);                // over the end, into new blocks
  b.create("NEW.DBF");
  b.append("NEW.DBF", 3000, true);
  b.write("DFK.DBF", 200, 5);   // takes the last free block
  b.truncate("NEW.DBF", 1500);  // inside a block: recycles for the block it needs
  b.truncate("DFK.DBF", 6144);  // on a block boundary
  b.append("NEW.DBF", 600);
  b.remove("BXK.DBF");
  b.create("BXK.DBF");
  b.append("BXK.DBF", 2000);
  b.fields("DFK.DBF", 14, 97, 33);
  b.take_and_give_back("TQK.DBF", 30);
  b.fields("BXK.DBF", 6, 61, 5);
  b.truncate("NEW.DBF", 0);
  for (int i = 0; i < 3; ++i) b.append("NEW.DBF", 1, i == 1);
  b.write("DFK.DBF", 0, 6144);  // the whole file, to the end
  b.fields("DFK.DBF", 10, 89, 7);
  b.take_and_give_back("TQK.DBF", 20);
  b.truncate("DFK.DBF", 3000);
  b.remove("NEW.DBF");
  b.fields("BXK.DBF", 6, 53, 11);
  return w;
}

std::string run_op(const Op& op) {
  const char* name = op.name.c_str();
  switch (op.kind) {
    case Op::Create: return fs_open(name, 2) >= 0 ? "" : failed(op, "fs_open");
    case Op::Write: {
      const int h = fs_open(name, 1);
      if (h < 0 || fs_seek(h, int32_t(op.position), 0) != 0) return failed(op, "fs_open or fs_seek");
      std::vector<uint8_t> moved;
      const uint8_t* source = op.data.data();
      if (op.odd_source) {
        moved.resize(op.data.size() + 1);
        std::memcpy(moved.data() + 1, op.data.data(), op.data.size());
        source = moved.data() + 1;
      }
      const int32_t n = int32_t(op.data.size());
      return fs_write(h, source, n) == n ? "" : failed(op, "fs_write");
    }
    case Op::Truncate: {
      const int h = fs_open(name, 1);
      return h >= 0 && s_truncate(h, op.position) == 0 ? "" : failed(op, "s_truncate");
    }
    case Op::Remove:
      fs_close(fs_fexist(name));
      return fs_remove(name) == 0 ? "" : failed(op, "fs_remove");
  }
  return "unknown operation";
}

std::string run_ops(const Workload& w, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    std::string problem = run_op(w.ops[i]);
    if (!problem.empty()) return "operation " + std::to_string(i) + ", " + problem;
  }
  return "";
}

Files store_files() {
  Files files;
  for (const FileEntry& e : k_Flist) {
    if (e.name[0] == 0) continue;
    const std::string name = storecheck::printable_name(e.name);
    if (name == kFiller) continue;
    const int h = fs_open(name.c_str(), 1);
    std::vector<uint8_t> bytes(e.size);
    if (h < 0 || fs_read(h, bytes.data(), int32_t(bytes.size())) != int32_t(bytes.size()))
      bytes.assign({'?'});  // unreadable: differs from any expected contents
    files[name] = bytes;
  }
  return files;
}

std::string store_broken(const Workload& w) {
  const std::vector<std::string> problems = storecheck::check(storecheck::mounted_state());
  if (!problems.empty()) return "invariant: " + problems.front();
  return filler_intact(w) ? "" : "the large file changed";
}

std::string files_differ(const Files& files, const Files& expected) {
  for (const auto& [name, bytes] : expected) {
    auto found = files.find(name);
    if (found == files.end()) return name + " is missing";
    if (found->second.size() != bytes.size())
      return name + " has " + std::to_string(found->second.size()) + " bytes instead of " +
             std::to_string(bytes.size());
    if (found->second != bytes) {
      size_t i = 0;
      while (found->second[i] == bytes[i]) ++i;
      return name + " differs from byte " + std::to_string(i);
    }
  }
  for (const auto& [name, bytes] : files)
    if (!expected.count(name)) return name + " should not be there";
  return "";
}

std::string compare_store(const Workload& w, const Files& expected) {
  const std::string broken = store_broken(w);
  return broken.empty() ? files_differ(store_files(), expected) : broken;
}

}  // namespace sweep
