#pragma once
// Stand-in for the voice service's closed library: the C entry points the kit
// calls, a packet of named fields, and an answering thread. It records and
// plays nothing; it answers commands the way a scripted or default service
// would, from its own thread, through the message callback given to YVIM_Init.
#include <cstdint>

extern "C" {

// A packet: either one text (the login packet) or named fields in order.
struct yvpacket;

yvpacket* yvpacket_get_parser(void);
void yvpacket_free_parser(yvpacket* packet);
void parser_set_text(yvpacket* packet, const char* text);
void parser_set_uint32(yvpacket* packet, const char* name, uint32_t value);
void parser_set_int32(yvpacket* packet, const char* name, int32_t value);
void parser_set_bool(yvpacket* packet, const char* name, bool value);
void parser_set_string(yvpacket* packet, const char* name, const char* value);
// Absent fields read as the fallback (numbers) or "" (strings).
uint32_t parser_get_uint32(const yvpacket* packet, const char* name, uint32_t fallback);
int32_t parser_get_int32(const yvpacket* packet, const char* name, int32_t fallback);
const char* parser_get_string(const yvpacket* packet, const char* name);
const char* parser_get_text(const yvpacket* packet);

struct yvmessage {
  uint32_t command;
  const yvpacket* packet;
};
// Called on the library's thread; the messages of one call were posted
// together. The packets are freed when the callback returns.
typedef void (*YVIM_MessageCallback)(void* context, const yvmessage* messages, uint32_t count);

// Starts the service. Returns 0 on success; fails for an application id that
// is not 7 decimal digits, a null callback, or when told to by the script.
int YVIM_Init(YVIM_MessageCallback callback, void* context, uint32_t appId, const char* path, bool test,
              bool oversea);
// Sends one command; the packet stays the caller's. Returns 0 when accepted.
int YVIM_SendCmd(uint32_t module, uint32_t command, const yvpacket* packet);
// Stops the answering thread (joined) and forgets the callback.
void YVIM_Release(void);
}
