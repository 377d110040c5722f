// The message codec through real Lua: every letter, the space and
// availability checks, the log texts and the sound handling of edge cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NetLuaFixture.h"
#include "net/NetManager.h"
#include "net/UserMsgAdapter.h"
#include "net/WireNumber.h"

namespace kiln::test {
namespace {

// The adapter and the network manager are reached through static functions, so what one test
// leaves in them would be seen by the next. The teardown therefore clears both, and the base
// fixture's own teardown runs last.
class CodecTest : public NetLuaFixture {
 protected:
  void TearDown() override {
    NetManager::destroyInstance();
    UserMsgAdapter::reset();
    NetLuaFixture::TearDown();
  }
  // The message without its 4-byte header, as hex. The n > 4 check also covers a length of 0,
  // where n - 4 would turn into a huge size_t; both an unstarted message and a bare header give
  // "".
  std::string body() const {
    const int n = UserMsgAdapter::sendLength();
    return n > 4 ? toHex(UserMsgAdapter::sendBuffer() + 4, static_cast<size_t>(n - 4)) : "";
  }
  std::string whole() const {
    return toHex(UserMsgAdapter::sendBuffer(), static_cast<size_t>(UserMsgAdapter::sendLength()));
  }
};

// The frame, byte by byte: 000E is the total length 14 with the header counted in, 0201 is the
// type 513, FFFE is -2 as h, 0000012C is 300 as I, and 0002 6162 is "ab" behind its two-byte
// count. Send returns false because there is no connection, yet the framed bytes can still be read
// from the send buffer afterwards.
TEST_F(CodecTest, ExampleMessageIsFramedByteExact) {
  EXPECT_EQ(run(R"(return describe(UserMsgAdapter.WriteBegin(513),
                                   UserMsgAdapter.WriteFMT("hIs", -2, 300, "ab"),
                                   UserMsgAdapter.Send(1)))"),
            "n=3|true|true|false");  // no connection: the hand-over fails
  EXPECT_EQ(whole(), "000E0201FFFE0000012C00026162");
  EXPECT_TRUE(logs.contains("LL_ERROR: UserMsgAdapter::Send invoke EngineAdapter::NetSend fail."));
}

// One row of WriteTable. The result is the text from describe: the number of values, then each
// value, separated by bars.
struct WriteCase {
  const char* name;
  const char* lua;       // runs after WriteBegin(1); returns describe(...)
  const char* result;
  const char* body;      // hex after the 4-byte header, or "len=N" for the total length
  const char* logText;   // "" = no error line at all
};

// In the WriteFMT rows two kinds of trouble differ. A missing value, an unknown letter or a format
// that is not a string ends the call with false, and fields written before it stay in the message.
// A value that does not suit its letter, or has no room, is logged and skipped, later letters are
// still written and the call returns true. The msg_index in the log texts counts the header: after
// one i it is 4 + 4 = 8.
TEST_F(CodecTest, WriteTable) {
  // The long rows work to the byte. Header, 2 + 65535 and 2 + 65525 make 131068. An i then fills
  // the buffer to 131072, so the l and the c after it find no room. From 131068 a string of three
  // needs 5 bytes and is skipped, while one of two needs 4 and fits. For Send, 4 + 2 + 65530 =
  // 65536 is one more than the 16-bit length can hold, and 65529 gives 65535, which gets past that
  // check and fails for want of a connection.
  const std::vector<WriteCase> cases = {
      {"ii with one value", R"(return describe(UserMsgAdapter.WriteFMT("ii", 1)))", "n=1|false", "00000001",
       "LL_ERROR: UserMsgAdapter::WriteFMT format[ii] param type error, last string is not 0:msg_type[1] msg_index[8]"},
      {"i with a string", R"(return describe(UserMsgAdapter.WriteFMT("i", "abc")))", "n=1|true", "",
       "LL_ERROR: UserMsgAdapter::writeNumber param type error, is not number:msg_type[1] msg_index[4]"},
      {"f 1.5", R"(return describe(UserMsgAdapter.WriteFMT("f", 1.5)))", "n=1|true", "3FC00000", ""},
      {"l -2", R"(return describe(UserMsgAdapter.WriteFMT("l", -2)))", "n=1|true", "FFFFFFFFFFFFFFFE", ""},
      {"c C h H", R"(return describe(UserMsgAdapter.WriteFMT("cChH", -1, 255, -32768, 65535)))", "n=1|true",
       "FFFF8000FFFF", ""},
      {"i I limits", R"(return describe(UserMsgAdapter.WriteFMT("iI", -2147483648, 4294967295)))", "n=1|true",
       "80000000FFFFFFFF", ""},
      {"L 2^53", R"(return describe(UserMsgAdapter.WriteFMT("L", 2^53)))", "n=1|true", "0020000000000000", ""},
      {"out-of-range values follow one rule", R"(return describe(UserMsgAdapter.WriteFMT("CIiLlhL",
           -1, -1, 2^31, 2^64, 0/0, 1e300, 2^63)))",
       "n=1|true", "FFFFFFFFFF80000000FFFFFFFFFFFFFFFF0000000000000000FFFF8000000000000000", ""},
      {"fractions truncate toward zero", R"(return describe(UserMsgAdapter.WriteFMT("ch", -1.9, 2.9)))",
       "n=1|true", "FF0002", ""},
      {"s from a number", R"(return describe(UserMsgAdapter.WriteFMT("s", 12)))", "n=1|true", "00023132", ""},
      {"s stops at a NUL", R"(return describe(UserMsgAdapter.WriteFMT("s", "a\0b")))", "n=1|true", "000161", ""},
      {"s nil is skipped", R"(return describe(UserMsgAdapter.WriteFMT("ss", nil, "x")))", "n=1|true", "000178",
       "LL_ERROR: UserMsgAdapter::WriteStrN length error:msg_type[1] nil "},
      {"s longer than its count field", R"(return describe(UserMsgAdapter.WriteFMT("sh", string.rep("x", 65536), 1)))",
       "n=1|true", "0001", "LL_ERROR: UserMsgAdapter::WriteStrN length error:msg_type[1] msg_index[4] str_len[65536]"},
      {"s of 65535 bytes fits", R"(return describe(UserMsgAdapter.WriteFMT("s", string.rep("x", 65535))))",
       "n=1|true", "len=65541", ""},
      {"b empty data is four zero bytes", R"(return describe(UserMsgAdapter.WriteFMT("b", Data:new())))",
       "n=1|true", "00000000", ""},
      {"b bytes", R"(return describe(UserMsgAdapter.WriteFMT("b", Data:new("xyz1"))))", "n=1|true",
       "000478797A31", ""},
      {"b that is not data is skipped", R"(return describe(UserMsgAdapter.WriteFMT("bh", {}, 1)))", "n=1|true",
       "0001", "LL_ERROR: UserMsgAdapter::WriteFMT param is not a data object:msg_type[1] msg_index[4]"},
      {"b longer than its count field",
       R"(return describe(UserMsgAdapter.WriteFMT("b", Data:new(string.rep("z", 65536)))))", "n=1|true", "",
       "LL_ERROR: UserMsgAdapter::WriteData length error:msg_type[1] msg_index[4] data_len[65536]"},
      {"letter outside the table", R"(return describe(UserMsgAdapter.WriteFMT("hq", 1, 2)))", "n=1|false", "0001",
       "LL_ERROR: UserMsgAdapter::WriteFMT format[hq] param type error:msg_type[1] msg_index[6]"},
      {"format that is not a string", R"(return describe(UserMsgAdapter.WriteFMT(5)))", "n=1|false", "",
       "LL_ERROR: UserMsgAdapter::WriteFMT format error:msg_type[1] msg_index[4]"},
      {"values beyond the letters are ignored", R"(return describe(UserMsgAdapter.WriteFMT("h", 1, 2, 3)))",
       "n=1|true", "0001", ""},
      {"calls append", R"(UserMsgAdapter.WriteFMT("h", 1); return describe(UserMsgAdapter.WriteFMT("C", 2)))",
       "n=1|true", "000102", ""},
      {"WriteBegin needs a number", R"(return describe(UserMsgAdapter.WriteBegin("x")))", "n=1|false", "",
       "LL_ERROR: UserMsgAdapter::WriteBegin error:param is not number"},
      {"Send needs a number", R"(return describe(UserMsgAdapter.Send("x")))", "n=1|false", "",
       "LL_ERROR: UserMsgAdapter::Send error:param is not number"},
      {"space checks at the end of the buffer",
       R"(return describe(UserMsgAdapter.WriteFMT("ssilc", string.rep("a", 65535), string.rep("b", 65525), 7, 8, 9)))",
       "n=1|true", "len=131072", "LL_ERROR: UserMsgAdapter::writeNumber length error:msg_type[1] msg_index[131072]"},
      {"an s that would pass the end is skipped",
       R"(return describe(UserMsgAdapter.WriteFMT("sss", string.rep("a", 65535), string.rep("b", 65525), "cde")))",
       "n=1|true", "len=131068",
       "LL_ERROR: UserMsgAdapter::WriteStrN length error:msg_type[1] msg_index[131068] str_len[3]"},
      {"an s that ends exactly at the end fits",
       R"(return describe(UserMsgAdapter.WriteFMT("sss", string.rep("a", 65535), string.rep("b", 65525), "cd")))",
       "n=1|true", "len=131072", ""},
      {"Send refuses a message longer than 65535 bytes",
       R"(UserMsgAdapter.WriteFMT("s", string.rep("x", 65530)); return describe(UserMsgAdapter.Send(1)))",
       "n=1|false", "len=65536",
       "LL_ERROR: UserMsgAdapter::Send error:msg_type[1] msg_len[65536] is longer than 65535"},
      {"Send takes a message of exactly 65535 bytes to the connection",
       R"(UserMsgAdapter.WriteFMT("s", string.rep("x", 65529)); return describe(UserMsgAdapter.Send(1)))",
       "n=1|false", "len=65535", "LL_ERROR: UserMsgAdapter::Send invoke EngineAdapter::NetSend fail."},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts a new message of type 1, so each row begins at index 4 whatever the row before left
    // behind. The two rows that test WriteBegin and Send with bad arguments also rely on this
    // header being there.
    ASSERT_EQ(run("return tostring(UserMsgAdapter.WriteBegin(1))"), "true");
    // Cleared after WriteBegin, so the log checks below see just the lines from the row's own
    // script.
    logs.clear();
    EXPECT_EQ(run(c.lua), c.result);
    const std::string wanted = c.body;
    // A prefix test. Hex text cannot begin with "len=", so the two forms of the expected body
    // cannot be confused; the length form spares the table bodies of many thousand digits.
    if (wanted.rfind("len=", 0) == 0) {
      EXPECT_EQ("len=" + std::to_string(UserMsgAdapter::sendLength()), wanted);
    } else {
      EXPECT_EQ(body(), wanted);
    }
    if (*c.logText) {
      // The message guards against an empty log, since a missing line may mean that nothing was
      // logged at all.
      EXPECT_TRUE(logs.contains(c.logText)) << (logs.lines().empty() ? "(no log)" : logs.lines().back());
    } else {
      // back() needs no such guard: the message is built just when the check fails, and then at
      // least one line was found.
      EXPECT_FALSE(logs.contains("LL_ERROR")) << logs.lines().back();
    }
  }
}

