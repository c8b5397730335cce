/*
 * Builds a terminal's flash image file and reads the tables back out of one. Both directions mount
 * the file through ImageStore under one process-wide lock and move whole files with the firmware's
 * fs_ calls, inside on_store, so that a stop of the simulated terminal becomes BadInput. Writing
 * fills a file beside the target and renames it last; reading hashes the file first and checks the
 * store before it parses a table.
 */
#include "terminal_image.h"
#include <openssl/evp.h>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include "db.h"
#include "image_store.h"
#include "hw/memory_map.h"
#include "sim/common/bounded_file.h"
#include "sim/devices/flash_image.h"
#include "sim/board/stop.h"
#include "store/filecore.h"
#include "table_text.h"

namespace rounds {

namespace {

// The firmware's store code works on one mounted flash per process: images are read and written
// one at a time, also when a server collects several uploads at once.
std::mutex store_in_use;

constexpr uint8_t kVariant = 1;

std::string sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr))
    throw std::runtime_error("cannot compute an image's hash");
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) out += {hex[digest[i] >> 4], hex[digest[i] & 15]};
  return out;
}

void put_file(const std::string& name, const std::string& bytes) {
  const int handle = fs_open(name.c_str(), 2);
  // A failed open counts as -1 bytes written, which no file's size equals, so it ends in the same
  // error as a short write.
  const int32_t written = handle < 0 ? -1 : fs_write(handle, bytes.data(), int32_t(bytes.size()));
  if (handle >= 0) fs_close(handle);
  if (written != int32_t(bytes.size()))
    throw BadInput("cannot write " + name + " into the image's store (store error " + std::to_string(errno) +
                   "): the terminal's districts do not fit its flash");
}

std::string get_file(const std::string& image, const char* name) {
  const int handle = fs_open(name, 1);
  if (handle < 0) throw BadInput(image + ": no " + name + " in its store");
  const int32_t size = fs_filesize(name);
  std::string bytes(size_t(size > 0 ? size : 0), '\0');
  // An empty file gives an empty string. A negative size reads nothing, so got is 0, differs from
  // it and is refused below, once the handle is closed.
  const int32_t got = size > 0 ? fs_read(handle, bytes.data(), size) : 0;
  fs_close(handle);
  if (got != size) throw BadInput(image + ": cannot read " + name + " from its store");
  return bytes;
}

template <typename Work>
void on_store(const std::string& image, Work work) {
  try {
    work();
  } catch (const sim::Stop& stop) {
    throw BadInput(image + ": the store stopped the terminal: " + stop.detail);
  }
}

}  // namespace

std::string round_table(const std::string& period, const std::string& terminal) {
  // A YYYY-MM period fills PERIOD's 7 bytes exactly.
  const std::vector<dbf_file::Field> fields = {{"PERIOD", 'C', 7, 0}, {"TERMINAL", 'C', 32, 0}};
  return dbf_file::build(fields, {{dbf_file::field_bytes(fields[0], period), dbf_file::field_bytes(fields[1], terminal)}},
                         {2026, 1, 1});
}

void write_image(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files) {
  // In the same folder as path, so the rename at the end stays within one file system.
  const std::string tmp = path + ".new";
  try {
    sim::FlashImage::create_file(tmp);
    {
      // The inner scope ends this object before ImageStore opens the same file.
      sim::FlashImage flash(tmp);
      flash.load(FLASH_HANZI_FONT, BOXREADER_HANZI_FONT);
      flash.data()[FLASH_VARIANT_BYTE] = kVariant;
    }
    // Declared before the store and so released after it: the next thread mounts its image only
    // when this one is gone.
    const std::lock_guard one_image(store_in_use);
    ImageStore store(tmp);
    on_store(path, [&] {
      for (const auto& [name, bytes] : files) put_file(name, bytes);
    });
    store.commit();
  } catch (...) {
    std::remove(tmp.c_str());
    throw;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw std::runtime_error("cannot write " + path);
  }
}

CollectedImage read_image(const std::string& path) {
  CollectedImage image;
  try {
    image.hash = sha256(sim::read_bounded(path, sim::FlashImage::kSize, "an image is 8388608 bytes"));
  } catch (const sim::FileError& e) {
    throw BadInput(e.what());
  }
  try {
    const std::lock_guard one_image(store_in_use);
    ImageStore store(path);
    store.require_sound(false);
    on_store(path, [&] {
      // In the order of kTableNames: tqk.dbf goes to the districts, bxk.dbf to the boxes, dfk.dbf
      // to the meters.
      dbf_file::Table* into[] = {&image.tables.districts, &image.tables.boxes, &image.tables.meters};
      for (size_t i = 0; i < 3; ++i) {
        try {
          *into[i] = dbf_file::read(get_file(path, kTableNames[i]));
        } catch (const BadInput&) {
          // get_file's message already names the image and the table, so it passes on as it is.
          throw;
        } catch (const std::runtime_error& e) {
          throw BadInput(path + ": " + kTableNames[i] + ": " + e.what());
        }
      }
      // Leaves only the lambda: the tables are still returned, with period and terminal empty.
      if (fs_fexist(kRoundFile) < 0) return;
      dbf_file::Table round;
      try {
        round = dbf_file::read(get_file(path, kRoundFile));
      } catch (const std::runtime_error& e) {
        throw BadInput(path + ": " + kRoundFile + ": " + e.what());
      }
      // The two cells taken below rely on one record of two fields.
      if (round.fields.size() != 2 || round.records.size() != 1)
        throw BadInput(path + ": " + kRoundFile + " is not the table of a round (PERIOD, TERMINAL)");
      image.period = round.records[0][0];
      image.terminal = round.records[0][1];
    });
  } catch (const BadInput&) {
    throw;
  } catch (const std::runtime_error& e) {
    throw BadInput(e.what());  // a file that is no image, a store that fails its check
  }
  return image;
}

}  // namespace rounds
