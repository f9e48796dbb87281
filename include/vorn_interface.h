// SPDX-License-Identifier: MIT
/*
 * libvorn_interface: the client library of the vorn Multi-AP daemon's
 * control socket.
 *
 * Result codes and the limits a caller sizes its buffers by are named
 * below, before the calls.
 *
 * Blocking: every daemon command runs one exchange on the caller's
 * connection. An exchange retries a busy socket once a second for up to
 * about 5 s, then waits up to 10 s for the answer; that wait starts again
 * after every event ('<' datagram) that arrives meanwhile. A connection
 * carries one exchange at a time: callers serialise the use of a handle.
 *
 * Memory: the library hands the caller only the connection record (released
 * by vorn_interface_ctrl_close), the block of os_memdup and the string of
 * os_rel2abs_path (both released with free). Within a call it allocates only
 * a 900-byte block in vorn_interface_get_bh_ap / _get_fh_ap, the working
 * directory buffer of os_rel2abs_path and os_exec's copy of its command,
 * each released before the call returns. Every other buffer belongs to the
 * caller or lives on the stack for the length of one call.
 *
 * The event-loop interface (vorn_async_*, *_async, at the end) blocks
 * nowhere: its handle owns its sockets, its call records and its buffers,
 * allocated as it grows and released by vorn_async_close.
 */
#ifndef VORN_INTERFACE_H
#define VORN_INTERFACE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/un.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ */
/* Results and limits                                                  */
/* ------------------------------------------------------------------ */

/** Success. */
#define VORN_OK 0
/** Failure; errno may tell why. */
#define VORN_FAILED (-1)
/** The daemon did not answer within the 10-second reply wait. */
#define VORN_NO_ANSWER (-2)
/** Only vorn_interface_trigger_ch_scan / _trigger_ch_plan_R2: a 3-byte answer. */
#define VORN_THREE_BYTE_ANSWER (-3)

/** Size of one record in the answer of vorn_interface_get_client_db. */
#define VORN_CLIENT_RECORD_SIZE 26
/** Size of the buffer of vorn_interface_get_bh_ap / _get_fh_ap. */
#define VORN_AP_ANSWER_SIZE 900
/** Size of the buffer of the dump retrievals: a report of at most
 * VORN_DUMP_BUF_SIZE - 1 bytes and its NUL. */
#define VORN_DUMP_BUF_SIZE 15000
/** Longest dump path the retrievals accept, in characters. */
#define VORN_DUMP_PATH_MAX 29
/** How many times vorn_interface_off_ch_scan_result polls at most. */
#define VORN_SCAN_MAX_POLLS 60
/** Seconds an exchange retries a busy daemon socket, once a second, before
 * it fails with VORN_FAILED. */
#define VORN_SEND_WINDOW_SEC 5
/** Seconds an exchange waits for the answer before VORN_NO_ANSWER; the wait
 * starts again after each event that arrives meanwhile. */
#define VORN_REPLY_WAIT_SEC 10
/** Seconds vorn_interface_off_ch_scan_result pauses after a waiting answer. */
#define VORN_SCAN_POLL_PAUSE_SEC 1
/** Only the event-loop calls: the call was cancelled (vorn_async_cancel or
 * vorn_async_close) before its result came. */
#define VORN_CANCELLED (-4)
/** Only the event-loop calls: the daemon's socket file belongs to another
 * user than when the handle was opened, so nothing was sent to it (error
 * EPERM). Checked at every connect after the open: a fresh command socket,
 * a new ATTACH. */
#define VORN_OTHER_OWNER (-5)
/** Longest command text of vorn_async_request, in bytes: one datagram. */
#define VORN_ASYNC_MAX_COMMAND 4096
/** Largest reply capacity of vorn_async_request, in bytes. */
#define VORN_ASYNC_MAX_REPLY 65536
/** Most command sockets of one handle (vorn_async_set_lane_count). */
#define VORN_ASYNC_MAX_LANES 16

#if defined(VORN_INTERFACE_BUILD)
#define VORN_API __attribute__((visibility("default")))
#else
#define VORN_API
#endif

/* ------------------------------------------------------------------ */
/* Utilities                                                           */
/* ------------------------------------------------------------------ */

/** A point on the relative clock. */
struct os_reltime {
	int32_t sec;  /**< whole seconds */
	int32_t usec; /**< microseconds within the second, 0..999999 */
};

/**
 * Read the relative clock: CLOCK_BOOTTIME, falling back for the rest of the
 * process to CLOCK_MONOTONIC and then CLOCK_REALTIME when a clock cannot be
 * read. Returns 0, or -1 (t untouched) when not even CLOCK_REALTIME answers.
 */
VORN_API int os_get_reltime(struct os_reltime *t);

/**
 * Copy at most siz - 1 characters of src to dest and NUL-terminate dest
 * (nothing is written when siz is 0). Returns strlen(src); a result >= siz
 * means the copy was cut short.
 */
VORN_API size_t os_strlcpy(char *dest, const char *src, size_t siz);

/**
 * Compare len bytes in time that depends on len alone. Returns 0 when the
 * ranges are equal, 1..255 otherwise (no ordering).
 */
VORN_API int os_memcmp_const(const void *a, const void *b, size_t len);

/** Heap copy of len bytes of src, released with free; NULL when out of memory. */
VORN_API void *os_memdup(const void *src, size_t len);

