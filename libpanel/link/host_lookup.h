// Whether a name given for the board names one: its IPv4 address, if it has one.
#pragma once

#include <netinet/in.h>

// The first IPv4 address of host, if it is dotted decimal (digits and dots alone, as "1"
// or "10.0.0.2") or the resolver knows it. Other numeric forms, which the resolver would
// take as addresses (0xff, 0x7f.1), are file names: false.
bool lookup_display(const char* host, in_addr& address);

// The same, with the reason when there is no address: 0 and the address, or the resolver's
// error code (an EAI_ value, for gai_strerror), EAI_NONAME for those other numeric forms.
int resolve_display(const char* host, in_addr& address);
