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
 * ferrund_strerror(code) gives the meaning of any code in words.
 * Output buffers receive nothing when a call fails, unless a function says
 * otherwise (chunked memory transfers keep the chunks moved before a failure).
 * A command whose reply has a fixed size (the card type, serial, size byte,
 * a block, the clock, the port byte, a memory chunk) fails with -18 when a
 * reply says success but carries fewer data bytes: nothing of it is copied.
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
 * Card work: a Mifare Classic transaction is request, anticollision and
 * select (or rf_card), rf_authentication of the sector with a key loaded
 * into the reader beforehand (rf_load_key), block or value operations, and
 * rf_halt. The rf_HL_ functions do a whole transaction in one call and
 * verify what they wrote by reading it back.
 *
 * Environment variables:
 *   COMn               the device behind port name "COMn" (see above).
 *   FERRUND_DEBUG      when set to 1, every frame on the line is written to
 *                      standard error as hex (">>" host to reader, "<<"
 *                      back). Key bytes never appear: in a key-load frame
 *                      the sector's key-load code, the key and the frame
 *                      check show as "**", and so do the keys and check of
 *                      a sector trailer's write or read; of a reply attempt
 *                      that failed and would carry keys, every byte after
 *                      the header. An rf_init that fails writes the port
 *                      name, the device it stands for and why, as in
 *                      "open COM3 (/dev/ttyS2) failed: No such file or
 *                      directory".
 *   FERRUND_KEY_CODES  a text file with the key-load codes of the reader
 *                      family served (see rf_load_key), read once, at the
 *                      first rf_load_key.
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
/* A reply with status 0 but fewer data bytes than the command's fixed
 * reply size: rf_request (2 bytes), rf_anticoll (4), rf_select (1), rf_read
 * (16), rf_gettime (7), rf_getport (1), and each chunk of srd_alleeprom (its
 * count). Nothing of it is copied; the functions built on these commands
 * return it too (the value functions turn it into -64 as they do every
 * failed read). */
#define FERRUND_E_SHORT_REPLY (-18)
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
/* An argument is out of range; a text that is not hex digits; no valid
 * 16-bit value copy (the _ml functions); an invalid FERRUND_KEY_CODES file
 * (rf_load_key). Nothing is sent. */
#define FERRUND_E_ARGUMENT (-48)
/* rf_config: the command frame cannot be sent. */
#define FERRUND_E_CONFIG_NOT_SENT (-16)
/* The block is not in value format; or the value 0xFFFFFFFF, which that
 * format cannot hold. */
#define FERRUND_E_NOT_VALUE_BLOCK (-49)
/* A value block cannot be read (the reader's own code is not passed on). */
#define FERRUND_E_VALUE_UNREADABLE (-64)
/* A decrement larger than the value. */
#define FERRUND_E_VALUE_TOO_SMALL (-80)
/* An increment that would give 0xFFFFFFFF. */
#define FERRUND_E_VALUE_OVERFLOW (-81)
/* Read-back or two-copy verification failed: the data read are not the
 * data written, two reads differ, or the two copies of a value differ. */
#define FERRUND_E_VERIFY (-82)

/* The meaning of a result in English: a static text, never NULL, for every
 * code an export returns: the codes above, -1 of a_hex, and one text for
 * the reader's status bytes 1 to 255 (their meaning is the reader's). A code
 * the library never returns gives a text saying it is unknown. Talks to no
 * reader; safe from any thread. As strerror:
 *   if (reader < 0) printf("rf_init: %s\n", ferrund_strerror(reader)); */
FERRUND_API const char* FERRUND_CALL ferrund_strerror(int result);

/* Check modes of set_host_check and rf_comm_check. */
#define FERRUND_CHECK_XOR 0x00
#define FERRUND_CHECK_CRC16 0x01
#define FERRUND_CHECK_CRC8 0x81

/* The most reply data one frame can carry; the size of the buffer
 * rf_get_status needs. */
#define FERRUND_MAX_REPLY_DATA 155

/* Mifare Classic block and key sizes. */
#define FERRUND_BLOCK_SIZE 16
#define FERRUND_KEY_SIZE 6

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
 * reader's order. rf_gettime writes exactly 7 bytes; a reply with fewer
 * returns -18 and writes nothing. Return 0, -17 or the reader's status byte
 * (and -18 for rf_gettime). */