// Without a WriteBegin both calls return false and the length stays 0. Send has to refuse before
// it reaches for the connection, because the last check wants no NetManager to have been created.
TEST_F(CodecTest, WritingBeforeWriteBeginIsRefused) {
  UserMsgAdapter::reset();
  EXPECT_EQ(run(R"(return describe(UserMsgAdapter.WriteFMT("h", 1), UserMsgAdapter.Send(1)))"), "n=2|false|false");
  EXPECT_EQ(UserMsgAdapter::sendLength(), 0);
  EXPECT_FALSE(NetManager::hasInstance());
}

// One row of ReadTable. The payload is a std::string because it holds NUL bytes, which a plain C
// string would end at.
struct ReadCase {
  const char* name;
  std::string payload;  // bytes
  const char* lua;      // returns describe(...)
  const char* result;
  // Offset in the payload after the call. It shows what a failed read used up, and so where the
  // next letter would start.
  int indexAfter;
  const char* logText;  // "" = no error line
};

// What a failed read returns and consumes depends on the letter. A number that is not there gives
// nil and leaves the index alone. An s gives "" and a b gives nil; if the count itself is missing
// the index stays, but if just the bytes are missing the two count bytes are used up, hence index
// 2. An unknown letter stops the call, and values read before it are still returned: "HqH" gives
// one value and index 2.
TEST_F(CodecTest, ReadTable) {
  // 0x2328 is 9000, the string's count, and 0102 is 258, an H placed right behind it. The string
  // comes back cut to 8191 bytes, but the index must pass all 9000, or the H would be read from
  // the y bytes: 2 + 9000 + 2 = 9004.
  const std::string longString = fromHex("2328") + std::string(9000, 'y') + fromHex("0102");
  // A b with a count of 2 gives nil but still passes its two bytes, so the H behind it reads 1. An
  // s with a NUL inside gives the part before it and consumes the full count: 2 + 3 bytes, then
  // the C at index 5. The 5000-letter row returns one number and 4999 nils, far more than the 20
  // stack slots Lua guarantees a C function, so the reader has to make room for them.
  const std::vector<ReadCase> cases = {
      {"H and s", fromHex("0005000361 6263"), R"(return describe(UserMsgAdapter.ReadFMT("Hs")))", "n=2|5|abc", 7, ""},
      {"s whose bytes are missing", fromHex("00056162"), R"(return describe(UserMsgAdapter.ReadFMT("s")))", "n=1|",
       2, "LL_ERROR: UserMsgAdapter::ReadStrN length error:msg_type[7] msg_len[4] msg_index[2] str_len[5]"},
      {"b with a count of 2 is nil, its bytes skipped", fromHex("0002AABB0001"),
       R"(return describe(UserMsgAdapter.ReadFMT("bH")))", "n=2|nil|1", 6, ""},
      {"letter outside the table", fromHex("0001"), R"(return describe(UserMsgAdapter.ReadFMT("q")))", "n=0", 0,
       "LL_ERROR: UserMsgAdapter::ReadFMT format error, fmt = q"},
      {"letter outside the table stops later letters", fromHex("00010002"),
       R"(return describe(UserMsgAdapter.ReadFMT("HqH")))", "n=1|1", 2,
       "LL_ERROR: UserMsgAdapter::ReadFMT format error, fmt = HqH"},
      {"f and l", fromHex("3FC00000FFFFFFFFFFFFFFFE"), R"(return describe(UserMsgAdapter.ReadFMT("fl")))",
       "n=2|1.5|-2", 12, ""},
      {"signed and unsigned", fromHex("FFFF80008000FFFFFFFFFFFFFFFF"),
       R"(return describe(UserMsgAdapter.ReadFMT("cChHiI")))", "n=6|-1|255|-32768|32768|-1|4294967295", 14, ""},
      {"L 2^53", fromHex("0020000000000000"), R"(return describe(UserMsgAdapter.ReadFMT("L")))",
       "n=1|9007199254740992", 8, ""},
      {"a number that is not there is nil", fromHex("000100"), R"(return describe(UserMsgAdapter.ReadFMT("hi")))",
       "n=2|1|nil", 2,
       "kiln:ERROR: UserMsgAdapter::readNumber length error:msg_type[7] msg_len[3] msg_index[2]"},
      {"s without its count", fromHex("00"), R"(return describe(UserMsgAdapter.ReadFMT("s")))", "n=1|", 0,
       "LL_ERROR: UserMsgAdapter::ReadStr no enough string length!"},
      {"b without its count", "", R"(return describe(UserMsgAdapter.ReadFMT("b")))", "n=1|nil", 0,
       "LL_ERROR: UserMsgAdapter::ReadAvatar no enough length!"},
      {"b whose bytes are missing", fromHex("0005AABB"), R"(return describe(UserMsgAdapter.ReadFMT("b")))",
       "n=1|nil", 2, "LL_ERROR: UserMsgAdapter::ReadAvatar length error:msg_type[7] msg_len[4] msg_index[2] str_len[5]"},
      {"b data", fromHex("000431323334"), R"(return describe(UserMsgAdapter.ReadFMT("b")))", "n=1|data:1234", 6, ""},
      {"s of zero bytes", fromHex("00000007"), R"(return describe(UserMsgAdapter.ReadFMT("sH")))", "n=2||7", 4, ""},
      {"s is cut at a NUL but consumed whole", fromHex("0003610062 05"),
       R"(return describe(UserMsgAdapter.ReadFMT("sC")))", "n=2|a|5", 6, ""},
      {"s longer than the decode buffer is truncated", longString,
       R"(local s, h = UserMsgAdapter.ReadFMT("sH"); return describe(#s, h, s == string.rep("y", 8191)))",
       "n=3|8191|258|true", 9004, "LL_ERROR: UserMsgAdapter::ReadStrN string truncated"},
      {"calls continue where the last stopped", fromHex("00010002"),
       R"(local a = UserMsgAdapter.ReadFMT("H"); return describe(a, UserMsgAdapter.ReadFMT("H")))", "n=2|1|2", 4, ""},
      {"format that is not a string", fromHex("0001"), R"(return describe(UserMsgAdapter.ReadFMT(5)))", "n=0", 0,
       "LL_ERROR: UserMsgAdapter::ReadFMT format error:msg_type[7] msg_len[2] msg_index[0]"},
      {"thousands of letters over a short payload", fromHex("01"),
       R"(return describe(select('#', UserMsgAdapter.ReadFMT(string.rep("C", 5000)))))", "n=1|5000", 1,
       "kiln:ERROR: UserMsgAdapter::readNumber length error:msg_type[7] msg_len[1] msg_index[1]"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Installs the row's payload as a message of type 7, the number in the expected log texts, and
    // puts the read index back to 0.
    UserMsgAdapter::setRecvMsg(c.payload.data(), 7, static_cast<int>(c.payload.size()));
    logs.clear();
    EXPECT_EQ(run(c.lua), c.result);
    EXPECT_EQ(UserMsgAdapter::recvIndex(), c.indexAfter);
    if (*c.logText) {
      EXPECT_TRUE(logs.contains(c.logText)) << (logs.lines().empty() ? "(no log)" : logs.lines().back());
    } else {
      // Looks for "ERROR" and not "LL_ERROR", because a failed number read logs with the prefix
      // "kiln:ERROR".
      EXPECT_FALSE(logs.contains("ERROR")) << logs.lines().back();
    }
  }
}

// A real message is set first, so the test shows that clearing makes the old bytes unreadable.
// Each letter then gives its empty result: nil for H, "" for s and nil for b.
TEST_F(CodecTest, ClearedMessageReadsNothing) {
  const std::string payload = fromHex("0001");
  UserMsgAdapter::setRecvMsg(payload.data(), 3, 2);
  UserMsgAdapter::setRecvMsg(nullptr, 3, 0);
  EXPECT_EQ(run(R"(return describe(UserMsgAdapter.ReadFMT("Hsb")))"), "n=3|nil||nil");
}

// Uses all eleven letters, so a writer and a reader that disagree on the width, sign or byte order
// of one field are caught here. An error early on would also shift the fields after it.
TEST_F(CodecTest, WrittenFieldsReadBack) {
  ASSERT_EQ(run(R"(UserMsgAdapter.WriteBegin(2)
    return tostring(UserMsgAdapter.WriteFMT("cChHiIflLsb", -5, 250, -1234, 60000, -100000, 4000000000, 1.5, -2,
                                            2^53, "hello", Data:new("avatar")))
  )"),
            "true");
  // Skips the 4-byte header, because the reader is given the payload alone and the type as a
  // separate argument.
  const std::string bytes(reinterpret_cast<const char*>(UserMsgAdapter::sendBuffer()) + 4,
                          static_cast<size_t>(UserMsgAdapter::sendLength() - 4));
  UserMsgAdapter::setRecvMsg(bytes.data(), 2, static_cast<int>(bytes.size()));
  EXPECT_EQ(run(R"(return describe(UserMsgAdapter.ReadFMT("cChHiIflLsb")))"),
            "n=11|-5|250|-1234|60000|-100000|4000000000|1.5|-2|9007199254740992|hello|data:avatar");
  // The index must end exactly at the payload's size; values could match and still leave bytes
  // unread.
  EXPECT_EQ(UserMsgAdapter::recvIndex(), static_cast<int>(bytes.size()));
}

// wireBits turns a Lua number into 64 bits. It drops the fraction toward zero, gives negative
// numbers in two's complement, and maps values from 2^63 up to 2^64 as unsigned. Beyond the range
// it clamps: 2^64 and more give all ones, very negative values give the bits of -2^63, and NaN
// gives 0. A direct cast of such values is undefined in C++, so this rule is what keeps the result
// fixed.
TEST(WireNumber, OneRuleForEveryValue) {
  struct Case {
    double value;
    uint64_t bits;
  };
  // 4294967296.5 loses its fraction but keeps bit 32, so nothing is cut to 32 bits at this stage.
  // Narrower fields take the low bytes later, which is why 1e300 written as h gives FFFF in
  // WriteTable.
  const Case cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {1.9, 1},
      {-1.9, 0xFFFFFFFFFFFFFFFFull},
      {4294967296.5, 4294967296ull},
      {9223372036854775808.0, 0x8000000000000000ull},
      {18446744073709551615.0, 0xFFFFFFFFFFFFFFFFull},  // rounds to 2^64
      {1e300, 0xFFFFFFFFFFFFFFFFull},
      {-1e300, 0x8000000000000000ull},
      {__builtin_nan(""), 0},
      {__builtin_inf(), 0xFFFFFFFFFFFFFFFFull},
      {-__builtin_inf(), 0x8000000000000000ull},
  };
  for (const Case& c : cases) EXPECT_EQ(wireBits(c.value), c.bits) << c.value;
}

}  // namespace
}  // namespace kiln::test
