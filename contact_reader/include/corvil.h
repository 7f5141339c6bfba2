/*
 * corvil.h - contact smart-card reader library (libcorvil.so).
 *
 * Opening a reader
 *   ic_init(port, baud) looks for a USB reader first (the character device
 *   named by the environment variable CORVIL_USB_DEVICE); without one it
 *   opens a serial port or a parallel port and asks the reader for its
 *   version. The result is a ReaderHandle (> 0) that every reader function
 *   takes first, or a negative status code. ic_exit(handle) closes it.
 *
 *   port 0..19      serial port COM1..COM20 (port p opens COM p+1)
 *   port 20..100    and any negative port: COM1
 *   port >= 101     not a COM number but the I/O base address of a parallel
 *                   port (888 = 0x378); the handle is then the pseudo-handle
 *                   6666 (nibble mode) or 8888 (byte mode, baud 1)
 *
 *   Serial port names map to Linux devices: COMn opens the device named by
 *   the environment variable COMn (for example COM1=/dev/ttyUSB0), else
 *   /dev/ttyS<n-1>. A port another program holds is refused with -149.
 *   Parallel ports are reached through Linux ppdev: the port whose base
 *   address matches /proc/sys/dev/parport/parport* / base-addr, or the device
 *   named by PARPORT_<base in hex> (PARPORT_378=/dev/parport0).
 *
 * Results
 *   Reader functions return a 16-bit StatusCode: 0 success, negative failure.
 *   A reader reply whose status byte is s (1..255) gives -s; the library's
 *   own codes are the CORVIL_E_* constants below. The two ranges overlap
 *   (status 0x84 and a time-out both give -132).
 *
 * Threading
 *   The library's state (transport, parallel base, reply buffer) is
 *   process-wide and unlocked: call it from one thread at a time. One
 *   process drives one transport kind at a time.
 *
 * Environment
 *   CORVIL_USB_DEVICE  the USB reader's device (unset: no USB reader)
 *   COMn               the device behind serial port COMn
 *   PARPORT_<hex>      the ppdev device behind a parallel base address
 *   CORVIL_DEBUG=1     hex dump of every frame on standard error
 *
 * Decisions this library makes where the wire protocol leaves room
 *   - A reply frame longer than the receiving function's reply area is never
 *     stored beyond it: the function returns CORVIL_E_REPLY_TOO_LONG (-139).
 *   - auto_init, chk_baud and Init_45 select the port transport themselves
 *     (they work without an earlier ic_init); chk_baud closes every port it
 *     opened and restores the transport that was selected before it.
 *   - ic_exit on a USB reader closes the device.
 *   - A USB reply that does not arrive whole within the wait gives -132.
 *   - comm_bcc refuses a text over 596 characters or with a non-hexadecimal
 *     character: it writes nothing and returns 0; comm_bcc_ex reports why.
 */
#ifndef CORVIL_H
#define CORVIL_H

#include <stdint.h>

#if defined(_WIN32)
#define CORVIL_CALL __stdcall
#define CORVIL_API __declspec(dllexport)
#else
#define CORVIL_CALL
#define CORVIL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Pseudo-handles of a parallel-port reader. */
#define CORVIL_LPT_NIBBLE 6666
#define CORVIL_LPT_BYTE 8888

/* The library's own status codes. */
#define CORVIL_E_NO_READER (-1)        /* no reader open (before ic_init, or after it failed) */
#define CORVIL_E_USB_SEND (-104)       /* the USB send request failed */
#define CORVIL_E_READ (-128)           /* a serial read failed */
#define CORVIL_E_WRITE (-129)          /* a serial write failed; a read-back differed */
#define CORVIL_E_STATUS_83 (-131)      /* reply status 0x83: proof a reader answered */
#define CORVIL_E_TIMEOUT (-132)        /* no reply byte within the limit; a short block read */
#define CORVIL_E_WRONG_CARD (-133)     /* the card is of another type */
#define CORVIL_E_NEGATIVE_VALUE (-135) /* a stored value would go negative */
#define CORVIL_E_PORT (-136)           /* opening, configuring or closing the port failed */
#define CORVIL_E_BCC (-138)            /* the reply's BCC is wrong */
#define CORVIL_E_REPLY_TOO_LONG (-139) /* the reply frame does not fit the reply area */
#define CORVIL_E_NOT_FOUND (-141)      /* no speed or mode found; non-hexadecimal text */
#define CORVIL_E_START_BYTE (-142)     /* the reply does not begin with 0x55 */
#define CORVIL_E_LENGTH (-143)         /* a length or count argument is out of range */
#define CORVIL_E_ADDRESS (-144)        /* an address or offset argument is out of range */
#define CORVIL_E_ACCESS_DENIED (-149)  /* the COM port is held by another program */

