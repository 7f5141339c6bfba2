/*
 * Quillon: link to portable data-collection terminals over a serial line.
 *
 * Overview
 * --------
 * A host opens a serial port by number with HM_OpenCommPort (port 1 is
 * "COM1"), sets the process-wide timing (HM_set_time_out and friends) and the
 * power-saving mode (HM_set_power_saving_status) to match its terminals, then
 * polls and commands terminals on that line by their one-byte address (a
 * character such as '1'). Several ports may be open at once; every function
 * that talks to a terminal takes the port number first.
 *
 * Port numbers and device names
 * -----------------------------
 * Port numbers 0 to 511 are valid. A number outside that range is refused:
 * HM_OpenCommPort returns 0 and every other call fails at once without
 * touching the caller's memory (commands return QUILLON_TIMEOUT, HC_getch
 * 0xFF, HC_putch and HM_CloseCommPort 0). Port n is opened as "COMn": the
 * device named by the environment variable COMn (for example
 * COM1=/dev/ttyUSB0), else /dev/ttyS<n-1>. A port held by another program is
 * refused.
 *
 * Error model
 * -----------
 * Every function returns a plain integer. The command functions return a
 * small code: 0 done, 2 the terminal refused (result byte 1), 3 NAK on every
 * one of ten sends (or too many bad frames where noted), 4 no reply within the
 * time-out, 5 a reply of the wrong kind, 6 more than 10 frames with a bad
 * check, 7 the terminal has nothing to send (HM_poll), 9 the terminal cannot
 * be woken from power saving, 10 the returned text does not fit the buffer
 * size set with HM_set_text_buffer_size (or an endless HM_dir listing), and
 * 48 and up command-specific refusals (documented per function).
 *
 * Bad frames and the time-out: the host answers each frame with a bad check
 * by NAK and waits the NAK delay (which lasts NAK delay + 1 ms at least)
 * before it reads on, and the time-out bounds the whole reply. So 6 (and the
 * 3 the map A commands give for bad frames) can come only when
 *     time-out > 11 x (NAK delay + 1)
 * (ms), which also leaves room for the frames' own time. With the defaults,
 * 400 ms and 50 ms, the time-out runs out after the eighth NAK and a line
 * of bad frames gives 4 (time-out) instead: raise the time-out (or lower the
 * NAK delay) to tell a noisy line from a silent one.
 *
 * The file
 * transfers add 1 (a block moved, call again), 48 (no such file), 51 (no
 * free host file name), 52 (host file error) and 252 (no transfer in
 * progress); the modem functions return the modem's answer as a code of
 * their own (QUILLON_MODEM_*, 200 for none). The QUILLON_* macros below name
 * them, and quillon_strerror gives any of them in words: the man page
 * quillon(3) lists every code with its meaning.
 *
 * Threading and waits
 * -------------------
 * The library's state (settings, open ports, power-saving state) is
 * process-wide and unlocked: call it from one thread at a time. Calls are
 * synchronous. While a call waits (for a reply, or during a delay) it calls
 * the host's message pump, registered with HM_set_message_pump, once per turn
 * of the wait loop, so a host's user interface keeps working; between turns
 * the library blocks in the OS (it never spins). The pump may call back into
 * the library; a call made that way shares all state with the call in
 * progress, as on the original platform.
 *
 * Buffers
 * -------
 * Texts are zero-terminated. A text received from a terminal holds at most
 * 254 bytes, so out buffers of HM_poll need 255 bytes and those of
 * HM_sendback, HM_exec_file and HM_terminal_id 254 bytes. HM_dir appends the
 * reply of every continuation, so its length has no natural bound: a host
 * should tell the library its buffer size with HM_set_text_buffer_size.
 *
 * Calling convention
 * ------------------
 * On 32-bit x86 every function uses the callee-pops (stdcall) convention of
 * the original library, which the decorated keymap name "_HM_keymap@12"
 * (12 bytes of arguments) implies; elsewhere the platform's standard C
 * convention (QUILLON_CALL is empty there). The host's message pump
 * (HM_message_pump) is called with the standard C convention everywhere.
 *
 * The keymap function
 * -------------------
 * One export carries its decorated name, "_HM_keymap@12", which is not a C
 * identifier. Bind it at run time:
 *     HM_keymap_function keymap =
 *         (HM_keymap_function)dlsym(handle, QUILLON_KEYMAP_SYMBOL);
 *
 * Environment
 * -----------
 * COMn         device path for port n (see above).
 * QUILLON_DEBUG=1  writes every byte sent and received, in hex, to standard
 *              error, and which device HM_OpenCommPort opened, or tried and
 *              why it failed ("open COM3 (/dev/ttyS2) failed: No such file
 *              or directory").
 */