FERRUND_API StatusCode FERRUND_CALL rf_settime(ReaderHandle handle, const unsigned char* clock);
FERRUND_API StatusCode FERRUND_CALL rf_gettime(ReaderHandle handle, unsigned char* clock);

/* rf_settime from a text of 14 decimal digits (two per clock byte, first
 * digit in the high nibble). Returns -48 (nothing sent) when any of the 14
 * characters is not a digit; a shorter text stops at its terminating zero. */
FERRUND_API StatusCode FERRUND_CALL rf_settimehex(ReaderHandle handle, const char* text);

/* rf_gettime as 14 digit characters, high nibble first, each '0' + (nibble
 * modulo 10). Writes exactly 14 characters and no terminating zero; returns
 * as rf_gettime. */
FERRUND_API StatusCode FERRUND_CALL rf_gettimehex(ReaderHandle handle, char* text);

/* Reads `length` (1 to 512) bytes of reader memory from `offset` (0 to
 * 0x1FF) into `out`, in chunks of at most 40 bytes. Writes at most `length`
 * bytes. Returns 0, -48 for an argument out of range, or the first failing
 * chunk's code (-17, the reader's status, or -18 for a chunk whose reply
 * has fewer bytes than asked for; earlier chunks are in `out`). */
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
 * reader's status byte; rf_getport -18 (nothing written) for a reply
 * without the byte. */
FERRUND_API StatusCode FERRUND_CALL rf_setport(ReaderHandle handle, uint8_t value);
FERRUND_API StatusCode FERRUND_CALL rf_getport(ReaderHandle handle, unsigned char* value);

/* Writes the library's version text "RF###DUVIRA-V4.01", its terminating
 * zero and one further zero byte (19 bytes) to `out`. Returns 0.
 * Like every reader function it takes a handle first, but it talks to no
 * reader and ignores `handle`: any value will do, an open reader's handle,
 * 0 before rf_init, or a closed or failed one.
 * ferrund_lib_ver is the same function under a name of its own: the contact
 * reader library (corvil.h) exports a lib_ver with other arguments, and in a
 * process holding both libraries the plain name reaches whichever was loaded
 * first. A host using both calls ferrund_lib_ver and corvil_lib_ver; when
 * corvil.h was included before this header, the plain lib_ver is not
 * declared here. */
FERRUND_API StatusCode FERRUND_CALL ferrund_lib_ver(ReaderHandle handle, char* out);
#ifndef CORVIL_H
FERRUND_API StatusCode FERRUND_CALL lib_ver(ReaderHandle handle, char* out);
#endif

/* ---------------------------------------------------------------------
 * Mifare Classic card operations
 *
 * Block addresses are 0 to 255, blocks 16 bytes; sector s holds blocks 4s
 * to 4s + 3, block 4s + 3 its trailer. Unless a function says otherwise
 * each returns 0, -17 (the command cannot be sent or no reply came), or the
 * reader's status byte (1 to 255: no card, authentication refused, access
 * refused, ... as the reader reports them). Output arguments receive
 * nothing when a call fails. The commands with a fixed reply size
 * (rf_request 2 bytes, rf_anticoll 4, rf_select 1, rf_read 16) return -18
 * for a reply with fewer, and so do the functions built on them (rf_card,
 * rf_get_snr, the _hex forms, the rf_HL_ functions, rf_check_write), except
 * the value functions, for which every failed read is -64.
 * ------------------------------------------------------------------- */

/* Wakes the cards in the field. Only bits 0x81 of `mode` are sent (which
 * cards answer is the reader's and the cards' business). The card type (2
 * bytes) goes to `card_type`. */
FERRUND_API StatusCode FERRUND_CALL rf_request(ReaderHandle handle, uint8_t mode,
                                               uint16_t* card_type);

/* Anticollision with `bit_count` known bits of `serial` (0: none; the four
 * bytes are sent as they are). The card's serial number goes to `serial`
 * (the reply's four bytes in memory order). */
FERRUND_API StatusCode FERRUND_CALL rf_anticoll(ReaderHandle handle, uint8_t bit_count,
                                                uint32_t* serial);