/* ---- Opening and closing ------------------------------------------------ */

/* Opens the USB reader if there is one (port and baud ignored), else the
 * port (see above) at baud (1200, 2400, 4800, 9600, 19200, 28800, 38400,
 * 57600, 115200; anything else gives 9600) and reads the reader's version.
 * A reader answering with status 0x83 is accepted.
 * Returns the handle (> 0), or -136, -149, a link code or -s. */
CORVIL_API int32_t CORVIL_CALL ic_init(int16_t port, uint32_t baud);

/* Closes the handle. Returns 0, -136 (close failed) or -1 (no reader). */
CORVIL_API int16_t CORVIL_CALL ic_exit(int32_t handle);

/* Opens the port at baud and brings the reader to that speed: if the reader
 * does not answer at baud, tries 9600, 115200, 19200, 9600, 57600,
 * reprograms the reader's speed and re-checks. Returns the handle, -136,
 * -141 (no speed answered), -149, or the final check's code. */
CORVIL_API int32_t CORVIL_CALL auto_init(int16_t port, uint32_t baud);

/* Finds the speed a serial reader answers at (9600 first, then 115200,
 * 19200, 28800, 38400, 57600, 4800, 2400, 1200) and returns it; for port >= 100
 * tells the parallel mode that works: 0 nibble, 1 byte. -141: nothing
 * answered. Leaves no port open. */
CORVIL_API int32_t CORVIL_CALL chk_baud(int16_t port);

/* Opens the parallel port at I/O base `port`, probing byte mode then nibble
 * mode. Returns 6666, 8888 or -136. */
CORVIL_API int32_t CORVIL_CALL Init_45(int16_t port);

/* XOR of the first `length` bytes (0 for length <= 0). */
CORVIL_API unsigned char CORVIL_CALL cr_bcc(int16_t length, const unsigned char* data);
/* 0 if the XOR of all `length` bytes is 0 (or length <= 0), else 0x76. */
CORVIL_API unsigned char CORVIL_CALL ck_bcc(int16_t length, const unsigned char* data);

/* ---- Reader services ------------------------------------------------------
 * All return 0, a link code (-1, -104, -128, -129, -132, -138, -139, -142)
 * or -s for a reader status s, plus the codes listed per function. */

/* Copies min(length, text length) bytes of the reader's version text to
 * `text` (no terminator). length must be 10 or 18 (else -143). A text
 * beginning "RDSPC" marks the extended reader model. */
CORVIL_API int16_t CORVIL_CALL srd_ver(int32_t handle, int16_t length, unsigned char* text);
/* Copies the library version "RDP###DUVIRA-V1.00A" and its terminating zero
 * (20 bytes) to `text`. Always 0. */
CORVIL_API int16_t CORVIL_CALL lib_ver(char* text);
/* Beeps for time x 10 ms (negative: 20 ms; above 255: 2550 ms); returns
 * after the beep. */
CORVIL_API int16_t CORVIL_CALL dv_beep(int32_t handle, int16_t time);
/* Card contacts power on / off; the reader's auto-pull command. */
CORVIL_API int16_t CORVIL_CALL turn_on(int32_t handle);
CORVIL_API int16_t CORVIL_CALL turn_off(int32_t handle);
CORVIL_API int16_t CORVIL_CALL auto_pull(int32_t handle);
/* Card state 0..3 (a reader status byte above 3 reads as 1; reader status
 * 0x86 or 0x89 reads as 0, no card). get_status0 asks once, get_status up to
 * three times. */
CORVIL_API int16_t CORVIL_CALL get_status0(int32_t handle, int16_t* state);
CORVIL_API int16_t CORVIL_CALL get_status(int32_t handle, int16_t* state);
/* *flag = 1 when slot 0..3 (low byte of `slot`) has its status bit set;
 * any other slot gives 0. Up to three attempts. */
CORVIL_API int16_t CORVIL_CALL get_status_DPEx(int32_t handle, int16_t slot, int16_t* flag);

/* Reader EEPROM user area, 384 bytes. offset 0..383 (else -144), count > 0
 * and offset + count <= 384 (else -143). Moved in pieces of 144 bytes; a
 * failing piece ends the call and earlier pieces stay written. */