/**
 * Absolute form of rel_path: a heap copy of an absolute path, or the working
 * directory, '/', rel_path (not normalised). Release with free. NULL for a
 * NULL path, when out of memory, when the working directory cannot be read
 * or is longer than 1023 characters.
 */
VORN_API char *os_rel2abs_path(const char *rel_path);

/**
 * Flush stream and push its file's data to storage (fdatasync).
 * Returns 0, or -1 with errno from the failing call.
 */
VORN_API int os_fdatasync(FILE *stream);

/**
 * Run program (a path, not searched in PATH) in a child process with the
 * blank-separated words of arg (at most 29; no shell, no quoting) as its
 * arguments. With wait_completion non-zero, blocks until the child ends.
 * Returns 0 when the child was created, -1 when fork failed ("fork" on
 * stderr). A program that cannot be started makes the child print "execv"
 * on stderr and exit with status 127; it never returns into the caller's
 * code. With wait_completion 0 the ended child is left for the caller to
 * collect.
 */
VORN_API int os_exec(const char *program, const char *arg, int wait_completion);

/* ------------------------------------------------------------------ */
/* Control channel                                                     */
/* ------------------------------------------------------------------ */

/**
 * One open connection to the daemon's control socket. Callers hold it by
 * pointer and treat it as opaque; the layout is fixed.
 */
struct vorn_interface_ctrl {
	int32_t s;                /**< socket descriptor */
	struct sockaddr_un local; /**< own address, /tmp/vorn_ctrl<pid>-<n> */
	struct sockaddr_un dest;  /**< the daemon's control socket */
};

/** Callback for events received during an exchange: NUL-terminated text. */
typedef void (*vorn_interface_msg_cb)(char *msg, size_t len);

/**
 * Open a connection to the daemon socket at ctrl_path: a file-system path of
 * at most 107 characters, or "@abstract:" followed by an abstract name (cut
 * to 106 characters). The client end is bound at /tmp/vorn_ctrl<pid>-<n>
 * and set non-blocking. Returns the new handle, or NULL on any failure
 * (nothing is left in /tmp then). Does not block.
 */
VORN_API struct vorn_interface_ctrl *vorn_interface_ctrl_open(const char *ctrl_path);

/** Close the connection and remove its client socket file. NULL is ignored. */
VORN_API void vorn_interface_ctrl_close(struct vorn_interface_ctrl *ctrl);

/**
 * The connection's socket descriptor, readable when a datagram is waiting.
 * It stays owned by the connection: wait on it, do not close it.
 */
VORN_API int vorn_interface_ctrl_get_fd(struct vorn_interface_ctrl *ctrl);

/**
 * Send cmd_len bytes of cmd as one datagram and receive the answer into
 * reply. *reply_len holds the capacity of reply on entry and, when 0 is
 * returned, the number of bytes received (no NUL is added). Datagrams
 * starting with '<' are events, never answers: they are dropped, or passed
 * NUL-terminated to msg_cb (in reply; the last byte gives way to the NUL
 * when the event filled the capacity).
 * Returns 0 for an answer, -2 when none came within a 10-second wait, -1
 * when the send failed or the socket stayed busy for more than 5 s (or was
 * busy while no clock could be read to measure that), or when waiting or
 * receiving failed (errno tells why).
 */
VORN_API int vorn_interface_ctrl_request(struct vorn_interface_ctrl *ctrl, const char *cmd,
					 size_t cmd_len, char *reply, size_t *reply_len,
					 vorn_interface_msg_cb msg_cb);

/**
 * Register the connection for events ("ATTACH"). Returns 0 when the daemon
 * answered exactly "OK\n", -1 for any other answer, or the exchange's
 * negative result (-2: no answer). Blocks as one exchange.
 */
VORN_API int vorn_interface_ctrl_attach(struct vorn_interface_ctrl *ctrl);

/** End the event registration ("DETACH"); results as vorn_interface_ctrl_attach. */
VORN_API int vorn_interface_ctrl_detach(struct vorn_interface_ctrl *ctrl);

/**
 * Read one waiting datagram (event or late answer) into reply; *reply_len is
 * the capacity in, the received length out. Returns 0, or -1 (errno EAGAIN
 * when nothing is waiting) with *reply_len untouched. Does not block.
 */
VORN_API int vorn_interface_ctrl_recv(struct vorn_interface_ctrl *ctrl, char *reply,
				      size_t *reply_len);

/**
 * 1 when a datagram is waiting to be read, 0 when none is or when the test
 * itself fails. Consumes nothing, does not block.
 */
VORN_API int vorn_interface_ctrl_pending(struct vorn_interface_ctrl *ctrl);

/* ------------------------------------------------------------------ */
/* Daemon commands                                                     */
/*                                                                     */
/* Caller texts are inserted unchanged (spaces included) and a command  */
/* that does not fit its buffer is sent cut, without error. No argument */
/* is tested for NULL unless said. Each call blocks for one exchange.   */
/*                                                                     */
/* Acknowledged commands: 0 when the answer begins with "OK", -1 for any */
/* other answer and for every failed exchange (no answer included).     */
/* ------------------------------------------------------------------ */

/** "set_enrollee_bh <bh_info> <value as 2 hex digits>"; bh_info room: 108. Acknowledged. */
VORN_API int vorn_interface_set_enrollee_bh_info(struct vorn_interface_ctrl *ctrl,
						 const char *bh_info, uint8_t value);

/** "set_bss_role <mac as aa:bb:..> <role as 2 hex digits>"; mac: 6 bytes. Acknowledged. */
VORN_API int vorn_interface_set_bss_role(struct vorn_interface_ctrl *ctrl, const uint8_t *mac,
					 uint8_t role);

