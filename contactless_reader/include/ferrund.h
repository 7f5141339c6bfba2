/*
 * ferrund.h - the contactless card reader library (libferrund.so).
 *
 * Overview
 * --------
 * The library drives a contactless card reader attached to a serial port.
 * Every reader operation is one command frame to the reader and one reply
 * frame back; the functions here are synchronous and return when the reply
 * has been read (or has failed to come).
 *
 * Opening a reader: call rf_init(port, baud). Port 0 is "COM1", 1 to 8 are
 * "COM2" to "COM9", 9 to 19 are "\\.\COM10" to "\\.\COM20"; any other value
 * (negative included) means "COM1". The reader must already run at the given
 * speed (1200, 9600, 14400, 19200, 28800, 38400, 57600 or 115200; any other
 * value becomes 9600). rf_init asks the reader for its status text as a probe
 * and returns a ReaderHandle (a positive 32-bit value) that every other reader
 * function takes first. rf_exit(handle) closes the port. Several readers may
 * be open at once on different ports.
 *
 * Port names on Linux: the port name "COMn" is opened as the device named by
 * the environment variable COMn (for example COM1=/dev/ttyUSB0, or the path a
 * reader simulator prints); when that variable is unset, as /dev/ttyS<n-1>.
 * A port is opened exclusively: a port another program holds gives -36.
 *
 * Error model: every reader function returns a StatusCode (16-bit signed).
 *   0          success
 *   negative   the library's own codes (FERRUND_E_* below)
 *   1 to 255   the reader's status byte, passed through unchanged. After
 *              three reply attempts that all failed, the stray byte the last
 *              attempt read (normally 3, the byte after the closing DLE of a
 *              reply whose check failed).
 * Output buffers receive nothing when a call fails, unless a function says
 * otherwise (chunked memory transfers keep the chunks moved before a failure).
 * Reply data are never written past the size documented for each buffer, and
 * a reply's length byte is never trusted beyond the bytes actually received.
 *
 * Frame check: the library and the reader must use the same check mode: XOR
 * (0, the mode at load), CRC-16 (1) or CRC-8 (0x81). rf_comm_check switches
 * both sides; set_host_check switches only the library's side (for a reader
 * still in a CRC mode after the host reloaded the library). The mode and the
 * frame sequence byte are process-wide: they are shared by all readers and
 * survive rf_exit and rf_init.
 *
 * Threading: there is no lock. The process-wide state is shared by all
 * handles and threads, so a host serialises its calls: two threads must never
 * talk to readers at the same time, on one handle or on two. A reader that
 * does not answer costs up to about 2 s per byte awaited (about 6 s when it
 * ignores a command's start byte three times).
 *
 * Environment variables:
 *   COMn            the device behind port name "COMn" (see above).
 *   FERRUND_DEBUG   when set to 1, every frame on the line is written to
 *                   standard error as hex (">>" host to reader, "<<" back).
 *
 * Calling convention: on 32-bit x86 every function uses the callee-pops
 * (stdcall) convention of the original library; elsewhere the platform's
 * standard C convention. Narrow integer arguments may be passed in wider
 * slots; only the stated low bits are used.
 */
#ifndef FERRUND_H
#define FERRUND_H

#include <stdint.h>

#if defined(__i386__)
#define FERRUND_CALL __attribute__((stdcall))
#else
#define FERRUND_CALL
#endif

#if defined(FERRUND_BUILDING_LIBRARY)
#define FERRUND_API __attribute__((visibility("default")))
#else
#define FERRUND_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The value rf_init returns and every reader function takes first. */
typedef int32_t ReaderHandle;
/* The result of a reader function (see the error model above). */
typedef int16_t StatusCode;

/* Library result codes. */
#define FERRUND_OK 0
/* No go-ahead after three start bytes, or no valid reply after three
 * attempts whose last one timed out; also an unknown handle. */
#define FERRUND_E_NO_LINK (-17)
/* rf_init: the port cannot be opened, or the reader does not answer. */
#define FERRUND_E_OPEN (-32)
/* rf_init: the port's settings cannot be read. */
#define FERRUND_E_GET_SETTINGS (-33)
/* rf_init: the port's settings cannot be set. */
#define FERRUND_E_SET_SETTINGS (-34)
/* rf_exit: the handle cannot be closed (not open). */
#define FERRUND_E_CLOSE (-35)
/* rf_init: another program holds the port. */
#define FERRUND_E_ACCESS_DENIED (-36)
/* An argument is out of range. */
#define FERRUND_E_ARGUMENT (-48)

/* Check modes of set_host_check and rf_comm_check. */
#define FERRUND_CHECK_XOR 0x00
#define FERRUND_CHECK_CRC16 0x01
#define FERRUND_CHECK_CRC8 0x81

/* The most reply data one frame can carry; the size of the buffer
 * rf_get_status needs. */
#define FERRUND_MAX_REPLY_DATA 155