#ifndef QUILLON_H
#define QUILLON_H

#include <stdint.h>

#if defined(_WIN32)
#define QUILLON_CALL __stdcall
#elif defined(__i386__)
#define QUILLON_CALL __attribute__((stdcall))
#else
#define QUILLON_CALL
#endif

#if defined(__GNUC__)
#define QUILLON_API __attribute__((visibility("default")))
#else
#define QUILLON_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes of the command functions. */
#define QUILLON_OK 0
#define QUILLON_REFUSED 2
#define QUILLON_NAK 3
#define QUILLON_TIMEOUT 4
#define QUILLON_UNEXPECTED_REPLY 5
#define QUILLON_BAD_FRAMES 6 /* needs time-out > 11 x (NAK delay + 1), see above */
#define QUILLON_NOTHING_TO_SEND 7
#define QUILLON_NOT_WOKEN 9
#define QUILLON_TEXT_TOO_LONG 10
#define QUILLON_RESULT_1 48   /* HM_exec, HM_run, HM_delete, HM_autoboot; HM_file_exist: missing */
#define QUILLON_RESULT_2 49   /* HM_exec, HM_run, HM_delete, HM_autoboot */
#define QUILLON_NO_PROGRAM 53 /* HM_exec_file */
#define QUILLON_EXE_SIZE_1 64 /* HM_exe_size */
#define QUILLON_EXE_SIZE_2 65 /* HM_exe_size */
#define QUILLON_UPLOAD_MODE_REFUSED 80 /* HM_upload_mode */
/* File transfers and the tester download. */
#define QUILLON_MORE_BLOCKS 1      /* HM_upload2, HM_download2: a block moved, call again */
#define QUILLON_TESTER_STREAMED 1  /* HM_Tester_Downloading: the file was streamed */
#define QUILLON_NO_FILE 48         /* upload: the terminal answered EOT; download: no host file */
#define QUILLON_NO_FREE_NAME 51    /* upload, save mode 0: every variant of the name is taken */
#define QUILLON_HOST_FILE_ERROR 52 /* the host file cannot be opened, written or read */
#define QUILLON_NO_TRANSFER 252    /* HM_upload2, HM_download2: no such transfer in progress */
/* Host paths of uploads hold at most QUILLON_UPLOAD_PATH_SIZE - 1 characters;
 * files move in blocks of at most QUILLON_TRANSFER_BLOCK_SIZE bytes. */
#define QUILLON_UPLOAD_PATH_SIZE 120
#define QUILLON_TRANSFER_BLOCK_SIZE 120

/* Results of the modem functions: the modem's answer line by its first word. */
#define QUILLON_MODEM_OK 0
#define QUILLON_MODEM_CONNECT 1
#define QUILLON_MODEM_RING 2
#define QUILLON_MODEM_NO_CARRIER 3
#define QUILLON_MODEM_ERROR 4
#define QUILLON_MODEM_NO_DIALTONE 6
#define QUILLON_MODEM_BUSY 7
#define QUILLON_MODEM_NO_ANSWER 8
#define QUILLON_MODEM_DELAYED 24
#define QUILLON_MODEM_BLACKLISTED 32
#define QUILLON_MODEM_FAX 33
#define QUILLON_MODEM_DATA 35
#define QUILLON_MODEM_CARRIER 40
#define QUILLON_MODEM_NO_RESULT 200 /* no answer line in time, or no keyword fits it */
/* The modem's answer line is kept in this many bytes (the zero included). */
#define QUILLON_MODEM_LINE_SIZE 100

