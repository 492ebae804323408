/* A plain C client of the built library, as an outside program would use it:
 * loaded with dlopen, every function looked up by name, driven over real
 * pseudo-terminals whose master side plays the device. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "modem_line_fake.h"
#include "serlink_functions.h"

static int failures;
static const char* current_case = "";

#define CHECK(cond)                                                                        \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            fprintf(stderr, "%s:%d: [%s] failed: %s (errno %d: %s)\n", __FILE__, __LINE__, \
                    current_case, #cond, errno, strerror(errno));                          \
            ++failures;                                                                    \
        }                                                                                  \
    } while (0)

/* ---- the library, resolved by name ---- */

static struct serlink_functions lib;

static int load_library(void) {
    void* module = dlopen(SERLINK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "dlopen %s: %s\n", SERLINK_LIBRARY_PATH, dlerror());
        return 0;
    }
    static const struct {
        const char* name;
        void** slot;
    } symbols[] = {
        {"AccessCOM", (void**)&lib.AccessCOM},   {"OpenCOM", (void**)&lib.OpenCOM},
        {"CloseCOM", (void**)&lib.CloseCOM},     {"SetCOM", (void**)&lib.SetCOM},
        {"SetModCOM", (void**)&lib.SetModCOM},   {"SetCOMTo", (void**)&lib.SetCOMTo},
        {"SetCOMBuff", (void**)&lib.SetCOMBuff}, {"EscFuncCOM", (void**)&lib.EscFuncCOM},
        {"GetModem", (void**)&lib.GetModem},     {"PurgeCOM", (void**)&lib.PurgeCOM},
        {"FlushCOM", (void**)&lib.FlushCOM},     {"TxByteCOM", (void**)&lib.TxByteCOM},
        {"TxDataCOM", (void**)&lib.TxDataCOM},   {"RxDataCOM", (void**)&lib.RxDataCOM},
        {"ClrErrCOM", (void**)&lib.ClrErrCOM},
    };
    int ok = 1;
    for (size_t i = 0; i < sizeof symbols / sizeof symbols[0]; ++i) {
        *symbols[i].slot = dlsym(module, symbols[i].name);
        if (*symbols[i].slot == NULL) {
            fprintf(stderr, "missing export %s\n", symbols[i].name);
            ok = 0;
        }
    }
    return ok;
}

/* ---- a pseudo-terminal playing the device ---- */

struct pty {
    int master;
    int keeper; /* a slave descriptor of our own: lets us look at the line's termios and queue */
    char path[128];
};

static int pty_open(struct pty* p) {
    p->master = posix_openpt(O_RDWR | O_NOCTTY);
    if (p->master < 0 || grantpt(p->master) != 0 || unlockpt(p->master) != 0 ||
        ptsname_r(p->master, p->path, sizeof p->path) != 0)
        return 0;
    p->keeper = open(p->path, O_RDWR | O_NOCTTY);
    if (p->keeper < 0) return 0;
    struct termios raw;
    if (tcgetattr(p->keeper, &raw) != 0) return 0;
    cfmakeraw(&raw);
    return tcsetattr(p->keeper, TCSANOW, &raw) == 0;
}

static void pty_close(struct pty* p) {
    close(p->keeper);
    close(p->master);
}

static long long now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* Reads exactly n bytes from the master, or gives up after a generous while. */
static size_t master_read(struct pty* p, unsigned char* buf, size_t n) {
    size_t got = 0;
    long long deadline = now_ms() + 5000;
    while (got < n && now_ms() < deadline) {
        struct pollfd pfd = {p->master, POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0) continue;
        ssize_t r = read(p->master, buf + got, n - got);
        if (r > 0) got += (size_t)r;
    }
    return got;
}

/* Waits until the slave side's input queue holds n bytes. */
static int slave_queue_reaches(struct pty* p, int n) {
    long long deadline = now_ms() + 5000;
    int queued = 0;
    while (now_ms() < deadline) {
        if (ioctl(p->keeper, FIONREAD, &queued) == 0 && queued >= n) return 1;
        usleep(1000);
    }
    return 0;
}

