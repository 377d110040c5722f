/*
 * Turns script values into one binary message and a received message back into script values, both
 * driven by a string of one-letter field codes. On the way out, writeBegin sets the command and
 * moves past the header, writeFMT appends a field per letter, and send fills in the length and
 * passes the buffer to NetManager. On the way in, setRecvMsg points at a received buffer and
 * readFMT walks it, pushing a value per letter. Both positions are static, so each call carries on
 * where the previous one stopped.
 */
#include "net/UserMsgAdapter.h"

#include <cstring>

#include <lua.hpp>

#include "engine/core/Data.h"
#include "engine/core/Log.h"
#include "engine/script/LuaBinding.h"
#include "net/NetManager.h"
#include "net/PacketFraming.h"
#include "net/WireNumber.h"

namespace kiln {

unsigned char UserMsgAdapter::_sendBuffer[kSendBufferSize];
// Next free byte of _sendBuffer, and so the message length so far. Below kHeaderSize no message
// has been begun, which writeFMT and send test for.
int UserMsgAdapter::_sendIndex = 0;
short UserMsgAdapter::_sendCmd = 0;
// Borrowed and not freed here: the owner must keep the bytes alive until the last read or until
// setRecvMsg replaces the pointer.
const char* UserMsgAdapter::_recvBuffer = nullptr;
int UserMsgAdapter::_recvLength = 0;
int UserMsgAdapter::_recvIndex = 0;
short UserMsgAdapter::_recvCmd = 0;
// Shared result of readStr. The next string read overwrites it, so a caller must copy the text
// first, as lua_pushstring does in readFMT.
char UserMsgAdapter::_decodeBuffer[kDecodeBufferSize];

namespace {

// Bytes 0 and 1 hold the total length, header included, and bytes 2 and 3 the command. The length
// is known last, so send writes it.
constexpr int kHeaderSize = 4;
// Count fields are 16 bits.
constexpr size_t kMaxFieldBytes = 65535;

int numberSize(char letter) {
  switch (letter) {
    case 'c':
    case 'C':
      return 1;
    case 'h':
    case 'H':
      return 2;
    case 'i':
    case 'I':
    case 'f':
      return 4;
    case 'l':
    case 'L':
      return 8;
    default:
      return 0;
  }
}

// Fills from the last byte backwards, so the host's byte order does not matter: 0x0102 with size 2
// puts 02 in p[1], then 01 in p[0]. Higher bits that do not fit are dropped.
void storeBigEndian(unsigned char* p, uint64_t value, int size) {
  for (int i = size - 1; i >= 0; --i) {
    p[i] = static_cast<unsigned char>(value);
    value >>= 8;
  }
}

uint64_t loadBigEndian(const unsigned char* p, int size) {
  uint64_t value = 0;
  for (int i = 0; i < size; ++i) value = (value << 8) | p[i];
  return value;
}

void pushFalse(lua_State* L) { lua_pushboolean(L, 0); }

}  // namespace

// Has no bounds check of its own: the caller must have made sure that n bytes fit.
void UserMsgAdapter::putBytes(const void* bytes, int n) {
  if (n > 0) std::memcpy(_sendBuffer + _sendIndex, bytes, static_cast<size_t>(n));
  _sendIndex += n;
}

int UserMsgAdapter::writeBegin(lua_State* L) {
  if (!lua_isnumber(L, 1)) {
    log("LL_ERROR: UserMsgAdapter::WriteBegin error:param is not number");
    pushFalse(L);
    return 1;
  }
  // Keeps the low 16 bits: 65535 goes out as FFFF, while the signed _sendCmd, read only by the log
  // lines, holds -1.
  const auto command = static_cast<uint16_t>(wireBits(lua_tonumber(L, 1)));
  _sendCmd = static_cast<short>(command);
  writeU16(_sendBuffer + 2, command);
  _sendIndex = kHeaderSize;
  lua_pushboolean(L, 1);
  return 1;
}

int UserMsgAdapter::writeFMT(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING) {
    log("LL_ERROR: UserMsgAdapter::WriteFMT format error:msg_type[%d] msg_index[%d]", _sendCmd, _sendIndex);
    pushFalse(L);
    return 1;
  }
  if (_sendIndex < kHeaderSize) {
    // Without "WriteBegin" the fields would overwrite the header.
    log("LL_ERROR: UserMsgAdapter::WriteFMT error:no message begun, call WriteBegin first");
    pushFalse(L);
    return 1;
  }
  const char* format = lua_tostring(L, 1);
  const int top = lua_gettop(L);
  for (int k = 0;; ++k) {
    const char letter = format[k];
    if (letter == '\0') break;
    // Argument 1 is the format, so letter k takes argument 2 + k: in "hs" the number is argument 2
    // and the string argument 3.
    const int index = 2 + k;
    if (index > top) {
      log("LL_ERROR: UserMsgAdapter::WriteFMT format[%s] param type error, last string is not 0:msg_type[%d] "
          "msg_index[%d]",
          format, _sendCmd, _sendIndex);
      pushFalse(L);
      return 1;
    }
    if (numberSize(letter)) {
      writeNumber(letter, L, index);
    } else if (letter == 's') {
      writeString(L, index);
    } else if (letter == 'b') {
      writeData(L, index);
    } else {
      log("LL_ERROR: UserMsgAdapter::WriteFMT format[%s] param type error:msg_type[%d] msg_index[%d]", format,
          _sendCmd, _sendIndex);
      pushFalse(L);
      return 1;
    }
  }
  lua_pushboolean(L, 1);
  return 1;
}