/* Selects the card with `serial`; its size byte goes to `size`. */
FERRUND_API StatusCode FERRUND_CALL rf_select(ReaderHandle handle, uint32_t serial,
                                              unsigned char* size);

/* Authenticates `sector` of the selected card with a key the reader holds
 * (loaded with rf_load_key with the same mode and sector). `mode` 0 to 7 is
 * the reader's key choice; above 7 returns -48 and sends nothing. */
FERRUND_API StatusCode FERRUND_CALL rf_authentication(ReaderHandle handle, uint8_t mode,
                                                      uint8_t sector);

/* The reader's second authentication command: mode, key number and block
 * address go to the reader unchanged. */
FERRUND_API StatusCode FERRUND_CALL rf_authentication_2(ReaderHandle handle, uint8_t mode,
                                                        uint8_t key_number, uint8_t block);

/* Halts the selected card; it answers no further request of mode 0. */
FERRUND_API StatusCode FERRUND_CALL rf_halt(ReaderHandle handle);

/* Reads block `block` into `data` (16 bytes). */
FERRUND_API StatusCode FERRUND_CALL rf_read(ReaderHandle handle, uint8_t block,
                                            unsigned char* data);

/* Writes the 16 bytes of `data` to block `block`. */
FERRUND_API StatusCode FERRUND_CALL rf_write(ReaderHandle handle, uint8_t block,
                                             const unsigned char* data);

/* Loads the 6-byte `key` into the reader for `mode` and `sector`. The
 * command carries mode, sector, the sector's 6-byte key-load code, two
 * zero bytes, the key unchanged and two zero bytes. The code comes from
 * the table of the reader kind set with Set_Reader_Mode (0 or 1), entry
 * `sector`:
 *   - sectors 0 to 15: the table's code;
 *   - sector 16 and above, and a reader kind other than 0 or 1 (which has
 *     no table): six zero bytes, the "no code" of entry 16.
 * The built-in tables are placeholders; the codes of the reader family
 * served come from the file named by FERRUND_KEY_CODES, one line per entry
 * "<kind> <sector> <12 hex digits>" (kind 0 or 1, sector 0 to 15, no zero
 * byte; '#' starts a comment). Entries the file does not name keep their
 * placeholder. Neither mode nor sector is range-tested.
 * Returns 0, -17, the reader's status byte, or -48 (nothing sent) when
 * FERRUND_KEY_CODES names a file that cannot be read or is not valid (a
 * bad line, an entry named twice). */
FERRUND_API StatusCode FERRUND_CALL rf_load_key(ReaderHandle handle, uint8_t mode, uint8_t sector,
                                                const unsigned char* key);

/* rf_load_key with the key as 12 hex digits (either case); -48 (nothing
 * sent) on a character that is not a hex digit. */
FERRUND_API StatusCode FERRUND_CALL rf_load_key_hex(ReaderHandle handle, uint8_t mode,
                                                    uint8_t sector, const char* key_text);

/* Adds `amount` to the value block `block` and transfers the result back
 * to it. Reads the block first: -64 when it cannot be read or is not in
 * value format, -81 (nothing changed) when the sum modulo 2^32 would be
 * 0xFFFFFFFF. */
FERRUND_API StatusCode FERRUND_CALL rf_increment(ReaderHandle handle, uint8_t block,
                                                 uint32_t amount);

/* Subtracts `amount` from the value block `block` and transfers the result
 * back. -64 as rf_increment; -80 (nothing changed) when the value is less
 * than `amount`. */
FERRUND_API StatusCode FERRUND_CALL rf_decrement(ReaderHandle handle, uint8_t block,
                                                 uint32_t amount);

/* Loads value block `block` into the card's transfer buffer. */
FERRUND_API StatusCode FERRUND_CALL rf_restore(ReaderHandle handle, uint8_t block);

/* Stores the card's transfer buffer in block `block`. rf_restore of one
 * block, then rf_transfer to another copies a value within the sector. */
FERRUND_API StatusCode FERRUND_CALL rf_transfer(ReaderHandle handle, uint8_t block);

/* The reader's decrement with transfer in one command; nothing is checked
 * beforehand. */
