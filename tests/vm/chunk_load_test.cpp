// The chunk loader: round trips through the dumper, byte orders and length
// widths, block sizes of the reader, each loader error code, counts that
// claim more than the data holds, memory failures and nesting depth.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "chunk_test_util.h"
#include "vm/vm_fixture.h"
#include "vm/vm_services.h"
#include "vm/vm_string.h"
#include "vm/vm_throw.h"
#include "vm/vm_undump.h"

namespace {

// Every field of the format: source names (own, inherited, a nested one of
// its own), line info, locals (one nameless), upvalue names, all constant
// kinds including a string with an embedded NUL, nested functions with
// captures, and code.
const char* const kRichChunk = R"(
.source "@main.qv"
.linedefined 0
.params 1
.vararg 1
.local "x" 0 done
.local none 1 2
.line 1
LOADK r1 k"hello\0world"
.line 2
LOADK r2 k1.5
.const nil
GETGLOBAL r3 k"print"
.line 3
CLOSURE r4 inner capture(r1)
CLOSURE r5 other
.line 4
done: RETURN r0 1
.function inner
  .linedefined 3
  .upvalues 1
  .upvalnames "y"
  GETUPVAL r0 u0
  RETURN r0 2
.end
.function other
  .source "@other.qv"
  .linedefined 7
  LOADK r0 k-2
  RETURN r0 2
.end
)";

class ChunkLoad : public VmTest {};

TEST_F(ChunkLoad, DumpGivesTheAssemblersBytes) {
  std::vector<uint8_t> bytes = qvasm_bytes(kRichChunk);
  qvValue* top = L->top;
  ASSERT_EQ(test_load(L, bytes), 0);
  EXPECT_EQ(L->top, top + 1);
  EXPECT_EQ(test_hex(test_dump(L, -1)), test_hex(bytes));

  qvVmProto* f = test_top_proto(L);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::string(vm_string_bytes(f->source)), "@main.qv");
  EXPECT_EQ(f->numparams, 1);
  EXPECT_EQ(f->is_vararg, 1);
  EXPECT_EQ(f->sizecode, 7);
  EXPECT_EQ(f->sizelineinfo, 7);
  EXPECT_EQ(f->lineinfo[3], 3);
  EXPECT_EQ(f->sizelocvars, 2);
  EXPECT_EQ(f->locvars[1].name, nullptr);
  EXPECT_EQ(f->locvars[0].endpc, 6);
  ASSERT_EQ(f->sizek, 4);
  EXPECT_EQ(vm_val_string(&f->k[0])->len, 11u);
  EXPECT_EQ(f->k[1].tag, VM_TNUMBER);
  EXPECT_EQ(f->k[1].v.n, 1.5);
  EXPECT_EQ(f->k[2].tag, VM_TNIL);
  ASSERT_EQ(f->sizep, 2);
  EXPECT_EQ(f->p[0]->source, f->source);  // inherited
  EXPECT_EQ(std::string(vm_string_bytes(f->p[1]->source)), "@other.qv");
  EXPECT_EQ(f->p[0]->nups, 1);
  EXPECT_EQ(std::string(vm_string_bytes(f->p[0]->upvalues[0])), "y");
  EXPECT_STREQ(vm_local_name(f, 1, 1), "x");
  EXPECT_STREQ(vm_local_name(f, 2, 1), "");
  EXPECT_EQ(vm_local_name(f, 2, 2), nullptr);

  qvVmClosure* cl = vm_val_closure(L->top - 1);
  EXPECT_FALSE(cl->is_native);
  EXPECT_EQ(cl->nupvalues, 0);
  EXPECT_EQ(cl->env.v.gc, L->globals.v.gc);
}

// Other byte orders and length widths load and dump to the one standard
// form; the reader gives the same result for any block size.
TEST_F(ChunkLoad, EveryEncodingDumpsToTheLittleEndianForm) {
  const std::string plain = test_hex(qvasm_bytes(kRichChunk));
  const std::string text = kRichChunk;
  for (const char* header :
       {"", ".header order=big\n", ".header order=0\n", ".header len=8\n", ".header order=big len=8\n"}) {
    std::vector<uint8_t> bytes = qvasm_bytes(header + text);
    for (size_t block : {size_t{0}, size_t{1}, size_t{7}}) {
      SCOPED_TRACE(std::string(header) + " block " + std::to_string(block));
      ASSERT_EQ(test_load(L, bytes, block), 0);
      EXPECT_EQ(test_hex(test_dump(L, -1)), plain);
      L->top--;
    }
  }
}

