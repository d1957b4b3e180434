// The boards a run drives, as the command line names them: one host, or a list
// HOST1,HOST2,... of the boards of a wall, left to right and row by row.
#pragma once

#include <netinet/in.h>

#include "libpanel/link/board_link.h"

// A host name has at most 253 characters.
constexpr int MAX_HOST_NAME = 253;

struct BoardList {
    int count;                                   // 1 to MAX_BOARDS
    char names[MAX_BOARDS][MAX_HOST_NAME + 1];   // each as given, NUL-terminated
    const char* name_of[MAX_BOARDS];             // names[i], for init_board_link
    in_addr addresses[MAX_BOARDS];               // each board's, no two alike
};

// True when the operand is a list of boards: it holds a comma and no slash (a file name
// with a comma is written with a slash, as ./a,b.bin).
bool names_board_list(const char* operand);

// Splits list at its commas and resolves every name, each before any board is sent
// anything. False after one line on standard error: "HOST: no such host (REASON)" with the
// resolver's reason for a name that does not resolve, "Bad board list `LIST' (an empty
// name)." or "(more than 64 boards)", "HOST1 and HOST2 are the same board (ADDRESS): name
// each board once".
bool find_boards(const char* list, BoardList& boards);