static const char* const missing_port = "/dev/serlink-test-no-such-port";

/* ---- the cases ---- */

static SerlinkBool call_close(void) { return lib.CloseCOM(); }
static SerlinkBool call_set(void) { return lib.SetCOM(9600, 8, 0, 0); }
static SerlinkBool call_set_mod(void) { return lib.SetModCOM(9600, 8, 0, 0, 1, 1); }
static SerlinkBool call_set_to(void) { return lib.SetCOMTo(0, 0, 10, 0, 0); }
static SerlinkBool call_set_buff(void) { return lib.SetCOMBuff(1024, 1024); }
static SerlinkBool call_esc(void) { return lib.EscFuncCOM(SERLINK_SETDTR); }
static SerlinkBool call_modem(void) {
    uint32_t status;
    return lib.GetModem(&status);
}
static SerlinkBool call_purge(void) { return lib.PurgeCOM(); }
static SerlinkBool call_flush(void) { return lib.FlushCOM(); }
static SerlinkBool call_tx_byte(void) { return lib.TxByteCOM('x'); }
static SerlinkBool call_tx_data(void) {
    uint32_t written = 0;
    return lib.TxDataCOM("x", 1, &written);
}
static SerlinkBool call_rx_data(void) {
    char c;
    uint32_t read = 0;
    return lib.RxDataCOM(&c, 1, &read);
}
static SerlinkBool call_clear_errors(void) {
    uint32_t errors;
    return lib.ClrErrCOM(&errors);
}

static const struct {
    const char* name;
    SerlinkBool (*call)(void);
} port_calls[] = {
    {"CloseCOM", call_close},         {"SetCOM", call_set},          {"SetModCOM", call_set_mod},
    {"SetCOMTo", call_set_to},        {"SetCOMBuff", call_set_buff}, {"EscFuncCOM", call_esc},
    {"GetModem", call_modem},         {"PurgeCOM", call_purge},      {"FlushCOM", call_flush},
    {"TxByteCOM", call_tx_byte},      {"TxDataCOM", call_tx_data},   {"RxDataCOM", call_rx_data},
    {"ClrErrCOM", call_clear_errors},
};

/* Every function that acts on the port fails, with EBADF, while none is open. */
static void check_port_calls_fail(const char* when) {
    for (size_t i = 0; i < sizeof port_calls / sizeof port_calls[0]; ++i) {
        errno = 0;
        SerlinkBool ok = port_calls[i].call();
        if (ok != 0 || errno != EBADF) {
            fprintf(stderr, "[%s] %s %s: result %d, errno %d\n", current_case, port_calls[i].name,
                    when, ok, errno);
            ++failures;
        }
    }
}

/* Also the plain case of a name that does not exist: the open fails and the
 * next transfer does too. */
static void test_calls_without_port(void) {
    current_case = "calls without a port";
    check_port_calls_fail("before any open");

    errno = 0;
    CHECK(lib.OpenCOM(missing_port) == 0);
    CHECK(errno == ENOENT);
    check_port_calls_fail("after a failed open");
}

static void test_close_twice(void) {
    current_case = "close twice";
    struct pty p;
    CHECK(pty_open(&p));
    CHECK(lib.OpenCOM(p.path) == 1);
    CHECK(lib.CloseCOM() == 1);
    errno = 0;
    CHECK(lib.CloseCOM() == 0);
    CHECK(errno == EBADF);
    check_port_calls_fail("after close");
    /* Closed for real: the device is free again. */
    CHECK(lib.AccessCOM(p.path) == 1);
    pty_close(&p);
}

