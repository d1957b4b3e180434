/* A tiny ATmega firmware that reads a generated table back from program memory.
 *
 * Built with -DTABLE_FILE="path/to/table.c" -DTABLE=array_name. It includes the generated
 * file the way board firmware does, reads every byte of the array with pgm_read_byte and
 * sends it as hexadecimal text over USART0, between the lines "TABLE BEGIN" and "TABLE END",
 * then sleeps with interrupts off, which ends a run in simavr. */
#include <avr/pgmspace.h>

#include "usart_text.h"

#include TABLE_FILE

int main(void) {
    start_usart();

    const unsigned char *bytes = (const unsigned char *)TABLE;
    unsigned size = sizeof TABLE; /* 0 for an empty font */
    put_text("TABLE BEGIN\n");
    for (unsigned i = 0; i < size; ++i) {
        put_hex(pgm_read_byte(bytes + i));
        if (i % 32 == 31) put_char('\n');
    }
    put_text("\nTABLE END\n");
    end_run();
}