/* Sizes of the reader's memory and of its areas. */
#define FERRUND_MEMORY_SIZE 512
#define FERRUND_USER_AREA_SIZE 0x180
#define FERRUND_SERIAL_NUMBER_SIZE 16
/* The longest rf_beep duration, in 10 ms units (32.76 s). */
#define FERRUND_MAX_BEEP 3276

/* ---------------------------------------------------------------------
 * Link
 * ------------------------------------------------------------------- */

/* Opens the serial port named by `port` (see the overview), sets it to
 * `baud` 8N1 without flow control, and probes the reader with
 * rf_get_status.
 * Returns the ReaderHandle (> 0), or
 *   -32 the port cannot be opened or the reader does not answer the probe,
 *   -33 the port's settings cannot be read,
 *   -34 the port's settings cannot be set,
 *   -36 another program holds the port. */
FERRUND_API ReaderHandle FERRUND_CALL rf_init(int16_t port, int32_t baud);

/* Closes the port. Returns 0, or -35 when `handle` is not an open reader. */
FERRUND_API StatusCode FERRUND_CALL rf_exit(ReaderHandle handle);

/* Sets the library's check mode only (0, 1 or 0x81); the reader must already
 * use it. Returns 0, or -48 for any other mode (nothing changes). */
FERRUND_API StatusCode FERRUND_CALL set_host_check(uint8_t mode);

/* Switches the reader's and then the library's check mode to `mode` (0, 1 or
 * 0x81). The command travels in the current mode; the library's mode changes
 * only when the reader acknowledged it. Returns 0, -48 for any other mode,
 * -17, or the reader's status byte. */
FERRUND_API StatusCode FERRUND_CALL rf_comm_check(ReaderHandle handle, uint8_t mode);

/* Accepted for compatibility; no frame carries a bus address. Returns 0. */
FERRUND_API StatusCode FERRUND_CALL set_host_485(uint8_t flag);

/* Stores the reader's RS-485 bus address in its memory (offset 0x18C).
 * Returns 0, -17 or the reader's status byte. */
FERRUND_API StatusCode FERRUND_CALL rf_set_485(ReaderHandle handle, uint8_t address);

/* Reads the reader's status text into `status_text`, which must hold
 * FERRUND_MAX_REPLY_DATA (155) bytes. Its first 11 bytes are cleared first;
 * the text is the reader's and carries no terminating zero of its own.
 * Returns 0, -17 or the reader's status byte. */
FERRUND_API StatusCode FERRUND_CALL rf_get_status(ReaderHandle handle, unsigned char* status_text);

/* ---------------------------------------------------------------------
 * Reader device services
 * ------------------------------------------------------------------- */

/* Sounds the beeper for `duration` x 10 ms and returns after it.
 * Returns 0, -17, the reader's status byte, or -48 (nothing sent) when
 * `duration` is above FERRUND_MAX_BEEP (3276). */
FERRUND_API StatusCode FERRUND_CALL rf_beep(ReaderHandle handle, uint16_t duration);

/* Shows `value` (0 to 9999) on the display with the decimal point at
 * position `point` (0 none, 1 after the units digit ... 4 after the
 * thousands digit). A reader whose status text begins with "QXRF" has a
 * four-digit display; any other an eight-position display, on which leading
 * zeros are blanked. Returns 0, -17, the reader's status byte, or -48 when
 * `point` is above 4 or `value` above 9999. */
FERRUND_API StatusCode FERRUND_CALL rf_disp(ReaderHandle handle, uint8_t point, uint16_t value);

/* Drives the display position by position. `positions` holds one byte per
 * position: 0 to 9 a digit, 0x0F blank, plus 0x80 for the decimal point.
 * Eight-position reader: `length` must be 8; the 8 bytes go out unchanged.
 * Four-digit reader: bytes 0 to 3 are the digits, thousands first; the last
 * byte with bit 7 set gives the point; each of the four bytes is masked to
 * its low four bits in the caller's array; `length` is not examined.
 * Returns 0, -17, the reader's status byte, or -48 for a bad length. */
FERRUND_API StatusCode FERRUND_CALL rf_disp8(ReaderHandle handle, uint16_t length,
                                             unsigned char* positions);

/* Store one byte in the reader's memory: display mode (0x188), display
 * brightness (0x189), control mode (0x18A). Return 0, -17 or the reader's
 * status byte. */
FERRUND_API StatusCode FERRUND_CALL rf_disp_mode(ReaderHandle handle, uint8_t mode);
FERRUND_API StatusCode FERRUND_CALL rf_setbright(ReaderHandle handle, uint8_t brightness);
FERRUND_API StatusCode FERRUND_CALL rf_ctl_mode(ReaderHandle handle, uint8_t mode);

/* Sets / reads the reader's clock: 7 bytes of packed decimal digits in the
 * reader's order. rf_gettime writes exactly 7 bytes (fewer when the reader
 * sends fewer). Return 0, -17 or the reader's status byte. */
