/* The fifteen functions as a client holds them once it has looked them up
 * at run time (by name or by ordinal), for the tests that play such a client. */
#ifndef SERLINK_FUNCTIONS_H
#define SERLINK_FUNCTIONS_H

#include "serlink.h"

struct serlink_functions {
    SerlinkBool(SERLINK_CALL* AccessCOM)(const char*);
    SerlinkBool(SERLINK_CALL* OpenCOM)(const char*);
    SerlinkBool(SERLINK_CALL* CloseCOM)(void);
    SerlinkBool(SERLINK_CALL* SetCOM)(uint32_t, unsigned char, unsigned char, unsigned char);
    SerlinkBool(SERLINK_CALL* SetModCOM)(uint32_t, unsigned char, unsigned char, unsigned char,
                                         unsigned char, unsigned char);
    SerlinkBool(SERLINK_CALL* SetCOMTo)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
    SerlinkBool(SERLINK_CALL* SetCOMBuff)(uint32_t, uint32_t);
    SerlinkBool(SERLINK_CALL* EscFuncCOM)(uint32_t);
    SerlinkBool(SERLINK_CALL* GetModem)(uint32_t*);
    SerlinkBool(SERLINK_CALL* PurgeCOM)(void);
    SerlinkBool(SERLINK_CALL* FlushCOM)(void);
    SerlinkBool(SERLINK_CALL* TxByteCOM)(unsigned char);
    SerlinkBool(SERLINK_CALL* TxDataCOM)(const void*, uint32_t, uint32_t*);
    SerlinkBool(SERLINK_CALL* RxDataCOM)(void*, uint32_t, uint32_t*);
    SerlinkBool(SERLINK_CALL* ClrErrCOM)(uint32_t*);
};

#endif
