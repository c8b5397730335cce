// The fields of the three tables that the application reads and writes, by their dBASE field
// names; each value is the field's number in its table. The back office reads the same fields.
#pragma once
#include <cstdint>

// Meter-box table bxk.dbf.
namespace bxk {
enum Field : uint32_t {
  BXH = 0,    // box number
  TQMC = 1,   // district name of the box
  TQBH = 2,   // district number of the box
  BS = 3,     // number of meters in the box
  QSXH = 5,   // record number (from 1) of the box's first meter
  FW = 6,     // location of the box
  BQ = 7,     // tag flag: "1" for a box with a tag
  CBRQ = 8,   // date of reading, YYMMDD
  CBSJ = 9,   // time of reading, HHMMSS
  QZ = 10,    // forced-reading mark
};
}  // namespace bxk

// Meter table dfk.dbf.
namespace dfk {
enum Field : uint32_t {
  CBBZ = 0,   // read flag: "1" once read
  HH = 1,     // account number
  QM = 3,     // start reading
  CKDL = 4,   // reference consumption
  ZM = 5,     // end reading
  DL = 6,     // consumption
  BWH = 9,    // meter position code
  WS = 10,    // register digit count
  HM = 11,    // second account text line
  BL = 15,    // multiplier
  BH = 23,    // meter number
  CH = 25,    // factory number
};
}  // namespace dfk

// District table tqk.dbf.
namespace tqk {
enum Field : uint32_t {
  TQBH = 0,   // district number
  TQMC = 1,   // district name
  QSBX = 2,   // record number (from 1) of the district's first box
  BXSL = 3,   // number of boxes of the district
};
}  // namespace tqk