bool UserMsgAdapter::writeNumber(char letter, lua_State* L, int index) {
  const int size = numberSize(letter);
  // Both checks come before the first byte is stored, so a refused field leaves the position and
  // the buffer as they were.
  if (!fits(size)) {
    log("LL_ERROR: UserMsgAdapter::writeNumber length error:msg_type[%d] msg_index[%d]", _sendCmd, _sendIndex);
    return false;
  }
  if (!lua_isnumber(L, index)) {
    log("LL_ERROR: UserMsgAdapter::writeNumber param type error, is not number:msg_type[%d] msg_index[%d]", _sendCmd,
        _sendIndex);
    return false;
  }
  const double value = lua_tonumber(L, index);
  uint64_t bits;
  // 'f' sends the bit pattern of a 32-bit float, copied with memcpy since a cast would convert the
  // value: 1.0 becomes 3F 80 00 00. Integer letters take the low bytes of wireBits, so 70000 as
  // 'h' goes out as 4464.
  if (letter == 'f') {
    const float single = static_cast<float>(value);
    uint32_t word;
    std::memcpy(&word, &single, sizeof word);
    bits = word;
  } else {
    bits = wireBits(value);
  }
  storeBigEndian(_sendBuffer + _sendIndex, bits, size);
  _sendIndex += size;
  return true;
}

// The parameter type selects the field width, so callers cast: a plain int would be ambiguous
// between the two overloads.
bool UserMsgAdapter::writeItemToBuffer(unsigned short value) {
  if (!fits(2)) return false;
  writeU16(_sendBuffer + _sendIndex, value);
  _sendIndex += 2;
  return true;
}

bool UserMsgAdapter::writeItemToBuffer(unsigned int value) {
  if (!fits(4)) return false;
  writeU32(_sendBuffer + _sendIndex, value);
  _sendIndex += 4;
  return true;
}

bool UserMsgAdapter::writeStrToBuffer(const char* text) {
  if (!text) {
    log("LL_ERROR: UserMsgAdapter::WriteStrN length error:msg_type[%d] nil ", _sendCmd);
    return false;
  }
  const size_t n = std::strlen(text);
  // A count beyond 16 bits would wrap and desynchronise every later field.
  if (n > kMaxFieldBytes || static_cast<size_t>(_sendIndex) + n > kSendBufferSize - 2) {
    log("LL_ERROR: UserMsgAdapter::WriteStrN length error:msg_type[%d] msg_index[%d] str_len[%d]", _sendCmd,
        _sendIndex, static_cast<int>(n));
    return false;
  }
  // Cannot fail here, as the check above kept room for the two count bytes as well as the text.
  // Both go in or neither does: "hello" at position 4 moves it to 11.
  writeItemToBuffer(static_cast<unsigned short>(n));
  putBytes(text, static_cast<int>(n));
  return true;
}