/* A result code in words, in the manner of strerror: a static English text,
 * never NULL, for every code an export of this library returns. A value
 * that means different things to different functions (0 and 1 of
 * HM_OpenCommPort, HM_CloseCommPort and HC_putch; the modem's answers, which
 * share 0 to 8 with the command codes) gives each meaning, the modem's after
 * "modem:". A value the library never returns gives "unknown result code".
 * Values that are not codes (delays, settings, counts, bytes) have no text. */
QUILLON_API const char* QUILLON_CALL quillon_strerror(int result);

/* The decorated name of the keymap export, for dlsym. */
#define QUILLON_KEYMAP_SYMBOL "_HM_keymap@12"
/* Type of the function found under QUILLON_KEYMAP_SYMBOL: sends command 'K'
 * with the one byte `value` to the terminal; map B results (see HM_keypad). */
typedef int32_t(QUILLON_CALL* HM_keymap_function)(int32_t port, int32_t address, int32_t value);

/* ---- Port, timing and settings ---------------------------------------- */

/* Opens port `port` ("COMn") with the given line settings.
 * baud_code: 0 110, 1 300, 2 600, 3 1200, 4 2400, 5 4800, 6 9600, 7 19200,
 *            8 38400, 9 57600; any other value is the baud rate itself.
 * data_bits: 5 to 8. parity_code: 0 none, 1 odd, other even.
 * stop_bits_code: 1 one stop bit, other two.
 * Flow control keeps the port's current setting. Reads return at once with
 * what has arrived. Returns 1 on success, 0 when the port number is out of
 * range, already open here, cannot be opened, or the settings are refused. */
QUILLON_API int32_t QUILLON_CALL HM_OpenCommPort(int32_t port, int32_t baud_code, int32_t data_bits,
                                                 int32_t parity_code, int32_t stop_bits_code);
/* Closes the port. Returns 1 when it was open and is now closed, else 0. */
QUILLON_API int32_t QUILLON_CALL HM_CloseCommPort(int32_t port);

/* Waits until more than `ms` milliseconds have passed, serving the message
 * pump, and returns the milliseconds that passed. HM_time_delay(0) returns
 * once the millisecond clock has moved on: half a millisecond on average.
 * Every delay of the library (the ESC, NAK and tester delays) waits so. The
 * two functions are the same. */
QUILLON_API int32_t QUILLON_CALL HM_time_delay(int32_t ms);
QUILLON_API int32_t QUILLON_CALL HM_delay(int32_t ms);

/* Process-wide timing, shared by all ports; each setter returns the value
 * set. time_out: total wait for a reply (default 400 ms); ESC delay: pause
 * before the host's ACK and after every command (default 10 ms); NAK delay:
 * pause after a NAK in either direction (default 50 ms); tester delay: pause
 * between tester packets (default 300 ms). Negative values count as 0. */
QUILLON_API int32_t QUILLON_CALL HM_set_time_out(int32_t ms);
QUILLON_API int32_t QUILLON_CALL HM_get_time_out(void);
QUILLON_API int32_t QUILLON_CALL HM_set_ESC_delay(int32_t ms);
QUILLON_API int32_t QUILLON_CALL HM_get_ESC_delay(void);
QUILLON_API int32_t QUILLON_CALL HM_set_NAK_delay(int32_t ms);
QUILLON_API int32_t QUILLON_CALL HM_get_NAK_delay(void);
QUILLON_API int32_t QUILLON_CALL HM_set_Tester_delay(int32_t ms);

/* The library version: 4. */
QUILLON_API int32_t QUILLON_CALL HM_version(void);

/* The length of the text a text-returning command (HM_poll, HM_dir,
 * HM_sendback, HM_exec_file, HM_terminal_id) last gave the host on `port`.
 * Port 0 reads the last such length on any port (where hosts of the original
 * library read it). 0 for a port number out of range. */
