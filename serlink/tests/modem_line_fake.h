/* Modem lines for one pseudo-terminal, faked beneath the library.
 *
 * The library carries its own private copy of the serial layer, so a line
 * layer installed in the test's address space never reaches it. What does
 * reach it is the C library's ioctl(): this test executable defines ioctl()
 * and exports it, so the modem-line requests the library makes on the watched
 * device land here, while every other request goes on to the system. */
#ifndef MODEM_LINE_FAKE_H
#define MODEM_LINE_FAKE_H

/* From now on TIOCMGET/TIOCMSET/TIOCMBIS/TIOCMBIC on any descriptor of this
 * device act on the fake lines; 0 on success, -1 with errno otherwise. */
int modem_line_fake_watch(const char* device_path);
/* Stops faking; the device behaves as the system has it again. */
void modem_line_fake_stop(void);
/* TIOCM_ bits as the library last left them (outputs) or as set below (inputs). */
int modem_line_fake_bits(void);
/* Sets all lines at once, e.g. to have DTR and RTS raised before a test. */
void modem_line_fake_set_bits(int bits);
/* How many modem-line requests reached the fake; 0 means the library never
 * drove the lines through ioctl() and the observation proves nothing. */
int modem_line_fake_requests(void);

#endif
