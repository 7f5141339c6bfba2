/*
 * Parleto: client library of the SMS service.
 *
 * Overview
 *   The library keeps one connection per process to the SMS service. The
 *   host logs in with Sms_Connect, which opens a TCP connection to port 2036
 *   of the given host, sends the login request (the password travels only
 *   enciphered) and waits for the service's answer. A receive thread owned by
 *   the library then reads replies and pushed messages, sends a keep-alive
 *   after 50 s without traffic, rebuilds a link that stays silent for 40 s
 *   after a send or that the service closed, and keeps the login id across
 *   such rebuilds (no new login is sent). Sms_DisConnect closes the
 *   connection; unloading the library stops and joins its thread first.
 *
 * Pointing it at a service or at the simulator
 *   The host name passed to Sms_Connect is a dotted IPv4 address or a name
 *   resolved through the system resolver; the port is always 2036. The SMS
 *   service simulator (parleto-sim, built with this library) listens on
 *   port 2036 of an address given on its command line, e.g. 127.0.0.2.
 *
 * Error model
 *   Every function returns a 32-bit signed integer: 0 or a positive count on
 *   success, -1 to -6 on failure (each function lists its codes). Nothing is
 *   thrown and nothing is written to the host's console except the wire log
 *   below.
 *
 * Threading
 *   State is process-wide: there is one connection per process. Sms_Connect,
 *   Sms_DisConnect and Sms_UseGateway may be called from several host threads
 *   at once. Opening and closing are serialised by one lock, and the call
 *   that began last decides the outcome:
 *   - Sms_DisConnect, or another Sms_Connect, ends a Sms_Connect that is
 *     still waiting (for the TCP connect or for the login reply): that call
 *     returns SMS_CONNECT_FAILED (-1) at once and leaves the connection and
 *     the flags to the later call. A Sms_Connect that is looking up its host
 *     name returns -1 when the system resolver answers; the closing call does
 *     not wait for it.
 *   - A Sms_Connect that was overtaken never closes the connection of the
 *     call that overtook it.
 *   Notifications to the host are delivered on the library's receive thread.
 *   From such a callback the host may call Sms_DisConnect: the connection is
 *   closed at once, the receive thread ends when the callback returns
 *   without touching the link again, and the next Sms_Connect, Sms_DisConnect
 *   or the unload joins it. Sms_Connect called from the receive thread
 *   closes the connection in the same way and returns -1 (the login reply it
 *   would wait for is read by that very thread).
 *   Waits block in the operating system and wake as soon as the awaited
 *   reply has been handled; they end after the time-out given to
 *   Sms_Connect (15 s until then).
 *
 * Rebuilding a lost link
 *   The receive thread pauses at least 2 ms after every pass, so a service
 *   that accepts and at once closes is retried at most 500 times a second.
 *   The host name is looked up once per Sms_Connect; rebuilds reuse that
 *   address. Every TCP connect, the first and each rebuild, waits at most
 *   the Sms_Connect time-out (at least 50 ms; at most about 24 days).
 *
 * Text encodings
 *   Strings from the host are in the character set of the process's locale
 *   (LC_CTYPE; the plain "C" locale counts as UTF-8). Texts on the wire are
 *   in the service's code page: GBK (code page 936) unless the environment
 *   variable PARLETO_WIRE_CHARSET names another iconv character set. Length
 *   limits below count bytes in the wire character set.
 *
 * Environment variables
 *   PARLETO_WIRE_CHARSET  character set of texts on the wire (default GBK).
 *   PARLETO_DEBUG=1       hex dump of every message sent and received on
 *                         standard error; bodies of login and
 *                         password-change requests are never dumped.
 *
 * Calling convention
 *   On Windows builds PARLETO_CALL is __stdcall; on Linux it is empty.
 */
#ifndef PARLETO_H
#define PARLETO_H

#include <stdint.h>

#if defined(_WIN32)
#define PARLETO_CALL __stdcall
#define PARLETO_API __declspec(dllexport)
#else
#define PARLETO_CALL
#define PARLETO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle of the host window that receives notifications; 0 = none. */
typedef void* SmsWindow;

/* Result codes of Sms_Connect. */
#define SMS_OK 0
#define SMS_CONNECT_FAILED (-1)  /* connection could not be opened */
#define SMS_LOGIN_TIMEOUT (-2)   /* no login reply within the time-out */
#define SMS_LOGIN_REFUSED (-3)   /* the service refused the login */
#define SMS_LOGIN_REFUSED_6 (-4) /* refused with the service's result code 6 */

/*
 * Sms_Connect: opens the connection and logs in.
 *   host      host name or dotted IPv4 address of the service; NULL = "".
 *             At most 63 characters.
 *   account   account number, carried in the login and in later requests.
 *   user      user name; NULL = "". At most 31 bytes in the wire encoding.
 *   password  password; NULL = "". At most 24 bytes in the wire encoding.
 *   timeout   seconds to wait for the TCP connect, for the login reply,
 *             and for every later reply any function waits for. 0 waits
 *             one 50 ms step.
 *   window    host window to notify of inbound messages; 0 = none.
 * Returns SMS_OK (0) when logged in; -1 when the connection cannot be
 * opened (the host name does not resolve, the connect is refused or not
 * answered within the time-out; also when host, user or password is too
 * long or has characters that the wire encoding cannot represent, when
 * gateway mode is selected, which this build does not provide, when a later
 * Sms_Connect or Sms_DisConnect overtook this call, or when called from the
 * receive thread); -2 no login reply in time; -3 login refused; -4 login
 * refused with result code 6. Whatever the failure, the previous connection
 * is closed and the library is not logged in afterwards (unless a later
 * call has logged in meanwhile). A second call replaces the connection.
 * After a successful login the library asks, without waiting, for pending
 * inbound messages, the filter word list and the blocked number list.
 */
PARLETO_API int32_t PARLETO_CALL Sms_Connect(const char* host, int32_t account, const char* user,
                                             const char* password, uint32_t timeout,
                                             SmsWindow window);

/*
 * Sms_DisConnect: closes the connection (stops the receive thread) and
 * clears the logged-in, error and busy flags; a Sms_Connect still waiting in
 * another thread returns -1 at once. May be called from the receive thread
 * (see Threading). Always returns 0.
 */
PARLETO_API int32_t PARLETO_CALL Sms_DisConnect(void);

/*
 * Sms_UseGateway: stores the gateway flag (non-zero selects the HTTP
 * gateway mode at the next Sms_Connect). The flag survives Sms_DisConnect.
 * Always returns 0.
 */
PARLETO_API int32_t PARLETO_CALL Sms_UseGateway(int32_t flag);

#ifdef __cplusplus
}
#endif

#endif /* PARLETO_H */