bool UserMsgAdapter::writeString(lua_State* L, int index) {
  // lua_isstring also accepts a number, which lua_tostring turns into text: 12 is sent as "12".
  // Other types become null, which writeStrToBuffer logs and refuses.
  return writeStrToBuffer(lua_isstring(L, index) ? lua_tostring(L, index) : nullptr);
}

void UserMsgAdapter::writeData(lua_State* L, int index) {
  const Data* data = script::to<Data>(L, index);
  if (!data) {
    log("LL_ERROR: UserMsgAdapter::WriteFMT param is not a data object:msg_type[%d] msg_index[%d]", _sendCmd,
        _sendIndex);
    return;
  }
  const size_t size = data->getSize();
  if (size == 0) {
    if (fits(4)) {
      static const unsigned char zeros[4] = {0, 0, 0, 0};
      putBytes(zeros, 4);
    }
    return;
  }
  if (size > kMaxFieldBytes) {
    log("LL_ERROR: UserMsgAdapter::WriteData length error:msg_type[%d] msg_index[%d] data_len[%d]", _sendCmd,
        _sendIndex, static_cast<int>(size > 0x7fffffff ? 0x7fffffff : size));
    return;
  }
  if (static_cast<size_t>(_sendIndex) + size > kSendBufferSize - 2) return;
  writeItemToBuffer(static_cast<unsigned short>(size));
  putBytes(data->getBytes(), static_cast<int>(size));
}

int UserMsgAdapter::send(lua_State* L) {
  if (!lua_isnumber(L, 1)) {
    log("LL_ERROR: UserMsgAdapter::Send error:param is not number");
    pushFalse(L);
    return 1;
  }
  if (_sendIndex < kHeaderSize) {
    log("LL_ERROR: UserMsgAdapter::Send error:no message begun, call WriteBegin first");
    pushFalse(L);
    return 1;
  }
  if (_sendIndex > static_cast<int>(kMaxClientPacket)) {
    // The length field is 16 bits: a longer message cannot be framed.
    log("LL_ERROR: UserMsgAdapter::Send error:msg_type[%d] msg_len[%d] is longer than 65535", _sendCmd, _sendIndex);
    pushFalse(L);
    return 1;
  }
  // The position now equals the full message length and fills the two bytes writeBegin left open.
  // It is not moved afterwards, so the message stays in the buffer until the next writeBegin or
  // reset.
  writeU16(_sendBuffer, static_cast<uint16_t>(_sendIndex));
  const bool sent = NetManager::getInstance(1)->sendPacket(reinterpret_cast<const char*>(_sendBuffer),
                                                           static_cast<unsigned short>(_sendIndex));
  if (!sent) log("LL_ERROR: UserMsgAdapter::Send invoke EngineAdapter::NetSend fail.");
  lua_pushboolean(L, sent);
  return 1;
}

void UserMsgAdapter::setRecvMsg(const char* buffer, short cmd, int length) {
  _recvBuffer = buffer;
  _recvCmd = cmd;
  // With a null buffer or a length of zero or less the length becomes 0, and the readers' length
  // checks then fail before _recvBuffer is touched.
  _recvLength = buffer && length > 0 ? length : 0;
  _recvIndex = 0;
}

bool UserMsgAdapter::readNumber(char letter, lua_State* L) {
  const int size = numberSize(letter);
  if (_recvIndex > _recvLength - size) {
    log("kiln:ERROR: UserMsgAdapter::readNumber length error:msg_type[%d] msg_len[%d] msg_index[%d]", _recvCmd,
        _recvLength, _recvIndex);
    // nil keeps the values returned in step with the letters.
    lua_pushnil(L);
    return false;
  }
  const uint64_t bits = loadBigEndian(reinterpret_cast<const unsigned char*>(_recvBuffer) + _recvIndex, size);
  _recvIndex += size;
  lua_Number value = 0;
  // loadBigEndian does not extend the sign, so the casts do: the byte FF is -1 as 'c' and 255 as
  // 'C'. Where lua_Number is a double, its usual type, 'l' and 'L' values beyond 2^53 may be
  // rounded.
  switch (letter) {
    case 'c': value = static_cast<int8_t>(bits); break;
    case 'C': value = static_cast<uint8_t>(bits); break;
    case 'h': value = static_cast<int16_t>(bits); break;
    case 'H': value = static_cast<uint16_t>(bits); break;
    case 'i': value = static_cast<int32_t>(bits); break;
    case 'I': value = static_cast<uint32_t>(bits); break;
    case 'l': value = static_cast<lua_Number>(static_cast<int64_t>(bits)); break;
    case 'L': value = static_cast<lua_Number>(bits); break;
    case 'f': {
      const auto word = static_cast<uint32_t>(bits);
      float single;
      std::memcpy(&single, &word, sizeof single);
      value = single;
      break;
    }
    default: break;
  }
  lua_pushnumber(L, value);
  return true;
}