/** "trigger_wps <ifname> PBC"; ifname room: 47. Acknowledged. */
VORN_API int vorn_interface_trigger_map_wps(struct vorn_interface_ctrl *ctrl, const char *ifname);

/** "ap_selection_bh_steer <a> <b>"; room: 104 shared. Acknowledged. */
VORN_API int vorn_interface_trigger_bh_steer(struct vorn_interface_ctrl *ctrl, const char *a,
					     const char *b);

/* Status commands: 0 for any answer, -2 for no answer, -1 for any other
 * failure. The answer is not read. */

/** "SELECT BEST AP". Status. */
VORN_API int vorn_interface_select_best_ap(struct vorn_interface_ctrl *ctrl);
/** "SET rssith <thresh>"; room: 38. Status. */
VORN_API int vorn_interface_set_rssi_thresh(struct vorn_interface_ctrl *ctrl, const char *thresh);
/** "SET CH_Utilth <a> <b> <c>"; room: 33 shared. Status. */
VORN_API int vorn_interface_set_ChUtil_thresh(struct vorn_interface_ctrl *ctrl, const char *a,
					      const char *b, const char *c);
/** "MANDATE_STEER <sta> <target>"; room: 34 shared. Status. */
VORN_API int vorn_interface_mandate_steer(struct vorn_interface_ctrl *ctrl, const char *sta,
					  const char *target);
/** "BHSTEER <a> <b>"; room: 40 shared. Status. */
VORN_API int vorn_interface_bh_steer(struct vorn_interface_ctrl *ctrl, const char *a,
				     const char *b);
/** "STEER_EN_DIS <enable>"; room: 6. Status. */
VORN_API int vorn_interface_Set_Steer(struct vorn_interface_ctrl *ctrl, const char *enable);
/** "CONFIG_RENEW". Status. */
VORN_API int vorn_interface_config_renew(struct vorn_interface_ctrl *ctrl);
/** "renew". Status. */
VORN_API int vorn_interface_set_renew(struct vorn_interface_ctrl *ctrl);
/** "dhcp_ctl". Status. */
VORN_API int vorn_interface_set_dhcp_ctl(struct vorn_interface_ctrl *ctrl);
/** "read_bh_config". Status. */
VORN_API int vorn_interface_read_bh_config(struct vorn_interface_ctrl *ctrl);
/** "force_ch_switch <a> <b> <c> <d>"; room: 80 shared. Status. */
VORN_API int vorn_interface_forceChSwitch(struct vorn_interface_ctrl *ctrl, const char *a,
					  const char *b, const char *c, const char *d);
/** "set_txpower_percentage <a> <b> <c>"; room: 74 shared. Status. */
VORN_API int vorn_interface_set_txpower_percentage(struct vorn_interface_ctrl *ctrl,
						   const char *a, const char *b, const char *c);
/** "SET user_preferred_channel <channel>"; room: 72. Status. */
VORN_API int vorn_interface_user_preferred_channel(struct vorn_interface_ctrl *ctrl,
						   const char *channel);

/* Report triggers: -1 for every failed exchange (no answer included). */

/** "get_de_stats <arg>"; room: 86. 0 for any answer. */
VORN_API int vorn_interface_trigger_de_dump(struct vorn_interface_ctrl *ctrl, const char *arg);
/** "CH_SCAN <arg>"; room: 91. The answer's length (0..4096), or -3 for 3 bytes. */
VORN_API int vorn_interface_trigger_ch_scan(struct vorn_interface_ctrl *ctrl, const char *arg);
/** "CH_PLAN_R2 <arg>"; room: 88. The answer's length (0..4096), or -3 for 3 bytes. */
VORN_API int vorn_interface_trigger_ch_plan_R2(struct vorn_interface_ctrl *ctrl,
					       const char *arg);

/**
 * "bh_priority <count> <p1> <p2> [<p3>]": two priorities, or three when p3
 * is not NULL. Each is read as atoi reads it and must be 0..3 (a number
 * outside the int range is invalid, not undefined). Returns 0
 * for any answer; -1 for a NULL p1 or p2, an invalid priority (nothing is
 * sent) and for every failed exchange (no answer included).
 */
VORN_API int vorn_interface_set_bh_priority(struct vorn_interface_ctrl *ctrl, const char *p1,
					    const char *p2, const char *p3);

/* Onboarding tool lines: run through the shell ("kelbctrl ..."), blocking
 * until the tool ends. ctrl is not used. 0 when the line ran and exited
 * with status 0, -1 when the shell could not run it or it exited non-zero
 * (127: kelbctrl not found). */

/** "kelbctrl ux0 map reset_default". */
VORN_API int vorn_interface_bh_reset_default(struct vorn_interface_ctrl *ctrl);
/**
 * mode "1..." runs "kelbctrl ux0 wps_pbc", mode "0..." runs
 * "kelbctrl ux0 map set_bh_type eth"; any other first character (or an
 * empty mode) returns -1 and runs nothing. mode must not be NULL.
 */
VORN_API int vorn_interface_trigger_onboarding(struct vorn_interface_ctrl *ctrl, const char *mode);

/* Value queries: 0, -2 (no answer), -1 (any other failure). Out-parameters
 * are written only on success; an answer too short to cover a byte that is
 * read gives 0 for that byte. */

