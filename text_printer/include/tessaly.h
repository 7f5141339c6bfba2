/* tessaly: prints a text file of GB2312 Chinese and ASCII on a dot-matrix
 * printer as ESC/P bit images drawn from two built-in 16-dot glyph tables.
 *
 * tessaly is a program, not a library; this header gives a host application
 * that starts it the meaning of its exit statuses.
 *
 * Command line:   tessaly [options] <port> <mode> <file>
 *                 tessaly --help
 *   port  "LPTn" opens the path in the environment variable LPTn, else the
 *         device /dev/lp<n-1>; "PRN" is LPT1; "COMn" (a serial printer) opens
 *         the path in COMn, else /dev/ttyS<n-1>; "NUL" is /dev/null; "CON",
 *         "AUX", "COM0" and "LPT0" are no printer and refused; any other
 *         name is opened as a path. A regular file receives every line of
 *         the run.
 *   mode  "0" fine (interleaved passes, double density), "1" tall (stacked
 *         passes, double density), "2" fine and wide (single density),
 *         "3" tall and wide. Any other mode prints nothing (a warning says
 *         so; the status stays TESSALY_EXIT_SUCCESS).
 *   file  the GB2312/ASCII text to print, line by line.
 *
 * Options, before the port; an unknown option, or one after the port, is
 * refused (TESSALY_EXIT_BAD_OPTION); after "--" every word is an argument.
 * Without options nothing changes:
 *   --encoding NAME     the file's character set, any name iconv knows; the
 *                       text is converted to GB2312. Default GB2312, printed
 *                       byte for byte, except that a file of valid UTF-8
 *                       with non-ASCII text is converted (said on stderr).
 *                       Characters GB2312 lacks print as blanks, counted in
 *                       one warning line.
 *   --tabs N            expand tabs to stops every N columns (a column is
 *                       8 dots; a Chinese character takes two).
 *   --preview FILE.png  print nothing; draw what the printer would print.
 *   --paper-width MM    printable width; wider lines are named in a warning
 *                       (the preview assumes 203.2 mm, 8 inches).
 *
 * `tessaly --help` (the option alone) writes the usage to standard output and
 * exits with TESSALY_EXIT_SUCCESS; beside other words it is refused.
 *
 * Messages go to standard error. The usage lines (shown after a missing file
 * or an empty argument, and by --help) name this program "tessaly" and give
 * a Linux example path, /tmp/PrintFile.txt; a Windows build keeps the
 * original "Tessaly.exe" and "C:\PrintFile.txt" lines and has no --help.
 * Every line is written with its own open, write, flush and close of the
 * port, followed by a 100 ms pause.
 *
 * A port that takes no line is told once (again when the reason changes),
 * naming the device and the system's reason.
 *
 * Environment: LPT1, LPT2, ..., COM1, COM2, ... (port paths); TESSALY_DEBUG=1
 * writes the bytes sent to the port as hex to standard error, and for a line
 * that could not be opened, written or closed the device tried and the
 * system's reason.
 */
#ifndef TESSALY_H
#define TESSALY_H

/* Every line of the file reached the port (also for an empty file, and for a
 * mode outside "0" to "3", which sends empty lines). */
#define TESSALY_EXIT_SUCCESS 0
/* The file was not named, does not exist or is a directory; the usage message
 * was shown and nothing printed. */
#define TESSALY_EXIT_FILE_MISSING 1
/* The file exists but could not be read; nothing printed. */
#define TESSALY_EXIT_FILE_UNREADABLE 2
/* At least one line could not be opened, written or closed on the port; the
 * other lines were still sent. */
#define TESSALY_EXIT_LINES_NOT_SENT 3
/* The port or mode argument is missing or empty; a message names the empty
 * argument(s), followed by the usage lines; nothing printed. */
#define TESSALY_EXIT_ARGUMENTS_EMPTY 4
/* A built-in glyph table is missing or short; nothing printed. */
#define TESSALY_EXIT_NO_GLYPH_TABLES 5
/* An option has no value or a wrong one (an encoding iconv does not know, a
 * tab stop outside 1-255, a paper width outside 10-1000 mm), is unknown,
 * stands after the port, or is "--help" beside other words; nothing printed. */
#define TESSALY_EXIT_BAD_OPTION 6
/* The picture asked for with --preview could not be written. */
#define TESSALY_EXIT_PREVIEW_FAILED 7
/* The port names a device that is no printer (CON, AUX, COM0, LPT0); a
 * message names it; nothing printed. */
#define TESSALY_EXIT_BAD_PORT 8

#endif /* TESSALY_H */
