/* The headers of avr-libc that a firmware may include beside panelpush's C files: every
 * one that holds no registers of one device and is not deprecated. util/setbaud.h wants
 * the baud rate, util/delay.h F_CPU (given on the command line). */
#define BAUD 9600
#include <avr/io.h>
#include <avr/boot.h>
#include <avr/cpufunc.h>
#include <avr/eeprom.h>
#include <avr/fuse.h>
#include <avr/interrupt.h>
#include <avr/lock.h>
#include <avr/pgmspace.h>
#include <avr/power.h>
#include <avr/sleep.h>
#include <avr/wdt.h>
#include <util/atomic.h>
#include <util/crc16.h>
#include <util/delay.h>
#include <util/parity.h>
#include <util/setbaud.h>
#include <util/twi.h>
#include <assert.h>
#include <ctype.h>
#include <errno.h>
#include <inttypes.h>
#include <math.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