TEST_F(ChunkLoad, ReaderHandsOutBlocksWithoutCopies) {
  std::vector<uint8_t> bytes = qvasm_bytes(kRichChunk);
  qvTestChunkSource src{&bytes, 0, 7, 0};
  ASSERT_EQ(vm_load_chunk(L, test_chunk_reader, &src, nullptr), 0);
  EXPECT_EQ(src.pos, bytes.size());
  // One call per block plus the one that reports the end at most.
  EXPECT_LE(src.calls, static_cast<int>((bytes.size() + 6) / 7) + 1);

  qvVmReader z;
  vm_reader_init(&z, test_chunk_reader, &src, "t");
  src.pos = 0;
  src.block = 0;
  EXPECT_EQ(vm_reader_peek(&z), 0x1B);
  EXPECT_EQ(z.p, reinterpret_cast<const char*>(bytes.data()));  // the caller's own block
  char four[4];
  EXPECT_EQ(vm_reader_read(&z, four, 4), 0u);
  EXPECT_EQ(std::string(four, 4), "\x1bQVB");
  std::vector<char> rest(bytes.size());
  EXPECT_EQ(vm_reader_read(&z, rest.data(), rest.size()), 4u);  // 4 missing
  EXPECT_EQ(vm_reader_peek(&z), -1);
}