FERRUND_API StatusCode FERRUND_CALL rf_decrement_transfer(ReaderHandle handle, uint8_t block,
                                                          uint32_t amount);

/* Switches the RF field off for `milliseconds` (0: the reader's choice). */
FERRUND_API StatusCode FERRUND_CALL rf_reset(ReaderHandle handle, uint16_t milliseconds);

/* Set / clear one of the reader's control bits. */
FERRUND_API StatusCode FERRUND_CALL rf_set_control_bit(ReaderHandle handle, uint8_t bit);
FERRUND_API StatusCode FERRUND_CALL rf_clr_control_bit(ReaderHandle handle, uint8_t bit);

/* The reader's configuration command (mode and baud code are the
 * reader's). Returns -16 (not -17) when the command cannot be sent. */
FERRUND_API StatusCode FERRUND_CALL rf_config(ReaderHandle handle, uint8_t mode, uint8_t baud_code);

/* Request with `mode`, anticollision, select: the serial number of the
 * selected card goes to `serial`. */
FERRUND_API StatusCode FERRUND_CALL rf_card(ReaderHandle handle, uint8_t mode, uint32_t* serial);

/* A seven-byte serial number from the card's blocks: request (mode 1),
 * anticollision, select, then bytes 0-2 of block 0 and bytes 0-3 of block 1
 * to `serial` (7 bytes). Needs block 0 and 1 readable (their sector
 * authenticated) on most readers. When the second read fails, bytes 0-2 are
 * already written. */
FERRUND_API StatusCode FERRUND_CALL rf_get_snr(ReaderHandle handle, unsigned char* serial);

/* rf_read as 32 upper-case hex digits and a terminating zero (33 bytes). */
FERRUND_API StatusCode FERRUND_CALL rf_read_hex(ReaderHandle handle, uint8_t block, char* text);

/* rf_write from 32 hex digits (either case); -48 (nothing sent) on a
 * character that is not a hex digit. */
FERRUND_API StatusCode FERRUND_CALL rf_write_hex(ReaderHandle handle, uint8_t block,
                                                 const char* text);

/* Reads value block `block`: `value` receives its value. -64 when the block
 * cannot be read (whatever the reader said), -49 when it is not in value
 * format (bytes 0-3 equal to bytes 8-11, byte 12 to byte 14, byte 13 to
 * byte 15; the complement bytes 4-7 are not examined). */
FERRUND_API StatusCode FERRUND_CALL rf_readval(ReaderHandle handle, uint8_t block, uint32_t* value);

/* Writes block `block` as a value block holding `value`: v, ~v, v (each
 * little-endian), then block, ~block, block, ~block. -49 (nothing sent) for
 * 0xFFFFFFFF. */
FERRUND_API StatusCode FERRUND_CALL rf_initval(ReaderHandle handle, uint8_t block, uint32_t value);

/* 16-bit values in block 4, in one of two copies: bytes 0-3 (copy 0) or 4-7
 * (copy 1), each value low, value high, their complements; a copy is valid
 * when its complements match. rf_readval_ml gives the first valid copy's
 * value (-64 when block 4 cannot be read, -48 when no copy is valid).
 * rf_initval_ml writes copy 0 and 0xFF in bytes 4 to 15. */
FERRUND_API StatusCode FERRUND_CALL rf_readval_ml(ReaderHandle handle, uint16_t* value);
FERRUND_API StatusCode FERRUND_CALL rf_initval_ml(ReaderHandle handle, uint16_t value);

/* Decrements the 16-bit value of block 4 by `amount`. A reader that
 * answers rf_getport does it with rf_decrement_transfer of block 4;
 * otherwise block 4 is read (-64, or -48 when no copy is valid) and the
 * reader's decrement is sent for the first valid copy (selector 4 or 5),
 * without a transfer. The amount is not compared with the value. */
FERRUND_API StatusCode FERRUND_CALL rf_decrement_ml(ReaderHandle handle, uint16_t amount);

/* Writes the trailer of `sector` (block 4 * sector + 3): `key_a`, the
 * access bytes for the conditions b0, b1, b2 (data blocks 0 to 2) and b3
 * (the trailer), each C1*4 + C2*2 + C3 (low three bits used), the `extra`
 * byte (byte 9), `key_b`. Conditions 0, 0, 0, 1 give the access bytes
 * FF 07 80 (transport configuration). A sector above 63, whose trailer
 * address would wrap past block 255 to another sector's block, returns -48
 * and sends nothing. Beware: some conditions lock the sector for good. */