QUILLON_API int32_t QUILLON_CALL HM_get_return_string_length(int32_t port);

/* Bounds every text the library writes into a host buffer to `bytes` bytes
 * including the terminating zero. A text that does not fit is cut to fit and
 * the command returns QUILLON_TEXT_TOO_LONG. 0, the default, sets no bound
 * (the host's buffers must then be large enough, see "Buffers" above).
 * Returns the value set; negative values count as 0. */
QUILLON_API int32_t QUILLON_CALL HM_set_text_buffer_size(int32_t bytes);

/* The host's message pump: called with `context` once per turn of every wait
 * loop of the library (replies, delays, HC_getch), on the calling thread.
 * NULL (the default) removes it. */
typedef void (*HM_message_pump)(void* context);
QUILLON_API void QUILLON_CALL HM_set_message_pump(HM_message_pump pump, void* context);

/* Serves the message pump once, then returns the next received byte, or
 * 0xFF when none is waiting (a received 0xFF looks the same). */
QUILLON_API int32_t QUILLON_CALL HC_getch(int32_t port);
/* Writes the low byte of `byte`. Returns 1 when it was written, else 0. */
QUILLON_API int32_t QUILLON_CALL HC_putch(int32_t port, int32_t byte);

/* ---- Terminal commands ------------------------------------------------
 * Every command takes the port and the terminal address (low 8 bits).
 * Commands marked "wrapped" first wake a terminal in power saving when
 * HM_set_power_saving_status is non-zero (QUILLON_NOT_WOKEN if it cannot be
 * woken, nothing else is sent) and send it back to sleep afterwards;
 * "wake only" leaves it awake. Texts go out unchanged, at most 256 bytes.
 * "Map A": ACK 0, NAK or bad frames 3, time-out 4, other 5.
 * "Map B": ACK 0, NAK 3, bad frames 6, time-out 4, other 5.
 * A terminal's data frame, unescaped, is numbered from byte 0: byte 0 is a
 * header byte, byte 1 the reply letter, and the result byte or the returned
 * text begins at byte 2.
 * "Result byte a/b/c -> x/y/z": a data frame whose result byte (byte 2) is
 * a, b or c gives x, y or z, any other result byte 5. */

/* Asks for the terminal's collected data. Returns 0 with the reply text in
 * `out` (255 bytes) and its length in `*out_length`; 7 when the terminal has
 * nothing to send; 3 NAK or bad frames; 4 time-out; 5 other. After any result
 * but 0 `*out_length` keeps its value; the length recorded for
 * HM_get_return_string_length is `*out_length` in every case. Not wrapped. */
QUILLON_API int32_t QUILLON_CALL HM_poll(int32_t port, int32_t address, char* out,
                                         int32_t* out_length);
/* Warm start ('A'), wrapped, map A. */
QUILLON_API int32_t QUILLON_CALL HM_warm_start(int32_t port, int32_t address);
/* Cold start ('H'), wake only: ACK 0, NAK or bad frames 3, time-out 4,
 * other 5. */
QUILLON_API int32_t QUILLON_CALL HM_cold_start(int32_t port, int32_t address);
/* Kermit mode ('k'), wrapped, map A. */
QUILLON_API int32_t QUILLON_CALL HM_kermit(int32_t port, int32_t address);
/* Runs a program ('X'), wrapped: result byte 0/1/2 -> 0/48/49; NAK or bad
 * frames 3; time-out 4; other (ACK included) 5. */