CORVIL_API int16_t CORVIL_CALL srd_eeprom(int32_t handle, int16_t offset, int16_t count,
                                          unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swr_eeprom(int32_t handle, int16_t offset, int16_t count,
                                          const unsigned char* buffer);
/* Reader serial number: count must be 16 (else -143). The write is read
 * back: a difference gives -129. */
CORVIL_API int16_t CORVIL_CALL srd_snr(int32_t handle, int16_t count, unsigned char* serial);
CORVIL_API int16_t CORVIL_CALL swr_snr(int32_t handle, int16_t count, const unsigned char* serial);
/* Device security code: count must be 3 (else -143). swr_dvsc reads back
 * (-129 on a difference); cmp_dvsc lets the reader compare, its status is
 * the verdict. */
CORVIL_API int16_t CORVIL_CALL srd_dvsc(int32_t handle, int16_t count, unsigned char* code);
CORVIL_API int16_t CORVIL_CALL swr_dvsc(int32_t handle, int16_t count, const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL cmp_dvsc(int32_t handle, int16_t count, const unsigned char* code);
/* Writes the mode byte (0xFF for a non-zero mode, else 0x00), reads it back
 * (-129 on a difference). */
CORVIL_API int16_t CORVIL_CALL setsc_md(int32_t handle, int16_t mode);
/* The reader's stored 32-bit signed value. Writes are read back (-129).
 * val_inc wraps around; val_dec refuses a negative result with -135 and
 * writes nothing. */
CORVIL_API int16_t CORVIL_CALL val_read(int32_t handle, int32_t* value);
CORVIL_API int16_t CORVIL_CALL val_set(int32_t handle, int32_t value);
CORVIL_API int16_t CORVIL_CALL val_inc(int32_t handle, int32_t amount);
CORVIL_API int16_t CORVIL_CALL val_dec(int32_t handle, int32_t amount);
/* Reprograms the reader's serial speed (1200..115200; other values: 9600),
 * or its parallel mode (0 nibble, 1 byte), then waits 2000 ms while the
 * reader restarts. The host port keeps its speed (auto_init changes it). */
CORVIL_API int16_t CORVIL_CALL set_baud(int32_t handle, uint32_t baud);

/* ---- Data conversions (no reader traffic) ------------------------------- */

/* Stores the value's bytes least significant first. */
CORVIL_API int16_t CORVIL_CALL long_uchar(int32_t value, unsigned char* out);
CORVIL_API int16_t CORVIL_CALL float_uchar(float value, unsigned char* out);
CORVIL_API int16_t CORVIL_CALL short_uchar(int16_t value, unsigned char* out);
/* Reads bytes least significant first. */
CORVIL_API int16_t CORVIL_CALL uchar_long(const unsigned char* in, int32_t* out);
CORVIL_API int16_t CORVIL_CALL uchar_float(const unsigned char* in, float* out);
CORVIL_API int16_t CORVIL_CALL uchar_short(const unsigned char* in, int16_t* out);
/* Upper-cases the whole zero-terminated `text` in place (locale-aware), then
 * converts 2 x count characters into count bytes. -141 at the first
 * non-hexadecimal character (bytes before it stay converted). */
CORVIL_API int16_t CORVIL_CALL asc_hex(char* text, unsigned char* out, int32_t count);
/* Writes 2 x count upper-case hexadecimal characters and a zero. */
CORVIL_API int16_t CORVIL_CALL hex_asc(const unsigned char* in, char* out, int32_t count);
/* Copies count bytes; the areas may overlap. */
CORVIL_API int16_t CORVIL_CALL asc_asc(const unsigned char* in, unsigned char* out, uint32_t count);
/* a XOR b, low bytes. C++ cannot name a function "xor" (an operator
 * keyword), so C++ hosts call it as corvil_xor; the exported name is xor. */
#ifdef __cplusplus
CORVIL_API unsigned char CORVIL_CALL corvil_xor(int32_t a, int32_t b) __asm__("xor");
#else
CORVIL_API unsigned char CORVIL_CALL xor(int32_t a, int32_t b);
#endif
/* Converts the first length/2 byte pairs of the hexadecimal text, and stores
 * the bytes, their BCC and a zero byte over the start of the text; returns
 * the BCC. A length over 596, or a non-hexadecimal character, leaves the
 * text unchanged and returns 0. */
CORVIL_API unsigned char CORVIL_CALL comm_bcc(int16_t length, char* text);
/* As comm_bcc, reporting: 0 (BCC in *bcc), -143 length over 596, -141 a
 * non-hexadecimal character (text left unchanged in both cases). */
CORVIL_API int16_t CORVIL_CALL comm_bcc_ex(int16_t length, char* text, unsigned char* bcc);

#ifdef __cplusplus
}
#endif

#endif /* CORVIL_H */