static void test_access_probe(void) {
    current_case = "access probe";
    struct pty held, other;
    CHECK(pty_open(&held));
    CHECK(pty_open(&other));

    CHECK(lib.AccessCOM(held.path) == 1);
    /* The probe closed what it opened, so the port can still be taken. */
    CHECK(lib.OpenCOM(held.path) == 1);

    errno = 0;
    CHECK(lib.AccessCOM(held.path) == 0);
    CHECK(errno == EBUSY);
    errno = 0;
    CHECK(lib.AccessCOM(missing_port) == 0);
    CHECK(errno == ENOENT);

    /* Probing another port leaves the open one in place. */
    CHECK(lib.AccessCOM(other.path) == 1);
    uint32_t written = 0;
    CHECK(lib.SetCOM(9600, 8, 0, 0) == 1);
    CHECK(lib.TxDataCOM("p", 1, &written) == 1 && written == 1);
    unsigned char got = 0;
    CHECK(master_read(&held, &got, 1) == 1 && got == 'p');

    CHECK(lib.CloseCOM() == 1);
    pty_close(&held);
    pty_close(&other);
}

/* Reopening takes the new port without closing the former one, which callers
 * may rely on; the former stays held by the process. */
static void test_open_over_open_port(void) {
    current_case = "open over an open port";
    struct pty first, second;
    CHECK(pty_open(&first));
    CHECK(pty_open(&second));
    CHECK(lib.OpenCOM(first.path) == 1);
    CHECK(lib.OpenCOM(second.path) == 1);

    CHECK(lib.SetCOM(9600, 8, 0, 0) == 1);
    uint32_t written = 0;
    CHECK(lib.TxDataCOM("2", 1, &written) == 1 && written == 1);
    unsigned char got = 0;
    CHECK(master_read(&second, &got, 1) == 1 && got == '2');
    CHECK(lib.AccessCOM(first.path) == 0);

    CHECK(lib.CloseCOM() == 1);
    CHECK(lib.AccessCOM(second.path) == 1);
    pty_close(&second);
    /* `first` stays open inside the library until the process ends. */
}

/* A failed open leaves the port held before in the caller's hands: still
 * working, and released by the next close. */
static void test_failed_open_keeps_port(void) {
    current_case = "failed open over an open port";
    struct pty p;
    CHECK(pty_open(&p));
    CHECK(lib.OpenCOM(p.path) == 1);
    errno = 0;
    CHECK(lib.OpenCOM(missing_port) == 0);
    CHECK(errno == ENOENT);

    CHECK(lib.SetCOM(9600, 8, 0, 0) == 1);
    uint32_t written = 0;
    CHECK(lib.TxDataCOM("k", 1, &written) == 1 && written == 1);
    unsigned char got = 0;
    CHECK(master_read(&p, &got, 1) == 1 && got == 'k');
    CHECK(lib.CloseCOM() == 1);
    CHECK(lib.AccessCOM(p.path) == 1);
    pty_close(&p);
}

/* A refused call returns 0 with errno as the line reported it, not something
 * later, and the line keeps what it had: also where the line did not take what
 * it was told and said nothing, as a pty does with data bits and parity. */
static void test_refused_settings(void) {
    current_case = "refused settings";
    static const struct {
        unsigned char byte_size, parity, stop_bits;
    } refused[] = {
        {4, SERLINK_NOPARITY, SERLINK_ONESTOPBIT},    /* no 4-bit characters on Linux */
        {8, SERLINK_NOPARITY, SERLINK_ONE5STOPBITS},  /* nor 1.5 stop bits */
        {8, 5, SERLINK_ONESTOPBIT},                   /* parity codes end at 4 */
        {7, SERLINK_NOPARITY, SERLINK_TWOSTOPBITS},   /* a pty keeps 8 data bits */
        {8, SERLINK_EVENPARITY, SERLINK_TWOSTOPBITS}, /* and sends no parity bit */
    };
    struct pty p;
    CHECK(pty_open(&p));
    CHECK(lib.OpenCOM(p.path) == 1);
    CHECK(lib.SetCOM(9600, 8, SERLINK_NOPARITY, SERLINK_ONESTOPBIT) == 1);
    for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
        errno = 0;
        /* With a new speed: the system takes that, and calls the whole change a success. */
        CHECK(lib.SetCOM(19200, refused[i].byte_size, refused[i].parity, refused[i].stop_bits) ==
              0);
        CHECK(errno == EINVAL);
        struct termios t;
        CHECK(tcgetattr(p.keeper, &t) == 0);
        CHECK(cfgetospeed(&t) == B9600);
        CHECK((t.c_cflag & CSTOPB) == 0);
    }
    CHECK(lib.CloseCOM() == 1);
    pty_close(&p);
}