QUILLON_API int32_t QUILLON_CALL HM_exec(int32_t port, int32_t address, const char* program);
/* As HM_exec, and ACK gives 0. */
QUILLON_API int32_t QUILLON_CALL HM_run(int32_t port, int32_t address, const char* program);
/* Deletes a file ('E'), wrapped; results as HM_exec. */
QUILLON_API int32_t QUILLON_CALL HM_delete(int32_t port, int32_t address, const char* file);
/* Lists the terminal's files ('D', repeated while the terminal marks more),
 * wrapped. `out` receives the names separated by commas. A reply without
 * names (nothing after its header but backslashes) ends the listing; a comma
 * left by the reply before it is removed. One listing takes at most
 * QUILLON_DIR_MAX_REPLIES replies: a terminal that still marks more after
 * them is not asked again, `out` keeps the names received (ending in a
 * comma) and the result is 10. 0 done; 3 NAK or bad frames; 4 time-out;
 * 5 other; 10 listing longer than the text buffer size or than
 * QUILLON_DIR_MAX_REPLIES replies. What arrived before a failure stays in
 * `out`. */
#define QUILLON_DIR_MAX_REPLIES 256
QUILLON_API int32_t QUILLON_CALL HM_dir(int32_t port, int32_t address, char* out);
/* Sends a data text ('0'), wrapped, map A. */
QUILLON_API int32_t QUILLON_CALL HM_send_data(int32_t port, int32_t address, const char* text);
/* Upload mode ('Q'), wrapped: result byte 0/1 -> 0/80; NAK or bad frames 3;
 * time-out 4; other 5. */
QUILLON_API int32_t QUILLON_CALL HM_upload_mode(int32_t port, int32_t address);
/* Sends `text` ('9') and returns the terminal's answer text in `out`
 * (254 bytes), wrapped: frame 0; otherwise map B with ACK 5. */
QUILLON_API int32_t QUILLON_CALL HM_sendback(int32_t port, int32_t address, const char* text,
                                             char* out);
/* Sets the program started at power-on ('O'), wrapped: result byte 0/1/2 ->
 * 0/48/49; otherwise map B. */
QUILLON_API int32_t QUILLON_CALL HM_autoboot(int32_t port, int32_t address, const char* text);
/* Changes the terminal's address ('5'). With power saving on, it is woken at
 * the old address and sent to sleep at the new one. Result byte 0/1 -> 0/2;
 * otherwise map B with ACK 5. */
QUILLON_API int32_t QUILLON_CALL HM_set_address(int32_t port, int32_t address, int32_t new_address);
/* Name of the program running or to run ('I'), wake only, into `out`
 * (254 bytes): result byte 1 -> 53, other frame 0; otherwise map B with
 * ACK 5. */
QUILLON_API int32_t QUILLON_CALL HM_exec_file(int32_t port, int32_t address, char* out);
/* Identification text ('R'), wake only, into `out` (254 bytes): frame 0;
 * otherwise map B with ACK 5. */
QUILLON_API int32_t QUILLON_CALL HM_terminal_id(int32_t port, int32_t address, char* out);
/* Whether a file exists ('J'), wrapped: result byte 0 -> 0, other -> 48;
 * otherwise map B with ACK 5. */
QUILLON_API int32_t QUILLON_CALL HM_file_exist(int32_t port, int32_t address, const char* file);
/* Memory report ('G'), wrapped. Sets the five numbers (0 first) from the
 * digits that follow the header byte and the letter: in a reply of 14
 * characters three four-digit numbers (bytes 2-5, 6-9, 10-13); otherwise
 * three three-digit numbers (bytes 2-4, 5-7, 8-10) and, in a reply of 19
 * characters or more, two four-digit ones (bytes 11-14, 15-18). 0 on a reply
 * of 11 characters or more; 5 for a shorter one; NAK 3; bad frames 6;
 * time-out 4; other 5. */
QUILLON_API int32_t QUILLON_CALL HM_ram_size(int32_t port, int32_t address, int32_t* r1,
                                             int32_t* r2, int32_t* r3, int32_t* r4, int32_t* r5);
/* Command 'F' without data, not wrapped, map B (a frame gives 5). */
QUILLON_API int32_t QUILLON_CALL HM_ups(int32_t port, int32_t address);
/* Program size ('F' with three decimal digits of `number`, 0 to 999),
 * wrapped: result byte 0/1/2 -> 0/64/65; otherwise map B with ACK 5. */