/** "GET role": answer byte 0, sign-extended. */
VORN_API int vorn_interface_get_role(struct vorn_interface_ctrl *ctrl, int *role);
/** "CONN_STATUS": answer bytes 0 and 4, sign-extended. */
VORN_API int vorn_interface_get_conn_status(struct vorn_interface_ctrl *ctrl, int *status1,
					    int *status2);
/** "BH_CONN_STATUS": answer byte 0 unchanged. */
VORN_API int vorn_interface_bh_ConnectionStatus(struct vorn_interface_ctrl *ctrl,
						uint8_t *conn_status);
/** "BH_CONN_TYPE": answer byte 0 unchanged. */
VORN_API int vorn_interface_bh_ConnectionType(struct vorn_interface_ctrl *ctrl,
					      uint8_t *conn_type);

/**
 * "get_client_DB 1 200": the answer (VORN_CLIENT_RECORD_SIZE-byte client records) is received
 * into buf; *buf_len is its capacity in and the received length out.
 * Returns the number of whole records, or -1 for any failed exchange (no
 * answer included; *buf_len untouched). Events that arrive during the wait
 * pass through buf.
 */
VORN_API int vorn_interface_get_client_db(struct vorn_interface_ctrl *ctrl, uint8_t *buf,
					  size_t *buf_len);

/**
 * "GET_BH_if_AP": copies the answer (at most 900 bytes) to the start of buf,
 * which must hold VORN_AP_ANSWER_SIZE; the bytes after it keep their values and no length
 * is given. The answer passes through a 900-byte heap block of the call's
 * own: -1 when it cannot be allocated (nothing sent). buf is written only
 * on success.
 */
VORN_API int vorn_interface_get_bh_ap(struct vorn_interface_ctrl *ctrl, uint8_t *buf);
/** "GET_FH_if_AP": as vorn_interface_get_bh_ap. */
VORN_API int vorn_interface_get_fh_ap(struct vorn_interface_ctrl *ctrl, uint8_t *buf);

/* Dump retrievals: the daemon writes a text report to path (at most 29
 * characters; NULL for the default under /tmp) before it answers, and the
 * report is read into buf, which must hold VORN_DUMP_BUF_SIZE bytes. On success buf holds
 * the text and a NUL, *len its length up to the first NUL, and 0 is
 * returned. -1: path too long (nothing sent), file that cannot be opened
 * ("Error!" on stdout, no line end), size unknown, 15000 bytes or more
 * (the topology prints "topo_buf not enough space!!" and a line end), or a
 * read error (buf may then hold part of the file); -2: no answer; -1 for
 * any other failed exchange. *len is written only on success, buf only when
 * the file is read. The dump file is left in place. */

/** "dump_topology_v1 1 <path>", default /tmp/dump.txt. */
VORN_API int vorn_interface_get_topology(struct vorn_interface_ctrl *ctrl, char *buf,
					 size_t *len, const char *path);
/** "get_de_dump <path>", default /tmp/dump_de.txt. */
VORN_API int vorn_interface_get_de_dump(struct vorn_interface_ctrl *ctrl, char *buf, size_t *len,
					const char *path);
/** "get_ch_plan_score_dump <path>", default /tmp/dump_ch_score.txt. */
VORN_API int vorn_interface_get_ch_score_dump(struct vorn_interface_ctrl *ctrl, char *buf,
					      size_t *len, const char *path);
/** "get_ch_scan_stats_dump <path>", default /tmp/dump_ch_scan.txt. */
VORN_API int vorn_interface_get_ch_scan_dump(struct vorn_interface_ctrl *ctrl, char *buf,
					     size_t *len, const char *path);

/**
 * "off_ch_scan_req <args[0]> <args[1]> ... " (each element followed by one
 * blank; at least args[0] is sent, whatever count says). Cut at 199
 * characters. Status: 0 for any answer, -2, -1.
 */
VORN_API int vorn_interface_off_ch_scan_req(struct vorn_interface_ctrl *ctrl, int count,
					    const char *const *args);
/** As vorn_interface_off_ch_scan_req, with the command word "get_ch_scan_noise". */
VORN_API int vorn_interface_off_ch_scan_req_noise(struct vorn_interface_ctrl *ctrl, int count,
						  const char *const *args);

/**
 * Poll "off_ch_scan_result <arg>" (cut at 99 characters) until the answer,
 * taken up to its first NUL, is not exactly "WAITING\n",
 * printing "waiting for results" and pausing 1 s after each waiting answer
 * (a signal handled meanwhile does not shorten the pause),
 * for at most VORN_SCAN_MAX_POLLS polls. Returns 0 when results came ("Got results" printed),
 * -2 when a poll got no answer or all 60 polls got the waiting answer (after
 * about a minute), -1 when a poll failed otherwise.
 */
VORN_API int vorn_interface_off_ch_scan_result(struct vorn_interface_ctrl *ctrl, const char *arg);

/**
 * Send "tx_higher_layer_data <a> <b> <len_text> " followed directly by the
 * payload, in one datagram of at most 4096 bytes (the header is cut at 4095
 * characters; payload NUL bytes are sent as they are). The payload length is
 * len_text read as a decimal number (as atoi, without its overflow).
 * Returns 0 for any answer, -2 for no answer, -1 when the length is
 * negative, does not fit an int or the datagram would exceed 4096 bytes
 * (nothing sent), or the exchange failed otherwise.
 */
VORN_API int vorn_interface_tx_higher_layer_data(struct vorn_interface_ctrl *ctrl, const char *a,
						 const char *b, const char *len_text,
						 const void *payload);