/* Argument order and the replaced flag word, as far as a pseudo-terminal shows
 * them (it keeps 8 data bits and no parity bit, and SetCOM refuses anything
 * else there): flow control set up before the open must not survive SetCOM. */
static void test_line_settings(void) {
    current_case = "line settings";
    static const struct {
        uint32_t baud;
        unsigned char byte_size, parity, stop_bits;
        speed_t speed;
        int two_stops;
    } rows[] = {
        {9600, 8, SERLINK_NOPARITY, SERLINK_ONESTOPBIT, B9600, 0},
        {19200, 8, SERLINK_NOPARITY, SERLINK_TWOSTOPBITS, B19200, 1},
        {4800, 8, SERLINK_NOPARITY, SERLINK_ONESTOPBIT, B4800, 0},
        {57600, 8, SERLINK_NOPARITY, SERLINK_TWOSTOPBITS, B57600, 1},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        struct pty p;
        CHECK(pty_open(&p));
        struct termios before;
        CHECK(tcgetattr(p.keeper, &before) == 0);
        before.c_iflag |= IXON | IXOFF;
        before.c_cflag |= CRTSCTS;
        CHECK(tcsetattr(p.keeper, TCSANOW, &before) == 0);

        CHECK(lib.OpenCOM(p.path) == 1);
        CHECK(lib.SetCOM(rows[i].baud, rows[i].byte_size, rows[i].parity, rows[i].stop_bits) == 1);
        struct termios t;
        CHECK(tcgetattr(p.keeper, &t) == 0);
        CHECK(cfgetospeed(&t) == rows[i].speed);
        CHECK(!!(t.c_cflag & CSTOPB) == rows[i].two_stops);
        CHECK((t.c_iflag & (IXON | IXOFF)) == 0);
        CHECK((t.c_cflag & CRTSCTS) == 0);
        CHECK(lib.CloseCOM() == 1);
        pty_close(&p);
    }
}

/* DTR and RTS: SetCOM drops both whatever they were; SetModCOM raises what it is told. */
static void test_dtr_rts(void) {
    current_case = "DTR and RTS";
    static const struct {
        unsigned char dtr_on, rts_on;
        int expected;
    } rows[] = {
        {1, 1, TIOCM_DTR | TIOCM_RTS},
        {1, 0, TIOCM_DTR},
        {0, 1, TIOCM_RTS},
        {0, 0, 0},
    };
    struct pty p;
    CHECK(pty_open(&p));
    CHECK(modem_line_fake_watch(p.path) == 0);
    modem_line_fake_set_bits(TIOCM_DTR | TIOCM_RTS);

    CHECK(lib.OpenCOM(p.path) == 1);
    CHECK(lib.SetCOM(9600, 8, 0, 0) == 1);
    CHECK((modem_line_fake_bits() & (TIOCM_DTR | TIOCM_RTS)) == 0);

    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        CHECK(lib.SetModCOM(9600, 8, 0, 0, rows[i].dtr_on, rows[i].rts_on) == 1);
        CHECK((modem_line_fake_bits() & (TIOCM_DTR | TIOCM_RTS)) == rows[i].expected);
    }

    CHECK(lib.SetModCOM(9600, 8, 0, 0, 1, 1) == 1);
    CHECK(lib.EscFuncCOM(SERLINK_CLRDTR) == 1);
    CHECK((modem_line_fake_bits() & (TIOCM_DTR | TIOCM_RTS)) == TIOCM_RTS);

    modem_line_fake_set_bits(TIOCM_CTS | TIOCM_CAR);
    uint32_t status = 0;
    CHECK(lib.GetModem(&status) == 1);
    CHECK(status == (SERLINK_MS_CTS_ON | SERLINK_MS_RLSD_ON));

    CHECK(modem_line_fake_requests() > 0);
    CHECK(lib.CloseCOM() == 1);
    modem_line_fake_stop();
    pty_close(&p);
}

