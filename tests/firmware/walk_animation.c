/* A tiny ATmega firmware that walks a generated animation in program memory.
 *
 * Built with -DTABLE_FILE="path/to/anim.c" -DANIMATION=anim (the file's array name). It
 * includes the generated file the way board firmware does and sends over USART0, between
 * the lines "ANIMATION BEGIN" and "ANIMATION END": "frames N", "plays P", then for every
 * frame "delay D" and its 640 bytes in hexadecimal, 32 to a line, all read through the
 * file's own functions. Then it sleeps with interrupts off, which ends a run in simavr.
 * It builds as C and as C++. */
#include <avr/pgmspace.h>

#include "usart_text.h"

#include TABLE_FILE

#define JOINED(prefix, suffix) prefix##suffix
#define NAMED(prefix, suffix) JOINED(prefix, suffix)

static void put_line(const char *label, uint32_t value) {
    char digits[10];
    int count = 0;
    put_text(label);
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) put_char(digits[--count]);
    put_char('\n');
}

int main(void) {
    start_usart();

    put_text("ANIMATION BEGIN\n");
    put_line("frames ", NAMED(ANIMATION, _frame_count));
    put_line("plays ", NAMED(ANIMATION, _plays));
    for (unsigned frame = 0; frame < NAMED(ANIMATION, _frame_count); ++frame) {
        put_line("delay ", NAMED(ANIMATION, _delay_ms)(frame));
        const uint_farptr_t start = NAMED(ANIMATION, _frame_address)(frame);
        for (unsigned i = 0; i < 640; ++i) {
            put_hex(NAMED(ANIMATION, _read_byte)(start + i));
            if (i % 32 == 31) put_char('\n');
        }
    }
    put_text("ANIMATION END\n");
    end_run();
}
