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
 *   such rebuilds (no new login is sent). The TCP connection may go through
 *   a SOCKS4, SOCKS5 or HTTP CONNECT proxy (Sms_Proxy). Where no TCP
 *   connection to the service is possible, gateway mode (Sms_UseGateway)
 *   carries the same messages over HTTP: every message is one POST to the
 *   gateway page on port 80 of the host, and each reply brings whatever the
 *   service has for the client; a poll thread sends a keep-alive after
 *   16,666 ms without a send, so that pushed messages come in its reply.
 *   Sms_DisConnect closes the connection; unloading the library stops and
 *   joins its thread first.
 *
 * Pointing it at a service or at the simulator
 *   The host name passed to Sms_Connect is a dotted IPv4 address or a name
 *   resolved through the system resolver; the port is always 2036. The SMS
 *   service simulator (parleto-sim, built with this library) listens on
 *   port 2036 of an address given on its command line, e.g. 127.0.0.2.
 *   In gateway mode the host's port 80 is asked, unless the setting
 *   PARLETO_GATEWAY_CONNECT_TO (below) sends the requests elsewhere: the
 *   simulator serves its gateway page on a port of its own.
 *
 * Error model
 *   Every function returns a 32-bit signed integer: 0 or a positive count on
 *   success, -1 to -6 on failure (each function lists its codes; the
 *   connect and the message operations share the numbers, see the two
 *   tables of constants). parleto_strerror gives the English text of a
 *   result. Nothing is thrown and nothing is written to the host's console
 *   except the wire log below.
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
 *   The message operations may be called from several host threads at once.
 *   Sends, batch sends, status and available-count queries take turns (one
 *   request of theirs is outstanding at a time; a second caller waits, up to
 *   the time-out, and is woken as soon as the first is done); Sms_CancelSms
 *   and Sms_ChangePasswd do not wait for them. The inbound queue has a lock
 *   of its own.
 *   The notification callback (Sms_SetNotify) runs on a thread of the
 *   library that does nothing else, outside every lock of the library: from
 *   it the host may call any function, Sms_Send, Sms_Get and Sms_DisConnect
 *   included. Sms_Connect and Sms_DisConnect are not to be called from
 *   within the library's own receive thread, which runs no host code.
 *   In gateway mode the replies a request brings are handled on the thread
 *   that sent it, before its call returns (a host thread inside a function
 *   of this library, or the library's poll thread); two requests may be on
 *   their way at once. Sms_DisConnect and unloading end a transfer in
 *   progress at once.
 *   Waits block in the operating system and wake as soon as the awaited
 *   reply has been handled; they end after the time-out given to
 *   Sms_Connect (15 s until then). One thread at a time writes to the
 *   socket: a caller waits for that no longer than its time-out, and
 *   Sms_DisConnect ends a send in progress at once (a service that stops
 *   reading holds no call past its time-out). Nothing is thrown out of any
 *   function.
 *
 * Rebuilding a lost link
 *   The link is rebuilt when the service closes it, when it stays silent
 *   for 40 s after a send, when a message could be sent only in part (a
 *   service that stopped reading), and when the service sends a header it
 *   cannot have sent (a command it never sends, a compressed flag other
 *   than 0 or 1) or a body that does not decompress: what follows such a
 *   message can no longer be read in step. A request of Sms_Send*,
 *   Sms_SendEx*, Sms_Status or Sms_KYSms still waiting for its reply went
 *   out on the old link and returns -2 at once; the next caller may go.
 *   The receive thread pauses at least 2 ms after every pass, so a service
 *   that accepts and at once closes is retried at most 500 times a second.
 *   The host name is looked up once per Sms_Connect (only for a direct
 *   connection: through a proxy the proxy looks it up, and a name unknown
 *   here is no failure); rebuilds reuse that address. Every TCP connect,
 *   the first and each rebuild, waits at most the Sms_Connect time-out (at
 *   least 50 ms; at most about 24 days); through a proxy, the connect to
 *   the proxy and the handshake share that limit. Every rebuild takes the
 *   proxy settings of its moment.
 *
 * Text encodings
 *   Strings from the host are in the character set of the process's locale
 *   (LC_CTYPE; the plain "C" locale counts as UTF-8). Texts on the wire are
 *   in the service's code page: GBK (code page 936) unless the environment
 *   variable PARLETO_WIRE_CHARSET names another iconv character set. Length
 *   limits below count bytes in the wire character set unless they say
 *   otherwise. Texts copied into host buffers of a fixed size (Sms_Get*,
 *   Sms_GetCM) are converted to the host's character set and, when longer
 *   than the buffer, cut between two characters (never inside one) so that
 *   they and their terminating NUL fit: a GBK text of 255 bytes may take up
 *   to about 1.5 times as many bytes in UTF-8. A byte from the service that
 *   is not a valid character, or a character the host's set lacks, arrives
 *   as '?'.
 *
 * Environment variables
 *   PARLETO_WIRE_CHARSET  character set of texts on the wire (default GBK).
 *   PARLETO_DEBUG=1       hex dump of every message sent and received on
 *                         standard error; bodies of login and
 *                         password-change requests are never dumped. A
 *                         failed connect or rebuild names the service it
 *                         tried (host:port, and the address a name
 *                         resolved to) and why: the resolver's reason,
 *                         "Connection refused", "Connection timed out";
 *                         credentials never appear. In gateway mode the
 *                         dumps are those of each POST's message and of
 *                         each record of its reply, and a failed transfer
 *                         says why.
 *   PARLETO_GATEWAY_CONNECT_TO
 *                         gateway mode: where the POSTs go instead of port
 *                         80 of the host, as "HOST:80:ADDRESS:PORT"
 *                         (several comma-separated); requests are not
 *                         changed (the URL and Host header still name
 *                         HOST). Read at every Sms_Connect. For sites that
 *                         put the gateway behind another port, and for
 *                         tests against the simulator's gateway page:
 *                         "127.0.0.2:80:127.0.0.2:8080". Proxy variables of
 *                         the environment (http_proxy) are not used.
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

/* Opaque handle of the host window of the original interface; kept for the
 * signature of Sms_Connect. Notifications go to the callback registered
 * with Sms_SetNotify, which takes the place of the window message. */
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
 *   timeout   seconds to wait for the TCP connect (through a proxy: the
 *             connect to the proxy and its handshake together), for the
 *             login reply, and for every later request: waiting for the
 *             socket while another thread sends, sending and waiting for
 *             the reply count against it; in gateway mode, each HTTP
 *             transfer with its reply. 0 waits one whole 50 ms step,
 *             whatever else arrives meanwhile.
 *   window    host window to notify of inbound messages; 0 = none.
 * Returns SMS_OK (0) when logged in; -1 when the connection cannot be
 * opened (the host name does not resolve, the connect is refused or not
 * answered within the time-out, the proxy does not resolve, refuses the
 * tunnel or does not grant it within the time-out; also when host, user or
 * password is too long or has characters that the wire encoding cannot
 * represent, when a later Sms_Connect or Sms_DisConnect overtook this call,
 * or when called from the receive thread; in gateway mode when the host is
 * not a plain host name or IPv4 address); -2 no login reply in time (in
 * gateway mode also when the gateway cannot be reached or does not answer:
 * no connection is opened before the login's POST); -3 login refused; -4
 * login refused with result code 6. Whatever the failure, the previous connection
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
 * In gateway mode every message is one HTTP/1.0 POST to
 * /GateWay/GateWay.asp on port 80 of the host given to Sms_Connect; the
 * reply's content (at most 16 MiB: a longer one is refused whole) is read up
 * to its Content-Length and its messages are handled in order before the
 * call that sent the request returns. A reply without the gateway's marker
 * or without a length brings nothing; a last message cut short is dropped,
 * and one that does not decompress drops it and everything after it. A
 * request whose reply was handled before a later part of the same reply
 * failed returns that reply's result. Sms_Proxy does not apply to it.
 * Always returns 0.
 */
PARLETO_API int32_t PARLETO_CALL Sms_UseGateway(int32_t flag);

/*
 * Sms_Proxy: the proxy the next Sms_Connect and every silent rebuild go
 * through in socket mode (gateway mode does not use it). type 0 direct,
 * 1 or 2 SOCKS4 (SOCKS4a, the proxy resolving the name, when the server
 * name does not resolve here), 3 SOCKS5 (user name/password authentication
 * offered when a user is set; a proxy that picks no authentication is
 * accepted), 4 HTTP CONNECT (Basic authentication when a user is set); any
 * other type makes every connect fail after the TCP connect to the proxy.
 * host must not be NULL (taken as empty); it is resolved here, on the
 * calling thread: a host that does not resolve makes every connect through
 * it fail. A NULL user or password clears exactly that setting; an empty
 * user means no proxy authentication. The settings survive Sms_DisConnect
 * and apply from the next connect or rebuild on.
 * Limits: host, user and password of at most 63 bytes each. A longer one
 * is not cut short (that would be another host or credential): the call
 * keeps the type and port but no host or credential, and every connect
 * through the proxy fails (-1) until Sms_Proxy is called with fields that
 * fit; type 0 still connects directly. SOCKS5 carries the server name in
 * one length byte, so a server name over 255 bytes fails the handshake
 * before anything is sent (Sms_Connect already refuses hosts over 63).
 * The handshake counts against Sms_Connect's time-out (one limit for the
 * TCP connect and the handshake); each proxy reply is also waited for at
 * most 10 s. An HTTP proxy's reply is read up to the blank line that ends
 * its header. The PARLETO_DEBUG trace shows the handshake bytes, except
 * those that carry the proxy user or password, which never appear in it.
 * Always returns 0.
 */
PARLETO_API int32_t PARLETO_CALL Sms_Proxy(int32_t type, const char* host, uint16_t port,
                                           const char* user, const char* password);

/* Result codes of the message operations (each function lists which it
 * returns). */
#define SMS_NOT_LOGGED_IN (-1) /* not logged in (Sms_Connect has not succeeded) */
/* no reply within the time-out; also when the request could not be sent
 * whole within it, when Sms_DisConnect closed the connection while the call
 * waited, or when the link was rebuilt while a send, batch send, status or
 * available-count query waited (its request is lost with the old link) */
#define SMS_TIMEOUT (-2)
#define SMS_ERROR_FLAG (-3) /* the service refused the login while waiting */
/* Sms_CancelSms and Sms_ChangePasswd: the service refused (also a new
 * password that cannot be sent) */
#define SMS_REFUSED (-4)
#define SMS_BLOCKED (-5) /* number on the blocked number list */
#define SMS_INVALID (-6) /* number invalid, or the text cannot be sent as given */

/*
 * parleto_strerror: a static English text of a result of any function of
 * this library, never NULL; the string must not be modified or freed. As a
 * code's meaning depends on the function that returned it (-1 is
 * SMS_CONNECT_FAILED from Sms_Connect and SMS_NOT_LOGGED_IN from Sms_Send),
 * the text names the meaning per function. 0 and every positive value read
 * as success; a value no function returns gives a text saying the code is
 * unknown. Needs no connection; may be called from any thread.
 *   0   success
 *   >0  success: a count (parts accepted, messages still queued or
 *       available), 1 for done, or a status value of the service
 *   -1  SMS_CONNECT_FAILED, SMS_NOT_LOGGED_IN
 *   -2  SMS_LOGIN_TIMEOUT, SMS_TIMEOUT
 *   -3  SMS_LOGIN_REFUSED, SMS_ERROR_FLAG
 *   -4  SMS_LOGIN_REFUSED_6, SMS_REFUSED
 *   -5  SMS_BLOCKED
 *   -6  SMS_INVALID
 */
PARLETO_API const char* PARLETO_CALL parleto_strerror(int result);

/*
 * Single sends: Sms_Send, Sms_Send2 (with a sender extension) and Sms_Send3
 * (with a sender extension and a send time).
 *   extension  sender extension text; NULL or "" = none. At most 31 bytes.
 *   number     destination number, NUL-terminated; rewritten in place in its
 *              normal form (a leading "+86", "0086", "86", "+", "00" or the
 *              "0" of "013"/"015" removed; the text only gets shorter). Valid
 *              numbers are 11 characters beginning "13" or "15", or 11 or 12
 *              beginning "0".
 *   text       message text; NULL = "". The text is cut into parts of N
 *              UTF-16 code units, N being the service's maximum per part (70
 *              unless the service says 30 to 70), 12 less for numbers not
 *              beginning "13"/"15"; a surrogate pair is never split. Each
 *              part is sent as one item with the caption (Sms_GetCM) in
 *              front of or behind it (Sms_SetCMLocation). A text beginning
 *              "HEX16:" is sent as one item, cut to its first 146 UTF-16
 *              units, prefix included. An empty text sends a batch of no
 *              items. The items are flagged to the service when the text
 *              matches its filter word list: a word of mode '0' occurs in
 *              the text, or a word of another mode has each of its
 *              characters somewhere in it. An entry whose word is empty
 *              matches no text.
 *   send_time  "YYYY-MM-DD hh:mm:ss" (digits at those places); NULL or "" =
 *              at once.
 *   first_id   out, may be NULL: message id of the first accepted part (0 if
 *              none was). Left untouched when the call returns -1, or -6
 *              for an invalid or NULL number; every other outcome sets it
 *              to 0 before anything is sent, and only an answer of the
 *              service replaces that 0.
 * Returns the number of parts the service accepted (0 or more; a reply that
 * echoes fewer items than its count announces counts each missing one as
 * accepted, with message id 0); -1 not
 * logged in; -2 no reply within the time-out (also when the request could
 * not be sent); -3 the error flag was raised while waiting; -5 the number is
 * on the blocked number list (nothing sent); -6 nothing sent because the
 * number is invalid, or the text needs more than 10 parts (the request holds
 * at most 10 items: a text is never sent in part), is longer than 511 bytes,
 * has a character the wire encoding lacks, or a part with its caption
 * exceeds the 179 bytes of an item.
 */
PARLETO_API int32_t PARLETO_CALL Sms_Send(char* number, const char* text, int32_t* first_id);
PARLETO_API int32_t PARLETO_CALL Sms_Send2(const char* extension, char* number, const char* text,
                                           int32_t* first_id);
PARLETO_API int32_t PARLETO_CALL Sms_Send3(const char* extension, char* number, const char* text,
                                           const char* send_time, int32_t* first_id);

/* Records of the batch sends. Text fields need no terminator when full. */
typedef struct SmsRecord { /* Sms_SendEx, 200 bytes */
  int32_t result;          /* out: message id, -5 blocked, -4 refused, 0 */
  int32_t reserved;        /* not used by the library */
  char number[24];
  char text[168];
} SmsRecord;

typedef struct SmsRecord2 { /* Sms_SendEx2, 224 bytes */
  int32_t result;
  int32_t reserved;
  char extension[24];
  char number[24];
  char text[168];
} SmsRecord2;

typedef struct SmsRecord3 { /* Sms_SendEx3, 256 bytes */
  int32_t result;
  int32_t reserved;
  char extension[24];
  char number[24];
  char text[168];
  char send_time[32]; /* as for Sms_Send3; "" = at once */
} SmsRecord3;

/* Largest record count of one batch send. */
#define SMS_MAX_BATCH 10000

/*
 * Batch sends: Sms_SendEx, Sms_SendEx2, Sms_SendEx3. One item per record:
 * only the first part of each text is sent (the rest of a longer text is
 * not), with the caption joined as for a single send; numbers are put in
 * normal form (in the library's copy; the records keep theirs) but not
 * validated; a number on the blocked number list is sent as "9", which the
 * service marks; the filter word flag follows each record's whole text as
 * for a single send.
 *   records  array of count records
 *   count    1 to SMS_MAX_BATCH
 *   wait     non-zero: wait for the service's reply and fill every record's
 *            result with its item's message id, -5 (blocked), -4 (refused)
 *            when the reply has as many items as the batch; 0: return once
 *            the batch is sent, results stay 0.
 * Every record's result is set to 0 first (-6 for a record whose text or
 * number has a character the wire encoding lacks; then nothing is sent).
 * Returns with wait: the number of items accepted, -2 no reply in time, -3
 * error flag; without wait: count. -1 not logged in; -5 count below 1 or
 * above SMS_MAX_BATCH, records NULL, or a record that cannot be sent (its
 * result is -6).
 */
PARLETO_API int32_t PARLETO_CALL Sms_SendEx(SmsRecord* records, int32_t count, int32_t wait);
PARLETO_API int32_t PARLETO_CALL Sms_SendEx2(SmsRecord2* records, int32_t count, int32_t wait);
PARLETO_API int32_t PARLETO_CALL Sms_SendEx3(SmsRecord3* records, int32_t count, int32_t wait);

/* Sizes of the host buffers of Sms_Get*, Sms_GetCM. */
#define SMS_NUMBER_BUFFER 32
#define SMS_TEXT_BUFFER 256
#define SMS_TIME_BUFFER 32

/*
 * Fetching received messages: Sms_Get (sender, text, time), Sms_Get2
 * (sender, second number, text, time), Sms_Get3 (sender, second number,
 * third text, text, time). Takes the oldest message of the inbound queue.
 *   sender, second, third, time  buffers of 32 bytes
 *   text                         buffer of 256 bytes
 * Every buffer gets a NUL-terminated string in the host's character set,
 * cut between characters to fit (see Text encodings); time reads
 * "YYYY.MM.DD hh:mm:ss". A NULL buffer is skipped.
 * Returns the number of messages still queued after this one; -1 when the
 * queue was empty (the buffers are not touched). Needs no login. The queue
 * holds 1,024 messages; one arriving when it is full replaces the next one
 * to be fetched (the oldest) and is fetched first. It survives
 * Sms_DisConnect.
 */
PARLETO_API int32_t PARLETO_CALL Sms_Get(char* sender, char* text, char* time);
PARLETO_API int32_t PARLETO_CALL Sms_Get2(char* sender, char* second, char* text, char* time);
PARLETO_API int32_t PARLETO_CALL Sms_Get3(char* sender, char* second, char* third, char* text,
                                          char* time);

/*
 * Sms_SetNotify: registers the callback told of inbound messages, in place
 * of the window message of the original interface; NULL removes it. The
 * callback gets the context given here and the number of messages waiting
 * in the queue at the moment of the call. It is called after the service
 * delivered one or more messages that were stored in the queue (at least
 * once; deliveries that come while a call is running are announced by one
 * further call), on a thread of the library, outside every lock: it may call
 * any function of the library, Sms_DisConnect included. Returns 0 once no
 * call of the previous callback is running (at once when called from the
 * callback), so the host may then free the old context.
 */
typedef void(PARLETO_CALL* SmsNotifyCallback)(void* context, int32_t queued);
PARLETO_API int32_t PARLETO_CALL Sms_SetNotify(SmsNotifyCallback callback, void* context);

/*
 * Sms_Status: the service's status of a sent message (its meaning is the
 * service's; a negative value from the service comes as -3; 0 when the
 * service has none). -1 not logged in; -2 no reply within the time-out.
 */
PARLETO_API int32_t PARLETO_CALL Sms_Status(int32_t message_id);

/*
 * Sms_KYSms: the number of messages the account may still send, as the
 * service reports it. -1 not logged in; -2 no reply within the time-out
 * (a count of -1 from the service is returned as it is).
 */
PARLETO_API int32_t PARLETO_CALL Sms_KYSms(void);

/*
 * Sms_CancelSms: asks the service to cancel a message not yet sent.
 * Returns 1 cancelled; -3 and -4 refusals of the service (its reply's
 * second value -2 and -3); -5 not cancelled; -1 not logged in; -2 no reply
 * within the time-out.
 */
PARLETO_API int32_t PARLETO_CALL Sms_CancelSms(int32_t message_id);

/*
 * Sms_ChangePasswd: changes the account's password at the service.
 *   old_password  must equal the password in force: the one given to the
 *                 last Sms_Connect or, after a change the service accepted,
 *                 the new one (the library keeps it from the moment the
 *                 service accepts, also when that reply comes after the
 *                 call timed out). NULL = "".
 *   new_password  at most 24 bytes in the wire encoding. NULL = "".
 * Returns 1 changed; -4 refused by the service, or the new password is too
 * long or not representable (nothing sent); -3 old password differs; -1 not
 * logged in; -2 no reply within the time-out. The next Sms_Connect is given
 * the new password by the host.
 */
PARLETO_API int32_t PARLETO_CALL Sms_ChangePasswd(const char* old_password,
                                                  const char* new_password);

/*
 * Sms_GetCM: copies the caption the service joins to every message (from
 * the login or a later update) into buffer (32 bytes; cut between
 * characters to fit). Returns 1 copied; 0 the caption is empty (buffer
 * gets ""); -1 not logged in (buffer not touched).
 */
PARLETO_API int32_t PARLETO_CALL Sms_GetCM(char* buffer);

/* Sms_GetMaxLen: the service's maximum characters per part (30 to 70);
 * -1 not logged in. */
PARLETO_API int32_t PARLETO_CALL Sms_GetMaxLen(void);

/* Sms_SetCMLocation: 0 (initial) caption where the service says, 1 in
 * front, any other value behind the text. Returns the value given. */
PARLETO_API int32_t PARLETO_CALL Sms_SetCMLocation(int32_t setting);

/* Sms_isAword, Sms_isRTX: 1 when the account flag (filter words: 0x08;
 * RTX: 0x40) of the last accepted login is set, else 0 (0 before any
 * login). */
PARLETO_API int32_t PARLETO_CALL Sms_isAword(void);
PARLETO_API int32_t PARLETO_CALL Sms_isRTX(void);

#ifdef __cplusplus
}
#endif

#endif /* PARLETO_H */