QUILLON_API int32_t QUILLON_CALL HM_exe_size(int32_t port, int32_t address, int32_t number);
/* A key ('K' with key + '0' for keys below 32, else the key), wrapped,
 * map B (a frame gives 5). */
QUILLON_API int32_t QUILLON_CALL HM_keypad(int32_t port, int32_t address, int32_t key);
/* Beeps `count` times ('N' with count + '0'), wrapped, map B. */
QUILLON_API int32_t QUILLON_CALL HM_buzzer(int32_t port, int32_t address, int32_t count);
/* Selects a font ('f' with the byte `value`), wrapped: result byte 0/1 ->
 * 0/2; otherwise map B with ACK 5. */
QUILLON_API int32_t QUILLON_CALL HM_system_font(int32_t port, int32_t address, int32_t value);
/* Load a table or setting text, wrapped: result byte 0/1 -> 0/2; otherwise
 * map B with ACK 5. Terminal table 'T', communication table 'C', device
 * table 'V', bar-code table 'B', clock 'M', password 'P'. */
QUILLON_API int32_t QUILLON_CALL HM_term_tab(int32_t port, int32_t address, const char* table);
QUILLON_API int32_t QUILLON_CALL HM_comm_tab(int32_t port, int32_t address, const char* table);
QUILLON_API int32_t QUILLON_CALL HM_dev_tab(int32_t port, int32_t address, const char* table);
QUILLON_API int32_t QUILLON_CALL HM_bar_tab(int32_t port, int32_t address, const char* table);
QUILLON_API int32_t QUILLON_CALL HM_date_time(int32_t port, int32_t address, const char* date_time);
QUILLON_API int32_t QUILLON_CALL HM_password(int32_t port, int32_t address, const char* password);
/* Settings of 320-series terminals, not wrapped. Record ('?'): map B (a
 * frame gives 5). Minimum length ('@') and field port ('>'): result byte
 * 0/1 -> 0/2; otherwise map B. */
QUILLON_API int32_t QUILLON_CALL HM_320_record(int32_t port, int32_t address, const char* text);
QUILLON_API int32_t QUILLON_CALL HM_320_min_len(int32_t port, int32_t address, const char* text);
QUILLON_API int32_t QUILLON_CALL HM_320_field_port(int32_t port, int32_t address, const char* text);

/* ---- Power saving ------------------------------------------------------ */

/* Wakes a sleeping terminal: up to five attempts of the wake byte 0x00, an
 * 800 ms pause, command '7' (map A) and a 250 ms pause. Returns the map A
 * code of the last attempt (0 when awake), also kept as the power-saving
 * return. */
QUILLON_API int32_t QUILLON_CALL HM_power_saving_off(int32_t port, int32_t address);
/* Sends the terminal to sleep ('8'), map A, then a 5 ms pause. Returns the
 * code, also kept as the power-saving return. */
QUILLON_API int32_t QUILLON_CALL HM_power_saving_on(int32_t port, int32_t address);
/* Non-zero: wrapped commands wake and re-sleep the terminal. Returns the
 * value set. Default 0. */
QUILLON_API int32_t QUILLON_CALL HM_set_power_saving_status(int32_t status);
QUILLON_API int32_t QUILLON_CALL HM_get_power_saving_status(void);
/* The code of the last wake or sleep command; every exchange first clears
 * it to 0. */
QUILLON_API int32_t QUILLON_CALL HM_get_power_saving_return(void);

/* ---- File transfers ----------------------------------------------------
 * An upload copies a terminal file into a host file; a download copies a
 * host file into the terminal. Each exists in one call (HM_upload,
 * HM_download) and block by block (HM_upload1 then HM_upload2 until it
 * returns other than 1; HM_download1 then HM_download2 likewise), so a host
 * can show progress. Files move as binary data, zero bytes and bytes
 * 0x80-0xFF included, in blocks of up to 120 bytes. One transfer runs at a
 * time in the whole library: starting a transfer ends one in progress (its
 * host file is closed, the terminal is not told). That holds for a transfer
 * started (or ended) from the message pump while another transfer's call
 * waits: the waiting call then returns 252 (QUILLON_NO_TRANSFER) as soon as
 * its wait is over, touching neither the closed host file nor the line
 * again. Transfers are wrapped for
 * power saving: wake first (9 if the terminal stays asleep) and sleep after
 * the end; the stepwise forms leave the terminal awake between their calls.
 * An upload that fails after its start keeps what it wrote so far. */

