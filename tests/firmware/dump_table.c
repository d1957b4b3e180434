/* A tiny ATmega firmware that reads a generated table back from program memory.
 *
 * Built with -DTABLE_FILE="path/to/table.c" -DTABLE=array_name. It includes the generated
 * file the way board firmware does, reads every byte of the array with pgm_read_byte and
 * sends it as hexadecimal text over USART0, between the lines "TABLE BEGIN" and "TABLE END",
 * then sleeps with interrupts off, which ends a run in simavr. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <avr/sleep.h>

#include TABLE_FILE

static void put_char(char c) {
    loop_until_bit_is_set(UCSR0A, UDRE0);
    UDR0 = c;
}

static void put_text(const char *text) {
    while (*text != '\0') put_char(*text++);
}

static void put_hex(unsigned char byte) {
    static const char digits[] = "0123456789abcdef";
    put_char(digits[byte >> 4]);
    put_char(digits[byte & 0x0f]);
}

int main(void) {
    /* The fastest rate: the simulator does not care, and the run stays short. */
    UBRR0 = 0;
    UCSR0A = _BV(U2X0);
    UCSR0B = _BV(TXEN0);

    const unsigned char *bytes = (const unsigned char *)TABLE;
    unsigned size = sizeof TABLE; /* 0 for an empty font */
    put_text("TABLE BEGIN\n");
    for (unsigned i = 0; i < size; ++i) {
        put_hex(pgm_read_byte(bytes + i));
        if (i % 32 == 31) put_char('\n');
    }
    put_text("\nTABLE END\n");

    loop_until_bit_is_set(UCSR0A, TXC0);
    cli();
    sleep_mode();
    for (;;) {
    }
}
