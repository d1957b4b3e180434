/* What the test firmwares send over USART0 for simavr to show: text, hexadecimal bytes,
 * and the end of a run. */
#ifndef USART_TEXT_H
#define USART_TEXT_H

#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>

/* The fastest rate: the simulator does not care, and the run stays short. */
static void start_usart(void) {
    UBRR0 = 0;
    UCSR0A = _BV(U2X0);
    UCSR0B = _BV(TXEN0);
}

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

/* Waits for the last character to leave, then sleeps with interrupts off, which ends a
 * run in simavr. */
static void end_run(void) {
    loop_until_bit_is_set(UCSR0A, TXC0);
    cli();
    sleep_mode();
    for (;;) {
    }
}

#endif