/* ------------------------------------------------------------------ */
/* Event-loop interface                                                */
/*                                                                     */
/* The same daemon commands without blocking the caller. A handle owns  */
/* its client sockets, an epoll descriptor and a timer; the caller adds */
/* the one descriptor of vorn_async_get_fd to its loop and calls         */
/* vorn_async_dispatch whenever it is readable (or when the time-out of */
/* vorn_async_get_timeout_ms has passed). Each command is queued with a  */
/* callback and runs exactly once through it, from vorn_async_dispatch  */
/* (or with VORN_CANCELLED from vorn_async_cancel / vorn_async_close),  */
/* never from inside the call that queued it.                           */
/*                                                                     */
/* Limits are the blocking calls': a busy socket is tried once a second */
/* for up to 5 s, then the answer is awaited for the reply wait (10 s    */
/* unless vorn_async_set_reply_timeout_ms says otherwise). Unlike the    */
/* blocking calls, an event does not restart the wait: a call ends by    */
/* its own deadline. Answers never reach the wrong call: each client     */
/* socket carries one call at a time, in order, and a socket whose call  */
/* timed out or was cancelled in flight is closed and replaced, so a     */
/* late answer reaches no later call. Events come on a socket of their  */
/* own (vorn_async_attach).                                              */
/*                                                                     */
/* One handle belongs to one thread; handles share nothing. No threads; */
/* the call records come from the handle's free list, which grows on    */
/* demand and is kept until vorn_async_close: in steady state a call    */
/* allocates nothing.                                                   */
/*                                                                     */
/* From inside a callback (of a call or of the events) the handle may be */
/* used again: queue calls, vorn_async_cancel (another call; its own id */
/* is worth nothing once its callback has begun: cancel says ENOENT, as */
/* for every id whose callback ran, and an id may be given again to a    */
/* later call only after 2^32 - 1 more calls), vorn_async_close,         */
/* vorn_async_attach, vorn_async_detach and vorn_async_dispatch (nested). */
/* What the callback was given (answer, event text, report) stays valid  */
/* until it returns, whatever it does meanwhile. A close from a callback */
/* cancels the other calls at once (their callbacks run, with            */
/* VORN_CANCELLED, from inside vorn_async_close) and finishes when the   */
/* outermost call into the handle returns (the dispatch, cancel, close,  */
/* attach or detach that ran the callback); after a close no callback    */
/* runs, no result, event or notice, but the cancellations it delivers. */
/* ------------------------------------------------------------------ */

/** An event-loop handle; opaque. */
struct vorn_async;

/** What a call's callback is given; valid during the callback only. */
struct vorn_async_result {
	uint32_t id;       /**< the call's id, as its queueing call returned it */
	int result;        /**< what the blocking function returns for this outcome,
			        VORN_CANCELLED, or VORN_OTHER_OWNER */
	int error;         /**< errno of a failure (ETIMEDOUT: no answer in time,
			        ECANCELED: cancelled), else 0 */
	const char *answer; /**< the daemon's answer (the last poll's for the
			         scan poll), NUL-terminated; "" when none came */
	size_t answer_len; /**< its length, at most the command's reply capacity */
	int refused;       /**< 1 when an answer came that begins with "FAIL", or an
			        acknowledged command's answer does not begin with "OK" */
	/* The decoded values below are set only by a call that succeeded (result
	 * 0, or a record count); otherwise they are 0 or NULL. */
	int role;          /**< vorn_interface_get_role_async: the role, as the blocking call */
	int status1;       /**< vorn_interface_get_conn_status_async: the two values */
	int status2;
	uint8_t conn_status; /**< vorn_interface_bh_ConnectionStatus_async */
	uint8_t conn_type;   /**< vorn_interface_bh_ConnectionType_async */
	const uint8_t *clients; /**< vorn_interface_get_client_db_async: the records
				     (the answer), client_count of them whole */
	int client_count;
	const char *report; /**< dump retrievals: the report text, NUL-terminated */
	size_t report_len;  /**< its length up to the first NUL */
	int polls;          /**< vorn_interface_off_ch_scan_result_async: polls made */
};

/** A call's callback: runs exactly once per queued call. */
typedef void (*vorn_async_cb)(const struct vorn_async_result *r, void *userdata);

/** Kinds of struct vorn_async_event. */
#define VORN_ASYNC_EVENT 1        /**< a daemon event: text and len */
#define VORN_ASYNC_DAEMON_GONE 2  /**< the daemon went away (vorn_async_gone_reason says why); the handle
				       attaches again when it is back */
#define VORN_ASYNC_REATTACHED 3   /**< attached again to a daemon that came back: events may have been missed */
#define VORN_ASYNC_ATTACHED 4     /**< the first attach was accepted ("OK\n") */

/** What the event callback is given; valid during the callback only. */
struct vorn_async_event {
	int kind;         /**< VORN_ASYNC_EVENT, _DAEMON_GONE, _REATTACHED or _ATTACHED */
	const char *text; /**< the event's bytes ('<' first), NUL-terminated; "" for the other kinds */
	size_t len;       /**< their length, at most 4095 */
};

typedef void (*vorn_async_event_cb)(const struct vorn_async_event *e, void *userdata);

/**
 * Open a handle for the daemon socket at ctrl_path (the forms of
 * vorn_interface_ctrl_open). Opens its first client socket, so it fails as
 * that open does. Returns the handle, or NULL with errno. Does not block.
 */