struct ErrorCase {
  const char* name;
  const char* text;
  int32_t code;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ChunkLoadError : public VmTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ChunkLoadError, GivesItsCodeAndPushesNothing) {
  const ErrorCase& c = GetParam();
  std::vector<uint8_t> bytes = qvasm_bytes(c.text);
  qvValue* top = L->top;
  EXPECT_EQ(test_load(L, bytes), c.code);
  EXPECT_EQ(L->top, top);
  expect_exact_accounting(L);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ChunkLoadError,
    ::testing::Values(ErrorCase{"CutShort", "RETURN r0 1\n.truncate -1", ERR_UNEXPECTEDEOF},
                      ErrorCase{"HeaderOnly", "RETURN r0 1\n.truncate 21", ERR_UNEXPECTEDEOF},
                      ErrorCase{"IntSize", ".header int=8\nRETURN r0 1", ERR_VMMISMATCH},
                      ErrorCase{"LengthSize", ".header len=2\nRETURN r0 1", ERR_VMMISMATCH},
                      ErrorCase{"InstructionSize", ".header inst=8\nRETURN r0 1", ERR_VMMISMATCH},
                      ErrorCase{"OpcodeWidth", ".header op=7\nRETURN r0 1", ERR_VMMISMATCH},
                      ErrorCase{"NumberSize", ".header num=4\nRETURN r0 1", ERR_VMMISMATCH},
                      ErrorCase{"NegativeLineDefined", ".linedefined -1\nRETURN r0 1", ERR_BADINTEGER},
                      ErrorCase{"NegativeCount", ".count code=-1\nRETURN r0 1", ERR_BADINTEGER},
                      ErrorCase{"NegativeLocalPc", ".local \"a\" -1 1\nRETURN r0 1", ERR_BADINTEGER},
                      ErrorCase{"UpvalueNameCount", ".upvalues 2\n.upvalnames \"a\"\nRETURN r0 1", ERR_BADUPVALUES},
                      ErrorCase{"ConstantType", ".const badtype 5\nRETURN r0 1", ERR_BADCONSTANT},
                      ErrorCase{"AbsentStringConstant", ".const str(0, \"\")\nRETURN r0 1", ERR_BADCONSTANT},
                      ErrorCase{"NoFinalReturn", "MOVE r0 r0", ERR_BADBYTECODE},
                      ErrorCase{"BadNestedFunction", "RETURN r0 1\n.function f\nMOVE r0 r0\n.end", ERR_BADBYTECODE},
                      ErrorCase{"Signature", ".signature \"\\x1bQVC\"\nRETURN r0 1", ERR_BADSIGNATURE},
                      ErrorCase{"TestNumber", ".header test=31415927\nRETURN r0 1", ERR_UNKNUMFMT},
                      ErrorCase{"TestNumberNaN", ".header test=nan\nRETURN r0 1", ERR_UNKNUMFMT},
                      ErrorCase{"LengthOver32Bits", ".header len=8\n.const str(4294967296, \"x\")\nRETURN r0 1",
                                ERR_BADINTEGER}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChunkLoad, NonChunkInputFailsTheSignature) {
  std::vector<uint8_t> text = {'p', 'r', 'i', 'n', 't', '(', '1', ')', '\n'};
  EXPECT_EQ(test_load(L, text), ERR_BADSIGNATURE);
  std::vector<uint8_t> two = {'a', 'b'};
  EXPECT_EQ(test_load(L, two), ERR_BADSIGNATURE);
  std::vector<uint8_t> empty;
  EXPECT_EQ(test_load(L, empty), ERR_UNEXPECTEDEOF);
  std::vector<uint8_t> partial = {0x1B, 'Q'};
  EXPECT_EQ(test_load(L, partial), ERR_UNEXPECTEDEOF);
}

TEST_F(ChunkLoad, AcceptedVariants) {
  // Only the integer part of the test number counts.
  EXPECT_EQ(test_load_text(L, ".header test=31415926.25\nRETURN r0 1"), 0);
  EXPECT_EQ(test_load_text(L, ".header test=31415926.999\nRETURN r0 1"), 0);
  // Any byte other than 1 means big-endian.
  EXPECT_EQ(test_load_text(L, ".header order=7\n.const \"s\"\nLOADK r0 k#0\nRETURN r0 1"), 0);
  // No upvalue names for a function with upvalues; absent names and
  // sources; line info absent.
  EXPECT_EQ(test_load_text(L, ".upvalues 2\nGETUPVAL r0 u1\nRETURN r0 1"), 0);
  EXPECT_EQ(test_load_text(L, ".upvalues 1\n.upvalnames none\nRETURN r0 1"), 0);
  EXPECT_EQ(test_load_text(L, ".line 5\nRETURN r0 1\n.lineinfo none"), 0);
  // The empty string constant (length 1: just the NUL).
  ASSERT_EQ(test_load_text(L, "LOADK r0 k\"\"\nRETURN r0 1"), 0);
  EXPECT_EQ(vm_val_string(&test_top_proto(L)->k[0])->len, 0u);
}

// A function saved from inside another may use upvalues: loaded on its own
// it gets that many upvalues, all nil, so every upvalue the verifier lets
// the code reach exists.
// The fuzz seeds are chunks of every shape the loader is meant to take, and
// one the verifier must refuse (an open call consumed from above its
// results): a change of the verifier's rules shows here.
TEST_F(ChunkLoad, FuzzSeedsLoadOrAreRefusedAsKnown) {
  namespace fs = std::filesystem;
  int seeds = 0;
  for (const auto& entry : fs::directory_iterator(QV_CHUNK_SEEDS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool refused = entry.path().filename() == "open_call_above_results.qvb";
    EXPECT_EQ(test_load(L, bytes), refused ? ERR_BADBYTECODE : 0) << entry.path();
    L->top = L->base;
    seeds++;
  }
  EXPECT_GT(seeds, 5);
}

TEST_F(ChunkLoad, MainFunctionUpvaluesStartAsNil) {
  ASSERT_EQ(test_load_text(L, ".upvalues 3\nGETUPVAL r0 u2\nRETURN r0 2"), 0);
  qvVmClosure* cl = vm_val_closure(L->top - 1);
  ASSERT_EQ(cl->nupvalues, 3);
  for (int i = 0; i < 3; i++) {
    qvVmUpvalue* uv = vm_closure_upvals(cl)[i];
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->v, &uv->value);
    EXPECT_EQ(uv->v->tag, VM_TNIL);
  }
}

TEST_F(ChunkLoad, FullFrameRefusesThePush) {
  qvValue* top = L->top;
  L->top = L->ci->top;
  EXPECT_EQ(test_load_text(L, "RETURN r0 1"), ERR_STACK);
  EXPECT_EQ(L->top, L->ci->top);
  L->top = top;
}

// Records the highest number of bytes in use while a load runs.
size_t peak_live = 0;

void* peak_alloc(void* block, size_t old_size, size_t new_size) {
  void* p = tracking_alloc(block, old_size, new_size);
  if (tracked.live_bytes > peak_live) peak_live = tracked.live_bytes;
  return p;
}

struct ClaimCase {
  const char* name;
  const char* text;
};

class ChunkLoadClaim : public VmTest, public ::testing::WithParamInterface<ClaimCase> {};

// Counts and lengths far beyond the data: the load ends with 1198 and the
// memory it took stays within a small multiple of the bytes it read (an
// element may take more room than its bytes: a number constant 16 for 9).
TEST_P(ChunkLoadClaim, EndsAtTheDataWithoutLargeAllocations) {
  std::string text = GetParam().text;
  // Real elements after the claim, so growth is exercised too.
  std::string filler;
  for (int i = 0; i < 3000; i++) filler += "MOVE r0 r0\n";
  std::string constants;
  for (int i = 0; i < 3000; i++) constants += ".const " + std::to_string(i) + "\n";
  for (auto [mark, with] : {std::pair{"FILLER", &filler}, std::pair{"CONSTS", &constants}}) {
    size_t pos = text.find(mark);
    if (pos != std::string::npos) text.replace(pos, std::string(mark).size(), *with);
  }
  std::vector<uint8_t> bytes = qvasm_bytes(text);
  for (size_t block : {size_t{0}, size_t{1}, size_t{7}}) {
    SCOPED_TRACE(block);
    vm_services.alloc = peak_alloc;
    size_t base = tracked.live_bytes;
    peak_live = base;
    EXPECT_EQ(test_load(L, bytes, block), ERR_UNEXPECTEDEOF);
    vm_services.alloc = tracking_alloc;
    EXPECT_LE(peak_live - base, 4 * bytes.size() + 4096) << "data " << bytes.size();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Claims, ChunkLoadClaim,
    ::testing::Values(
        ClaimCase{"Code", ".count code=2147483647\nFILLER\nRETURN r0 1"},
        ClaimCase{"LineInfo", ".count lineinfo=2147483647\n.line 1\nFILLER\nRETURN r0 1"},
        ClaimCase{"Locals", ".count locals=2147483647\n.local \"a\" 0 1\nRETURN r0 1"},
        ClaimCase{"UpvalueNames", ".upvalues 255\n.count upvalnames=255\n.upvalnames \"a\"\nRETURN r0 1"},
        // Cut after the constants, so that the next type byte is missing.
        ClaimCase{"Constants", ".count consts=2147483647\nCONSTS\nRETURN r0 1\n.truncate -12"},
        ClaimCase{"Functions", ".count functions=2147483647\nRETURN r0 1\n.function f\nRETURN r0 1\n.end"},
        ClaimCase{"StringLength", ".const str(4294967295, \"abc\")\nFILLER\nRETURN r0 1"},
        ClaimCase{"StringLength8", ".header len=8\n.source str(4294967295, \"abc\")\nFILLER\nRETURN r0 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each allocation of a load fails in turn: the load gives ERR_MEM, pushes
// nothing and leaves the accounting exact, until it succeeds.
TEST_F(ChunkLoad, EveryAllocationFailureIsClean) {
  std::vector<uint8_t> bytes = qvasm_bytes(std::string(".upvalues 2\n") + kRichChunk);
  qvValue* top = L->top;
  int32_t status = ERR_MEM;
  long n = 0;
  for (; status != 0 && n < 500; n++) {
    tracked.fail_countdown = n;
    status = test_load(L, bytes, 5);
    tracked.fail_countdown = -1;
    if (status != 0) {
      ASSERT_EQ(status, ERR_MEM) << "at allocation " << n;
      ASSERT_EQ(L->top, top);
    }
    expect_exact_accounting(L);
  }
  EXPECT_EQ(status, 0);
  EXPECT_GT(n, 10);
}

// A chunk built by hand: depth nested functions, each the only child of the
// one before, all of them just RETURN.
std::vector<uint8_t> nested_chunk(int depth) {
  std::vector<uint8_t> header = qvasm_bytes("RETURN r0 1");
  header.resize(21);
  const std::vector<uint8_t> head = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> one = {1, 0, 0, 0};
  const std::vector<uint8_t> none = {0, 0, 0, 0};
  const std::vector<uint8_t> code = {1, 0, 0, 0, 0x22, 0x80, 0, 0};
  std::vector<uint8_t> out = header;
  for (int i = 0; i <= depth; i++) {
    out.insert(out.end(), head.begin(), head.end());
    const auto& count = i < depth ? one : none;
    out.insert(out.end(), count.begin(), count.end());
  }
  for (int i = 0; i <= depth; i++) out.insert(out.end(), code.begin(), code.end());
  return out;
}

TEST_F(ChunkLoad, NestingDepthIsBounded) {
  ASSERT_EQ(test_load(L, nested_chunk(1)), 0);
  EXPECT_EQ(test_hex(test_dump(L, -1)), test_hex(qvasm_bytes("RETURN r0 1\n.function f\nRETURN r0 1\n.end")));
  EXPECT_EQ(test_load(L, nested_chunk(VM_MAX_PROTO_DEPTH)), 0);
  EXPECT_EQ(test_load(L, nested_chunk(VM_MAX_PROTO_DEPTH + 1)), ERR_BADBYTECODE);
  // Deep enough to overflow the native stack if the loader recursed on.
  EXPECT_EQ(test_load(L, nested_chunk(200000)), ERR_BADBYTECODE);
}

TEST_F(ChunkLoad, LoadBufferGrowsGeometrically) {
  qvVmLoadBuffer buff{nullptr, 0};
  ASSERT_NE(vm_buffer_reserve(L, &buff, 1), nullptr);
  EXPECT_EQ(buff.size, 32u);
  vm_buffer_reserve(L, &buff, 33);
  EXPECT_EQ(buff.size, 64u);
  vm_buffer_reserve(L, &buff, 1000);
  EXPECT_EQ(buff.size, 1000u);
  vm_buffer_reserve(L, &buff, 10);
  EXPECT_EQ(buff.size, 1000u);
  vm_buffer_free(L, &buff);
  EXPECT_EQ(buff.buffer, nullptr);
}

}  // namespace
