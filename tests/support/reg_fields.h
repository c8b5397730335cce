// Expected values of register fields, listed in tables and checked in one go.
#pragma once
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <vector>
#include "hw/hw.h"

namespace test {

struct Field {
  const char* name;
  hw::Reg reg;
  uint32_t mask, value;  // (reg & mask) == value
};

// Adds a failure, prefixed with what, for each field that does not hold its value.
inline void expect_fields(const std::vector<Field>& fields, const std::string& what) {
  for (const Field& f : fields) {
    uint32_t got = f.reg & f.mask;
    if (got != f.value)
      ADD_FAILURE() << what << ": " << f.name << " & 0x" << std::hex << f.mask << " is 0x" << got
                    << ", not 0x" << f.value;
  }
}

}  // namespace test