VORN_API struct vorn_async *vorn_async_open(const char *ctrl_path);

/**
 * Cancel every call still queued or in flight (each callback runs with
 * VORN_CANCELLED), detach, close every descriptor and free the handle.
 * NULL is ignored. From inside a callback the close finishes when
 * vorn_async_dispatch returns. A tool line still running is left to run;
 * its child is then the caller's to reap.
 */
VORN_API void vorn_async_close(struct vorn_async *a);

/**
 * The handle's descriptor, the same for its whole life: readable (POLLIN)
 * whenever vorn_async_dispatch has work (an answer, an event, a deadline
 * that has come, a busy socket to try again). Do not close or read it.
 */
VORN_API int vorn_async_get_fd(const struct vorn_async *a);

/**
 * Do all the work that is ready or due, running the callbacks it
 * completes; never sleeps or waits. Returns the number of callbacks run
 * (event callbacks included), or -1 with errno.
 */
VORN_API int vorn_async_dispatch(struct vorn_async *a);

/**
 * Milliseconds until the next deadline of the handle (rounded up), 0 when
 * work is due now, -1 when there is none.
 */
VORN_API int vorn_async_get_timeout_ms(const struct vorn_async *a);

/**
 * The reply wait of the calls queued after this (default 10000 ms, the
 * blocking calls' wait). Returns 0, or -1 with EINVAL for ms < 1.
 */
VORN_API int vorn_async_set_reply_timeout_ms(struct vorn_async *a, int ms);

/**
 * Cancel call id: its callback runs now, from this call, with
 * VORN_CANCELLED. A call in flight gives up its client socket, so its
 * answer can reach no later call. Returns 0, or -1 with ENOENT when no
 * call of that id is queued or running (its callback has begun or run).
 */
VORN_API int vorn_async_cancel(struct vorn_async *a, uint32_t id);

/**
 * Send cmd_len bytes of cmd (at most VORN_ASYNC_MAX_COMMAND) as one command
 * and receive the answer, at most reply_capacity bytes (at most
 * VORN_ASYNC_MAX_REPLY), as
 * vorn_interface_ctrl_request does; result 0, -2 or -1. Events on the
 * command sockets are dropped. Returns the call id, or 0 with errno
 * (EINVAL: a size out of range; ENOMEM).
 */
VORN_API uint32_t vorn_async_request(struct vorn_async *a, const char *cmd, size_t cmd_len,
				     size_t reply_capacity, vorn_async_cb cb, void *userdata);

/**
 * Attach for events on a socket of the handle's own: cb hears each event,
 * VORN_ASYNC_ATTACHED once the daemon took the ATTACH, and
 * VORN_ASYNC_DAEMON_GONE / VORN_ASYNC_REATTACHED when the daemon goes away
 * and comes back (checked once a second while attached, without a
 * datagram: the socket file's identity and a connect to it). Returns 0, or
 * -1 with errno (EALREADY: attached already; or the socket's open).
 */
VORN_API int vorn_async_attach(struct vorn_async *a, vorn_async_event_cb cb, void *userdata);

/**
 * Stop the events: sends "DETACH" without waiting for its answer and
 * closes the events socket. Returns 0, or -1 with EINVAL when not attached.
 */
VORN_API int vorn_async_detach(struct vorn_async *a);

/* Since 1.3. */

/** Why the daemon is gone, as vorn_async_gone_reason says. */
#define VORN_ASYNC_GONE_ATTACH_REFUSED 1    /**< the ATTACH was answered, but not with "OK\n" */
#define VORN_ASYNC_GONE_ATTACH_UNANSWERED 2 /**< no answer to the ATTACH within the reply wait, or
						 its socket stayed busy for the send window */
#define VORN_ASYNC_GONE_REFUSED 3           /**< the daemon's socket refuses connects (a daemon
						 that was killed leaves its file) */
#define VORN_ASYNC_GONE_REMOVED 4           /**< the daemon's socket file was removed */
#define VORN_ASYNC_GONE_REPLACED 5          /**< another socket file took its path (a daemon that
						 restarts binds a new one) */
#define VORN_ASYNC_GONE_OTHER_OWNER 6       /**< the socket file at its path now belongs to another
						 user than when the handle was opened: the handle
						 does not attach to it */
#define VORN_ASYNC_GONE_SOCKET_FAILED 7     /**< the events socket failed (a receive error) */

/**
 * Why the last VORN_ASYNC_DAEMON_GONE notice came (one of
 * VORN_ASYNC_GONE_*), from its callback on until the daemon takes an
 * ATTACH again; 0 while attached or when no notice came. The notice comes
 * once per loss, however often the handle meets the same or another reason
 * while it tries again, except that a socket file that passes to another
 * user meanwhile gives one more notice, with VORN_ASYNC_GONE_OTHER_OWNER.
 */
VORN_API int vorn_async_gone_reason(const struct vorn_async *a);

/**
 * vorn_async_request with a reply wait of its own, reply_timeout_ms
 * (at least 1), for this call only; the handle's wait
 * (vorn_async_set_reply_timeout_ms) stays as it is. Returns the call id, or
 * 0 with errno (EINVAL: a size or the wait out of range; ENOMEM).
 */
VORN_API uint32_t vorn_async_request_timeout(struct vorn_async *a, const char *cmd, size_t cmd_len,
					     size_t reply_capacity, int reply_timeout_ms, vorn_async_cb cb,
					     void *userdata);