/* Upload save mode: 0 (default) never overwrites: when the host file exists
 * the upload picks a free name (see HM_upload); 2 appends to the host file
 * (creating it when missing); any other value creates or empties it.
 * Returns the mode set. */
QUILLON_API int32_t QUILLON_CALL HM_set_upload_file_save_mode(int32_t mode);
QUILLON_API int32_t QUILLON_CALL HM_get_upload_file_save_mode(void);

/* Uploads terminal file `terminal_file` (command 'U', then 'Y' per block)
 * into the host file `host_path`, an in/out buffer.
 * host_path holds at most QUILLON_UPLOAD_PATH_SIZE - 1 (119) characters; a
 * longer path is refused with 10 before anything is sent. With save mode 0
 * and an existing file, the character before the first full stop of the
 * path's last part (its last character when it has none) is replaced by 0-9
 * then A-Z, and the first name not taken is used: "C:\DATA\DATA.TXT" or
 * "/data/DATA.TXT" becomes DAT0.TXT, then DAT1.TXT... Both '\' and '/'
 * separate path parts (a full stop in a directory name is not the name's).
 * The path used is written back into host_path: it has the given path's
 * length, so the caller's buffer always holds it. A name with no character
 * before its full stop (".TXT") has none to vary: 51 when it exists.
 * HM_get_return_string_length then gives the given path's length.
 * Returns 0 when the terminal sent its end frame; 3 sixteen NAK results in
 * a row (each after ten sends) or too many bad frames; 4 time-out (also a
 * port that is not open); 5 an unexpected reply (a frame to the start
 * command, an ACK to a block request, or 16 frames in a row that are neither
 * a block nor the end); 9 not woken; 10 host path too long; 48 the terminal
 * answered EOT (no such file: no host file is created); 51 no free name;
 * 52 the host file cannot be opened or written (the terminal is left in its
 * upload when it cannot be opened); 252 a transfer started or ended from the
 * message pump during one of its waits ended this one. */
QUILLON_API int32_t QUILLON_CALL HM_upload(int32_t port, int32_t address, const char* terminal_file,
                                           char* host_path);
/* Starts an upload as HM_upload does, up to and including opening the host
 * file; returns 0 then (terminal left awake) or HM_upload's codes. */
QUILLON_API int32_t QUILLON_CALL HM_upload1(int32_t port, int32_t address,
                                            const char* terminal_file, char* host_path);
/* Asks for the next block of the upload HM_upload1 started. Returns 1 with
 * the bytes and blocks so far in *out_total and *out_count (either may be
 * NULL) when a block came; otherwise the upload ends (host file closed,
 * terminal sent to sleep under power saving) with 0 for the end frame (or a
 * frame of another letter), 3 NAK (not retried here) or bad frames,
 * 4 time-out, 5 other reply, 48 EOT, 52 the host file refused the block.
 * 252 when no upload is in progress (no file is touched), also when a call
 * made from the message pump during its wait ended the upload. */
QUILLON_API int32_t QUILLON_CALL HM_upload2(int32_t* out_total, int32_t* out_count);

/* Downloads host file `host_path` into terminal file `terminal_file`
 * (command 'L', then 'Y' with each escaped block, then 'Z'). Returns 0 when
 * the end was acknowledged; 3 NAK on every one of ten sends; 4 time-out (or
 * port not open); 5 other reply; 6 too many bad frames; 9 not woken; 10 a
 * host file of 2^31 bytes or more (refused before anything is sent); 48 the
 * host file does not exist (nothing is sent); 52 the host file cannot be
 * opened (nothing is sent) or read (the transfer stops without 'Z', so the
 * terminal never takes a cut file as whole); 252 a transfer started or ended
 * from the message pump during one of its waits ended this one. */
