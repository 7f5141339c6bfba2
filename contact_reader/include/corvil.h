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
 *   (status 0x84 and a time-out both give -132). corvil_strerror(result)
 *   gives a result's meaning as text.
 *
 *   Every function that talks to a reader checks in one order:
 *     1. no reader open (before any ic_init, or after one failed): -1,
 *        whatever the other arguments are, and no output is touched;
 *     2. its own arguments: -143 a length or count, -144 an offset or
 *        address, -201 a slot; nothing is sent and no output is touched
 *        (except that sam_slt_reset sets *length to 0 first);
 *     3. the exchanges with the reader: link codes and -s.
 *   A reply that does not fit what the caller's buffer is documented to
 *   hold is refused with -139 and nothing of it is copied; a transfer that
 *   would not fit one command or reply frame is refused with -143 before
 *   any traffic, never cut short. A reply that brings fewer data bytes than
 *   a read of the reader's memory or a memory card asked for is a damaged
 *   exchange (-138, as a bad BCC): nothing of it is copied and the call
 *   goes no further (srd_ver is no read of that kind: it copies what text
 *   there is).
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
 *   CORVIL_DEBUG=1     hex dump of every frame on standard error, and a note
 *                      naming the device an open tried and why it failed
 *
 * Decisions this library makes where the wire protocol leaves room
 *   - A reply frame longer than the receiving function's reply area is never
 *     stored beyond it: the function returns CORVIL_E_REPLY_TOO_LONG (-139).
 *   - auto_init, chk_baud and Init_45 select the port transport themselves
 *     (they work without an earlier ic_init); chk_baud closes every port it
 *     opened and restores the transport that was selected before it.
 *   - ic_exit on a USB reader closes the device; an ic_init that falls back
 *     to a port closes a USB device an earlier ic_init opened. ic_exit on
 *     6666 or 8888 (and a failed parallel open, chk_baud, a failed Init_45)
 *     gives the ppdev port back; the next parallel transfer claims it again.
 *   - ic_exit closes a serial handle whatever transport is selected, and
 *     ic_init closes a serial port the library holds on the device it is
 *     about to open: a host that opens again after an error, without
 *     ic_exit, never locks itself out of its reader (-149).
 *   - A serial command goes out in one write (not a write and a wait for
 *     the transmitter per byte); the reply's first byte must come within
 *     2000 ms (8000 ms for the slow receive) of the command's last byte
 *     leaving the line, reckoned from the line speed, every other byte
 *     within 200 ms of the one before it, each limit counted in whole reads
 *     of the port's read time-out for one byte (2100 ms and 300 ms at 9600
 *     baud). Reply bytes that have arrived are taken in block reads.
 *   - USB handles stay positive for any number of opens: each ic_init gets a
 *     new one (an earlier open's handle is refused), cycling through
 *     0x7FFF0000..0x7FFFFFFC.
 *   - A USB reply that does not arrive whole within the wait gives -132.
 *     A USB device that reports end of file (unplugged) is gone: the receive
 *     fails at once (-142) and every later transfer gives -104.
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
#define CORVIL_E_SLOT (-201)           /* a card slot outside 0-3 */

/* The meaning of a result in English words, as strerror gives an errno's:
 * every CORVIL_E_* code, 0, and the reader statuses a host meets (-s for a
 * reader status s): -130 (0x82) unknown command, -134 (0x86) and -137 (0x89)
 * no card, -145 (0x91) address beyond the memory, -146 (0x92) wrong
 * security code, -147 (0x93) card locked, -148 (0x94) security code not yet
 * presented. Where a reader status shares its value with a library code
 * (0x83, 0x84, 0x8B) the text names both. A code the library does not know
 * gives a text saying so. Never NULL; the text is static, the caller does
 * not free it. No reader traffic. */
CORVIL_API const char* CORVIL_CALL corvil_strerror(int result);

/* ---- Opening and closing ------------------------------------------------ */

/* Opens the USB reader if there is one (port and baud ignored), else the
 * port (see above) at baud (1200, 2400, 4800, 9600, 19200, 28800, 38400,
 * 57600, 115200; anything else gives 9600) and reads the reader's version.
 * A reader answering with status 0x83 is accepted. A serial port the
 * library still holds on the same device (an earlier open not closed) is
 * closed first: its handle is refused from then on.
 * Returns the handle (> 0), or -136, -149, a link code or -s. */
CORVIL_API int32_t CORVIL_CALL ic_init(int16_t port, uint32_t baud);

/* Closes the handle (a parallel pseudo-handle gives the port back). A serial
 * handle is closed whatever transport is selected (also after a later
 * ic_init failed or chose USB). Returns 0, -136 (nothing to close) or -1 (no
 * reader selected and no such serial handle). */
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
 * (20 bytes) to `text`. Always 0. corvil_lib_ver is the same function under
 * a name of its own: the contactless reader library (ferrund.h) exports a
 * lib_ver with other arguments, and in a process holding both libraries the
 * plain name reaches whichever was loaded first. A host using both calls
 * corvil_lib_ver and ferrund_lib_ver; when ferrund.h was included before
 * this header, the plain lib_ver is not declared here. */
CORVIL_API int16_t CORVIL_CALL corvil_lib_ver(char* text);
#ifndef FERRUND_H
CORVIL_API int16_t CORVIL_CALL lib_ver(char* text);
#endif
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

/* ---- Memory cards: SLE4442 and SLE4432 ------------------------------------
 * 256 bytes of main memory (offset 0..255, count 1..256-offset), 32 bytes
 * of one-time write protection, and on the SLE4442 a 3-byte security code
 * with an error counter. Main memory moves in pieces of 65 bytes; a failing
 * piece ends the call and earlier pieces stay written. Results: 0, -143
 * (count), -144 (offset), a link code, or -s for a reader status s (a wrong
 * or locked security code is reported by the reader this way).
 * The _4432 and _2042 names are the same functions. */
CORVIL_API int16_t CORVIL_CALL srd_4442(int32_t handle, int16_t offset, int16_t count,
                                        unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swr_4442(int32_t handle, int16_t offset, int16_t count,
                                        const unsigned char* buffer);
/* Protection memory: 4 bytes (count must be 4), one bit per byte 0..31,
 * most significant bit first; a 0 bit means protected. */
CORVIL_API int16_t CORVIL_CALL prd_4442(int32_t handle, int16_t count, unsigned char* protection);
/* Writes and protects bytes offset..offset+count-1 (offset 0..31), then
 * checks: -128 when the protection or the bytes cannot be read back, -129
 * when a byte is not protected or differs from what was written. */
CORVIL_API int16_t CORVIL_CALL pwr_4442(int32_t handle, int16_t offset, int16_t count,
                                        const unsigned char* buffer);
/* Presents / writes / reads the 3-byte security code (count must be 3). */
CORVIL_API int16_t CORVIL_CALL csc_4442(int32_t handle, int16_t count, const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL wsc_4442(int32_t handle, int16_t count, const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL rsc_4442(int32_t handle, int16_t count, unsigned char* code);
/* Attempts left: the number of 1 bits of the error counter (0..8). */
CORVIL_API int16_t CORVIL_CALL rsct_4442(int32_t handle, int16_t* attempts);
/* 0 when bytes 6-7 identify an SLE4442 (81/88/A0 15, or a code registered
 * with set_code in slot 8); -133 otherwise. */
CORVIL_API int16_t CORVIL_CALL chk_4442(int32_t handle);
/* 0 when bytes 0-3 are A2 13 10 91 and bytes 6-7 are 82 15; else -133. */
CORVIL_API int16_t CORVIL_CALL chk_2042(int32_t handle);
CORVIL_API int16_t CORVIL_CALL srd_4432(int32_t handle, int16_t offset, int16_t count,
                                        unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL srd_2042(int32_t handle, int16_t offset, int16_t count,
                                        unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swr_4432(int32_t handle, int16_t offset, int16_t count,
                                        const unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swr_2042(int32_t handle, int16_t offset, int16_t count,
                                        const unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL pwr_4432(int32_t handle, int16_t offset, int16_t count,
                                        const unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL pwr_2042(int32_t handle, int16_t offset, int16_t count,
                                        const unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL prd_4432(int32_t handle, int16_t count, unsigned char* protection);
CORVIL_API int16_t CORVIL_CALL prd_2042(int32_t handle, int16_t count, unsigned char* protection);
CORVIL_API int16_t CORVIL_CALL csc_2042(int32_t handle, int16_t count, const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL wsc_2042(int32_t handle, int16_t count, const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL rsc_2042(int32_t handle, int16_t count, unsigned char* code);
CORVIL_API int16_t CORVIL_CALL rsct_2042(int32_t handle, int16_t* attempts);
CORVIL_API int16_t CORVIL_CALL chk_4432(int32_t handle);

/* ---- Memory cards: SLE4418 and SLE4428 ------------------------------------
 * 1024 bytes, each byte write-protectable on its own; the SLE4428 adds a
 * 2-byte security code (kept in bytes 1022-1023) and an error counter, and
 * refuses writes until the code was presented. Results: 0, -143 (count 0 or
 * less, or past the end), -144 (offset), a link code, or -s for a reader
 * status s (a wrong code or a protected byte is reported this way).
 *
 *                          SLE4418            SLE4428
 *   srd_    offset/bound   0..1023 / 1024     0..1023 / 1024
 *   others  offset/bound   0..1023 / 1024     0..1020 / 1021
 * (count must not exceed bound - offset). Pieces: srd_/swr_ 90 bytes on the
 * SLE4418, 65 on the SLE4428; rdwpb_ 45; wrwpb_ and pwr_ 90. A failing
 * piece ends the call and earlier pieces stay written. */
CORVIL_API int16_t CORVIL_CALL srd_4418(int32_t handle, int16_t offset, int16_t count,
                                        unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL srd_4428(int32_t handle, int16_t offset, int16_t count,
                                        unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swr_4418(int32_t handle, int16_t offset, int16_t count,
                                        const unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swr_4428(int32_t handle, int16_t offset, int16_t count,
                                        const unsigned char* buffer);
/* Reads with protection bits: buffer receives 2 x count bytes, two per card
 * byte in card order (the data byte, then its protection byte). */
CORVIL_API int16_t CORVIL_CALL rdwpb_4418(int32_t handle, int16_t offset, int16_t count,
                                          unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL rdwpb_4428(int32_t handle, int16_t offset, int16_t count,
                                          unsigned char* buffer);
/* Writes the bytes and protects them. */
CORVIL_API int16_t CORVIL_CALL wrwpb_4418(int32_t handle, int16_t offset, int16_t count,
                                          const unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL wrwpb_4428(int32_t handle, int16_t offset, int16_t count,
                                          const unsigned char* buffer);
/* Protects the bytes by comparison: the card protects a byte whose content
 * equals the byte given. */
CORVIL_API int16_t CORVIL_CALL pwr_4418(int32_t handle, int16_t offset, int16_t count,
                                        const unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL pwr_4428(int32_t handle, int16_t offset, int16_t count,
                                        const unsigned char* buffer);
/* Presents / writes / reads the 2-byte security code (count must be 2, else
 * -143). wsc_4428 writes it at 0x3FE with a plain write; rsc_4428 reads it
 * there. The reader's status is the verdict of csc_4428. */
CORVIL_API int16_t CORVIL_CALL csc_4428(int32_t handle, int16_t count, const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL wsc_4428(int32_t handle, int16_t count, const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL rsc_4428(int32_t handle, int16_t count, unsigned char* code);
/* Attempts left: the 1 bits of the error counter (0..8); set to 0 first. */
CORVIL_API int16_t CORVIL_CALL rsct_4428(int32_t handle, int16_t* attempts);
/* 0 when bytes 0-3 are 92 23 10 91 (or a code registered with set_code in
 * slot 6); -133 otherwise; a failed read returns its code. */
CORVIL_API int16_t CORVIL_CALL chk_4428(int32_t handle);
/* 0 at once, without any reader traffic (an SLE4418 carries nothing to
 * recognise it by). auto_chk is the same function. */
CORVIL_API int16_t CORVIL_CALL chk_4418(int32_t handle);
CORVIL_API int16_t CORVIL_CALL auto_chk(int32_t handle);

/* ---- Memory cards: AT24C01A .. AT24C64 (two-wire EEPROM) -----------------
 *   type       bytes  offsets   pieces
 *   24c01a      128   0..127    one frame
 *   24c02       256   0..255    144
 *   24c04       512   0..511    144
 *   24c08      1024   0..1023   144
 *   24c16      2048   0..2047   144
 *   24c32      4096   0..4095   144
 *   24c64      8192   0..8191   144
 * srd_/swr_: offset out of range -144; count 0 or less, or offset + count
 * past the end -143 (swr_24c04 alone gives -144 for past the end); a link
 * code; -s for a reader status s.
 * chk_: 0 when the card is exactly this type, else -133 (also for any
 * failed exchange inside the check). A check writes one byte at the type's
 * top address, looks for it folding onto lower addresses, restores it, and
 * does the same for the next larger type: on a card that folds addresses,
 * the probes cannot tell every pair of sizes apart (see the manual page). */
CORVIL_API int16_t CORVIL_CALL srd_24c01a(int32_t handle, int16_t offset, int16_t count,
                                          unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swr_24c01a(int32_t handle, int16_t offset, int16_t count,
                                          const unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL chk_24c01a(int32_t handle);
CORVIL_API int16_t CORVIL_CALL srd_24c02(int32_t handle, int16_t offset, int16_t count,
                                         unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swr_24c02(int32_t handle, int16_t offset, int16_t count,
                                         const unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL chk_24c02(int32_t handle);
CORVIL_API int16_t CORVIL_CALL srd_24c04(int32_t handle, int16_t offset, int16_t count,
                                         unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swr_24c04(int32_t handle, int16_t offset, int16_t count,
                                         const unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL chk_24c04(int32_t handle);
CORVIL_API int16_t CORVIL_CALL srd_24c08(int32_t handle, int16_t offset, int16_t count,
                                         unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swr_24c08(int32_t handle, int16_t offset, int16_t count,
                                         const unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL chk_24c08(int32_t handle);
/* chk_24c16 also saves byte 15 and writes it back after its probes. */
CORVIL_API int16_t CORVIL_CALL srd_24c16(int32_t handle, int16_t offset, int16_t count,
                                         unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swr_24c16(int32_t handle, int16_t offset, int16_t count,
                                         const unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL chk_24c16(int32_t handle);
CORVIL_API int16_t CORVIL_CALL srd_24c32(int32_t handle, int16_t offset, int16_t count,
                                         unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swr_24c32(int32_t handle, int16_t offset, int16_t count,
                                         const unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL chk_24c32(int32_t handle);
CORVIL_API int16_t CORVIL_CALL srd_24c64(int32_t handle, int16_t offset, int16_t count,
                                         unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swr_24c64(int32_t handle, int16_t offset, int16_t count,
                                         const unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL chk_24c64(int32_t handle);

/* ---- Security-code memory cards: SLE4404, SLE4406, 101 and 102 ------------
 *   card    bytes  channel  memory map
 *   4404     52    0x7A     code 8-9, attempt counter 10 (bits 4-7), flag
 *                           byte 14, erase code 40-43, erase counter 44-51
 *   4406     13    0x7B     flag byte 8, attempt counter 9, code 10-12
 *   101     172    0x71     code 10-11, attempt counter 12, flag byte 22,
 *                           erase code 150-153, erase counter 154-169
 *   102     178    0x72     zone 0 at 0 (22 bytes: code 10-11, attempt
 *                           counter 12, bits 4-7), zone 1 at 22 (70
 *                           bytes), zone 2 at 92 (86 bytes); zones 1 and 2
 *                           hold a flag byte at offset 0 and an erase key
 *                           at offset 64 (6 bytes in zone 1, 4 in zone 2);
 *                           the erase counter is zone 2's offsets 68-83
 * The 4404 and 4406 move a transfer in one frame; the 101 and 102 in pieces
 * of 144 bytes (the 102's writes in one frame). A failing piece ends the
 * call and earlier pieces stay written. Results: 0, -143 (count or code
 * length; a fixed count not given), -144 (address, offset or zone), -133
 * (a card check failed), a link code, or -s for a reader status s (a wrong
 * code, a locked card). The library keeps no state for these cards.
 *
 * Reads, writes and erases: address 0..size-1, count 1..size-address;
 * ser_4404 also refuses addresses 14-39 (-144). */
CORVIL_API int16_t CORVIL_CALL srd_4404(int32_t handle, int16_t address, int16_t count,
                                        unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swr_4404(int32_t handle, int16_t address, int16_t count,
                                        const unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL ser_4404(int32_t handle, int16_t address, int16_t count);
/* Presents the 2-byte security code / the 4-byte erase code (count must be
 * 2 / 4); the reader's status is the verdict. */
CORVIL_API int16_t CORVIL_CALL csc_4404(int32_t handle, int16_t count, const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL cesc_4404(int32_t handle, int16_t count, const unsigned char* code);
/* Writes a new code: erases the code bytes, then writes them (nothing is
 * written when the erase fails; its code is returned). */
CORVIL_API int16_t CORVIL_CALL wsc_4404(int32_t handle, int16_t count, const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL wesc_4404(int32_t handle, int16_t count, const unsigned char* code);
/* Reads the code bytes (count must be 2 / 4). */
CORVIL_API int16_t CORVIL_CALL rsc_4404(int32_t handle, int16_t count, unsigned char* code);
CORVIL_API int16_t CORVIL_CALL resc_4404(int32_t handle, int16_t count, unsigned char* code);
/* *attempts = 0, then the 1 bits of bits 4-7 of the attempt counter (0..4) /
 * of all 8 erase counter bytes (0..64). */
CORVIL_API int16_t CORVIL_CALL rsct_4404(int32_t handle, int16_t* attempts);
CORVIL_API int16_t CORVIL_CALL resct_4404(int32_t handle, int16_t* count);
/* Clears bit 7 (clrpr) / bit 6 (clrrd) of the flag byte: the byte is read,
 * and written back only when the bit was set. */
CORVIL_API int16_t CORVIL_CALL clrpr_4404(int32_t handle);
CORVIL_API int16_t CORVIL_CALL clrrd_4404(int32_t handle);
/* The fuse command with 0xFF for a non-zero flag, else 0x00. */
CORVIL_API int16_t CORVIL_CALL fakefus_4404(int32_t handle, int16_t flag);
/* The personalisation command. A non-zero reply status s gives +s (not -s). */
CORVIL_API int16_t CORVIL_CALL psnl_4404(int32_t handle);
/* 0 when bytes 0-1 are B7 A0 or 81 24 (or a code registered with set_code
 * in slot 3); -133 otherwise; a failed read returns its code. */
CORVIL_API int16_t CORVIL_CALL chk_4404(int32_t handle);

CORVIL_API int16_t CORVIL_CALL srd_4406(int32_t handle, int16_t address, int16_t count,
                                        unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swr_4406(int32_t handle, int16_t address, int16_t count,
                                        const unsigned char* buffer);
/* The command 0x70 at address 8..12 (else -144). */
CORVIL_API int16_t CORVIL_CALL eswc_4406(int32_t handle, int16_t address);
/* Presents the 3-byte code (count must be 3), then reads bytes 10-12 back:
 * -129 when they differ from the code. */
CORVIL_API int16_t CORVIL_CALL csc_4406(int32_t handle, int16_t count, const unsigned char* code);
/* Writes the code at 10 (no erase) / reads it (count must be 3). */
CORVIL_API int16_t CORVIL_CALL wsc_4406(int32_t handle, int16_t count, const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL rsc_4406(int32_t handle, int16_t count, unsigned char* code);
/* *attempts = 0, then the 1 bits of the attempt counter (0..8). */
CORVIL_API int16_t CORVIL_CALL rsct_4406(int32_t handle, int16_t* attempts);
/* Clears bit 7 of the flag byte (written back only when it was set). */
CORVIL_API int16_t CORVIL_CALL psnl_4406(int32_t handle);
/* 0 when bytes 0-1 are 98 20, byte 2 is 22 (or bytes 0-1 are a code
 * registered with set_code in slot 4); -133 otherwise, also when the read
 * fails. */
CORVIL_API int16_t CORVIL_CALL chk_4406(int32_t handle);

CORVIL_API int16_t CORVIL_CALL srd_101(int32_t handle, int16_t address, int16_t count,
                                       unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swr_101(int32_t handle, int16_t address, int16_t count,
                                       const unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL ser_101(int32_t handle, int16_t address, int16_t count);
/* Codes as on the 4404: a 2-byte security code, a 4-byte erase code; the
 * new code is written with the write-code-area command after the erase. */
CORVIL_API int16_t CORVIL_CALL csc_101(int32_t handle, int16_t count, const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL wsc_101(int32_t handle, int16_t count, const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL rsc_101(int32_t handle, int16_t count, unsigned char* code);
CORVIL_API int16_t CORVIL_CALL cesc_101(int32_t handle, int16_t count, const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL wesc_101(int32_t handle, int16_t count, const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL resc_101(int32_t handle, int16_t count, unsigned char* code);
/* *attempts = 0, then the 1 bits of bits 4-7 of the attempt counter (0..4,
 * as on the 4404 and 102) / of all 16 erase counter bytes (0..128). */
CORVIL_API int16_t CORVIL_CALL rsct_101(int32_t handle, int16_t* attempts);
CORVIL_API int16_t CORVIL_CALL resct_101(int32_t handle, int16_t* count);
CORVIL_API int16_t CORVIL_CALL clrpr_101(int32_t handle);
CORVIL_API int16_t CORVIL_CALL clrrd_101(int32_t handle);
CORVIL_API int16_t CORVIL_CALL fakefus_101(int32_t handle, int16_t flag);
/* The personalisation command; a reply status s gives -s. */
CORVIL_API int16_t CORVIL_CALL psnl_101(int32_t handle);
/* 0 when bytes 0-1 are 0F 0F; -133 otherwise, also when the read fails. */
CORVIL_API int16_t CORVIL_CALL chk_101(int32_t handle);

/* The 102 card's transfers take a zone (0, 1, 2) and an offset in it:
 *                 zone 0           zone 1           zone 2
 *   srd_, ser_    0..21 / 178      0..69 / 156      0..85 / 86
 *   swr_          0..21 / 22       0..69 / 70       0..85 / 86
 * (highest offset / bound: count must not exceed bound - offset; reads and
 * erases of zones 0 and 1 may run on to the end of the card). Another zone
 * gives -144 for srd_102, -143 for ser_102 and swr_102. */
CORVIL_API int16_t CORVIL_CALL srd_102(int32_t handle, int16_t zone, int16_t offset, int16_t count,
                                       unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swr_102(int32_t handle, int16_t zone, int16_t offset, int16_t count,
                                       const unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL ser_102(int32_t handle, int16_t zone, int16_t offset, int16_t count);
/* The 2-byte security code of zone 0 (count must be 2). */
CORVIL_API int16_t CORVIL_CALL csc_102(int32_t handle, int16_t count, const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL wsc_102(int32_t handle, int16_t count, const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL rsc_102(int32_t handle, int16_t count, unsigned char* code);
/* *attempts = 0, then the 1 bits of bits 4-7 of the attempt counter. */
CORVIL_API int16_t CORVIL_CALL rsct_102(int32_t handle, int16_t* attempts);
/* The erase key of zone 1 (length 6) or zone 2 (length 4): a length of 0
 * or less gives -143, another zone -144, a wrong length for the zone -143,
 * in that order. */
CORVIL_API int16_t CORVIL_CALL cesc_102(int32_t handle, int16_t zone, int16_t length,
                                        const unsigned char* key);
CORVIL_API int16_t CORVIL_CALL wesc_102(int32_t handle, int16_t zone, int16_t length,
                                        const unsigned char* key);
CORVIL_API int16_t CORVIL_CALL resc_102(int32_t handle, int16_t zone, int16_t length,
                                        unsigned char* key);
/* The erase counter of zone 2 (zone must be 2, else -144): *count = 0, then
 * the 1 bits of its 16 bytes (0..128). */
CORVIL_API int16_t CORVIL_CALL resct_102(int32_t handle, int16_t zone, int16_t* count);
/* Clears bit 7 / bit 6 of the flag byte of zone 1 or 2 (else -144). */
CORVIL_API int16_t CORVIL_CALL clrpr_102(int32_t handle, int16_t zone);
CORVIL_API int16_t CORVIL_CALL clrrd_102(int32_t handle, int16_t zone);
CORVIL_API int16_t CORVIL_CALL fakefus_102(int32_t handle, int16_t flag);
CORVIL_API int16_t CORVIL_CALL psnl_102(int32_t handle);
/* 0 when bytes 0-1 are 0F 0F, 71 55, 17 AA or 77 57 (or a code registered
 * with set_code in slot 0); -133 otherwise; a failed read returns its
 * code. */
CORVIL_API int16_t CORVIL_CALL chk_102(int32_t handle);

/* ---- Security-code memory cards: 1604, 1604B and 1604C ---------------------
 * About 2 KB in a fixed zone 0 and application zones 1-4, five 2-byte
 * security codes (index 0-4) and four 2-byte erase codes (index 1-4).
 *   zone bases     zone 1   zone 2   zone 3   zone 4   size
 *   1604             27      1227     1488     1749    2007
 *   1604B            27       545     1063     1581    2042
 *   1604C            27       544     1061     1578    2011
 * Transfers take a zone (0-4, else -143), an offset in it (above the
 * zone's highest offset or negative: -144) and a count (0 or less, or past
 * the zone's bound: -143); limits per variant and zone in corvil(3). Reads
 * may run on to the end of the card. Pieces of 144 bytes (at most 16); a
 * failing piece ends the call and earlier pieces stay written.
 * Code operations: a count other than 2 gives -143 (checked first), an
 * index out of range -144. Results as for the cards above. */
CORVIL_API int16_t CORVIL_CALL srd_1604(int32_t handle, int16_t zone, int16_t offset, int16_t count,
                                        unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swr_1604(int32_t handle, int16_t zone, int16_t offset, int16_t count,
                                        const unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL ser_1604(int32_t handle, int16_t zone, int16_t offset,
                                        int16_t count);
/* Presents security code k (0-4) / erase code k (1-4) at its address; the
 * reader's status is the verdict. */
CORVIL_API int16_t CORVIL_CALL csc_1604(int32_t handle, int16_t index, int16_t count,
                                        const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL cesc_1604(int32_t handle, int16_t index, int16_t count,
                                         const unsigned char* code);
/* Reads / writes (erase, then the write-code-area command) code k. */
CORVIL_API int16_t CORVIL_CALL rsc_1604(int32_t handle, int16_t index, int16_t count,
                                        unsigned char* code);
CORVIL_API int16_t CORVIL_CALL wsc_1604(int32_t handle, int16_t index, int16_t count,
                                        const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL resc_1604(int32_t handle, int16_t index, int16_t count,
                                         unsigned char* code);
CORVIL_API int16_t CORVIL_CALL wesc_1604(int32_t handle, int16_t index, int16_t count,
                                         const unsigned char* code);
/* The 1 bits of the attempt counter of code k (0 or 1; on the 1604B 0-4) /
 * of erase counter k (1-4). *count is set only on success. */
CORVIL_API int16_t CORVIL_CALL rsct_1604(int32_t handle, int16_t index, int16_t* count);
CORVIL_API int16_t CORVIL_CALL resct_1604(int32_t handle, int16_t index, int16_t* count);
/* Clears bit 7 / bit 6 of the byte at offset 0 of zone 1-4 (else -144). */
CORVIL_API int16_t CORVIL_CALL clrpr_1604(int32_t handle, int16_t zone);
CORVIL_API int16_t CORVIL_CALL clrrd_1604(int32_t handle, int16_t zone);
CORVIL_API int16_t CORVIL_CALL fakefus_1604(int32_t handle, int16_t flag);
CORVIL_API int16_t CORVIL_CALL psnl_1604(int32_t handle);
/* 0 when bytes 0-1 are a code registered with set_code in slot 1, or byte 0
 * is 31 or 69 and byte 1 is 3A or 35; -133 otherwise; a failed read returns
 * its code. */
CORVIL_API int16_t CORVIL_CALL chk_1604(int32_t handle);

CORVIL_API int16_t CORVIL_CALL srd_1604b(int32_t handle, int16_t zone, int16_t offset,
                                         int16_t count, unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swr_1604b(int32_t handle, int16_t zone, int16_t offset,
                                         int16_t count, const unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL ser_1604b(int32_t handle, int16_t zone, int16_t offset,
                                         int16_t count);
CORVIL_API int16_t CORVIL_CALL csc_1604b(int32_t handle, int16_t index, int16_t count,
                                         const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL cesc_1604b(int32_t handle, int16_t index, int16_t count,
                                          const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL rsc_1604b(int32_t handle, int16_t index, int16_t count,
                                         unsigned char* code);
CORVIL_API int16_t CORVIL_CALL wsc_1604b(int32_t handle, int16_t index, int16_t count,
                                         const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL resc_1604b(int32_t handle, int16_t index, int16_t count,
                                          unsigned char* code);
CORVIL_API int16_t CORVIL_CALL wesc_1604b(int32_t handle, int16_t index, int16_t count,
                                          const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL rsct_1604b(int32_t handle, int16_t index, int16_t* count);
CORVIL_API int16_t CORVIL_CALL resct_1604b(int32_t handle, int16_t index, int16_t* count);
CORVIL_API int16_t CORVIL_CALL clrpr_1604b(int32_t handle, int16_t zone);
CORVIL_API int16_t CORVIL_CALL clrrd_1604b(int32_t handle, int16_t zone);
/* fakefus_1604b and fakefus_1604c are one entry point, as are psnl_1604b
 * and psnl_1604c. */
CORVIL_API int16_t CORVIL_CALL fakefus_1604b(int32_t handle, int16_t flag);
CORVIL_API int16_t CORVIL_CALL psnl_1604b(int32_t handle);
/* 0 when bytes 0-1 are a code registered with set_code in slot 2, or 72
 * 55; -133 otherwise; a failed read returns its code. */
CORVIL_API int16_t CORVIL_CALL chk_1604b(int32_t handle);

CORVIL_API int16_t CORVIL_CALL srd_1604c(int32_t handle, int16_t zone, int16_t offset,
                                         int16_t count, unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swr_1604c(int32_t handle, int16_t zone, int16_t offset,
                                         int16_t count, const unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL ser_1604c(int32_t handle, int16_t zone, int16_t offset,
                                         int16_t count);
CORVIL_API int16_t CORVIL_CALL csc_1604c(int32_t handle, int16_t index, int16_t count,
                                         const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL cesc_1604c(int32_t handle, int16_t index, int16_t count,
                                          const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL rsc_1604c(int32_t handle, int16_t index, int16_t count,
                                         unsigned char* code);
CORVIL_API int16_t CORVIL_CALL wsc_1604c(int32_t handle, int16_t index, int16_t count,
                                         const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL resc_1604c(int32_t handle, int16_t index, int16_t count,
                                          unsigned char* code);
CORVIL_API int16_t CORVIL_CALL wesc_1604c(int32_t handle, int16_t index, int16_t count,
                                          const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL rsct_1604c(int32_t handle, int16_t index, int16_t* count);
CORVIL_API int16_t CORVIL_CALL resct_1604c(int32_t handle, int16_t index, int16_t* count);
CORVIL_API int16_t CORVIL_CALL clrpr_1604c(int32_t handle, int16_t zone);
CORVIL_API int16_t CORVIL_CALL clrrd_1604c(int32_t handle, int16_t zone);
CORVIL_API int16_t CORVIL_CALL fakefus_1604c(int32_t handle, int16_t flag);
CORVIL_API int16_t CORVIL_CALL psnl_1604c(int32_t handle);
/* 0 when bytes 0-1 are 72 55; -133 otherwise; a failed read returns its
 * code. */
CORVIL_API int16_t CORVIL_CALL chk_1604c(int32_t handle);

/* ---- Secure memory cards with authentication: 1608 ------------------------
 * Channel 0x74. User zones 0-7 of 256 bytes and zone 8 of 128 bytes behind
 * per-zone access registers; a configuration zone (addresses 0-255) with
 * the access register of zone i at 0x10 + i, eight code sets (write code
 * of set i at 0x41 + 8i, its attempt counter at 0x40 + 8i; read code at
 * 0x45 + 8i, counter 0x44 + 8i) and the fuse byte at 0x80. A 1608 answers
 * reset with 2C AA 55 A0. No command is repeated; a reader status s gives
 * -s (a wrong code, a locked code, a zone its access register closes, as
 * the card reports them).
 * A selector of 0 chooses the write code of a set, any other value its
 * read code. */
/* Resets the card; length must be 4 (else -143); answer gets 4 bytes. */
CORVIL_API int16_t CORVIL_CALL reset_1608(int32_t handle, int16_t length, unsigned char* answer);
/* 0 when the card answers reset with 2C AA 55 A0; -133 otherwise, also
 * when the reset failed. The reset ends what codes the card had taken. */
CORVIL_API int16_t CORVIL_CALL chk_1608(int32_t handle);
/* Sends the 16-byte authentication value (command 0x6D); length must be 16
 * (else -143). The card's verdict is the result. */
CORVIL_API int16_t CORVIL_CALL init_auth_1608(int32_t handle, int16_t length,
                                              const unsigned char* data);
/* Reads / writes count bytes of user memory from address of zone (0-8),
 * running on into the following zones at their address 0. Checks: count
 * below 1 -143; zone outside 0-8 or a negative address -144; reads:
 * address + count above 2176 - 256 x zone -144 (a read from zones 0-7 may
 * run on through zone 8); writes: address + count above (8 - zone) x 256,
 * in zone 8 above 128, -144 (a write never runs into zone 8). An address of
 * 256 or more passes the read rule and gives -143. Each zone's part goes
 * in frames of 144 bytes and the rest; a failing frame ends the call, the
 * frames before it stay transferred. buffer holds count bytes. */
CORVIL_API int16_t CORVIL_CALL srd_1608(int32_t handle, int16_t zone, int16_t address,
                                        int16_t count, unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swr_1608(int32_t handle, int16_t zone, int16_t address,
                                        int16_t count, const unsigned char* buffer);
/* Reads / writes count bytes of the configuration zone at address, in one
 * frame: count 0-255 (else -143; a read of 0 copies nothing), a negative
 * address -144; other addresses go to the card as they are. */
CORVIL_API int16_t CORVIL_CALL srdconfig_1608(int32_t handle, int16_t address, int16_t count,
                                              unsigned char* buffer);
CORVIL_API int16_t CORVIL_CALL swrconfig_1608(int32_t handle, int16_t address, int16_t count,
                                              const unsigned char* buffer);
/* Reads the fuse byte (configuration address 0x80); length must be 1. */
CORVIL_API int16_t CORVIL_CALL srfus_1608(int32_t handle, int16_t length, unsigned char* fuse);
/* Presents code (3 bytes) of set 0-7: the length is checked first (not 3:
 * -143), then the set (-144). The frame carries the counter address
 * 4 x (2 x (set + 8) + s), s the selector's low byte, the set byte (+8
 * for a selector other than 0) and the code: selectors other than 0 and 1
 * give a counter address that is not the read code's. */
CORVIL_API int16_t CORVIL_CALL csc_1608(int32_t handle, int16_t set, int16_t length,
                                        int16_t selector, const unsigned char* code);
/* Write / read a code (length 3) or read its attempt counter byte (length
 * 1) through the configuration zone. The set is checked first (outside
 * 0-7: -144), then the length (-143). */
CORVIL_API int16_t CORVIL_CALL wsc_1608(int32_t handle, int16_t set, int16_t length,
                                        int16_t selector, const unsigned char* code);
CORVIL_API int16_t CORVIL_CALL rsc_1608(int32_t handle, int16_t set, int16_t length,
                                        int16_t selector, unsigned char* code);
CORVIL_API int16_t CORVIL_CALL rsct_1608(int32_t handle, int16_t set, int16_t length,
                                         int16_t selector, unsigned char* counter);
/* Read / write the access register of zone 0-7 (else -144; length 1, else
 * -143). */
CORVIL_API int16_t CORVIL_CALL rac_1608(int32_t handle, int16_t zone, int16_t length,
                                        unsigned char* access);
CORVIL_API int16_t CORVIL_CALL wac_1608(int32_t handle, int16_t zone, int16_t length,
                                        const unsigned char* access);
/* Personalises the card (command 0x71). */
CORVIL_API int16_t CORVIL_CALL psnl_1608(int32_t handle);
/* The host's side of the authentication cipher, without the reader.
 * SetInit loads the three 8-byte inputs and clears the cipher's registers;
 * Authenticate runs the cipher from the registers as they stand (a second
 * call without SetInit goes on from there) and writes 8 bytes to each
 * output. Both return 0. The state is one for the process; each call is
 * whole under a lock, so calls from several threads never mix their
 * steps, but which call comes first is theirs to arrange. */
CORVIL_API int16_t CORVIL_CALL SetInit(const unsigned char* v1, const unsigned char* v2,
                                       const unsigned char* v3);
CORVIL_API int16_t CORVIL_CALL Authenticate(unsigned char* out1, unsigned char* out2);

/* ---- Three-wire EEPROM (93C46A, 93C46, 93C57, 93C66), AT45D041 flash and
 * SSF1101 cards ---------------------------------------------------------------
 *   type      capacity                   addresses            pieces
 *   93c46a      64 words of 2 bytes      word 0..63           one frame
 *   93c46      128 bytes                 0..127               one frame
 *   93c57      256 bytes                 0..255               144
 *   93c66      512 bytes                 0..511               144
 *   45d041   2,048 pages of 264 bytes    page 0..2047, byte   65 (basic reader)
 *                                        0..263               or to the page end
 *   ssf1101    512 pages of 1,024 bytes  page 0..511, byte    to the page end
 *                                        0..1023
 * Three-wire cards: an address outside the card -144; a count below 1 or
 * past the end -143 (srd_93c57: -144 past the end); the 93c46a's buffers
 * hold 2 bytes a word. Nothing is repeated. eral_ erases the whole chip.
 * chk_93c46a / chk_93c46 write one above the top cell, read it back and put
 * it back; chk_93c46, chk_93c57 and chk_93c66 then tell the 256- and
 * 512-byte chips apart by where the top byte folds to. 0, or -133 (also for
 * any failed exchange).
 * Flash cards: counts are 32-bit; a page or byte outside the card -144,
 * a transfer past the end -143; a count below 1 -143 (swr_ssf1101: 0, and
 * nothing sent). swr_45d041 / srd_45d041 go as Write_45 / Read_45 do on
 * the extended reader (its version text begins "RDSPC", or "SRD1" on a
 * nibble-mode parallel port); otherwise they check the card first (-129 /
 * -128 when chk_45d041 fails) and repeat a failed exchange up to 10 times
 * (a write's status 0x94 up to 3 times) after 300 ms. Write_45 / Read_45
 * try every exchange up to four times; Read_45 reads each piece twice.
 * The SSF1101 repeats after 300 ms (link errors 4 times on a write, 10 on a
 * read; status 0x94 on a write, any status on a read, 3 times). Pieces
 * written before a failing one stay written.
 * rdstrg_45d041: the flash status byte (4 requests, the last reply's
 * value). chk_45d041: 0 when it reads neither 0x00 nor 0xFF (3 readings),
 * else -133. chk_ssf1101: 0 when the SSF1101's status byte reads 0x0F.
 * eral_ssf1101 and the SSF1101 status readings wait longer on a serial
 * port (3 s and 2 s a byte); its earlier time-outs are back afterwards. */
CORVIL_API int16_t CORVIL_CALL swr_93c46a(int32_t handle, int16_t address, int16_t count,
                                          const unsigned char* data);
CORVIL_API int16_t CORVIL_CALL srd_93c46a(int32_t handle, int16_t address, int16_t count,
                                          unsigned char* data);
CORVIL_API int16_t CORVIL_CALL eral_93c46a(int32_t handle);
CORVIL_API int16_t CORVIL_CALL chk_93c46a(int32_t handle);
CORVIL_API int16_t CORVIL_CALL swr_93c46(int32_t handle, int16_t address, int16_t count,
                                         const unsigned char* data);
CORVIL_API int16_t CORVIL_CALL srd_93c46(int32_t handle, int16_t address, int16_t count,
                                         unsigned char* data);
CORVIL_API int16_t CORVIL_CALL eral_93c46(int32_t handle);
CORVIL_API int16_t CORVIL_CALL chk_93c46(int32_t handle);
CORVIL_API int16_t CORVIL_CALL swr_93c57(int32_t handle, int16_t address, int16_t count,
                                         const unsigned char* data);
CORVIL_API int16_t CORVIL_CALL srd_93c57(int32_t handle, int16_t address, int16_t count,
                                         unsigned char* data);
CORVIL_API int16_t CORVIL_CALL eral_93c57(int32_t handle);
CORVIL_API int16_t CORVIL_CALL chk_93c57(int32_t handle);
CORVIL_API int16_t CORVIL_CALL swr_93c66(int32_t handle, int16_t address, int16_t count,
                                         const unsigned char* data);
CORVIL_API int16_t CORVIL_CALL srd_93c66(int32_t handle, int16_t address, int16_t count,
                                         unsigned char* data);
CORVIL_API int16_t CORVIL_CALL eral_93c66(int32_t handle);
CORVIL_API int16_t CORVIL_CALL chk_93c66(int32_t handle);
CORVIL_API int16_t CORVIL_CALL swr_45d041(int32_t handle, int16_t page, int16_t byte,
                                          int32_t count, const unsigned char* data);
CORVIL_API int16_t CORVIL_CALL srd_45d041(int32_t handle, int16_t page, int16_t byte,
                                          int32_t count, unsigned char* data);
CORVIL_API int16_t CORVIL_CALL Write_45(int32_t handle, int16_t page, int16_t byte, int32_t count,
                                        const unsigned char* data);
CORVIL_API int16_t CORVIL_CALL Read_45(int32_t handle, int16_t page, int16_t byte, int32_t count,
                                       unsigned char* data);
CORVIL_API int16_t CORVIL_CALL rdstrg_45d041(int32_t handle, unsigned char* status);
CORVIL_API int16_t CORVIL_CALL chk_45d041(int32_t handle);
CORVIL_API int16_t CORVIL_CALL swr_ssf1101(int32_t handle, int16_t page, int16_t byte,
                                           int32_t count, const unsigned char* data);
CORVIL_API int16_t CORVIL_CALL srd_ssf1101(int32_t handle, int16_t page, int16_t byte,
                                           int32_t count, unsigned char* data);
CORVIL_API int16_t CORVIL_CALL eral_ssf1101(int32_t handle);
CORVIL_API int16_t CORVIL_CALL chk_ssf1101(int32_t handle);

/* ---- Processor cards and SAMs ----------------------------------------------
 * Slot 0 is the user card (channel 0x20), slots 1-3 the SAM sockets
 * (channels 0x21-0x23); the sam_ functions without a slot use slot 1.
 * Blocks are complete T=1 blocks (NAD, PCB, LEN, INF, EDC) of n bytes,
 * 4 <= n <= 250 for the protocol functions, 1 <= n <= 250 for the comres
 * functions (else -143). A slot outside 0-3 gives -201 without traffic.
 * Buffer sizes the caller provides: answers to reset and comres replies up
 * to 255 bytes; protocol results up to 259 bytes (NAD, PCB, LEN, 255 INF
 * bytes, EDC). A reset answer or comres reply of more than 255 bytes gives
 * -139 and nothing is copied (the resets take the answer's length from both
 * length bytes of the reply). In the protocol functions a card block shorter
 * than NAD, PCB, LEN, LEN INF bytes and EDC is a damaged exchange (-138),
 * counted and repeated like a bad check byte. */

/* Registers extra identification codes for the card checks: slot 0-8 (else
 * -144), count (at most 20 are kept; 0 or below: none), length bytes of
 * codes copied (at most 100; negative: -143). */
CORVIL_API int16_t CORVIL_CALL set_code(int16_t slot, int16_t count, int16_t length,
                                        const unsigned char* codes);
/* Resets the user card and copies its answer to reset (up to four tries). */
CORVIL_API int16_t CORVIL_CALL cpu_reset(int32_t handle, unsigned char* answer);
/* Exchanges a block with the user card / SAM and runs the response-length
 * dialogue: 61 xx is followed by GET RESPONSE (the data are gathered), 6C xx
 * re-sends the command with Le = xx. The result block is NAD, PCB, total INF
 * length, every gathered INF byte (ending in SW1 SW2) and the last block's
 * EDC. block and result may be the same buffer. Three failed exchanges in
 * all end the call with the last failure's code. A dialogue whose answer
 * would pass 259 bytes, or that goes on for more than 64 exchanges, ends
 * with -139. A card's own error status is returned inside the block. */
CORVIL_API int16_t CORVIL_CALL cpu_protocol(int32_t handle, int16_t n, const unsigned char* block,
                                            unsigned char* result);
CORVIL_API int16_t CORVIL_CALL sam_protocol(int32_t handle, int16_t n, const unsigned char* block,
                                            unsigned char* result);
/* As sam_protocol on the slot's channel; *inf_length gets the result's LEN. */
CORVIL_API int16_t CORVIL_CALL sam_slt_protocol(int32_t handle, unsigned char slot, int16_t n,
                                                const unsigned char* block, int16_t* inf_length,
                                                unsigned char* result);
/* One block exchange without the dialogue (up to three tries); the card's
 * reply block as received. */
CORVIL_API int16_t CORVIL_CALL cpu_comres(int32_t handle, int16_t n, const unsigned char* block,
                                          unsigned char* reply_block);
CORVIL_API int16_t CORVIL_CALL sam_comres(int32_t handle, int16_t n, const unsigned char* block,
                                          unsigned char* reply_block);
/* Passes a card-side rate code for the slot to the reader. */
CORVIL_API int16_t CORVIL_CALL set_card_baud(int32_t handle, unsigned char slot,
                                             unsigned char rate);
CORVIL_API int16_t CORVIL_CALL sam_power_on(int32_t handle);
CORVIL_API int16_t CORVIL_CALL sam_power_down(int32_t handle);
/* Resets the SAM (slot 1) / the slot's card: *length = answer length (0 on
 * failure; untouched when no reader is open). */
CORVIL_API int16_t CORVIL_CALL sam_reset(int32_t handle, int16_t* length, unsigned char* answer);
CORVIL_API int16_t CORVIL_CALL sam_slt_reset(int32_t handle, unsigned char slot, int16_t* length,
                                             unsigned char* answer);
/* Passes a SAM selector byte to the reader. */
CORVIL_API int16_t CORVIL_CALL sam_select(int32_t handle, unsigned char selector);

/* ---- Card-type detection --------------------------------------------------
 * chk_card powers the card's contacts off (turn_off, its result ignored) and
 * runs one card check, in this order, until one accepts the card:
 *     chk_4404 40, chk_4406 41, chk_102 51, chk_1604 52, chk_1604b 53,
 *     chk_4428 31, chk_4442 21, chk_2042 22, chk_45d041 10, chk_93c46a 60,
 *     chk_93c46 61, chk_93c57 62, chk_24c64 7, chk_24c32 6, chk_24c16 5,
 *     chk_24c08 4, chk_24c04 3, chk_24c02 2, chk_24c01a 1, chk_ssf1101 12
 * and returns that check's type number; after the last one it powers the
 * contacts off once more and returns 0. Never negative: a check that fails
 * with a transfer error counts as a refusal, so no card, no reader open and
 * a reader that does not answer all give 0. The AT24C and three-wire checks
 * write to the card and put back what they changed. Not tried: chk_101,
 * chk_1604c (a 1604B is 53), chk_4418, chk_4432 (an SLE4432 is 21), chk_93c66
 * and chk_1608. Codes registered with set_code widen what the first seven
 * checks accept. */
CORVIL_API int16_t CORVIL_CALL chk_card(int32_t handle);

/* ---- Script executor ------------------------------------------------------
 * exp_dis runs the script file at path against the reader: blocks of a
 * command written like a call of one of the exports above (its first
 * argument, the handle, is skipped and handle is passed instead) followed
 * by a data part in braces, for example
 *     swr_4442(h, 32, 0) { 0x12, 0x34, "text", (0xAA)*4, <file.bin>[2][4] }
 *     srd_4442(h, 0, 32, "dump.bin/wb") {}
 * A count of 0 moves as many bytes as the data part has (the rest of the
 * area when it has none), -1 the same but not past the end of the area.
 * The script is opened for update ("r+b"), as are the files a data part
 * includes; output files are opened with the mode the block names
 * ("w" by default; only the C library's modes, else 254) and removed again
 * when the card command fails. No other file is created or touched.
 * Returns 0 when every block succeeded; 254 for a script that does not
 * open, ends inside a block or is malformed, an unknown command name, an
 * output file problem, a data part too short for its command or a field
 * past its size (names 19, file names 19, modes 11, tokens 199 characters);
 * else the status of the failing card function. *errpos (if not null) is
 * 0 at the start and the index of the failing block (0 for the first) when
 * a block's command fails; parse errors leave it 0. Blocks before the
 * failing one have acted on the card. */
CORVIL_API int16_t CORVIL_CALL exp_dis(int32_t handle, const char* path, int16_t* errpos);

/* ---- DES (no reader traffic) ---------------------------------------------
 * DES (FIPS 46-3) in electronic-codebook mode: each 8-byte block on its own,
 * no chaining; the key's parity bits are ignored. The input is cut into
 * 8-byte blocks, the last filled up with 0x00 bytes, so the output is the
 * input length rounded up to a multiple of 8 (the output buffer must hold
 * that); decrypting does not remove the fill. Inputs of up to 7984 bytes:
 * the whole input is copied to a work area before the first output block is
 * written, so input and output may be the same or overlapping buffers.
 * Pure functions on caller buffers, safe from any thread. */

/* Enciphers / deciphers input_length bytes of input into output with the
 * key's first min(key_length, 8) bytes; key bytes from key_length to 7
 * count as 0x00 and are not read (a key_length above 8 uses the first 8).
 * Returns the number of bytes written: input_length rounded up to a multiple
 * of 8. Returns 0 and writes nothing for an empty input, and refuses (0,
 * nothing read or written) an input_length above 7984 or a negative
 * key_length. */
CORVIL_API uint32_t CORVIL_CALL DES_Encrypt(const unsigned char* key, int16_t key_length,
                                            const unsigned char* input, uint32_t input_length,
                                            unsigned char* output);
CORVIL_API uint32_t CORVIL_CALL DES_Decrypt(const unsigned char* key, int16_t key_length,
                                            const unsigned char* input, uint32_t input_length,
                                            unsigned char* output);
/* DES_Encrypt / DES_Decrypt with the 8-byte key (key length 8). Return 0
 * (also for length 0); a length above 7984 is refused with -143 and nothing
 * is written. */
CORVIL_API int16_t CORVIL_CALL ic_encrypt(const unsigned char* key, const unsigned char* input,
                                          uint16_t length, unsigned char* output);
CORVIL_API int16_t CORVIL_CALL ic_decrypt(const unsigned char* key, const unsigned char* input,
                                          uint16_t length, unsigned char* output);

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
CORVIL_API unsigned char CORVIL_CALL xor (int32_t a, int32_t b);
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