/* A read for more than arrives waits out the total time-out and then succeeds
 * with what came; the wait shows the time-outs reached the line. */
static void test_short_read(void) {
    current_case = "short read";
    static const struct {
        const char* arriving;
        uint32_t constant_ms;
    } rows[] = {
        {"abc", 300},
        {"", 300},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        struct pty p;
        CHECK(pty_open(&p));
        CHECK(lib.OpenCOM(p.path) == 1);
        CHECK(lib.SetCOM(9600, 8, 0, 0) == 1);
        CHECK(lib.SetCOMTo(0, 0, rows[i].constant_ms, 0, 0) == 1);

        size_t n = strlen(rows[i].arriving);
        CHECK(write(p.master, rows[i].arriving, n) == (ssize_t)n);
        CHECK(slave_queue_reaches(&p, (int)n));

        unsigned char buf[10] = {0};
        uint32_t got = 99;
        long long start = now_ms();
        CHECK(lib.RxDataCOM(buf, sizeof buf, &got) == 1);
        long long waited = now_ms() - start;
        CHECK(got == n);
        CHECK(memcmp(buf, rows[i].arriving, n) == 0);
        CHECK(waited >= (long long)rows[i].constant_ms * 8 / 10);
        CHECK(waited < (long long)rows[i].constant_ms + 5000);

        CHECK(lib.CloseCOM() == 1);
        pty_close(&p);
    }
}

static void test_purge_drops_input(void) {
    current_case = "purge";
    struct pty p;
    CHECK(pty_open(&p));
    CHECK(lib.OpenCOM(p.path) == 1);
    CHECK(lib.SetCOM(9600, 8, 0, 0) == 1);
    CHECK(lib.SetCOMTo(0, 0, 100, 0, 0) == 1);

    CHECK(write(p.master, "stale", 5) == 5);
    CHECK(slave_queue_reaches(&p, 5));
    CHECK(lib.PurgeCOM() == 1);
    CHECK(write(p.master, "new", 3) == 3);

    unsigned char buf[16] = {0};
    uint32_t got = 0;
    CHECK(lib.RxDataCOM(buf, sizeof buf, &got) == 1);
    CHECK(got == 3 && memcmp(buf, "new", 3) == 0);

    CHECK(lib.CloseCOM() == 1);
    pty_close(&p);
}

static void test_transmit_order(void) {
    current_case = "transmit order";
    struct pty p;
    CHECK(pty_open(&p));
    CHECK(lib.OpenCOM(p.path) == 1);
    CHECK(lib.SetCOMBuff(4096, 4096) == 1);
    CHECK(lib.SetCOM(115200, 8, 0, 0) == 1);
    CHECK(lib.SetCOMTo(0, 0, 100, 0, 1000) == 1);

    uint32_t written = 0;
    CHECK(lib.TxDataCOM("hello", 5, &written) == 1);
    CHECK(written == 5);
    CHECK(lib.TxByteCOM('!') == 1);
    CHECK(lib.TxDataCOM("\x00\xff", 2, &written) == 1);
    CHECK(written == 2);
    CHECK(lib.FlushCOM() == 1);

    unsigned char got[8] = {0};
    CHECK(master_read(&p, got, 8) == 8);
    CHECK(memcmp(got, "hello!\x00\xff", 8) == 0);

    uint32_t errors = 0xFFFFFFFFu;
    CHECK(lib.ClrErrCOM(&errors) == 1);
    CHECK(errors == 0);

    CHECK(lib.CloseCOM() == 1);
    pty_close(&p);
}