FERRUND_API StatusCode FERRUND_CALL rf_settime(ReaderHandle handle, const unsigned char* clock);
FERRUND_API StatusCode FERRUND_CALL rf_gettime(ReaderHandle handle, unsigned char* clock);

/* rf_settime from a text of 14 decimal digits (two per clock byte, first
 * digit in the high nibble). Returns -48 (nothing sent) when any of the 14
 * characters is not a digit; a shorter text stops at its terminating zero. */
FERRUND_API StatusCode FERRUND_CALL rf_settimehex(ReaderHandle handle, const char* text);

/* rf_gettime as 14 digit characters, high nibble first, each '0' + (nibble
 * modulo 10). Writes exactly 14 characters and no terminating zero. */
FERRUND_API StatusCode FERRUND_CALL rf_gettimehex(ReaderHandle handle, char* text);

/* Reads `length` (1 to 512) bytes of reader memory from `offset` (0 to
 * 0x1FF) into `out`, in chunks of at most 40 bytes. Writes at most `length`
 * bytes. Returns 0, -48 for an argument out of range, or the first failing
 * chunk's code (-17 or the reader's status; earlier chunks are in `out`). */
FERRUND_API StatusCode FERRUND_CALL srd_alleeprom(ReaderHandle handle, uint16_t offset,
                                                  uint16_t length, unsigned char* out);

/* Writes `length` (0 to 512) bytes to reader memory from `offset` (0 to
 * 0x1FF), in chunks of at most 40 bytes (length 0 sends one empty write).
 * Returns as srd_alleeprom. */
FERRUND_API StatusCode FERRUND_CALL swr_alleeprom(ReaderHandle handle, uint16_t offset,
                                                  uint16_t length, const unsigned char* data);

/* The same within the 384-byte user area: offset 0 to 0x17F, length at
 * least 1 and offset + length at most 0x180, else -48. */
FERRUND_API StatusCode FERRUND_CALL rf_srd_eeprom(ReaderHandle handle, uint16_t offset,
                                                  uint16_t length, unsigned char* out);
FERRUND_API StatusCode FERRUND_CALL rf_swr_eeprom(ReaderHandle handle, uint16_t offset,
                                                  uint16_t length, const unsigned char* data);

/* Reads / writes the reader's 16-byte serial number (memory 0x190 to
 * 0x19F). `length` must be 16, else -48. */
FERRUND_API StatusCode FERRUND_CALL rf_srd_snr(ReaderHandle handle, uint16_t length,
                                               unsigned char* out);
FERRUND_API StatusCode FERRUND_CALL rf_swr_snr(ReaderHandle handle, uint16_t length,
                                               const unsigned char* data);

/* Sets / reads the reader's one-byte I/O port. Return 0, -17 or the
 * reader's status byte. */
FERRUND_API StatusCode FERRUND_CALL rf_setport(ReaderHandle handle, uint8_t value);
FERRUND_API StatusCode FERRUND_CALL rf_getport(ReaderHandle handle, unsigned char* value);

/* Writes the library's version text "RF###DUVIRA-V4.01", its terminating
 * zero and one further zero byte (19 bytes) to `out`. Returns 0.
 * Like every reader function it takes a handle first, but it talks to no
 * reader and ignores `handle`: any value will do, an open reader's handle,
 * 0 before rf_init, or a closed or failed one. */
FERRUND_API StatusCode FERRUND_CALL lib_ver(ReaderHandle handle, char* out);

/* ---------------------------------------------------------------------
 * Data cipher and hex helpers (no reader involved; safe from any thread)
 * ------------------------------------------------------------------- */

/* DES (FIPS 46-3) in electronic-codebook mode with the 8-byte `key`. The
 * `length` input bytes are processed in 8-byte blocks, the last filled up
 * with zero bytes; `out` receives the length rounded up to a multiple of 8
 * (nothing for length 0) and may be the same buffer as `data`. Return 0. */
FERRUND_API StatusCode FERRUND_CALL rf_encrypt(const unsigned char* key, const unsigned char* data,
                                               uint16_t length, unsigned char* out);
FERRUND_API StatusCode FERRUND_CALL rf_decrypt(const unsigned char* key, const unsigned char* data,
                                               uint16_t length, unsigned char* out);

/* Writes 2 * `count` upper-case hex digits for `count` bytes, high nibble
 * first, and a terminating zero (2 * count + 1 characters). Returns 0. */
FERRUND_API StatusCode FERRUND_CALL hex_a(const unsigned char* bytes, char* text, uint8_t count);

/* Converts `count` hex digits (either case) of `text` into count / 2 bytes
 * and writes a zero byte after them (`out` needs count / 2 + 1 bytes).
 * Returns 0, or -1 at the first character that is not a hex digit (bytes
 * converted before it stay in `out`) and for an odd `count` (its last,
 * unpaired digit is not read; the pairs before it are converted). */
FERRUND_API StatusCode FERRUND_CALL a_hex(const char* text, unsigned char* out, uint8_t count);

#ifdef __cplusplus
}
#endif

#endif /* FERRUND_H */