/**
 * The number of command sockets the handle's calls may use at once
 * (default 4), each carrying one call at a time, from 1 to
 * VORN_ASYNC_MAX_LANES. It takes effect for the sockets opened after it; a
 * socket beyond the new number is closed once its call has ended. More
 * sockets let more calls be in flight (a bare client's rate with the daemon
 * still grew from four sockets to eight); the bound of 16 leaves room for
 * slow calls (dumps, stalled calls) beside those, while each socket costs a
 * descriptor and a client socket file in /tmp. Sockets beyond what the
 * daemon socket's queue holds (net.unix.max_dgram_qlen, 10 datagrams by
 * default) find it busy and wait for the send retry: 8 is the most that
 * paid on a machine of that default (docs/performance.md). Returns 0, or
 * -1 with EINVAL for a count out of range.
 */
VORN_API int vorn_async_set_lane_count(struct vorn_async *a, int count);

/*
 * The daemon commands, one per blocking function: the same inputs (no
 * output pointers), then the callback and its userdata. Each returns the
 * call id (never 0), or 0 with errno (ENOMEM) when it could not be queued.
 * Inputs are copied before the call returns. The result in the callback is
 * the blocking function's for the same answer or failure; input the
 * blocking function refuses (a priority out of range, a dump path too
 * long, a payload that does not fit, an unknown onboarding mode) gives its
 * result through the callback, from the next vorn_async_dispatch.
 */

/* Fixed-format commands. */
/** The command of vorn_interface_set_enrollee_bh_info, its result as there. */
VORN_API uint32_t vorn_interface_set_enrollee_bh_info_async(struct vorn_async *a, const char *bh_info,
							    uint8_t value, vorn_async_cb cb, void *userdata);
/** The command of vorn_interface_set_bss_role, its result as there. */
VORN_API uint32_t vorn_interface_set_bss_role_async(struct vorn_async *a, const uint8_t *mac, uint8_t role,
						    vorn_async_cb cb, void *userdata);
/** The command of vorn_interface_trigger_map_wps, its result as there. */
VORN_API uint32_t vorn_interface_trigger_map_wps_async(struct vorn_async *a, const char *ifname,
						       vorn_async_cb cb, void *userdata);
/** The command of vorn_interface_trigger_bh_steer, its result as there. */
VORN_API uint32_t vorn_interface_trigger_bh_steer_async(struct vorn_async *a, const char *a1, const char *b,
							vorn_async_cb cb, void *userdata);
/** The command of vorn_interface_select_best_ap, its result as there. */
VORN_API uint32_t vorn_interface_select_best_ap_async(struct vorn_async *a, vorn_async_cb cb, void *userdata);
/** The command of vorn_interface_set_rssi_thresh, its result as there. */
VORN_API uint32_t vorn_interface_set_rssi_thresh_async(struct vorn_async *a, const char *thresh,
						       vorn_async_cb cb, void *userdata);
/** The command of vorn_interface_set_ChUtil_thresh, its result as there. */
VORN_API uint32_t vorn_interface_set_ChUtil_thresh_async(struct vorn_async *a, const char *a1, const char *b,
							 const char *c, vorn_async_cb cb, void *userdata);
/** The command of vorn_interface_mandate_steer, its result as there. */
VORN_API uint32_t vorn_interface_mandate_steer_async(struct vorn_async *a, const char *sta, const char *target,
						     vorn_async_cb cb, void *userdata);
/** The command of vorn_interface_bh_steer, its result as there. */
VORN_API uint32_t vorn_interface_bh_steer_async(struct vorn_async *a, const char *a1, const char *b,
						vorn_async_cb cb, void *userdata);
/** The command of vorn_interface_Set_Steer, its result as there. */
VORN_API uint32_t vorn_interface_Set_Steer_async(struct vorn_async *a, const char *enable, vorn_async_cb cb,
						 void *userdata);
/** The command of vorn_interface_config_renew, its result as there. */
VORN_API uint32_t vorn_interface_config_renew_async(struct vorn_async *a, vorn_async_cb cb, void *userdata);
/** The command of vorn_interface_set_renew, its result as there. */
VORN_API uint32_t vorn_interface_set_renew_async(struct vorn_async *a, vorn_async_cb cb, void *userdata);
/** The command of vorn_interface_set_dhcp_ctl, its result as there. */
VORN_API uint32_t vorn_interface_set_dhcp_ctl_async(struct vorn_async *a, vorn_async_cb cb, void *userdata);
/** The command of vorn_interface_read_bh_config, its result as there. */
VORN_API uint32_t vorn_interface_read_bh_config_async(struct vorn_async *a, vorn_async_cb cb, void *userdata);
/** The command of vorn_interface_forceChSwitch, its result as there. */
VORN_API uint32_t vorn_interface_forceChSwitch_async(struct vorn_async *a, const char *a1, const char *b,
						     const char *c, const char *d, vorn_async_cb cb,
						     void *userdata);
/** The command of vorn_interface_set_txpower_percentage, its result as there. */
VORN_API uint32_t vorn_interface_set_txpower_percentage_async(struct vorn_async *a, const char *a1,
							      const char *b, const char *c, vorn_async_cb cb,
							      void *userdata);
/** The command of vorn_interface_user_preferred_channel, its result as there. */
VORN_API uint32_t vorn_interface_user_preferred_channel_async(struct vorn_async *a, const char *channel,
							      vorn_async_cb cb, void *userdata);