QUILLON_API int32_t QUILLON_CALL HM_download(int32_t port, int32_t address, const char* host_path,
                                             const char* terminal_file);
/* Starts a download as HM_download does, up to the start command; returns 0
 * with the host file's size in *out_size (may be NULL), or HM_download's
 * codes. */
QUILLON_API int32_t QUILLON_CALL HM_download1(int32_t port, int32_t address, const char* host_path,
                                              const char* terminal_file, int32_t* out_size);
/* Sends the next block of the download HM_download1 started, or the end
 * command after the last. Returns 1 after an acknowledged block, with the
 * bytes read and blocks acknowledged so far in *out_total and *out_count
 * (either may be NULL); otherwise the download ends (host file closed,
 * terminal sent to sleep under power saving) with HM_download's codes (0
 * when the end was acknowledged). 252 when no download is in progress, as
 * after the final call. */
QUILLON_API int32_t QUILLON_CALL HM_download2(int32_t* out_total, int32_t* out_count);

/* ---- Modem control -----------------------------------------------------
 * For terminals reached through a modem on the port: both functions return
 * the result of the modem's answer line, matched by its beginning against
 * OK 0, CONNECT 1, RING 2, NO CARRIER 3, ERROR 4, NO DIALTONE 6, BUSY 7,
 * NO ANSWER 8, DELAYED 24, BLACKLISTED 32, FAX 33, DATA 35, CARRIER 40
 * (first match in this order; "CONNECT 9600" gives 1); 200 when no line came
 * within `time_out_ms` or none of the words fits. The answer line is the
 * text between the first and the second line feed received (so the modem's
 * echo of the command is skipped); carriage returns and bytes 0xFF are
 * ignored; only its first 99 bytes are kept (QUILLON_MODEM_LINE_SIZE), the
 * rest are read and dropped. Lines after the answer line (the final OK of
 * ATI or ATS12?) are left unread, and every received byte not yet read is
 * discarded before a command line or the escape is sent, so they are never
 * taken for the next answer. `time_out_ms` bounds the whole answer. The wait
 * blocks in the OS and serves the message pump. A port that is not open
 * gives 200 at once. */

/* Sends `command` (without its zero) and a carriage return. */
QUILLON_API int32_t QUILLON_CALL HC_modem_cmd(int32_t port, const char* command,
                                              int32_t time_out_ms);
/* Brings a connected modem back to command mode: 300 ms of silence, '+',
 * 300 ms, '+', 300 ms, '+' (no carriage return), then its answer. */
QUILLON_API int32_t QUILLON_CALL HC_modem_cmd_mode(int32_t port, int32_t time_out_ms);

/* ---- Tester download ---------------------------------------------------
 * Pushes one host file to every terminal listening at the tester address
 * 'Z' at once: HM_Tester_Download_Initial announces it to a terminal,
 * HM_Tester_Downloading streams it unacknowledged, HM_Tester_Download_Finish
 * closes it. No power-saving wake or sleep. */

/* Command 'l' with `text` (the file name): map A. */
QUILLON_API int32_t QUILLON_CALL HM_Tester_Download_Initial(int32_t port, int32_t address,
                                                            const char* text);
/* Streams `host_path` as packets 'y' (each escaped block) and a final 'z' to
 * address 'Z', each followed by the tester delay (HM_set_Tester_delay,
 * default 300 ms); no reply is read. Returns 1 when the file was streamed;
 * 48 when it does not exist (nothing sent); 52 when it cannot be opened
 * (nothing sent) or read (the stream stops without 'z'); 10 for a file of
 * 2^31 bytes or more; 4 when the port is not open. */
QUILLON_API int32_t QUILLON_CALL HM_Tester_Downloading(int32_t port, const char* host_path);
/* Command 'Z' without data: map A. */
QUILLON_API int32_t QUILLON_CALL HM_Tester_Download_Finish(int32_t port, int32_t address);

#ifdef __cplusplus
}
#endif

#endif /* QUILLON_H */