static SerlinkBool null_access(void) { return lib.AccessCOM(NULL); }
static SerlinkBool null_open(void) { return lib.OpenCOM(NULL); }
static SerlinkBool null_modem(void) { return lib.GetModem(NULL); }
static SerlinkBool null_tx_data(void) {
    uint32_t written;
    return lib.TxDataCOM(NULL, 1, &written);
}
static SerlinkBool null_tx_count(void) { return lib.TxDataCOM("x", 1, NULL); }
static SerlinkBool null_rx_buffer(void) {
    uint32_t read;
    return lib.RxDataCOM(NULL, 1, &read);
}
static SerlinkBool null_rx_count(void) {
    char c;
    return lib.RxDataCOM(&c, 1, NULL);
}
static SerlinkBool null_errors(void) { return lib.ClrErrCOM(NULL); }

/* A null pointer fails the call with EINVAL and leaves the open port alone. */
static void test_null_pointers(void) {
    current_case = "null pointers";
    static const struct {
        const char* name;
        SerlinkBool (*call)(void);
    } rows[] = {
        {"AccessCOM(NULL)", null_access},         {"OpenCOM(NULL)", null_open},
        {"GetModem(NULL)", null_modem},           {"TxDataCOM(NULL data)", null_tx_data},
        {"TxDataCOM(NULL count)", null_tx_count}, {"RxDataCOM(NULL buffer)", null_rx_buffer},
        {"RxDataCOM(NULL count)", null_rx_count}, {"ClrErrCOM(NULL)", null_errors},
    };
    struct pty p;
    CHECK(pty_open(&p));
    CHECK(lib.OpenCOM(p.path) == 1);
    CHECK(lib.SetCOM(9600, 8, 0, 0) == 1);
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        errno = 0;
        SerlinkBool ok = rows[i].call();
        if (ok != 0 || errno != EINVAL) {
            fprintf(stderr, "[%s] %s: result %d, errno %d\n", current_case, rows[i].name, ok,
                    errno);
            ++failures;
        }
    }
    uint32_t written = 0;
    CHECK(lib.TxDataCOM("k", 1, &written) == 1 && written == 1);
    unsigned char got = 0;
    CHECK(master_read(&p, &got, 1) == 1 && got == 'k');
    CHECK(lib.CloseCOM() == 1);
    pty_close(&p);
}

/* ---- a remote port: ser2net serving a pty over RFC 2217 ---- */

struct server {
    pid_t pid;
    int port;
    char dir[64];
};

/* A loopback TCP port nobody listens on right now. */
static int free_port(void) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (s >= 0 && bind(s, (struct sockaddr*)&a, sizeof a) == 0 &&
        getsockname(s, (struct sockaddr*)&a, &len) == 0)
        port = ntohs(a.sin_port);
    if (s >= 0) close(s);
    return port;
}

/* Whether something listens on the loopback port, from the kernel's table. */
static int listening(int port) {
    FILE* table = fopen("/proc/net/tcp", "r");
    if (table == NULL) return 0;
    char line[256], local[16];
    snprintf(local, sizeof local, ":%04X", port);
    int found = 0;
    while (!found && fgets(line, sizeof line, table) != NULL) {
        char address[64], remote[64], state[8];
        if (sscanf(line, "%*s %63s %63s %7s", address, remote, state) == 3 &&
            strcmp(state, "0A") == 0) {
            size_t n = strlen(address);
            found = n > 5 && strcmp(address + n - 5, local) == 0;
        }
    }
    fclose(table);
    return found;
}