FERRUND_API StatusCode FERRUND_CALL rf_changeb3(ReaderHandle handle, uint8_t sector,
                                                const unsigned char* key_a, uint8_t b0, uint8_t b1,
                                                uint8_t b2, uint8_t b3, uint8_t extra,
                                                const unsigned char* key_b);

/* Chooses the key-load code table of rf_load_key: the reader kind, `mode`
 * AND 0xFF (0 or 1 have tables). Takes a handle first like every reader
 * function and ignores it. Returns the stored kind (0 to 255), not a
 * StatusCode. */
FERRUND_API int16_t FERRUND_CALL Set_Reader_Mode(ReaderHandle handle, int32_t mode);

/* ---------------------------------------------------------------------
 * One-call card transactions
 *
 * `mode` is a combined mode byte: bits 0, 1 and 7 (mask 0x83) the request
 * mode; when that is 0 or 1 the card found by anticollision is selected,
 * when 2 or more anticollision is skipped and the caller's serial is
 * selected. Bits 2 to 4 are the authentication mode (0x0D: request mode 1,
 * authentication mode 3). The sector authenticated is the block address
 * shifted right by 2 for block functions. Each returns the first failing
 * step's code at once (the earlier steps have acted); on success the card
 * is halted (except rf_HL_authentication and rf_check_write).
 * Value pairs: a sector's value is kept twice, in blocks 4s + 1 (main) and
 * 4s + 2 (backup); a change is refused with -82 when they differ. A value
 * function for a sector above 63 (block addresses past 255) returns -48
 * and sends nothing.
 * ------------------------------------------------------------------- */

/* Request (`request_mode` AND 0x83), anticollision when that is below 2,
 * select, authentication of `sector` with `auth_mode`. Leaves the card
 * selected and authenticated. */
FERRUND_API StatusCode FERRUND_CALL rf_HL_authentication(ReaderHandle handle, uint8_t request_mode,
                                                         uint32_t serial, uint8_t auth_mode,
                                                         uint8_t sector);

/* Reads `block` twice (-82 when the two reads differ), halts the card, and
 * writes 20 bytes to `out`: the 16 block bytes and the 4 serial bytes; the
 * serial also to `out_serial`. The halt's own result is not examined: the
 * data were read alike twice. */
FERRUND_API StatusCode FERRUND_CALL rf_HL_read(ReaderHandle handle, uint8_t mode, uint8_t block,
                                               uint32_t serial, unsigned char* out,
                                               uint32_t* out_serial);

/* rf_HL_read with the block as 32 hex digits and a terminating zero (33
 * bytes to `text`). */
FERRUND_API StatusCode FERRUND_CALL rf_HL_readhex(ReaderHandle handle, uint8_t mode, uint8_t block,
                                                  uint32_t serial, char* text,
                                                  uint32_t* out_serial);

/* Writes 16 bytes to `block`, reads them back (-82 when they differ) and
 * halts the card (its result is returned). `serial` is the given serial
 * and receives the one anticollision found. */
FERRUND_API StatusCode FERRUND_CALL rf_HL_write(ReaderHandle handle, uint8_t mode, uint8_t block,
                                                uint32_t* serial, const unsigned char* data);

/* rf_HL_write from 32 hex digits; -48 (nothing sent) on a non-hex
 * character. */
FERRUND_API StatusCode FERRUND_CALL rf_HL_writehex(ReaderHandle handle, uint8_t mode, uint8_t block,
                                                   uint32_t* serial, const char* text);

/* Writes both blocks of `sector`'s value pair with `value`, reads both back
 * (-82 when they differ) and halts. -49 (nothing sent) for 0xFFFFFFFF. */
FERRUND_API StatusCode FERRUND_CALL rf_HL_initval(ReaderHandle handle, uint8_t mode, uint8_t sector,
                                                  uint32_t value, uint32_t* serial);

