// The deterministic mutation pass: chunks derived from valid fixtures by bit
// flips, byte changes, truncations, inserted big counts and spliced bytes,
// with a fixed seed. Every load gives 0 or a loader code and leaves the
// accounting exact; whatever loads dumps and loads back to the same bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "chunk_test_util.h"
#include "vm/vm_fixture.h"

namespace {

const char* const kFixtures[] = {
    R"(.source "@m"
.params 1
.vararg 1
.maxstack 12
.local "x" 0 last
.line 1
LOADK r1 k"str\0ing"
LOADK r2 k2.5
GETGLOBAL r3 k"g"
NEWTABLE r4 array=3 hash=2
SETLIST r4 base=0 count=2
EQ 1 r1 k"a"
JMP last
l: FORLOOP r1 l
TFORPREP r1 t
t: TFORLOOP r1 2
JMP t
SELF r5 r3 k"m"
CALL r5 2 0
SETLISTO r4 0
CLOSURE r5 f capture(r1, r2)
.line 2
last: RETURN r0 2
.function f
  .upvalues 2
  .upvalnames "a" "b"
  GETUPVAL r0 u1
  SETUPVAL r0 u0
  CONCAT r0 r0 r1
  RETURN r0 2
  .function g
    .source "@other"
    RETURN r0 1
  .end
.end
)",
    ".header order=big\n.const 1\n.const \"k\"\nLOADK r0 k#0\nGETTABLE r0 r0 k#1\nRETURN r0 2",
    ".header len=8\n.source \"@eight\"\n.local \"v\" 0 1\nLOADK r0 k\"a\"\nRETURN r0 2",
    "RETURN r0 1",
};

// Big values written over four bytes: counts and lengths that claim more
// than the data, negative ints, the boundaries of 32 bits.
const uint32_t kBigWords[] = {0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 0x00010000, 0x01000000, 0x000000FF};

// Splits a random word into choices without the distribution classes, whose
// results differ between standard libraries.
struct Dice {
  std::mt19937 engine{20240521};
  uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(engine() % n); }
};

std::vector<uint8_t> mutate(Dice& dice, std::vector<uint8_t> b) {
  int rounds = 1 + static_cast<int>(dice.below(3));
  for (int r = 0; r < rounds && !b.empty(); r++) {
    size_t pos = dice.below(static_cast<uint32_t>(b.size()));
    switch (dice.below(7)) {
      case 0:  // bit flip
        b[pos] ^= static_cast<uint8_t>(1u << dice.below(8));
        break;
      case 1:  // any byte value
        b[pos] = static_cast<uint8_t>(dice.below(256));
        break;
      case 2:  // truncation
        b.resize(pos);
        break;
      case 3: {  // a big count over four bytes, either byte order
        uint32_t w = kBigWords[dice.below(std::size(kBigWords))];
        bool big = dice.below(2) != 0;
        for (int k = 0; k < 4 && pos + k < b.size(); k++)
          b[pos + k] = static_cast<uint8_t>(w >> (8 * (big ? 3 - k : k)));
        break;
      }
      case 4: {  // inserted bytes
        size_t n = 1 + dice.below(8);
        for (size_t k = 0; k < n; k++)
          b.insert(b.begin() + static_cast<ptrdiff_t>(pos), static_cast<uint8_t>(dice.below(256)));
        break;
      }
      case 5: {  // removed bytes
        size_t n = 1 + dice.below(8);
        b.erase(b.begin() + static_cast<ptrdiff_t>(pos),
                b.begin() + static_cast<ptrdiff_t>(std::min(b.size(), pos + n)));
        break;
      }
      default:  // a small change of an opcode or operand byte near the end (the code)
        if (b.size() > 4) {
          size_t p = b.size() - 1 - dice.below(static_cast<uint32_t>(std::min<size_t>(b.size(), 64)));
          b[p] = static_cast<uint8_t>(b[p] + 1 + dice.below(3));
        }
        break;
    }
  }
  return b;
}

bool is_loader_result(int32_t code) {
  return code == 0 || code == ERR_MEM || (code >= ERR_UNEXPECTEDEOF && code <= ERR_UNKNUMFMT);
}

class ChunkMutation : public VmTest {};

TEST_F(ChunkMutation, EveryMutantLoadsOrFailsWithALoaderCode) {
  std::vector<std::vector<uint8_t>> fixtures;
  for (const char* text : kFixtures) fixtures.push_back(qvasm_bytes(text));
  Dice dice;
  int loaded = 0;
  int counts[ERR_UNKNUMFMT - ERR_UNEXPECTEDEOF + 1] = {};
  const int total = 100000;
  for (int n = 0; n < total; n++) {
    const std::vector<uint8_t>& base = fixtures[dice.below(static_cast<uint32_t>(fixtures.size()))];
    std::vector<uint8_t> bytes = mutate(dice, base);
    size_t block = dice.below(4) == 0 ? 1 + dice.below(9) : 0;
    qvValue* top = L->top;
    int32_t status = test_load(L, bytes, block);
    ASSERT_TRUE(is_loader_result(status)) << "mutant " << n << " gave " << status;
    if (status == 0) {
      loaded++;
      std::vector<uint8_t> dumped = test_dump(L, -1);
      L->top--;
      ASSERT_EQ(test_load(L, dumped), 0) << "mutant " << n;
      EXPECT_EQ(test_dump(L, -1), dumped) << "mutant " << n;
      L->top--;
    } else {
      counts[status - ERR_UNEXPECTEDEOF] += status != ERR_MEM;
    }
    ASSERT_EQ(L->top, top);
    // Nothing collects yet: start afresh now and then to keep the
    // object list short.
    if (n % 500 == 499) {
      expect_exact_accounting(L);
      vm_close(L);
      L = vm_open();
      ASSERT_NE(L, nullptr);
    }
  }
  // The pass reaches far: some mutants load, and every loader code but
  // the upvalue-name one (one narrow count) comes up.
  EXPECT_GT(loaded, 100);
  for (int32_t code : {ERR_UNEXPECTEDEOF, ERR_VMMISMATCH, ERR_BADINTEGER, ERR_BADCONSTANT, ERR_BADBYTECODE,
                       ERR_BADSIGNATURE, ERR_UNKNUMFMT})
    EXPECT_GT(counts[code - ERR_UNEXPECTEDEOF], 0) << code;
}

}  // namespace
