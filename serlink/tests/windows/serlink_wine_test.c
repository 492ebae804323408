/* Serlink as a 32-bit Windows program sees it: the DLL loaded by name, every
 * function called once through the names, once through the ordinals and once
 * through the import library, on COM1, where the runner has devsim serve the
 * port tester's board (a one-byte command set: 0x00 v writes port A, 0x01
 * reads it back).
 *
 * Each failure is checked as Windows reports it: 0 from the call and the
 * system's code from GetLastError(), read before anything else runs. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "serlink_functions.h"

static int failures;
static const char* current_pass = "";
static int running_under_wine;
/* A COMn the system has no device for; the runner names one. */
static const char* missing_port = "COM9";

#define CHECK(cond)                                                                               \
    do {                                                                                          \
        if (!(cond)) {                                                                            \
            fprintf(stderr, "%s:%d: [%s] failed: %s\n", __FILE__, __LINE__, current_pass, #cond); \
            ++failures;                                                                           \
        }                                                                                         \
    } while (0)

/* A call that must fail with the given Windows code. */
#define CHECK_FAILS(call, code)                                                              \
    do {                                                                                     \
        SetLastError(0xDEADu);                                                               \
        SerlinkBool result_ = (call);                                                        \
        DWORD error_ = GetLastError();                                                       \
        if (result_ != 0 || error_ != (DWORD)(code)) {                                       \
            fprintf(stderr,                                                                  \
                    "%s:%d: [%s] %s gave %u with GetLastError() %lu, expected 0 and %lu\n",  \
                    __FILE__, __LINE__, current_pass, #call, result_, (unsigned long)error_, \
                    (unsigned long)(code));                                                  \
            ++failures;                                                                      \
        }                                                                                    \
    } while (0)

/* Name, ordinal and slot of each export: the interface callers were built against. */
static const struct {
    const char* name;
    WORD ordinal;
    size_t slot;
} exports[] = {
    {"ClrErrCOM", 1, offsetof(struct serlink_functions, ClrErrCOM)},
    {"RxDataCOM", 2, offsetof(struct serlink_functions, RxDataCOM)},
    {"TxDataCOM", 3, offsetof(struct serlink_functions, TxDataCOM)},
    {"TxByteCOM", 4, offsetof(struct serlink_functions, TxByteCOM)},
    {"FlushCOM", 5, offsetof(struct serlink_functions, FlushCOM)},
    {"PurgeCOM", 6, offsetof(struct serlink_functions, PurgeCOM)},
    {"GetModem", 7, offsetof(struct serlink_functions, GetModem)},
    {"EscFuncCOM", 8, offsetof(struct serlink_functions, EscFuncCOM)},
    {"SetCOMBuff", 9, offsetof(struct serlink_functions, SetCOMBuff)},
    {"SetCOMTo", 10, offsetof(struct serlink_functions, SetCOMTo)},
    {"SetModCOM", 11, offsetof(struct serlink_functions, SetModCOM)},
    {"SetCOM", 12, offsetof(struct serlink_functions, SetCOM)},
    {"CloseCOM", 13, offsetof(struct serlink_functions, CloseCOM)},
    {"OpenCOM", 14, offsetof(struct serlink_functions, OpenCOM)},
    {"AccessCOM", 15, offsetof(struct serlink_functions, AccessCOM)},
};
#define EXPORT_COUNT (sizeof exports / sizeof exports[0])

static FARPROC* slot_of(struct serlink_functions* lib, size_t i) {
    return (FARPROC*)((char*)lib + exports[i].slot);
}

/* byOrdinal: look each function up by its ordinal instead of its name. */
static int resolve(HMODULE module, int byOrdinal, struct serlink_functions* lib) {
    int ok = 1;
    for (size_t i = 0; i < EXPORT_COUNT; ++i) {
        FARPROC f = byOrdinal ? GetProcAddress(module, MAKEINTRESOURCEA(exports[i].ordinal))
                              : GetProcAddress(module, exports[i].name);
        if (f == NULL) {
            fprintf(stderr, "%s (ordinal %u) not found %s\n", exports[i].name, exports[i].ordinal,
                    byOrdinal ? "by ordinal" : "by name");
            ok = 0;
        }
        *slot_of(lib, i) = f;
    }
    return ok;
}

/* The functions as the import library binds them. */
static void from_import_library(struct serlink_functions* lib) {
    lib->AccessCOM = AccessCOM;
    lib->OpenCOM = OpenCOM;
    lib->CloseCOM = CloseCOM;
    lib->SetCOM = SetCOM;
    lib->SetModCOM = SetModCOM;
    lib->SetCOMTo = SetCOMTo;
    lib->SetCOMBuff = SetCOMBuff;
    lib->EscFuncCOM = EscFuncCOM;
    lib->GetModem = GetModem;
    lib->PurgeCOM = PurgeCOM;
    lib->FlushCOM = FlushCOM;
    lib->TxByteCOM = TxByteCOM;
    lib->TxDataCOM = TxDataCOM;
    lib->RxDataCOM = RxDataCOM;
    lib->ClrErrCOM = ClrErrCOM;
}

/* The whole life of a port through one table of the fifteen functions;
 * value tells the passes' data apart on the board. */
static void exercise(const struct serlink_functions* lib, unsigned char value) {
    uint32_t count = 0, word = 0;
    unsigned char in[16];

    /* Nothing open yet (or any more): every port call fails as on a closed handle. */
    CHECK_FAILS(lib->TxByteCOM(0x01), ERROR_INVALID_HANDLE);
    CHECK_FAILS(lib->SetCOM(9600, 8, SERLINK_NOPARITY, SERLINK_ONESTOPBIT), ERROR_INVALID_HANDLE);
    CHECK_FAILS(lib->CloseCOM(), ERROR_INVALID_HANDLE);
    CHECK_FAILS(lib->OpenCOM(missing_port), ERROR_FILE_NOT_FOUND);
    CHECK_FAILS(lib->OpenCOM(NULL), ERROR_INVALID_PARAMETER);
    CHECK_FAILS(lib->TxDataCOM("x", 1, &count), ERROR_INVALID_HANDLE);

    CHECK(lib->AccessCOM("COM1") == 1);
    CHECK(lib->OpenCOM("COM1") == 1);
    /* Opened without sharing: Windows refuses a second open of a held port.
     * Wine does not keep serial devices to one opener, so there it cannot
     * show; the probe must at least leave the held port alone. */
    if (running_under_wine)
        CHECK(lib->AccessCOM("COM1") == 1);
    else
        CHECK_FAILS(lib->AccessCOM("COM1"), ERROR_ACCESS_DENIED);
    /* A failed open over it leaves the held port in use. */
    CHECK_FAILS(lib->OpenCOM(missing_port), ERROR_FILE_NOT_FOUND);

    CHECK(lib->SetCOMBuff(4096, 4096) == 1);
    CHECK(lib->SetCOM(9600, 8, SERLINK_NOPARITY, SERLINK_ONESTOPBIT) == 1);
    CHECK(lib->SetCOMTo(0, 0, 1000, 0, 2000) == 1);

    /* Both ways: port A takes the value, then reads it back. */
    const unsigned char write_a[] = {0x00, value};
    CHECK(lib->TxDataCOM(write_a, sizeof write_a, &count) == 1 && count == sizeof write_a);
    CHECK(lib->TxByteCOM(0x01) == 1);
    count = 0;
    CHECK(lib->RxDataCOM(in, 1, &count) == 1 && count == 1 && in[0] == value);

    /* Ten asked for, three come: the read time-out ends it, and that is no failure. */
    const unsigned char three_reads[] = {0x01, 0x01, 0x01};
    CHECK(lib->TxDataCOM(three_reads, sizeof three_reads, &count) == 1 && count == 3);
    CHECK(lib->FlushCOM() == 1);
    count = 99;
    CHECK(lib->RxDataCOM(in, 10, &count) == 1 && count == 3);
    CHECK(count == 3 && in[0] == value && in[1] == value && in[2] == value);

    /* Purged: nothing left over for the next read, which times out empty. */
    CHECK(lib->PurgeCOM() == 1);
    CHECK(lib->SetCOMTo(0, 0, 100, 0, 2000) == 1);
    count = 99;
    CHECK(lib->RxDataCOM(in, 4, &count) == 1 && count == 0);

    word = 0xFFFFFFFFu;
    CHECK(lib->ClrErrCOM(&word) == 1 && word == 0);
    CHECK_FAILS(lib->ClrErrCOM(NULL), ERROR_INVALID_PARAMETER);
    CHECK_FAILS(lib->TxDataCOM(NULL, 1, &count), ERROR_INVALID_PARAMETER);

    /* The line takes the DTR and RTS settings with its speed. */
    CHECK(lib->SetModCOM(19200, 8, SERLINK_NOPARITY, SERLINK_ONESTOPBIT, 1, 1) == 1);
    CHECK(lib->SetCOM(9600, 8, SERLINK_NOPARITY, SERLINK_ONESTOPBIT) == 1);

    /* A pseudo-terminal has no modem lines, and Wine says so as a driver
     * would: the system's own code reaches the caller untouched. */
    word = 0;
    CHECK_FAILS(lib->GetModem(&word), ERROR_NOT_SUPPORTED);
    CHECK_FAILS(lib->EscFuncCOM(SERLINK_SETDTR), ERROR_NOT_SUPPORTED);
    CHECK_FAILS(lib->GetModem(NULL), ERROR_INVALID_PARAMETER);

    CHECK(lib->CloseCOM() == 1);
    CHECK_FAILS(lib->CloseCOM(), ERROR_INVALID_HANDLE);
    /* Closed for real: free to be taken again. */
    CHECK(lib->AccessCOM("COM1") == 1);
}

int main(void) {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (getenv("SERLINK_MISSING_PORT") != NULL) missing_port = getenv("SERLINK_MISSING_PORT");
    running_under_wine = ntdll != NULL && GetProcAddress(ntdll, "wine_get_version") != NULL;
    HMODULE module = LoadLibraryA("serlink.dll");
    if (module == NULL) {
        fprintf(stderr, "LoadLibrary(serlink.dll) failed: %lu\n", (unsigned long)GetLastError());
        return 1;
    }

    struct serlink_functions by_name, by_ordinal, imported;
    if (!resolve(module, 0, &by_name) || !resolve(module, 1, &by_ordinal)) return 1;
    from_import_library(&imported);
    /* The same function behind a name and its ordinal, and behind the import. */
    for (size_t i = 0; i < EXPORT_COUNT; ++i) {
        current_pass = exports[i].name;
        CHECK(*slot_of(&by_name, i) == *slot_of(&by_ordinal, i));
        CHECK(*slot_of(&by_name, i) == *slot_of(&imported, i));
    }

    current_pass = "by name";
    exercise(&by_name, 0x5A);
    current_pass = "by ordinal";
    exercise(&by_ordinal, 0xA5);
    current_pass = "import library";
    exercise(&imported, 0x3C);

    if (failures != 0) {
        fprintf(stderr, "%d Serlink checks failed under Wine\n", failures);
        return 1;
    }
    printf("all Serlink checks passed under Wine\n");
    return 0;
}