const char* UserMsgAdapter::readStr() {
  if (_recvIndex + 1 >= _recvLength) {
    log("LL_ERROR: UserMsgAdapter::ReadStr no enough string length!");
    return "";
  }
  const int n = readU16(reinterpret_cast<const unsigned char*>(_recvBuffer) + _recvIndex);
  _recvIndex += 2;
  if (_recvIndex + n > _recvLength) {
    log("LL_ERROR: UserMsgAdapter::ReadStrN length error:msg_type[%d] msg_len[%d] msg_index[%d] str_len[%d]",
        _recvCmd, _recvLength, _recvIndex, n);
    return "";
  }
  if (n == 0) return "";
  int copied = n;
  if (copied > kDecodeBufferSize - 1) {
    // The whole field is consumed, so later fields stay in place.
    copied = kDecodeBufferSize - 1;
    log("LL_ERROR: UserMsgAdapter::ReadStrN string truncated:msg_type[%d] msg_len[%d] msg_index[%d] str_len[%d]",
        _recvCmd, _recvLength, _recvIndex, n);
  }
  std::memcpy(_decodeBuffer, _recvBuffer + _recvIndex, static_cast<size_t>(copied));
  _decodeBuffer[copied] = '\0';
  _recvIndex += n;
  return _decodeBuffer;
}

// A null result covers both a bad length and a field of three bytes or fewer; only the first is
// logged.
Data* UserMsgAdapter::readData() {
  if (_recvIndex + 1 >= _recvLength) {
    log("LL_ERROR: UserMsgAdapter::ReadAvatar no enough length!");
    return nullptr;
  }
  const int n = readU16(reinterpret_cast<const unsigned char*>(_recvBuffer) + _recvIndex);
  _recvIndex += 2;
  if (_recvIndex + n > _recvLength) {
    log("LL_ERROR: UserMsgAdapter::ReadAvatar length error:msg_type[%d] msg_len[%d] msg_index[%d] str_len[%d]",
        _recvCmd, _recvLength, _recvIndex, n);
    return nullptr;
  }
  if (n <= 3) {
    // Too short to be data; its bytes are skipped so later fields stay in place.
    _recvIndex += n;
    return nullptr;
  }
  auto* data = new Data(_recvBuffer + _recvIndex, static_cast<size_t>(n));
  _recvIndex += n;
  return data;
}

int UserMsgAdapter::readFMT(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING) {
    log("LL_ERROR: UserMsgAdapter::ReadFMT format error:msg_type[%d] msg_len[%d] msg_index[%d]", _recvCmd,
        _recvLength, _recvIndex);
    return 0;
  }
  const char* format = lua_tostring(L, 1);
  // Counts the values pushed, which Lua takes as the number of results. A bad letter stops the
  // loop, and the values read before it are still returned.
  int count = 0;
  for (const char* p = format; *p; ++p) {
    const char letter = *p;
    if (!numberSize(letter) && letter != 's' && letter != 'b') {
      log("LL_ERROR: UserMsgAdapter::ReadFMT format error, fmt = %s", format);
      break;
    }
    // A C function starts with LUA_MINSTACK free slots: only a long format
    // needs the stack grown.
    if (count >= LUA_MINSTACK - 4 && !lua_checkstack(L, 2)) {
      log("LL_ERROR: UserMsgAdapter::ReadFMT too many fields, fmt = %s", format);
      break;
    }
    if (letter == 's') {
      lua_pushstring(L, readStr());
    } else if (letter == 'b') {
      Data* data = script::classInfo<Data>() ? readData() : nullptr;
      if (data) {
        script::push(L, data, true);
      } else {
        lua_pushnil(L);
      }
    } else {
      readNumber(letter, L);
    }
    ++count;
  }
  return count;
}

}  // namespace kiln
