/*
 * Fakes the modem lines of one character device for tests by defining ioctl() itself.
 * TIOCMGET/SET/BIS/BIC requests on any descriptor of the watched device read or change the
 * in-memory bit word `lines` and bump `requests`. Every other call goes on to the next ioctl()
 * found through dlsym(RTLD_NEXT), which needs _GNU_SOURCE. Call watch before the code under test
 * and stop afterwards.
 */
#define _GNU_SOURCE
#include "modem_line_fake.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>

static int watching;
static dev_t watched_device;
static int lines;
static int requests;

int modem_line_fake_watch(const char* device_path) {
    struct stat st;
    if (stat(device_path, &st) != 0) return -1;
    if (!S_ISCHR(st.st_mode)) {
        errno = ENOTTY;
        return -1;
    }
    /* Matching on the device number lets any path or descriptor opened on the same device hit the
       fake. */
    watched_device = st.st_rdev;
    watching = 1;
    lines = 0;
    requests = 0;
    return 0;
}

void modem_line_fake_stop(void) { watching = 0; }
int modem_line_fake_bits(void) { return lines; }
void modem_line_fake_set_bits(int bits) { lines = bits; }
int modem_line_fake_requests(void) { return requests; }

static int is_watched(int fd) {
    struct stat st;
    int saved = errno;
    int hit =
        watching && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == watched_device;
    /* Restored so a failed fstat never changes the errno the caller sees. */
    errno = saved;
    return hit;
}

typedef int (*ioctl_fn)(int, unsigned long, ...);

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);

    int is_modem_request =
        request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
    if (is_modem_request && is_watched(fd)) {
        int* bits = arg;
        ++requests;
        switch (request) {
            case TIOCMGET:
                *bits = lines;
                break;
            case TIOCMSET:
                lines = *bits;
                break;
            case TIOCMBIS:
                lines |= *bits;
                break;
            case TIOCMBIC:
                /* With lines DTR|RTS, clearing TIOCM_DTR leaves just RTS. */
                lines &= ~*bits;
                break;
        }
        return 0;
    }

    static ioctl_fn next;
    /* Looked up once and kept in the static for later calls. */
    if (next == NULL) *(void**)&next = dlsym(RTLD_NEXT, "ioctl");
    return next(fd, request, arg);
}