/* Adds (subtracts) `amount` to `sector`'s value pair: checks the main value
 * (-81: the sum would be 0xFFFFFFFF; -80: less than `amount`), checks the
 * backup equals it (-82), changes the main block, copies it to the backup
 * (restore, transfer), reads both back (-82 when they differ), halts, and
 * writes the new value to `value` and the serial to `out_serial`. Other
 * codes pass through from the failing step (-64, -49, the reader's
 * status). A failure after the main block changed leaves the backup with
 * the old value: the next change returns -82 until the pair is repaired. */
FERRUND_API StatusCode FERRUND_CALL rf_HL_increment(ReaderHandle handle, uint8_t mode,
                                                    uint8_t sector, uint32_t amount,
                                                    uint32_t serial, uint32_t* value,
                                                    uint32_t* out_serial);
FERRUND_API StatusCode FERRUND_CALL rf_HL_decrement(ReaderHandle handle, uint8_t mode,
                                                    uint8_t sector, uint32_t amount,
                                                    uint32_t serial, uint32_t* value,
                                                    uint32_t* out_serial);

/* Checks that `block` of the card `serial` holds the 16 `expected` bytes:
 * request (mode 1), select (no anticollision), authentication with
 * `auth_mode`, read; 0 when equal, else -82. The card is not halted. */
FERRUND_API StatusCode FERRUND_CALL rf_check_write(ReaderHandle handle, uint32_t serial,
                                                   uint8_t auth_mode, uint8_t block,
                                                   const unsigned char* expected);

/* rf_check_write with the expected bytes as 32 hex digits; -48 (nothing
 * sent) on a non-hex character. */
FERRUND_API StatusCode FERRUND_CALL rf_check_writehex(ReaderHandle handle, uint32_t serial,
                                                      uint8_t auth_mode, uint8_t block,
                                                      const char* text);

/* ---------------------------------------------------------------------
 * Processor card and SAM channel
 *
 * The host's bytes go to the reader as they are, and the reader's reply
 * data come back unchanged to `reply`, which must hold
 * FERRUND_MAX_REPLY_DATA (155) bytes; nothing is written to it when the
 * call fails. The library checks no order of calls: reset, exchanges, then
 * rf_pro_halt or rf_sam_off. Each returns 0, -17, the reader's status byte,
 * or -48 (nothing sent) for a send block too long for one frame.
 * ------------------------------------------------------------------- */

/* The contactless processor card: reset (the answer to `reply`), exchange,
 * halt. rf_pro_trn's send block: three header bytes for the reader, a
 * count n (at most 251) and n bytes; all n + 4 bytes are sent. */
FERRUND_API StatusCode FERRUND_CALL rf_pro_rst(ReaderHandle handle, unsigned char* reply);
FERRUND_API StatusCode FERRUND_CALL rf_pro_trn(ReaderHandle handle, const unsigned char* send,
                                               unsigned char* reply);
FERRUND_API StatusCode FERRUND_CALL rf_pro_halt(ReaderHandle handle);

/* The processor card through the reader's CPU commands, and the SAM: reset
 * at `baud_code` (the reader's), exchange. The send block: two header bytes
 * for the reader, a count n (at most 252) and n bytes; all n + 3 bytes are
 * sent. rf_sam_off switches the SAM off. */
FERRUND_API StatusCode FERRUND_CALL rf_cpu_rst(ReaderHandle handle, uint8_t baud_code,
                                               unsigned char* reply);
FERRUND_API StatusCode FERRUND_CALL rf_cpu_trn(ReaderHandle handle, const unsigned char* send,
                                               unsigned char* reply);
FERRUND_API StatusCode FERRUND_CALL rf_sam_rst(ReaderHandle handle, uint8_t baud_code,
                                               unsigned char* reply);
FERRUND_API StatusCode FERRUND_CALL rf_sam_trn(ReaderHandle handle, const unsigned char* send,
                                               unsigned char* reply);
FERRUND_API StatusCode FERRUND_CALL rf_sam_off(ReaderHandle handle);

/* The reader's pass-through command: `parameter` (low byte first), `count`
 * and the `count` bytes (at most 17; more returns -48 and sends nothing).
 * Only the status comes back. */
FERRUND_API StatusCode FERRUND_CALL mf2_protocol(ReaderHandle handle, uint16_t parameter,
                                                 uint8_t count, const unsigned char* bytes);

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