static int server_start(struct server* s, const char* device) {
    snprintf(s->dir, sizeof s->dir, "/tmp/serlink-ser2net-XXXXXX");
    if (mkdtemp(s->dir) == NULL) return 0;
    s->port = free_port();
    char config[128];
    snprintf(config, sizeof config, "%s/ser2net.yaml", s->dir);
    FILE* out = fopen(config, "w");
    if (out == NULL) return 0;
    fprintf(out,
            "connection: &remote\n"
            "  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
            "  connector: serialdev,%s,9600n81,local\n"
            "  options:\n"
            "    kickolduser: true\n",
            s->port, device);
    fclose(out);
    s->pid = fork();
    if (s->pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM); /* a test that dies leaves no server behind */
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execl(SERLINK_SER2NET, SERLINK_SER2NET, "-n", "-u", "-c", config, (char*)NULL);
        _exit(127);
    }
    long long deadline = now_ms() + 20000;
    while (!listening(s->port)) {
        int status;
        if (s->pid < 0 || waitpid(s->pid, &status, WNOHANG) == s->pid || now_ms() > deadline)
            return 0;
        /* The table says nothing of a server still starting: look again soon. */
        usleep(2000);
    }
    return 1;
}

static void server_stop(struct server* s) {
    if (s->pid > 0) {
        kill(s->pid, SIGTERM);
        waitpid(s->pid, NULL, 0);
    }
    char command[128];
    snprintf(command, sizeof command, "rm -rf '%s'", s->dir);
    CHECK(system(command) == 0);
}

/* COM5 named as rfc2217://: the same calls move the same bytes and set the same line. */
static void test_remote_port(void) {
    current_case = "remote port";
    struct pty p;
    struct server s;
    CHECK(pty_open(&p));
    if (!server_start(&s, p.path)) {
        CHECK(!"ser2net started");
        pty_close(&p);
        return;
    }
    char url[64];
    snprintf(url, sizeof url, "rfc2217://127.0.0.1:%d", s.port);
    CHECK(setenv("BRINGUP_COM5", url, 1) == 0);

    CHECK(lib.OpenCOM("COM5") == 1);
    CHECK(lib.SetCOM(19200, 8, SERLINK_NOPARITY, SERLINK_ONESTOPBIT) == 1);
    struct termios t;
    CHECK(tcgetattr(p.keeper, &t) == 0);
    CHECK(cfgetospeed(&t) == B19200);
    CHECK(lib.SetCOMTo(0, 0, 5000, 0, 5000) == 1);

    static const unsigned char out[] = {0x00, 0xFF, 0x0D, 0x00, 0xFF, 0xFF, 'o', 'k'};
    uint32_t done = 0;
    CHECK(lib.TxDataCOM(out, sizeof out, &done) == 1 && done == sizeof out);
    unsigned char got[sizeof out];
    CHECK(master_read(&p, got, sizeof got) == sizeof got && memcmp(got, out, sizeof out) == 0);

    CHECK(write(p.master, out, sizeof out) == (ssize_t)sizeof out);
    unsigned char in[sizeof out];
    CHECK(lib.RxDataCOM(in, sizeof in, &done) == 1 && done == sizeof in &&
          memcmp(in, out, sizeof out) == 0);

    /* ser2net serving a pty answers no DTR command: no error. */
    CHECK(lib.EscFuncCOM(SERLINK_CLRDTR) == 1);
    CHECK(lib.CloseCOM() == 1);

    /* Nobody serving the name: the open fails with the system's reason. */
    server_stop(&s);
    CHECK(lib.OpenCOM("COM5") == 0);
    CHECK(errno == ECONNREFUSED);
    unsetenv("BRINGUP_COM5");
    pty_close(&p);
}

int main(void) {
    if (!load_library()) return 2;

    /* First: nothing has been opened yet in this process. */
    test_calls_without_port();
    test_close_twice();
    test_access_probe();
    test_refused_settings();
    test_line_settings();
    test_dtr_rts();
    test_short_read();
    test_purge_drops_input();
    test_transmit_order();
    test_null_pointers();
    test_remote_port();
    /* Last: it leaves a port held inside the library. */
    test_open_over_open_port();
    test_failed_open_keeps_port();

    if (failures != 0) {
        fputs("serlink client checks failed\n", stderr);
        return 1;
    }
    puts("all serlink client checks passed");
    return 0;
}