/** The command of vorn_interface_trigger_de_dump, its result as there. */
VORN_API uint32_t vorn_interface_trigger_de_dump_async(struct vorn_async *a, const char *arg,
						       vorn_async_cb cb, void *userdata);
/** The command of vorn_interface_trigger_ch_scan, its result as there. */
VORN_API uint32_t vorn_interface_trigger_ch_scan_async(struct vorn_async *a, const char *arg,
						       vorn_async_cb cb, void *userdata);
/** The command of vorn_interface_trigger_ch_plan_R2, its result as there. */
VORN_API uint32_t vorn_interface_trigger_ch_plan_R2_async(struct vorn_async *a, const char *arg,
							  vorn_async_cb cb, void *userdata);

/** Result as vorn_interface_set_bh_priority; a refused priority gives -1 and nothing is sent. */
VORN_API uint32_t vorn_interface_set_bh_priority_async(struct vorn_async *a, const char *p1, const char *p2,
						       const char *p3, vorn_async_cb cb, void *userdata);

/** The tool lines, run through "/bin/sh -c" in a child that is waited for
 * without blocking (a check every 100 ms on the handle's timer); results as
 * the blocking functions. */
/** The command of vorn_interface_bh_reset_default, its result as there. */
VORN_API uint32_t vorn_interface_bh_reset_default_async(struct vorn_async *a, vorn_async_cb cb,
							void *userdata);
/** The command of vorn_interface_trigger_onboarding, its result as there. */
VORN_API uint32_t vorn_interface_trigger_onboarding_async(struct vorn_async *a, const char *mode,
							  vorn_async_cb cb, void *userdata);

/* Value queries: the decoded values are in the result's fields. */
/** The command of vorn_interface_get_role, its result as there. */
VORN_API uint32_t vorn_interface_get_role_async(struct vorn_async *a, vorn_async_cb cb, void *userdata);
/** The command of vorn_interface_get_conn_status, its result as there. */
VORN_API uint32_t vorn_interface_get_conn_status_async(struct vorn_async *a, vorn_async_cb cb,
						       void *userdata);
/** The command of vorn_interface_bh_ConnectionStatus, its result as there. */
VORN_API uint32_t vorn_interface_bh_ConnectionStatus_async(struct vorn_async *a, vorn_async_cb cb,
							   void *userdata);
/** The command of vorn_interface_bh_ConnectionType, its result as there. */
VORN_API uint32_t vorn_interface_bh_ConnectionType_async(struct vorn_async *a, vorn_async_cb cb,
							 void *userdata);
/** capacity: the buffer size the blocking call is given in *buf_len. */
VORN_API uint32_t vorn_interface_get_client_db_async(struct vorn_async *a, size_t capacity, vorn_async_cb cb,
						     void *userdata);
/** The interface answer is the result's answer. */
VORN_API uint32_t vorn_interface_get_bh_ap_async(struct vorn_async *a, vorn_async_cb cb, void *userdata);
/** The command of vorn_interface_get_fh_ap, its result as there. */
VORN_API uint32_t vorn_interface_get_fh_ap_async(struct vorn_async *a, vorn_async_cb cb, void *userdata);

/* Dump retrievals: the file is read once the answer came, into the
 * handle's own VORN_DUMP_BUF_SIZE buffer (the result's report). */
/** The command of vorn_interface_get_topology, its result as there. */
VORN_API uint32_t vorn_interface_get_topology_async(struct vorn_async *a, const char *path, vorn_async_cb cb,
						    void *userdata);
/** The command of vorn_interface_get_de_dump, its result as there. */
VORN_API uint32_t vorn_interface_get_de_dump_async(struct vorn_async *a, const char *path, vorn_async_cb cb,
						   void *userdata);
/** The command of vorn_interface_get_ch_score_dump, its result as there. */
VORN_API uint32_t vorn_interface_get_ch_score_dump_async(struct vorn_async *a, const char *path,
							 vorn_async_cb cb, void *userdata);
/** The command of vorn_interface_get_ch_scan_dump, its result as there. */
VORN_API uint32_t vorn_interface_get_ch_scan_dump_async(struct vorn_async *a, const char *path,
							vorn_async_cb cb, void *userdata);

/* Off-channel scans. The result poll is one call: its polls, 1 s pauses
 * (on the handle's timer; the socket serves other calls meanwhile) and at
 * most VORN_SCAN_MAX_POLLS polls, printing as the blocking poll does. */
/** The command of vorn_interface_off_ch_scan_req, its result as there. */
VORN_API uint32_t vorn_interface_off_ch_scan_req_async(struct vorn_async *a, int count,
						       const char *const *args, vorn_async_cb cb, void *userdata);
/** The command of vorn_interface_off_ch_scan_req_noise, its result as there. */
VORN_API uint32_t vorn_interface_off_ch_scan_req_noise_async(struct vorn_async *a, int count,
							     const char *const *args, vorn_async_cb cb,
							     void *userdata);
/** The command of vorn_interface_off_ch_scan_result, its result as there. */
VORN_API uint32_t vorn_interface_off_ch_scan_result_async(struct vorn_async *a, const char *arg,
							  vorn_async_cb cb, void *userdata);

/** The payload is copied into the call's datagram before this returns. */
VORN_API uint32_t vorn_interface_tx_higher_layer_data_async(struct vorn_async *a, const char *a1,
							    const char *b, const char *len_text,
							    const void *payload, vorn_async_cb cb,
							    void *userdata);

#ifdef __cplusplus
}
#endif

#endif /* VORN_INTERFACE_H */
